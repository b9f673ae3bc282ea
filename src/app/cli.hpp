#pragma once

// The command line `Mode DiskName Sound1 [Sound2] ...` and the checks made on
// it, from the sound files' sizes, before anything is read or built.

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/make_disk.hpp"

namespace cpcdigi {

struct RunOptions {
    Mode RunMode = Mode::kOneAtATime;
    std::string DiskName;
    std::vector<std::string> SoundFiles;
    SoundBudget Budget;  // the sizes as measured by the checks
};

// The leading decimal integer of `text` as C's atoi reads it (blanks skipped,
// optional sign, digits up to the first other character, 0 when there are
// none), held to the 32-bit range when the digits pass it.
std::int32_t ReadMode(std::string_view text);

// Checks the command line (`args[0]` is the program name) and every sound
// file in order. On the first failure prints its message on `out` and returns
// nothing.
std::optional<RunOptions> CheckCommandLine(std::span<const std::string> args, std::ostream& out);

}  // namespace cpcdigi
