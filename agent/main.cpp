/*
 * Hands orud_main the result of orud_groups(); its return value becomes the process's exit status.
 */
#include "agent/orud.h"
#include "agent/orud_groups.h"

int main(int argc, char** argv) {
    return orud_main(argc, argv, orud_groups());
}
