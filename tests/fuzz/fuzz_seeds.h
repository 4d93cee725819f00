// Shared by the fuzz targets and their replay driver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// The target's built-in seed inputs: the replay driver runs them, then mutations of them.
std::vector<std::vector<uint8_t>> fuzzSeeds();
