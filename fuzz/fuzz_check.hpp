#pragma once

// What every fuzzer does when a check fails: says which, and aborts, which
// libFuzzer reports as a crash and saves the input for.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace cpcdigi::fuzz {

inline void Require(bool holds, std::string_view what) {
    if (!holds) {
        std::fprintf(stderr, "check failed: %.*s\n", static_cast<int>(what.size()), what.data());
        std::abort();
    }
}

}  // namespace cpcdigi::fuzz
