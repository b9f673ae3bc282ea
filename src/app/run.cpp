#include "app/run.hpp"

#include <variant>
#include <vector>

#include "app/cli.hpp"
#include "app/file_system.hpp"
#include "app/front_end.hpp"
#include "base/identity.hpp"
#include "core/disk_report.hpp"
#include "core/make_disk.hpp"
#include "disk/edsk.hpp"

namespace cpcdigi {
namespace {

// A disk name that is one of the sounds: the write would destroy it.
std::optional<Refusal> ImageOverSound(const RunOptions& options) {
    for (const auto& sound : options.SoundFiles) {
        if (fs::SameFile(options.DiskName, sound)) {
            return Refusal{RefusalKind::kImageOverSound, options.DiskName, sound, 0, {}};
        }
    }
    return std::nullopt;
}

// An existing file that is neither empty nor a disk image, such as a sound
// named where the image should be: it is not replaced. One that cannot be
// read is left to the write, as are devices and FIFOs.
std::optional<Refusal> ImageOverOtherFile(const RunOptions& options) {
    const fs::ExistingFile existing =
        fs::InspectExisting(options.DiskName, edsk::kSignaturePrefixSize);
    if (existing.Is == fs::ExistingFile::Kind::kRegular && existing.Readable && existing.Size > 0 &&
        !edsk::StartsLikeDiskImage(existing.Prefix)) {
        return Refusal{RefusalKind::kNotDiskImage, options.DiskName, {}, 0, {}};
    }
    return std::nullopt;
}

}  // namespace

int RunTool(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    const auto checked = CheckCommandLine(args, out, err);
    if (const int* status = std::get_if<int>(&checked)) {
        return *status;
    }
    const RunOptions* options = &std::get<RunOptions>(checked);
    auto refused = ImageOverSound(*options);
    if (!refused) {
        refused = ImageOverOtherFile(*options);
    }
    if (refused) {
        PrintRefusal(out, *refused);
        return kExitRefused;
    }
    // The fit is known from the sizes, so a run that cannot fit reads nothing.
    const auto planned = PlanDisk(options->Budget);
    if (const Refusal* unfit = std::get_if<Refusal>(&planned)) {
        PrintRefusal(out, *unfit);
        return kExitRefused;
    }

    // The raw sounds are read now; the sound files were decoded by the checks.
    std::vector<std::vector<std::uint8_t>> raw(options->SoundFiles.size());
    std::vector<Sound> sounds;
    for (std::size_t i = 0; i < options->SoundFiles.size(); ++i) {
        const std::string& name = options->SoundFiles[i];
        const auto& decoded = options->Decoded[i];
        if (!decoded) {
            fs::ReadResult read = fs::ReadWholeFile(name, options->Budget.Sizes[i]);
            if (!read.Ok()) {
                PrintFailure(err, kToolName, "read", name, read.Failure);
                return kExitFailure;
            }
            raw[i] = std::move(read.Bytes);
        }
        sounds.push_back({name, decoded ? *decoded : raw[i], decoded.has_value()});
    }

    const MadeDisk disk = MakeDisk({options->RunMode, options->KeepLevel, options->Hifi}, sounds);
    if (disk.Refused) {
        PrintRefusal(out, *disk.Refused);
        return kExitRefused;
    }
    if (const fs::WriteResult written = fs::WriteFileWhole(options->DiskName, disk.Image);
        !written.Ok()) {
        PrintFailure(err, kToolName, "write", options->DiskName, written.Failure);
        return kExitFailure;
    }
    if (options->Verbose) {
        out << DescribeDisk(std::get<DiskPlan>(planned), options->SoundFiles) << std::flush;
    }
    return kExitSuccess;
}

}  // namespace cpcdigi
