// Replay driver of a fuzz target for the normal (gcc, sanitizer) test build: runs the target's
// seeds, then mutated and random inputs, bounded by a count and a time.
//   fuzz_<name>_replay [--runs N] [--seconds S] [--seed X] [FILE...]
// Files given are run as inputs (a crash found by libFuzzer, for instance).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "tests/fuzz/fuzz_seeds.h"

namespace {

using Input = std::vector<uint8_t>;

Input mutate(Input in, std::mt19937_64& rng) {
    auto pick = [&rng](size_t n) { return n == 0 ? 0 : static_cast<size_t>(rng() % n); };
    const int steps = 1 + static_cast<int>(rng() % 4);
    for (int s = 0; s < steps; ++s) {
        switch (rng() % 6) {
            case 0:  // flip a bit
                if (!in.empty()) in[pick(in.size())] ^= static_cast<uint8_t>(1u << (rng() % 8));
                break;
            case 1:  // set a byte to an interesting value
                if (!in.empty()) {
                    static const uint8_t values[] = {0, 1, 0x7F, 0x80, 0xFF, 0x36, 0x37, 0x88};
                    in[pick(in.size())] = values[rng() % sizeof values];
                }
                break;
            case 2:  // cut
                in.resize(pick(in.size() + 1));
                break;
            case 3:  // grow
                in.resize(in.size() + 1 + pick(600), static_cast<uint8_t>(rng()));
                break;
            case 4:  // insert a random byte
                in.insert(in.begin() + static_cast<long>(pick(in.size() + 1)),
                          static_cast<uint8_t>(rng()));
                break;
            default:  // erase a byte
                if (!in.empty()) in.erase(in.begin() + static_cast<long>(pick(in.size())));
        }
    }
    return in;
}

void run(const Input& in) {
    LLVMFuzzerTestOneInput(in.data(), in.size());
}

}  // namespace

int main(int argc, char** argv) {
    long runs = 20000;
    double seconds = 15;
    unsigned long long seed = 1;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::atol(argv[++i]);
        } else if (a == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (a == "--seed" && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 0);
        } else {
            files.push_back(a);
        }
    }
    if (!files.empty()) {
        for (const std::string& f : files) {
            std::ifstream in(f, std::ios::binary);
            run(Input(std::istreambuf_iterator<char>(in), {}));
        }
        std::printf("ran %zu files\n", files.size());
        return 0;
    }

    const std::vector<Input> seeds = fuzzSeeds();
    for (const Input& s : seeds) run(s);
    std::mt19937_64 rng(seed);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    long done = 0;
    for (; done < runs && std::chrono::steady_clock::now() < deadline; ++done) {
        if (seeds.empty() || rng() % 8 == 0) {
            Input in(rng() % 4200);
            for (uint8_t& b : in) b = static_cast<uint8_t>(rng());
            run(in);
        } else {
            run(mutate(seeds[rng() % seeds.size()], rng));
        }
    }
    std::printf("ran %zu seeds and %ld generated inputs (seed %llu)\n", seeds.size(), done, seed);
    return 0;
}
