/*
 * Turns the program's arguments into a RunOptions or, when it prints help, version or a refusal
 * instead, into an exit code. CheckCommandLine walks the arguments once, setting flags, gathering
 * sound-kind flags, --baud and --tape-wav values and positional words, then checks them in a fixed
 * order: help, version, no arguments, kind, --mono, argument count, options against the image's
 * medium, the WAV path, standard input, and last the mode number. Help and version go to `out`;
 * most mistakes go to `err` followed by the usage. AtoiValue is the one parser of numbers, for
 * both the mode and --baud.
 */
#include "app/cli.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <limits>

#include "app/files.hpp"
#include "app/front_end.hpp"
#include "base/identity.hpp"
#include "loader/sound_kind.hpp"

namespace cpcdigi::app {
namespace {

// The sound files are the positional words from index kMinPositional - 1, that is 2, onwards.
inline constexpr std::size_t kMinPositional = 3;  // mode, disk name, one sound
inline constexpr std::string_view kVerboseOption = "--verbose";
inline constexpr std::string_view kVerboseShort = "-v";
inline constexpr std::string_view kKeepLevelOption = "--keep-level";
inline constexpr std::string_view kTrimOption = "--trim";
inline constexpr std::string_view kForceOption = "--force";
inline constexpr std::string_view kMonoOption = "--mono";
inline constexpr std::string_view kBaudOption = "--baud";
inline constexpr std::string_view kTapeWavOption = "--tape-wav";
// IsOption accepts a name followed by this character, and OptionValue then takes everything after
// it.
inline constexpr char kValueSeparator = '=';  // --baud=1000
inline constexpr std::string_view kHelpOption = "--help";
inline constexpr std::string_view kVersionOption = "--version";
inline constexpr std::string_view kEndOfOptions = "--";

// A flag is padded with spaces to this width and printed after two spaces, so a six-letter flag
// gets nine spaces of padding; a flag of 15 letters or more still gets one.
inline constexpr std::size_t kHelpColumn = 15;  // an option's description starts after it

// Whether `arg` is a flag that asks for a sound kind (its record's Request).
bool IsKindFlag(std::string_view arg) {
    return std::ranges::any_of(loader::SoundKinds(), [&](const loader::SoundKind* kind) {
        return std::ranges::find(kind->Request.Flags, arg) != kind->Request.Flags.end();
    });
}

// "--128k needs --hifi" when the kind flags `given` ask for no kind: the
// kind's flag given, and those it needs.
std::string KindFlagsMistake(std::span<const std::string_view> given) {
    // Finds the first kind whose flags include every flag given, and names that kind's last flag
    // with those of its flags still missing; kinds without flags are skipped, since an empty
    // `given` would otherwise match them.
    for (const loader::SoundKind* kind : loader::SoundKinds()) {
        const auto flags = kind->Request.Flags;
        if (flags.empty() || !std::ranges::all_of(given, [&](std::string_view flag) {
                return std::ranges::find(flags, flag) != flags.end();
            })) {
            continue;
        }
        std::string text(flags.back());
        text += " needs";
        for (const std::string_view flag : flags) {
            if (std::ranges::find(given, flag) == given.end()) {
                text += " ";
                text += flag;
            }
        }
        return text;
    }
    // No kind covers all the flags given, so they are listed as clashing, such as "--a and --b do
    // not go together".
    std::string text;
    for (const std::string_view flag : given) {
        text += (text.empty() ? "" : " and ") + std::string(flag);
    }
    return text + " do not go together";
}

// The kind that exactly the flags `given` ask for, or none.
const loader::SoundKind* KindAskedFor(std::span<const std::string_view> given) {
    // The caller drops repeated flags, so a flag given twice still matches, and order does not
    // matter; an empty `given` matches a kind that has no flags.
    for (const loader::SoundKind* kind : loader::SoundKinds()) {
        const auto flags = kind->Request.Flags;
        if (flags.size() == given.size() && std::ranges::all_of(given, [&](std::string_view flag) {
                return std::ranges::find(flags, flag) != flags.end();
            })) {
            return kind;
        }
    }
    return nullptr;
}

// The first flag of the first kind that takes --mono.
std::string_view MonoKindFlag() {
    for (const loader::SoundKind* kind : loader::SoundKinds()) {
        if (kind->Request.TakesMono && !kind->Request.Flags.empty()) {
            return kind->Request.Flags.front();
        }
    }
    // Empty when no kind takes --mono; the refusal then ends at "needs".
    return {};
}

// "104,536": a count as the usage writes it.
std::string WithThousands(std::uint64_t value) {
    std::string digits = std::to_string(value);
    // Commas go in from the right, so each insertion leaves the positions still to visit
    // unchanged: 1234567 becomes "1234,567" at 4, then "1,234,567" at 1.
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, 1, ',');
    }
    return digits;
}

void PrintUsage(std::ostream& out, std::string_view program) {
    for (const auto& line : base::BannerLines()) {
        out << line << std::endl;
    }
    // The byte limits in the usage come from the four-bit kind's sample limit, not from the kind
    // asked for.
    const std::string most = WithThousands(loader::kFourBitKind.MaxSamples);
    out << std::endl;
    out << "Usage: " << program << " Mode DiskName Sound1 [Sound2] [Sound3] ..." << std::endl;
    out << "- Mode = 1 (supports multiple sounds of up to " << most
        << " bytes each, but only one can be loaded into memory at a time)" << std::endl;
    out << "         2 (allows multiple sounds to be loaded in memory at once, provided their "
           "total size does not exceed "
        << most << " bytes)" << std::endl;
    out << "- DiskName = Name of output DSK file" << std::endl;
    out << "- Sound1 = a sound file (.wav .flac .ogg .mp3 ...), decoded; any other file is an "
           "8-bit 8-kHz raw sound (header-less)"
        << std::endl;
    out << "- Sound2 (optional)" << std::endl;
    out << "- Sound3 (optional)" << std::endl;
    out << "- ..." << std::endl;
}

// The usage, then what --help adds: the options and the sound files read.
void PrintHelp(std::ostream& out, std::string_view program) {
    PrintUsage(out, program);
    out << std::endl;
    out << "Options (anywhere before a \"--\"):" << std::endl;
    out << "  -v, --verbose  after writing, one line per sound and the disk space used"
        << std::endl;
    out << "  --keep-level   keep each sound's level instead of stretching it to full range"
        << std::endl;
    out << "  --trim         take leading and trailing silence (50 dB or more below the"
        << std::endl;
    out << "                 sound's peak, but for 10 ms at each end) off each sound before"
        << std::endl;
    out << "                 its length is checked" << std::endl;
    out << "  --force        replace an image that another tool made (a game's disk, say)"
        << std::endl;
    // Each kind asked for by a flag: what its last flag adds, and its limit.
    for (const loader::SoundKind* kind : loader::SoundKinds()) {
        if (kind->Request.Flags.empty()) {
            continue;
        }
        std::string flag(kind->Request.Flags.back());
        // Padding to at least one more than the flag's length keeps a space between a long flag
        // and its text.
        flag.resize(std::max(flag.size() + 1, kHelpColumn), ' ');
        out << "  " << flag << kind->Request.Help << std::endl;
        out << "  " << std::string(kHelpColumn, ' ') << loader::Seconds(kind->MaxSamples, 2)
            << " a sound (mode 1) or for all sounds together (mode 2)" << std::endl;
    }
    out << "  --mono         with --hifi: channels A and C free of each other, for a mono"
        << std::endl;
    out << "                 output; without it they stay within a step, so that a stereo"
        << std::endl;
    out << "                 output stays centred" << std::endl;
    out << "  --baud N       a tape's speed: 2000 (the default) or 1000 baud, the slower for"
        << std::endl;
    out << "                 a worn cassette deck" << std::endl;
    out << "  --tape-wav F   with a tape image, also write the tape's sound as the new WAV"
        << std::endl;
    out << "                 file F, to play into a CPC's cassette socket" << std::endl;
    out << "  --help         this text" << std::endl;
    out << "  --version      the name and version" << std::endl;
    out << "A DiskName ending in .cdt or .tzx (in any case) makes a tape image for the CPC 464"
        << std::endl;
    out << "instead of a disk image: RUN\" loads it. A DiskName of - writes the image to"
        << std::endl;
    out << "standard output, and a sound of - is read from standard input." << std::endl;
    out << "A DiskName ending in .asm or .h (in any case) writes the sounds and their player"
        << std::endl;
    out << "as Z80 assembler source or as a C header for SDCC, for your own program."
        << std::endl;
    out << "A sound whose name ends in .wav .wave .aif .aiff .aifc .au .caf .flac .ogg .oga"
        << std::endl;
    out << ".opus or .mp3 (in any case), or whose first bytes are those of a sound file, is"
        << std::endl;
    out << "decoded, mixed to mono and resampled to 8 kHz; any other file is read as raw"
        << std::endl;
    out << "8-bit 8-kHz samples." << std::endl;
}

// An argument that looks like an option: "--" and more, or "-" and a letter
// ("-1" is a mode).
bool LooksLikeOption(std::string_view arg) {
    // "-" alone (standard input) and "--" are not options; "-1" and "-2" stay positional as modes.
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    return (arg.size() > 2 && arg.starts_with("--")) ||
           (arg.size() > 1 && arg[0] == '-' && isLetter(arg[1]));
}

// A usage error: what is wrong, then the usage.
// A mistake in the options: what is wrong, then the usage, on `err`.
int UsageError(std::ostream& err, std::string_view program, std::string_view what) {
    err << base::kToolName << ": " << what << std::endl;
    PrintUsage(err, program);
    // Returns the refusal code so that CheckCommandLine can return this call directly.
    return kExitRefused;
}

// The speed --baud names, given in decimal digits alone.
std::optional<tape::TapeSpeed> SpeedNamed(std::string_view text) {
    // Digits alone, so "+1000" or " 1000" are refused here although AtoiValue would read them;
    // very long digit runs reach SpeedOfBaud as the 32-bit maximum.
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return tape::SpeedOfBaud(AtoiValue(text));
}

// The value of option `name` at `args[i]`: after its '=', or the next
// argument (then consumed); nothing when there is none.
std::optional<std::string> OptionValue(std::span<const std::string> args, std::size_t& i,
                                       std::string_view name) {
    const std::string_view arg = args[i];
    // "--baud=1000" gives "1000", skipping the '=' that IsOption checked; "--baud=" gives an empty
    // string, not nothing.
    if (arg.size() > name.size()) {
        return std::string(arg.substr(name.size() + 1));
    }
    if (i + 1 < args.size()) {
        // Advancing the caller's index means the main loop does not read the value again; the next
        // argument is taken whatever it is, even "--".
        return args[++i];
    }
    return std::nullopt;
}

// True when `arg` is option `name`, alone or with "=VALUE".
bool IsOption(std::string_view arg, std::string_view name) {
    // "--baudrate" is not --baud, while "--baud" and "--baud=2000" are.
    return arg.starts_with(name) &&
           (arg.size() == name.size() || arg[name.size()] == kValueSeparator);
}

bool IsCSpace(char c) {
    // The whitespace set of C's isspace in the "C" locale, whatever locale is set.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

// Reads like atoi but saturates: leading whitespace, one sign, then digits up to the first
// non-digit; trailing text is ignored and no digits give 0, so "12abc" is 12 and "x" is 0.
std::int32_t AtoiValue(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && IsCSpace(text[at])) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    // Accumulated as a negative number, whose range holds the 32-bit minimum.
    constexpr std::int64_t kLowest = std::numeric_limits<std::int32_t>::min();
    std::int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        // Clamping at every digit keeps value * 10 within 64 bits however many digits follow.
        value = std::max(value * 10 - (text[at] - '0'), kLowest);
    }
    if (!negative) {
        // "2147483648" builds -2147483648, whose negation 2147483648 is clamped to 2147483647.
        value = std::min(-value, std::int64_t{std::numeric_limits<std::int32_t>::max()});
    }
    return static_cast<std::int32_t>(value);
}

std::variant<RunOptions, int> CheckCommandLine(std::span<const std::string> args, std::ostream& out,
                                               std::ostream& err) {
    // args[0] is the program's name as run; it only appears in the usage text.
    const std::string_view program = args.empty() ? std::string_view() : args[0];
    RunOptions options;
    bool help = false;
    bool version = false;
    std::vector<std::string_view> kindFlags;
    std::optional<tape::TapeSpeed> speed;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // After "--" even "-v" or "--help" are positional, such as a sound file with that name.
        if (optionsEnded) {
            positional.push_back(arg);
        } else if (arg == kEndOfOptions) {
            optionsEnded = true;
        } else if (arg == kVerboseOption || arg == kVerboseShort) {
            options.Verbose = true;
        } else if (arg == kKeepLevelOption) {
            options.KeepLevel = true;
        } else if (arg == kTrimOption) {
            options.Trim = true;
        } else if (arg == kForceOption) {
            options.Force = true;
        } else if (IsKindFlag(arg)) {
            // Repeats are dropped so that KindAskedFor can compare counts.
            if (std::ranges::find(kindFlags, arg) == kindFlags.end()) {
                kindFlags.push_back(arg);
            }
        } else if (arg == kMonoOption) {
            options.Mono = true;
        } else if (IsOption(arg, kBaudOption)) {
            // A second --baud is refused even when it names the same speed.
            if (speed) {
                return UsageError(err, program, std::string(kBaudOption) + " is given twice.");
            }
            const auto value = OptionValue(args, i, kBaudOption);
            // A --baud at the end with no value, or a value that is not plain digits, both end
            // here.
            speed = value ? SpeedNamed(*value) : std::nullopt;
            if (!speed) {
                return UsageError(err, program, "--baud takes 1000 or 2000.");
            }
        } else if (IsOption(arg, kTapeWavOption)) {
            if (options.TapeWav) {
                return UsageError(err, program, std::string(kTapeWavOption) + " is given twice.");
            }
            options.TapeWav = OptionValue(args, i, kTapeWavOption);
            // "--tape-wav=" yields an empty name, refused like a missing one.
            if (!options.TapeWav || options.TapeWav->empty()) {
                return UsageError(err, program, "--tape-wav needs the name of the WAV file.");
            }
        } else if (arg == kHelpOption) {
            help = true;
        } else if (arg == kVersionOption) {
            version = true;
        } else if (LooksLikeOption(arg)) {
            err << base::kToolName << ": unknown option '" << arg << "'" << std::endl;
            PrintUsage(err, program);
            return kExitRefused;
        } else {
            positional.push_back(arg);
        }
    }
    // Help wins over version and over every later check, but not over mistakes already refused
    // within the loop.
    if (help) {
        PrintHelp(out, program);
        return kExitSuccess;
    }
    if (version) {
        out << base::kToolName << " " << base::kVersion << std::endl;
        return kExitSuccess;
    }
    // Run with nothing at all, it says all it can do.
    if (args.size() <= 1) {
        PrintHelp(out, program);
        return kExitRefused;
    }
    options.Kind = KindAskedFor(kindFlags);
    if (options.Kind == nullptr) {
        return UsageError(err, program, KindFlagsMistake(kindFlags));
    }
    if (options.Mono && !options.Kind->Request.TakesMono) {
        return UsageError(err, program,
                          std::string(kMonoOption) + " needs " + std::string(MonoKindFlag()));
    }
    // Too few positional words prints the usage to `out`, not `err`, but still refuses.
    if (positional.size() < kMinPositional) {
        PrintUsage(out, program);
        return kExitRefused;
    }
    options.DiskName = positional[1];
    // Without --baud the medium gets the default tape speed, whatever the medium.
    options.Target = core::MediumOfImageName(options.DiskName, speed.value_or(tape::kDefaultSpeed));
    // An option of one medium, given with an image of another.
    for (const auto& [given, option] : {std::pair{speed.has_value(), kBaudOption},
                                        std::pair{options.TapeWav.has_value(), kTapeWavOption}}) {
        if (given &&
            std::ranges::find(options.Target.Options, option) == options.Target.Options.end()) {
            const auto owner = core::MediumTakingOption(option);
            return UsageError(err, program,
                              std::string(option) + " is for a " +
                                  std::string(owner ? owner->Name : "") +
                                  " image: a DiskName ending in " +
                                  std::string(owner ? owner->Extension : "") + ".");
        }
    }
    // Refused so that the WAV and the tape image do not go to the same file.
    if (options.TapeWav && fs::SameFileOrPath(*options.TapeWav, options.DiskName)) {
        return UsageError(err, program, "--tape-wav names the tape image itself.");
    }
    options.SoundFiles.assign(positional.begin() + kMinPositional - 1, positional.end());
    // Standard input can be read only once, so a second "-" is refused.
    if (std::ranges::count(options.SoundFiles, fs::kStandardStream) > 1) {
        return UsageError(err, program, "'-' (standard input) can be one sound only.");
    }
    // The mode is read with AtoiValue, so "2x" is mode 2 and "x" is 0; ModeFromNumber decides
    // which numbers are modes.
    const auto mode = core::ModeFromNumber(AtoiValue(positional[0]));
    if (!mode) {
        // Standard output holds nothing but an image.
        PrintRefusal(options.DiskName == fs::kStandardStream ? err : out, mode.Error());
        return kExitRefused;
    }
    options.RunMode = *mode;
    // The variant holds RunOptions only when every check passed; any other return is an exit code.
    return options;
}

}  // namespace cpcdigi::app
