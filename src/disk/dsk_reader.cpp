#include "disk/dsk_reader.hpp"

#include "base/text.hpp"
#include "disk/cpm_directory.hpp"
#include "disk/malformed.hpp"

namespace cpcdigi::disk {
namespace {

void AppendBlock(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> image,
                 const edsk::ContainerLayout& layout, std::size_t block, const std::string& user) {
    for (std::size_t i = 0; i < cpm::kSectorsPerBlock; ++i) {
        const auto data =
            edsk::ReadLogicalSector(image, layout, block * cpm::kSectorsPerBlock + i, user);
        out.insert(out.end(), data.begin(), data.end());
    }
}

// Reads one file from its extents, checking that they follow one another.
DiskFile ReadFile(std::span<const std::uint8_t> image, const edsk::ContainerLayout& layout,
                  const std::vector<cpm::DirectoryEntry>& entries, cpm::DirectoryFile file) {
    const std::string name = base::DisplayName(file.Name11);
    const std::vector<std::size_t> inOrder = cpm::ExtentEntriesInOrder(file);
    DiskFile result;
    result.User = file.User;
    result.Name11 = std::move(file.Name11);
    std::size_t lastRecordBytes = 0;
    for (std::size_t i = 0; i < inOrder.size(); ++i) {
        const auto& entry = entries[inOrder[i]];
        const std::size_t records =
            cpm::ExtentRecords(entry, i, i + 1 == inOrder.size(), result.Name11);
        const std::size_t start = result.Contents.size();
        for (std::size_t slot = 0; slot < cpm::BlocksForRecords(records); ++slot) {
            const std::size_t block = cpm::ExtentBlock(entry, slot, inOrder[i], result.Name11);
            AppendBlock(result.Contents, image, layout, block, name);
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

DiskContents ReadContents(std::span<const std::uint8_t> image) {
    const edsk::ContainerLayout layout = edsk::ReadContainer(image);
    std::vector<std::uint8_t> directory;
    for (std::size_t block = 0; block < cpm::kDirectoryBlocks; ++block) {
        AppendBlock(directory, image, layout, block, "the directory");
    }
    cpm::DirectoryScan scan = cpm::ScanDirectory(directory);
    DiskContents contents;
    contents.Format = layout.Format;
    contents.UsedBlocks = scan.UsedBlocks;
    for (auto& file : scan.Files) {
        contents.Files.push_back(ReadFile(image, layout, scan.Entries, std::move(file)));
    }
    return contents;
}

}  // namespace

DiskReadResult ReadDiskImage(std::span<const std::uint8_t> image) {
    DiskReadResult result;
    try {
        result.Contents = ReadContents(image);
    } catch (const Malformed& fault) {
        result.Error = fault.what();
    }
    return result;
}

std::span<const std::uint8_t> FileData(const DiskFile& file) {
    const std::span<const std::uint8_t> contents(file.Contents);
    if (!file.Header) {
        return contents;
    }
    return contents.subspan(amsdos::kHeaderSize, file.Header->Length);
}

}  // namespace cpcdigi::disk
