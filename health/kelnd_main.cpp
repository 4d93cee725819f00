/*
 * Hands the process to bb_main_daemon and exits with its result.
 */
#include "health/kelnd.h"

int main() {
    return bb_main_daemon();
}
