#include "app/cli.hpp"

#include <algorithm>
#include <limits>

#include "app/file_system.hpp"
#include "app/front_end.hpp"
#include "base/identity.hpp"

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

std::optional<RunOptions> CheckCommandLine(std::span<const std::string> args, std::ostream& out) {
    if (args.size() < kMinArguments) {
        PrintUsage(out, args.empty() ? std::string_view() : std::string_view(args[0]));
        return std::nullopt;
    }
    const std::int32_t modeNumber = ReadMode(args[1]);
    const auto mode = ModeFromNumber(modeNumber);
    if (!mode) {
        PrintRefusal(out, {RefusalKind::kInvalidMode, {}, {}, modeNumber, {}});
        return std::nullopt;
    }
    RunOptions options;
    options.RunMode = *mode;
    options.DiskName = args[2];
    options.Budget.RunMode = *mode;
    for (std::size_t i = kMinArguments - 1; i < args.size(); ++i) {
        const std::string& name = args[i];
        const auto size = fs::ReadableFileSize(name);
        if (!size) {
            PrintRefusal(out, {RefusalKind::kMissingFile, name, {}, 0, {}});
            return std::nullopt;
        }
        if (const auto refused = AddToBudget(options.Budget, name, *size)) {
            PrintRefusal(out, *refused);
            return std::nullopt;
        }
        options.SoundFiles.push_back(name);
    }
    return options;
}

}  // namespace cpcdigi
