#include "app/run.hpp"

#include <variant>
#include <vector>

#include "app/cli.hpp"
#include "app/files.hpp"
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
        if (app::fs::SameFile(options.DiskName, sound)) {
            return Refusal{RefusalKind::kImageOverSound, options.DiskName, sound, 0, {}};
        }
    }
    return std::nullopt;
}

// An existing file that is neither empty nor a disk image, such as a sound
// named where the image should be: it is not replaced. One that cannot be
// read is left to the write, as are devices and FIFOs.
std::optional<Refusal> ImageOverOtherFile(const RunOptions& options) {
    const app::fs::ExistingFile existing =
        app::fs::InspectExisting(options.DiskName, edsk::kSignaturePrefixSize);
    if (existing.Is == app::fs::Kind::kRegular && existing.Readable && existing.Size > 0 &&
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

    // Each raw sound is read when its turn comes, into one buffer; the sound
    // files were decoded by the checks.
    std::vector<std::uint8_t> raw;
    std::optional<std::string> unread;
    const SoundSource source =
        [&](std::size_t index) -> std::optional<std::span<const std::uint8_t>> {
        if (const auto& decoded = options->Decoded[index]) {
            return *decoded;
        }
        const std::string& name = options->SoundFiles[index];
        auto read = app::fs::ReadWholeFile(name, options->Budget.Sizes[index], std::move(raw));
        if (!read) {
            PrintFailure(err, kToolName, "read", name, read.Error().Reason);
            unread = name;
            return std::nullopt;
        }
        raw = std::move(read).Value();
        return raw;
    };
    const std::vector<std::uint8_t> image =
        BuildDisk(std::get<DiskPlan>(planned), options->KeepLevel, source);
    if (unread) {
        return kExitFailure;
    }
    if (image.empty()) {
        PrintFailure(err, kToolName, "write", options->DiskName,
                     "the files do not fit on the disk");
        return kExitFailure;
    }
    if (const auto written = app::fs::WriteFileWhole(options->DiskName, image); !written) {
        PrintFailure(err, kToolName, "write", options->DiskName, written.Error().Reason);
        return kExitFailure;
    }
    if (options->Verbose) {
        out << DescribeDisk(std::get<DiskPlan>(planned), options->SoundFiles) << std::flush;
    }
    return kExitSuccess;
}

}  // namespace cpcdigi
