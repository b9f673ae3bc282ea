#pragma once

// The command line `Mode DiskName Sound1 [Sound2] ...` and the checks made on
// it, from the sound files' sizes, before anything is read or built.

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/make_disk.hpp"

namespace cpcdigi {

struct RunOptions {
    Mode RunMode = Mode::kOneAtATime;
    std::string DiskName;
    std::vector<std::string> SoundFiles;
    SoundBudget Budget;  // the sizes as measured by the checks
    // The samples of each sound file that was decoded to be checked; nothing
    // for a raw sound, which is read after the checks.
    std::vector<std::optional<std::vector<std::uint8_t>>> Decoded;
    bool Verbose = false;
    bool KeepLevel = false;
    bool Hifi = false;  // --hifi: sounds for the hi-fi player
};

// The leading decimal integer of `text` as C's atoi reads it (blanks skipped,
// optional sign, digits up to the first other character, 0 when there are
// none), held to the 32-bit range when the digits pass it.
std::int32_t ReadMode(std::string_view text);

// Reads the command line (`args[0]` is the program name) and checks every
// sound file in order: a raw sound by its size, a sound file (by its name's
// extension) by its length once decoded. The options `-v`/`--verbose`,
// `--keep-level`, `--help` and `--version` may stand anywhere before a `--`;
// every other argument is positional. On the first refusal prints it on
// `out` (a name with no file to read is missing), on a sound that cannot be
// read or decoded a line on `err`, and gives the exit status, as it does after
// `--help` or `--version`.
std::variant<RunOptions, int> CheckCommandLine(std::span<const std::string> args, std::ostream& out,
                                               std::ostream& err);

}  // namespace cpcdigi
