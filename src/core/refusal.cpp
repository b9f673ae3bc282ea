#include "core/refusal.hpp"

#include "core/make_image.hpp"
#include "loader/sound_kind.hpp"
#include "loader/sound_layout.hpp"
#include "core/medium.hpp"

namespace cpcdigi::core {

using base::ProblemKind;

bool IsRefusal(const base::Problem& problem) {
    switch (problem.Kind) {
        case ProblemKind::kCannotRead:
        case ProblemKind::kCannotWrite:
        case ProblemKind::kMalformed:
            return false;
        default:
            return true;
    }
}

std::string RefusalText(const base::Problem& problem) {
    if (const Medium medium = MediumNamed(problem.Medium); medium.RefusalText) {
        if (auto own = medium.RefusalText(problem)) {
            return std::move(*own);
        }
    }
    const loader::SoundKind& kind = loader::KindNamed(problem.SoundKind);
    const std::string size = std::to_string(problem.Size);
    const std::string medium(problem.Medium);
    switch (problem.Kind) {
        case ProblemKind::kInvalidMode:
            return "Mode " + std::to_string(problem.Mode) +
                   " is invalid!\n"
                   "Use 1 for creating a disk where only long sound is loaded in memory at once.\n"
                   "Use 2 for creating a disk where several short sounds are loaded in memory at "
                   "once.\n";
        case ProblemKind::kMissingFile:
            return "File '" + problem.File + "' does not exist!\n";
        case ProblemKind::kTooShort:
            if (problem.Decoded) {
                return "File '" + problem.File + "' is too short (" + size +
                       " samples at 8 kHz): a sound needs at least " +
                       std::to_string(kMinSoundSamples) + " samples (0.5 ms).\n";
            }
            return "File '" + problem.File + "' is too short (" + size +
                   " bytes): a sound needs at least " + std::to_string(kMinSoundSamples) +
                   " bytes.\n";
        case ProblemKind::kTooLong:
            return kind.TooLongText(problem.File, problem.Size, problem.Decoded);
        case ProblemKind::kMode1Total:
            return "The total space needed by the sound files (" +
                   std::to_string(problem.TotalKilobytes) + " kB) is too large for the " + medium +
                   " (max " + std::to_string(kMaxMode1Kilobytes) + " kB).\n";
        case ProblemKind::kMode2Total:
            return kind.MemoryTotalText(problem.Decoded);
        case ProblemKind::kDoesNotFit:  // worded by the medium
            return problem.Reason;
        case ProblemKind::kTooManySounds:
            return "There are " + std::to_string(problem.Count) +
                   " sounds: a loader plays at most " + std::to_string(loader::kMaxSounds) +
                   " (SOUND-01 to SOUND-" + std::to_string(loader::kMaxSounds) + ").\n";
        case ProblemKind::kImageOverSound:
            return "The " + medium + " image '" + problem.File +
                   "' would replace the sound file '" + problem.OtherFile + "'!\n";
        case ProblemKind::kNotDiskImage:
            return "The file '" + problem.File + "' exists and is not a " + medium +
                   " image: it is left as it is.\n";
        case ProblemKind::kForeignImage:
            return "The file '" + problem.File + "' is an image made by another tool" +
                   (problem.OtherFile.empty() ? "" : " (creator '" + problem.OtherFile + "')") +
                   ": it is left as it is.\n";
        case ProblemKind::kFileExists:
            return "The file '" + problem.File + "' exists: it is left as it is.\n";
        case ProblemKind::kKindRefused:
            return problem.Reason;
        case ProblemKind::kCannotRead:
        case ProblemKind::kCannotWrite:
        case ProblemKind::kMalformed:
            break;
    }
    return {};
}

}  // namespace cpcdigi::core
