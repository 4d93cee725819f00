// Built-in seeds of a fuzz target, used by its replay driver.
#pragma once

#include <cstdint>
#include <vector>

std::vector<std::vector<uint8_t>> oruFuzzSeeds();
