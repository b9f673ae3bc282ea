// The disk as a medium: files placed one after another on a blank disk of a
// format, in an Extended DSK image.

#include <memory>

#include "core/disk_preview.hpp"
#include "core/medium.hpp"
#include "disk/dsk_reader.hpp"
#include "disk/edsk.hpp"
#include "disk/placement.hpp"

namespace cpcdigi::core {
namespace {

inline constexpr std::size_t kKilobyte = 1024;

disk::Footprint Need(const disk::DiskFormat& format, std::span<const FileShape> files) {
    disk::Footprint need;
    for (const FileShape& file : files) {
        need += disk::FileFootprint(format, file.Length, file.WithHeader);
    }
    return need;
}

std::size_t Kilobytes(const disk::DiskFormat& format, std::size_t blocks) {
    return blocks * format.BlockSize / kKilobyte;
}

// The refusal of files that need `need` on a disk of `format`, and its hint.
base::Problem DoesNotFit(const disk::DiskFormat& format, const disk::Footprint& need) {
    const std::string entries = std::to_string(need.Entries);
    const std::string kilobytes = std::to_string(Kilobytes(format, need.Blocks));
    const std::string maxEntries = std::to_string(format.DirectoryEntries);
    const std::string maxKilobytes =
        std::to_string(Kilobytes(format, disk::DataBlockCount(format)));
    base::Problem problem;
    problem.Kind = base::ProblemKind::kDoesNotFit;
    problem.Reason = "The files do not fit on the disk: they need " + entries +
                     " directory entries (max " + maxEntries + ") and " + kilobytes +
                     " kB of data blocks (max " + maxKilobytes + " kB).\n";
    problem.Hint = "hint: the files need " + entries + " directory entries and " + kilobytes +
                   " kB; the disk has " + maxEntries + " and " + maxKilobytes +
                   " kB. Use fewer or shorter sounds, or make two disks.";
    return problem;
}

// The image being written and where its next file goes.
struct DiskWriting {
    disk::DiskFormat Format;
    std::vector<std::uint8_t> Image;
    disk::Placement Where;
    disk::Footprint Placed;
};

}  // namespace

Medium DiskMedium(const disk::DiskFormat& format) {
    Medium medium;
    medium.Name = "disk";
    medium.Extension = ".dsk";
    medium.CheckFit = [format](std::span<const FileShape> files) -> std::optional<base::Problem> {
        const disk::Footprint need = Need(format, files);
        if (disk::FitsOnBlankDisk(format, need)) {
            return std::nullopt;
        }
        return DoesNotFit(format, need);
    };
    medium.Measure = [format](std::span<const FileShape> files) {
        const disk::Footprint need = Need(format, files);
        return std::vector<Usage>{
            {"entries", "Directory entries", need.Entries, format.DirectoryEntries, ""},
            {"space", "Disk space", Kilobytes(format, need.Blocks),
             Kilobytes(format, disk::DataBlockCount(format)), "kB"},
        };
    };
    medium.Summary = [format](std::span<const FileShape> files, std::span<const std::uint8_t>) {
        const disk::Footprint need = Need(format, files);
        const std::size_t total = Kilobytes(format, disk::DataBlockCount(format));
        const std::size_t used = Kilobytes(format, need.Blocks);
        return "Disk: " + std::to_string(need.Entries) + " of " +
               std::to_string(format.DirectoryEntries) + " directory entries, " +
               std::to_string(used) + " kB used, " + std::to_string(total - used) + " kB free of " +
               std::to_string(total) + " kB\n";
    };
    medium.Start = [format](const WriteStart&) {
        auto writing = std::make_shared<DiskWriting>();
        writing->Format = format;
        writing->Image.resize(disk::edsk::ImageSize(format));
        disk::edsk::CreateBlankDisk(writing->Image, format);
        writing->Where = disk::StartPlacement(format, 0);
        MediumWriter writer;
        writer.Add = [writing](const base::CpcFile& file) -> base::Status {
            const disk::Footprint need =
                disk::FileFootprint(writing->Format, file.Data.size(), file.Binary.has_value());
            writing->Placed += need;
            if (disk::AddFileToDisk(writing->Image, writing->Format, writing->Where, file) !=
                disk::PlaceResult::kPlaced) {
                return DoesNotFit(writing->Format, writing->Placed);
            }
            return base::Done{};
        };
        writer.Finish = [writing]() { return std::move(writing->Image); };
        return writer;
    };
    medium.MakerOf = [](std::span<const std::uint8_t> bytes) -> MadeBy {
        if (!disk::edsk::StartsLikeDiskImage(bytes)) {
            return {};
        }
        if (disk::edsk::WrittenByThisTool(bytes)) {
            return {ImageMaker::kThisTool, {}};
        }
        return {ImageMaker::kAnotherTool, disk::edsk::CreatorOf(bytes)};
    };
    medium.SignatureSize = disk::edsk::kCreatorEnd;
    medium.StartsLike = [](std::span<const std::uint8_t> bytes) {
        return disk::edsk::StartsLikeDiskImage(bytes);
    };
    medium.Open = [](std::span<const std::uint8_t> bytes) -> base::Result<ImagePreview> {
        auto read = disk::ReadDiskImage(bytes);
        if (!read) {
            return std::move(read).Error();
        }
        const auto disk = std::make_shared<const disk::DiskContents>(std::move(*read));
        ImagePreview preview;
        preview.Listing = FormatListing(*disk);
        preview.RenderSounds = [disk](audio::AyTable levels) {
            return RenderSoundFiles(*disk, levels);
        };
        preview.LoaderProgram = [disk]() { return LoaderProgram(*disk); };
        return preview;
    };
    // The reader takes a DATA or a SYSTEM disk; messages name the format written.
    medium.Type = [format]() {
        return ImageType{"CPC " + std::string(format.Name) + " disk image",
                         disk::edsk::kMaxImageSize, "any DSK image"};
    };
    return medium;
}

}  // namespace cpcdigi::core
