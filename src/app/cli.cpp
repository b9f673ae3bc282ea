#include "app/cli.hpp"

#include <cmath>
#include <limits>

#include "app/banner.hpp"
#include "app/file_system.hpp"

namespace cpcdigi {
namespace {

inline constexpr std::size_t kMinArguments = 4;  // program, mode, disk name, one sound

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

void PrintInvalidMode(std::ostream& out, std::int32_t mode) {
    out << "Mode " << mode << " is invalid!" << std::endl;
    out << "Use 1 for creating a disk where only long sound is loaded in memory at once."
        << std::endl;
    out << "Use 2 for creating a disk where several short sounds are loaded in memory at once."
        << std::endl;
}

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::uint64_t KilobytesRoundedUp(std::uint64_t size) {
    return static_cast<std::uint64_t>(std::ceil(static_cast<double>(size) / kKilobyte));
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

std::optional<RunOptions> CheckCommandLine(std::span<const std::string> args, std::ostream& out) {
    if (args.size() < kMinArguments) {
        PrintUsage(out, args.empty() ? std::string_view() : std::string_view(args[0]));
        return std::nullopt;
    }
    RunOptions options;
    options.Mode = ReadMode(args[1]);
    if (options.Mode != 1 && options.Mode != 2) {
        PrintInvalidMode(out, options.Mode);
        return std::nullopt;
    }
    options.DiskName = args[2];

    // Totals are 64-bit and each check stops at the first file over a limit,
    // so no size, however large, wraps.
    std::uint64_t total = 0;
    for (std::size_t i = kMinArguments - 1; i < args.size(); ++i) {
        const std::string& name = args[i];
        const auto size = fs::ReadableFileSize(name);
        if (!size) {
            out << "File '" << name << "' does not exist!" << std::endl;
            return std::nullopt;
        }
        if (options.Mode == 1) {
            if (*size > kMaxSoundSize) {
                out << "Individual sound files cannot exceed 104854 bytes (~102 kB). File " << name
                    << " is " << *size << " bytes." << std::endl;
                return std::nullopt;
            }
            total += KilobytesRoundedUp(*size);
            if (total > kMaxMode1Kilobytes) {
                out << "The total space needed by the sound files (" << total
                    << " kB) is too large for the disk (max 704 kB)." << std::endl;
                return std::nullopt;
            }
        } else {
            total += *size;
            if (total > kMaxMode2TotalSize) {
                out << "In mode 2, the sum of all files' sizes cannot exceed 104854 bytes in order "
                       "to fit in the Amstrad's memory."
                    << std::endl;
                return std::nullopt;
            }
        }
        options.SoundFiles.push_back(name);
        options.SoundSizes.push_back(*size);
    }
    return options;
}

}  // namespace cpcdigi
