#include "core/refusal.hpp"

#include "core/make_disk.hpp"
#include "disk/cpm_directory.hpp"
#include "loader/hifi_player.hpp"

namespace cpcdigi::core {
namespace {

// "3.18 s (25468 samples at 8 kHz)": the most a hi-fi sound, or all of them in
// mode 2, may last.
std::string HifiLimit() {
    const std::uint64_t hundredths =
        loader::kHifiMaxSoundLength * 100 / audio::kHifiSampleRate;  // 3.1835 s, cut down
    return std::to_string(hundredths / 100) + "." + std::to_string(hundredths / 10 % 10) +
           std::to_string(hundredths % 10) + " s (" + std::to_string(loader::kHifiMaxSoundLength) +
           " samples at 8 kHz)";
}

}  // namespace

std::string RefusalText(const Refusal& refusal) {
    const std::string number = std::to_string(refusal.Number);
    switch (refusal.Kind) {
        case RefusalKind::kInvalidMode:
            return "Mode " + number +
                   " is invalid!\n"
                   "Use 1 for creating a disk where only long sound is loaded in memory at once.\n"
                   "Use 2 for creating a disk where several short sounds are loaded in memory at "
                   "once.\n";
        case RefusalKind::kMissingFile:
            return "File '" + refusal.Name + "' does not exist!\n";
        case RefusalKind::kTooShort:
            if (refusal.Decoded) {
                return "File '" + refusal.Name + "' is too short (" + number +
                       " samples at 8 kHz): a sound needs at least " +
                       std::to_string(kMinSoundSize) + " samples (0.5 ms).\n";
            }
            return "File '" + refusal.Name + "' is too short (" + number +
                   " bytes): a sound needs at least " + std::to_string(kMinSoundSize) + " bytes.\n";
        case RefusalKind::kTooLarge:
            if (refusal.Decoded) {
                return "Individual sounds cannot last longer than 13.1 s (104854 samples at "
                       "8 kHz). File " +
                       refusal.Name + " lasts longer.\n";
            }
            return "Individual sound files cannot exceed 104854 bytes (~102 kB). File " +
                   refusal.Name + " is " + number + " bytes.\n";
        case RefusalKind::kMode1Total:
            return "The total space needed by the sound files (" + number +
                   " kB) is too large for the disk (max 704 kB).\n";
        case RefusalKind::kMode2Total:
            return "In mode 2, the sum of all files' sizes cannot exceed 104854 bytes in order to "
                   "fit in the Amstrad's memory.\n";
        case RefusalKind::kDoesNotFit:
            return "The files do not fit on the disk: they need " +
                   std::to_string(refusal.Need.Entries) + " directory entries (max " +
                   std::to_string(disk::cpm::kEntryCount) + ") and " +
                   std::to_string(refusal.Need.Blocks) + " kB of data blocks (max " +
                   std::to_string(disk::cpm::kDataBlockCount) + " kB).\n";
        case RefusalKind::kImageOverSound:
            return "The disk image '" + refusal.Name + "' would replace the sound file '" +
                   refusal.Other + "'!\n";
        case RefusalKind::kNotDiskImage:
            return "The file '" + refusal.Name +
                   "' exists and is not a disk image: it is left as it is.\n";
        case RefusalKind::kHifiTooLong:
            return "Hi-fi sounds cannot last longer than " + HifiLimit() + ". File " +
                   refusal.Name + " lasts longer.\n";
        case RefusalKind::kHifiMode2Total:
            return "In mode 2, hi-fi sounds together cannot last longer than " + HifiLimit() +
                   " in order to fit in the Amstrad's memory.\n";
    }
    return {};
}

}  // namespace cpcdigi::core
