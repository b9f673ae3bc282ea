#pragma once

// The command line `[options] Mode DiskName Sound1 [Sound2] ...`: the options
// and arguments read, the mode checked. The sounds themselves are checked by
// the core's pipeline, in order, as the run asks for them.

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/make_image.hpp"
#include "loader/sound_kind.hpp"

namespace cpcdigi::app {

struct RunOptions {
    core::Mode RunMode = core::Mode::kOneAtATime;
    std::string DiskName;
    std::vector<std::string> SoundFiles;
    bool Verbose = false;
    bool KeepLevel = false;
    bool Trim = false;      // --trim: leading and trailing near-silence taken off each sound
    bool Mono = false;      // --mono, with --hifi: channels A and C free of each other
    bool Force = false;     // --force: another tool's image replaced too
    // --hifi: the hi-fi kind; with --128k, the long hi-fi kind for a 128 KB CPC.
    const loader::SoundKind* Kind = &loader::kFourBitKind;
    // The medium DiskName's ending names (a tape for .cdt), at --baud's speed.
    core::Medium Target = core::DiskMedium();
    std::optional<std::string> TapeWav;  // --tape-wav: the tape's sound written here too
};

// The leading decimal integer of `text` as C's atoi reads it (blanks skipped,
// optional sign, digits up to the first other character, 0 when there are
// none), held to the 32-bit range when the digits pass it.
std::int32_t AtoiValue(std::string_view text);

// Reads the command line (`args[0]` is the program name). The options
// `-v`/`--verbose`, `--keep-level`, `--trim`, `--force`, `--hifi`, `--128k`, `--mono`, `--baud N` (or
// `--baud=N`), `--tape-wav FILE` (or `--tape-wav=FILE`), `--help` and
// `--version` may stand anywhere before a `--`; every other argument is
// positional, but one that looks like an option and is none. A mistake in the
// options (that one, `--128k` or `--mono` without `--hifi`, a tape's option
// without a tape) is said on `err` with the usage. Prints the help, the version, the
// usage or the invalid mode's refusal on `out` and gives the exit status when
// there is nothing to run.
std::variant<RunOptions, int> CheckCommandLine(std::span<const std::string> args, std::ostream& out,
                                               std::ostream& err);

}  // namespace cpcdigi::app
