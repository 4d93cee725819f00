/*
 * Runs the forward proxy and exits with the status it returns.
 */
#include "proxy/tevid.h"

int main() {
    return tevid_main();
}
