#include "disk/dsk_reader.hpp"

#include <algorithm>
#include <array>

#include "base/text.hpp"
#include "disk/cpm_directory.hpp"

namespace cpcdigi::disk {
namespace {

base::Status AppendBlock(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> image,
                         const edsk::ContainerLayout& layout, const DiskFormat& format,
                         std::size_t block, const std::string& user) {
    const std::size_t first = cpm::BlockFirstSector(format, block);
    for (std::size_t i = 0; i < SectorsPerBlock(format); ++i) {
        const auto data = edsk::ReadLogicalSector(image, layout, format, first + i, user);
        if (!data) {
            return data.Error();
        }
        out.insert(out.end(), data->begin(), data->end());
    }
    return base::Done{};
}

// Reads one file from its extents, checking that they follow one another.
base::Result<DiskFile> ReadFile(std::span<const std::uint8_t> image,
                                const edsk::ContainerLayout& layout, const DiskFormat& format,
                                const std::vector<cpm::DirectoryEntry>& entries,
                                cpm::DirectoryFile file) {
    const std::string name = base::DisplayName(file.Name11);
    const auto inOrder = cpm::ExtentEntriesInOrder(format, file);
    if (!inOrder) {
        return inOrder.Error();
    }
    DiskFile result;
    result.User = file.User;
    result.Name11 = std::move(file.Name11);
    std::size_t lastRecordBytes = 0;
    for (std::size_t i = 0; i < inOrder->size(); ++i) {
        const auto& entry = entries[(*inOrder)[i]];
        const auto records =
            cpm::ExtentRecords(format, entry, i, i + 1 == inOrder->size(), result.Name11);
        if (!records) {
            return records.Error();
        }
        const std::size_t start = result.Contents.size();
        for (std::size_t slot = 0; slot < cpm::BlocksForRecords(format, *records); ++slot) {
            const auto block = cpm::ExtentBlock(format, entry, slot, (*inOrder)[i], result.Name11);
            if (!block) {
                return block.Error();
            }
            if (auto read = AppendBlock(result.Contents, image, layout, format, *block, name);
                !read) {
                return read.Error();
            }
        }
        result.Contents.resize(start + *records * cpm::kRecordSize);
        lastRecordBytes = *records == 0 ? 0 : entry[cpm::kEntryLastRecordBytesOffset];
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

base::Result<DiskContents> ReadContents(std::span<const std::uint8_t> image,
                                        const edsk::ContainerLayout& layout,
                                        const DiskFormat& format) {
    std::vector<std::uint8_t> directory;
    for (std::size_t block = 0; block < DirectoryBlocks(format); ++block) {
        if (auto read = AppendBlock(directory, image, layout, format, block, "the directory");
            !read) {
            return read.Error();
        }
    }
    auto scan = cpm::ScanDirectory(format, directory);
    if (!scan) {
        return std::move(scan).Error();
    }
    DiskContents contents;
    contents.Format = format;
    contents.Container = layout.Kind;
    contents.UsedBlocks = scan->UsedBlocks;
    for (auto& file : scan->Files) {
        auto read = ReadFile(image, layout, format, scan->Entries, std::move(file));
        if (!read) {
            return std::move(read).Error();
        }
        contents.Files.push_back(std::move(*read));
    }
    return contents;
}

}  // namespace

base::Result<DiskContents> ReadDiskImage(std::span<const std::uint8_t> image,
                                         const DiskFormat& format) {
    const auto layout = edsk::ReadContainer(image, format);
    if (!layout) {
        return layout.Error();
    }
    return ReadContents(image, *layout, format);
}

base::Result<DiskContents> ReadDiskImage(std::span<const std::uint8_t> image) {
    const auto layout = edsk::ReadContainer(image, kCpcData);
    if (!layout) {
        return layout.Error();
    }
    return ReadContents(image, *layout, CpcFormatOf(*layout));
}

std::span<const std::uint8_t> FileData(const DiskFile& file) {
    const std::span<const std::uint8_t> contents(file.Contents);
    if (!file.Header) {
        return contents;
    }
    return contents.subspan(amsdos::kHeaderSize, file.Header->Length);
}

}  // namespace cpcdigi::disk
