// A controller library without the entry point, for the agent's "no entry point" path.
extern "C" __attribute__((visibility("default"))) int StorelibVersion() {
    return 1;
}
