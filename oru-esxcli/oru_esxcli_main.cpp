/*
 * Passes the command line to oru_esxcli_run and exits with its result.
 */
#include "oru-esxcli/oru_esxcli.h"

int main(int argc, char* argv[]) {
    return oru_esxcli_run(argc, argv);
}
