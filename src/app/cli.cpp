#include "app/cli.hpp"

#include <algorithm>
#include <limits>

#include "app/files.hpp"
#include "app/front_end.hpp"
#include "audio/decode.hpp"
#include "base/identity.hpp"

namespace cpcdigi {
namespace {

inline constexpr std::size_t kMinPositional = 3;  // mode, disk name, one sound
inline constexpr std::string_view kVerboseOption = "--verbose";
inline constexpr std::string_view kVerboseShort = "-v";
inline constexpr std::string_view kKeepLevelOption = "--keep-level";
inline constexpr std::string_view kHifiOption = "--hifi";
inline constexpr std::string_view kHelpOption = "--help";
inline constexpr std::string_view kVersionOption = "--version";
inline constexpr std::string_view kEndOfOptions = "--";

void PrintUsage(std::ostream& out, std::string_view program) {
    for (const auto& line : BannerLines()) {
        out << line << std::endl;
    }
    out << std::endl;
    out << "Usage: " << program << " Mode DiskName Sound1 [Sound2] [Sound3] ..." << std::endl;
    out << "- Mode = 1 (supports multiple sounds of up to 104,854 bytes each, but only one can be "
           "loaded into memory at a time)"
        << std::endl;
    out << "         2 (allows multiple sounds to be loaded in memory at once, provided their "
           "total size does not exceed 104,854 bytes)"
        << std::endl;
    out << "- DiskName = Name of output DSK file" << std::endl;
    out << "- Sound1 = 8-bit 8-kHz raw sound (header-less)" << std::endl;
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
    out << "  --hifi         hi-fi sounds: 8,000 samples a second on three channels, up to"
        << std::endl;
    out << "                 3.18 s a sound (mode 1) or for all sounds together (mode 2)"
        << std::endl;
    out << "  --help, --version  this text" << std::endl;
    out << "A sound whose name ends in .wav .wave .aif .aiff .aifc .au .caf .flac .ogg .oga"
        << std::endl;
    out << ".opus or .mp3 (in any case) is decoded, mixed to mono and resampled to 8 kHz;"
        << std::endl;
    out << "any other name is read as raw 8-bit 8-kHz samples." << std::endl;
}

// A sound file decoded for the checks, or the exit status after its message.
std::variant<std::vector<std::uint8_t>, int> Decode(const std::string& name, RunOptions& options,
                                                    std::ostream& out, std::ostream& err) {
    audio::DecodeOptions decode;
    decode.MaxSamples = SamplesAllowed(options.Budget);
    decode.KeepLevel = options.KeepLevel;
    if (options.Hifi) {
        decode.CutoffHertz = audio::kHifiCutoffHertz;
    }
    auto decoded = app::fs::DecodeSoundFile(name, decode);
    if (!decoded) {
        PrintFailure(err, kToolName, "read", name, decoded.Error().Reason);
        return kExitFailure;
    }
    // A sound that went past the limit counts as one sample past it.
    const std::uint64_t length = decoded->TooLong ? decode.MaxSamples + 1 : decoded->Samples.size();
    if (const auto refused = AddToBudget(options.Budget, name, length, true)) {
        PrintRefusal(out, *refused);
        return kExitRefused;
    }
    return std::move(decoded->Samples);
}

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::int32_t ReadMode(std::string_view text) {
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
        value = std::max(value * 10 - (text[at] - '0'), kLowest);
    }
    if (!negative) {
        value = std::min(-value, std::int64_t{std::numeric_limits<std::int32_t>::max()});
    }
    return static_cast<std::int32_t>(value);
}

std::variant<RunOptions, int> CheckCommandLine(std::span<const std::string> args, std::ostream& out,
                                               std::ostream& err) {
    const std::string_view program = args.empty() ? std::string_view() : args[0];
    RunOptions options;
    bool help = false;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded) {
            positional.push_back(arg);
        } else if (arg == kEndOfOptions) {
            optionsEnded = true;
        } else if (arg == kVerboseOption || arg == kVerboseShort) {
            options.Verbose = true;
        } else if (arg == kKeepLevelOption) {
            options.KeepLevel = true;
        } else if (arg == kHifiOption) {
            options.Hifi = true;
        } else if (arg == kHelpOption || arg == kVersionOption) {
            help = true;
        } else {
            positional.push_back(arg);
        }
    }
    if (help) {
        PrintHelp(out, program);
        return kExitSuccess;
    }
    if (positional.size() < kMinPositional) {
        PrintUsage(out, program);
        return kExitRefused;
    }
    const std::int32_t modeNumber = ReadMode(positional[0]);
    const auto mode = ModeFromNumber(modeNumber);
    if (!mode) {
        PrintRefusal(out, {RefusalKind::kInvalidMode, {}, {}, modeNumber, {}});
        return kExitRefused;
    }
    options.RunMode = *mode;
    options.DiskName = positional[1];
    options.Budget.RunMode = *mode;
    options.Budget.Kind = options.Hifi ? SoundKind::kHifi : SoundKind::kFourBit;
    for (std::size_t i = kMinPositional - 1; i < positional.size(); ++i) {
        const std::string& name = positional[i];
        const auto size = app::fs::ReadableFileSize(name);
        if (!size && size.Error().Kind == base::ProblemKind::kMissingFile) {
            PrintRefusal(out, {RefusalKind::kMissingFile, name, {}, 0, {}});
            return kExitRefused;
        }
        if (!size) {
            PrintFailure(err, kToolName, "read", name, size.Error().Reason);
            return kExitFailure;
        }
        if (audio::IsDecodedSoundName(name)) {
            auto decoded = Decode(name, options, out, err);
            if (const int* status = std::get_if<int>(&decoded)) {
                return *status;
            }
            options.Decoded.push_back(std::move(std::get<std::vector<std::uint8_t>>(decoded)));
        } else if (const auto refused = AddToBudget(options.Budget, name, *size)) {
            PrintRefusal(out, *refused);
            return kExitRefused;
        } else {
            options.Decoded.emplace_back();
        }
        options.SoundFiles.push_back(name);
    }
    return options;
}

}  // namespace cpcdigi
