#include "app/run.hpp"

#include <variant>
#include <vector>

#include "app/cli.hpp"
#include "app/file_system.hpp"
#include "app/front_end.hpp"
#include "base/identity.hpp"
#include "core/make_disk.hpp"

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

}  // namespace

int RunTool(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    const auto options = CheckCommandLine(args, out);
    if (!options) {
        return kExitRefused;
    }
    if (const auto refused = ImageOverSound(*options)) {
        PrintRefusal(out, *refused);
        return kExitRefused;
    }
    // The fit is known from the sizes, so a run that cannot fit reads nothing.
    if (const auto plan = PlanDisk(options->Budget); std::holds_alternative<Refusal>(plan)) {
        PrintRefusal(out, std::get<Refusal>(plan));
        return kExitRefused;
    }

    std::vector<std::vector<std::uint8_t>> contents;
    std::vector<Sound> sounds;
    contents.reserve(options->SoundFiles.size());
    for (std::size_t i = 0; i < options->SoundFiles.size(); ++i) {
        const std::string& name = options->SoundFiles[i];
        fs::ReadResult read = fs::ReadWholeFile(name, options->Budget.Sizes[i]);
        if (!read.Ok()) {
            PrintFailure(err, kToolName, "read", name, read.Failure);
            return kExitFailure;
        }
        contents.push_back(std::move(read.Bytes));
        sounds.push_back({name, contents.back()});
    }

    const MadeDisk disk = MakeDisk(options->RunMode, sounds);
    if (disk.Refused) {
        PrintRefusal(out, *disk.Refused);
        return kExitRefused;
    }
    if (const fs::WriteResult written = fs::WriteFileWhole(options->DiskName, disk.Image);
        !written.Ok()) {
        PrintFailure(err, kToolName, "write", options->DiskName, written.Failure);
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace cpcdigi
