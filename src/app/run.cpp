#include "app/run.hpp"

#include <span>

#include "app/banner.hpp"
#include "app/cli.hpp"
#include "app/file_system.hpp"
#include "audio/convert.hpp"
#include "loader/loader_text.hpp"

namespace cpcdigi {
namespace {

// Refuses a disk name that is one of the sounds: the write would destroy it.
bool RefuseImageOverSound(const RunOptions& options, std::ostream& out) {
    for (const auto& sound : options.SoundFiles) {
        if (fs::SameFile(options.DiskName, sound)) {
            out << "The disk image '" << options.DiskName << "' would replace the sound file '"
                << sound << "'!" << std::endl;
            return true;
        }
    }
    return false;
}

}  // namespace

void PrintFailure(std::ostream& err, std::string_view tool, std::string_view action,
                  const std::string& name, const std::string& reason) {
    err << tool << ": cannot " << action << " '" << name << "': " << reason << std::endl;
}

DiskPlan PlanDisk(int mode, std::span<const std::uint64_t> soundSizes) {
    DiskPlan plan;
    plan.PackedLengths.reserve(soundSizes.size());
    for (const std::uint64_t size : soundSizes) {
        const auto packed = static_cast<std::int32_t>(audio::PackedLength(size));
        plan.PackedLengths.push_back(packed);
        plan.Need += FileFootprint(static_cast<std::size_t>(packed), true);
    }
    // The loader's length follows from the packed lengths, so it is built now
    // and counted with the sounds before anything is read or written.
    plan.LoaderText = loader::BuildLoaderText(mode, plan.PackedLengths);
    plan.Need += FileFootprint(plan.LoaderText.size(), false);
    return plan;
}

PlaceResult PlaceSound(std::span<std::uint8_t, edsk::kImageSize> image, Placement& placement,
                       std::span<std::uint8_t> sound, int number, int count) {
    const std::size_t packedLength = audio::ConvertSound(sound);
    return AddFileToDisk(image, placement, sound.first(packedLength),
                         loader::SoundDiskName(number, count), true);
}

PlaceResult PlaceLoader(std::span<std::uint8_t, edsk::kImageSize> image, Placement& placement,
                        const std::string& loaderText) {
    const auto bytes = std::as_bytes(std::span(loaderText));
    return AddFileToDisk(
        image, placement,
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        loader::kLoaderDiskName, false);
}

int RunTool(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    const auto options = CheckCommandLine(args, out);
    if (!options || RefuseImageOverSound(*options, out)) {
        return kExitSuccess;
    }
    const DiskPlan plan = PlanDisk(options->Mode, options->SoundSizes);
    if (!FitsOnBlankDisk(plan.Need)) {
        out << "The files do not fit on the disk: they need " << plan.Need.Entries
            << " directory entries (max " << cpm::kEntryCount << ") and " << plan.Need.Blocks
            << " kB of data blocks (max " << cpm::kDataBlockCount << " kB)." << std::endl;
        return kExitSuccess;
    }

    std::vector<std::uint8_t> imageBuffer(edsk::kImageSize);
    const std::span<std::uint8_t, edsk::kImageSize> image(imageBuffer.data(), edsk::kImageSize);
    edsk::CreateBlankDisk(image);
    Placement placement;
    const int count = static_cast<int>(options->SoundFiles.size());
    std::vector<std::uint8_t> sound;
    for (int number = 1; number <= count; ++number) {
        const std::size_t index = static_cast<std::size_t>(number - 1);
        const std::string& name = options->SoundFiles[index];
        std::string reason;
        if (!fs::ReadWholeFile(name, options->SoundSizes[index], sound, reason)) {
            PrintFailure(err, kToolName, "read", name, reason);
            return kExitFailure;
        }
        // The plan fitted and the sizes are unchanged, so every placement fits.
        if (PlaceSound(image, placement, sound, number, count) != PlaceResult::kPlaced) {
            PrintFailure(err, kToolName, "write", options->DiskName,
                         "the files do not fit on the disk");
            return kExitFailure;
        }
    }
    sound = {};
    if (PlaceLoader(image, placement, plan.LoaderText) != PlaceResult::kPlaced) {
        PrintFailure(err, kToolName, "write", options->DiskName,
                     "the files do not fit on the disk");
        return kExitFailure;
    }

    std::string reason;
    if (!fs::WriteFileWhole(options->DiskName, imageBuffer, reason)) {
        PrintFailure(err, kToolName, "write", options->DiskName, reason);
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace cpcdigi
