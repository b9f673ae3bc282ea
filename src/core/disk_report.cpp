#include "core/disk_report.hpp"

#include <cstdio>

#include "audio/hifi.hpp"
#include "audio/render.hpp"
#include "base/text.hpp"
#include "disk/cpm_directory.hpp"
#include "loader/player_routine.hpp"

namespace cpcdigi::core {
namespace {

// A packed byte plays for two 4-bit samples; a hi-fi byte for one 8 kHz sample.
std::string PlayingSeconds(std::int32_t length, SoundKind kind) {
    const double seconds = kind == SoundKind::kHifi
                               ? static_cast<double>(length) / audio::kHifiSampleRate
                               : static_cast<double>(length) *
                                     static_cast<double>(loader::kPlayerPace.ByteMicros()) /
                                     static_cast<double>(audio::kMicrosPerSecond);
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

}  // namespace

std::string DescribeDisk(const DiskPlan& plan, std::span<const std::string> inputNames) {
    std::string text;
    const int count = static_cast<int>(plan.PackedLengths.size());
    for (int number = 1; number <= count; ++number) {
        const auto index = static_cast<std::size_t>(number - 1);
        const std::int32_t packed = plan.PackedLengths[index];
        const loader::SoundGosubs gosubs = loader::GosubsOf(plan.RunMode, number, count);
        text += inputNames[index];
        text += " -> ";
        text += base::DottedName(loader::SoundDiskName(number, count, plan.Kind));
        text += ": " + std::to_string(packed) + " bytes, " + PlayingSeconds(packed, plan.Kind);
        if (gosubs.Load) {
            text += ", load GOSUB " + std::to_string(*gosubs.Load);
        }
        text += ", play GOSUB " + std::to_string(gosubs.Play) + "\n";
    }
    text += "Disk: " + std::to_string(plan.Need.Entries) + " of " +
            std::to_string(disk::cpm::kEntryCount) + " directory entries, " +
            std::to_string(plan.Need.Blocks) + " kB used, " +
            std::to_string(disk::cpm::kDataBlockCount - plan.Need.Blocks) + " kB free of " +
            std::to_string(disk::cpm::kDataBlockCount) + " kB\n";
    return text;
}

}  // namespace cpcdigi::core
