#include "core/refusal.hpp"

#include "disk/cpm_directory.hpp"

namespace cpcdigi {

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
        case RefusalKind::kTooLarge:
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
                   std::to_string(cpm::kEntryCount) + ") and " +
                   std::to_string(refusal.Need.Blocks) + " kB of data blocks (max " +
                   std::to_string(cpm::kDataBlockCount) + " kB).\n";
        case RefusalKind::kImageOverSound:
            return "The disk image '" + refusal.Name + "' would replace the sound file '" +
                   refusal.Other + "'!\n";
    }
    return {};
}

}  // namespace cpcdigi
