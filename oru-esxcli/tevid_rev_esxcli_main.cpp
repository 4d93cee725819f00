/*
 * Passes the command line to tevid_rev_esxcli_run and exits with its result.
 */
#include "oru-esxcli/tevid_rev_esxcli.h"

int main(int argc, char* argv[]) {
    return tevid_rev_esxcli_run(argc, argv);
}
