#include "disk/dsk_reader.hpp"

#include <algorithm>
#include <array>

#include "base/text.hpp"
#include "disk/cpm_directory.hpp"
#include "disk/image_fault.hpp"

namespace cpcdigi::disk {
namespace {

void AppendBlock(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> image,
                 const edsk::ContainerLayout& layout, const DiskFormat& format, std::size_t block,
                 const std::string& user) {
    const std::size_t first = cpm::BlockFirstSector(format, block);
    for (std::size_t i = 0; i < SectorsPerBlock(format); ++i) {
        const auto data = edsk::ReadLogicalSector(image, layout, format, first + i, user);
        out.insert(out.end(), data.begin(), data.end());
    }
}

// Reads one file from its extents, checking that they follow one another.
DiskFile ReadFile(std::span<const std::uint8_t> image, const edsk::ContainerLayout& layout,
                  const DiskFormat& format, const std::vector<cpm::DirectoryEntry>& entries,
                  cpm::DirectoryFile file) {
    const std::string name = base::DisplayName(file.Name11);
    const std::vector<std::size_t> inOrder = cpm::ExtentEntriesInOrder(format, file);
    DiskFile result;
    result.User = file.User;
    result.Name11 = std::move(file.Name11);
    std::size_t lastRecordBytes = 0;
    for (std::size_t i = 0; i < inOrder.size(); ++i) {
        const auto& entry = entries[inOrder[i]];
        const std::size_t records =
            cpm::ExtentRecords(format, entry, i, i + 1 == inOrder.size(), result.Name11);
        const std::size_t start = result.Contents.size();
        for (std::size_t slot = 0; slot < cpm::BlocksForRecords(format, records); ++slot) {
            const std::size_t block =
                cpm::ExtentBlock(format, entry, slot, inOrder[i], result.Name11);
            AppendBlock(result.Contents, image, layout, format, block, name);
        }
        result.Contents.resize(start + records * cpm::kRecordSize);
        lastRecordBytes = records == 0 ? 0 : entry[cpm::kEntryLastRecordBytesOffset];
    }
    if (lastRecordBytes > 0 && lastRecordBytes < cpm::kRecordSize) {
        result.Contents.resize(result.Contents.size() - cpm::kRecordSize + lastRecordBytes);
    }
    result.Header = amsdos::ParseAmsdosHeader(result.Contents);
    return result;
}

// The formats a CPC disk may have, told apart by the sector IDs of track 0.
// They lay out their containers alike, so one reading of it serves both.
inline constexpr std::array<const DiskFormat*, 2> kCpcFormats = {&kCpcData, &kCpcSystem};
static_assert(kCpcData.Tracks == kCpcSystem.Tracks && kCpcData.Sides == kCpcSystem.Sides);

const DiskFormat& CpcFormatOf(const edsk::ContainerLayout& layout) {
    const edsk::TrackRef& first = layout.Tracks.front();
    for (const DiskFormat* format : kCpcFormats) {
        if (std::any_of(first.Sectors.begin(), first.Sectors.end(),
                        [&](const edsk::SectorRef& s) { return s.Id == format->FirstSectorId; })) {
            return *format;
        }
    }
    return kCpcData;
}

DiskContents ReadContents(std::span<const std::uint8_t> image, const edsk::ContainerLayout& layout,
                          const DiskFormat& format) {
    std::vector<std::uint8_t> directory;
    for (std::size_t block = 0; block < DirectoryBlocks(format); ++block) {
        AppendBlock(directory, image, layout, format, block, "the directory");
    }
    cpm::DirectoryScan scan = cpm::ScanDirectory(format, directory);
    DiskContents contents;
    contents.Format = format;
    contents.Container = layout.Kind;
    contents.UsedBlocks = scan.UsedBlocks;
    for (auto& file : scan.Files) {
        contents.Files.push_back(ReadFile(image, layout, format, scan.Entries, std::move(file)));
    }
    return contents;
}

}  // namespace

base::Result<DiskContents> ReadDiskImage(std::span<const std::uint8_t> image,
                                         const DiskFormat& format) {
    try {
        return ReadContents(image, edsk::ReadContainer(image, format), format);
    } catch (const ImageFault& fault) {
        return base::Malformed(fault.what());
    }
}

base::Result<DiskContents> ReadDiskImage(std::span<const std::uint8_t> image) {
    try {
        const edsk::ContainerLayout layout = edsk::ReadContainer(image, kCpcData);
        return ReadContents(image, layout, CpcFormatOf(layout));
    } catch (const ImageFault& fault) {
        return base::Malformed(fault.what());
    }
}

std::span<const std::uint8_t> FileData(const DiskFile& file) {
    const std::span<const std::uint8_t> contents(file.Contents);
    if (!file.Header) {
        return contents;
    }
    return contents.subspan(amsdos::kHeaderSize, file.Header->Length);
}

}  // namespace cpcdigi::disk
