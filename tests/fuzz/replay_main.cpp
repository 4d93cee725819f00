// Replay driver of a fuzz target for builds without libFuzzer: runs the target over its
// built-in seeds, the files named on the command line, and ORU_FUZZ_RUNS (default 100000)
// inputs derived from the seeds by random mutation (seed ORU_FUZZ_SEED, default 1).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "tests/fuzz/fuzz_seeds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

unsigned long envNumber(const char* name, unsigned long fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::strtoul(v, nullptr, 10) : fallback;
}

std::vector<uint8_t> mutate(std::vector<uint8_t> in, std::mt19937& rng) {
    std::uniform_int_distribution<int> byte(0, 255);
    int edits = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < edits; ++i) {
        size_t pos = in.empty() ? 0 : rng() % in.size();
        switch (rng() % 6) {
            case 0:
                if (!in.empty()) in[pos] ^= static_cast<uint8_t>(1u << (rng() % 8));
                break;
            case 1:
                if (!in.empty()) in[pos] = static_cast<uint8_t>(byte(rng));
                break;
            case 2:
                in.insert(in.begin() + static_cast<long>(pos), static_cast<uint8_t>(byte(rng)));
                break;
            case 3:
                if (!in.empty()) in.erase(in.begin() + static_cast<long>(pos));
                break;
            case 4:
                in.resize(pos);  // truncate
                break;
            default:
                if (!in.empty()) in[pos] = static_cast<uint8_t>(rng() % 2 ? 0 : 0xff);
                break;
        }
    }
    return in;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::vector<uint8_t>> corpus = oruFuzzSeeds();
    for (int i = 1; i < argc; ++i) {
        std::ifstream f(argv[i], std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    for (const auto& in : corpus) LLVMFuzzerTestOneInput(in.data(), in.size());
    std::mt19937 rng(static_cast<uint32_t>(envNumber("ORU_FUZZ_SEED", 1)));
    unsigned long runs = envNumber("ORU_FUZZ_RUNS", 100000);
    for (unsigned long i = 0; i < runs; ++i) {
        std::vector<uint8_t> in = mutate(corpus[rng() % corpus.size()], rng);
        LLVMFuzzerTestOneInput(in.data(), in.size());
        if (rng() % 4 == 0) corpus.push_back(std::move(in));
        if (corpus.size() > 256) corpus.erase(corpus.begin() + 16);
    }
    std::printf("%zu seeds, %lu random inputs: ok\n", oruFuzzSeeds().size(), runs);
    return 0;
}
