/*
 * Passes the command line to orud_main and returns its result.
 */
#include "agent/orud.h"

int main(int argc, char** argv) {
    return orud_main(argc, argv);
}
