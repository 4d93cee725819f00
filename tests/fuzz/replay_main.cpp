// Replay driver of a fuzz target for the normal (gcc, sanitizer) test build: runs the target's
// seeds, then mutated and random inputs, bounded by a count and a time.
//   fuzz_<name>_replay [--runs N] [--seconds S] [--seed X] [--corpus DIR] [FILE...]
//   fuzz_<name>_replay --write-seeds DIR
// Files given are run as inputs (a crash found by libFuzzer, for instance). The files of a
// corpus directory join the built-in seeds. --write-seeds writes the built-in seeds into DIR,
// one file each, named by their content's hash.
#include <dirent.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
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

Input readFile(const std::string& f) {
    std::ifstream in(f, std::ios::binary);
    return Input(std::istreambuf_iterator<char>(in), {});
}

// The regular files of a directory, in name order.
std::vector<Input> corpus(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') names.push_back(dir + "/" + e->d_name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::vector<Input> out;
    for (const std::string& n : names) out.push_back(readFile(n));
    return out;
}

int writeSeeds(const std::string& dir) {
    for (const Input& s : fuzzSeeds()) {
        char name[32];
        std::snprintf(name, sizeof name, "seed-%016zx",
                      std::hash<std::string>()(std::string(s.begin(), s.end())));
        std::ofstream out(dir + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size()));
        if (!out) {
            std::perror(name);
            return 1;
        }
    }
    return 0;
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
    std::string corpusDir;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::atol(argv[++i]);
        } else if (a == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (a == "--corpus" && i + 1 < argc) {
            corpusDir = argv[++i];
        } else if (a == "--write-seeds" && i + 1 < argc) {
            return writeSeeds(argv[++i]);
        } else if (a == "--seed" && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 0);
        } else {
            files.push_back(a);
        }
    }
    if (!files.empty()) {
        for (const std::string& f : files) run(readFile(f));
        std::printf("ran %zu files\n", files.size());
        return 0;
    }

    std::vector<Input> seeds = fuzzSeeds();
    if (!corpusDir.empty()) {
        for (Input& in : corpus(corpusDir)) seeds.push_back(std::move(in));
    }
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
