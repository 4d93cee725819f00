/*
 * Process entry: passes the result of tevid_rev_main on as exit status.
 */
#include "proxy/tevid_rev.h"

int main() {
    return tevid_rev_main();
}
