#include "disk/cpm_directory.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "base/little_endian.hpp"
#include "base/text.hpp"

namespace cpcdigi::disk::cpm {
namespace {

std::string Number(std::size_t value) {
    return std::to_string(value);
}

std::string EntryName(std::size_t index, std::string_view name11) {
    std::string text = "directory entry ";
    text += Number(index + 1);
    text += " (";
    text += base::DisplayName(name11);
    text += ')';
    return text;
}

std::string MaskedName(const DirectoryEntry& entry) {
    std::string name(kNameSize, ' ');
    for (std::size_t i = 0; i < kNameSize; ++i) {
        name[i] = static_cast<char>(entry[kEntryNameOffset + i] & ~kAttributeBit);
    }
    return name;
}

// Block number `slot` of an entry: one byte, or two (low first) on a wide disk.
std::size_t BlockNumber(const DiskFormat& format, const DirectoryEntry& entry, std::size_t slot) {
    if (WideBlockNumbers(format)) {
        return base::GetLe16(entry, kEntryBlocksOffset + 2 * slot);
    }
    return entry[kEntryBlocksOffset + slot];
}

std::size_t ExtentNumber(const DirectoryEntry& entry) {
    return (static_cast<std::size_t>(entry[kEntryExtentHighOffset]) << kExtentHighShift) |
           (entry[kEntryExtentOffset] & kExtentLowMask);
}

}  // namespace

DirectoryEntry MakeDirectoryEntry(const DiskFormat& format, std::string_view name11,
                                  std::size_t entryIndex, std::size_t records,
                                  std::span<const std::size_t> blocks) {
    DirectoryEntry entry{};  // user 0, S1 0, unused block slots 0
    std::copy_n(name11.begin(), std::min(name11.size(), kNameSize),
                entry.begin() + kEntryNameOffset);
    // The last logical extent of 16 KB the entry reaches, and its records.
    const std::size_t fullExtents = records == 0 ? 0 : (records - 1) / kRecordsPerLogicalExtent;
    const std::size_t extent = entryIndex * ExtentsPerEntry(format) + fullExtents;
    entry[kEntryExtentOffset] = static_cast<std::uint8_t>(extent & kExtentLowMask);
    entry[kEntryExtentHighOffset] = static_cast<std::uint8_t>(extent >> kExtentHighShift);
    entry[kEntryRecordCountOffset] =
        static_cast<std::uint8_t>(records - fullExtents * kRecordsPerLogicalExtent);
    std::array<std::uint8_t, kAllocationBytes> allocation{};
    if (WideBlockNumbers(format)) {
        for (std::size_t slot = 0; slot < std::min(blocks.size(), kAllocationBytes / 2); ++slot) {
            base::PutLe16(allocation, 2 * slot, static_cast<std::uint16_t>(blocks[slot]));
        }
    } else {
        std::transform(
            blocks.begin(),
            blocks.begin() + static_cast<std::ptrdiff_t>(std::min(blocks.size(), kAllocationBytes)),
            allocation.begin(), [](std::size_t block) { return static_cast<std::uint8_t>(block); });
    }
    std::copy(allocation.begin(), allocation.end(), entry.begin() + kEntryBlocksOffset);
    return entry;
}

base::Result<DirectoryScan> ScanDirectory(const DiskFormat& format,
                                          std::span<const std::uint8_t> directory) {
    DirectoryScan scan;
    scan.Entries.resize(format.DirectoryEntries);
    std::map<std::pair<std::uint8_t, std::string>, std::size_t> fileIndex;
    // The entry using each block.
    std::vector<std::optional<std::size_t>> owner(BlockCount(format));
    for (std::size_t index = 0; index < format.DirectoryEntries; ++index) {
        auto& entry = scan.Entries[index];
        std::copy_n(directory.begin() + static_cast<std::ptrdiff_t>(index * kEntrySize), kEntrySize,
                    entry.begin());
        const std::uint8_t user = entry[kEntryUserOffset];
        if (user == kUnusedEntry || user > kMaxUser) {
            continue;
        }
        const std::string name11 = MaskedName(entry);
        const std::string where = EntryName(index, name11);
        if (entry[kEntryRecordCountOffset] > kRecordsPerLogicalExtent) {
            return base::Malformed(where + " counts " + Number(entry[kEntryRecordCountOffset]) +
                             " records, more than " + Number(kRecordsPerLogicalExtent));
        }
        for (std::size_t slot = 0; slot < BlocksPerEntry(format); ++slot) {
            const std::size_t block = BlockNumber(format, entry, slot);
            if (block == 0) {
                continue;  // an unused slot
            }
            if (block < FirstDataBlock(format)) {
                return base::Malformed(where + " points to block " + Number(block) +
                                 ", inside the directory");
            }
            if (block >= BlockCount(format)) {
                return base::Malformed(where + " points to block " + Number(block) +
                                 ", past the end of the disk (block " +
                                 Number(BlockCount(format) - 1) + ")");
            }
            if (owner[block]) {
                return base::Malformed("block " + Number(block) + " is used by both " +
                                 EntryName(*owner[block], MaskedName(scan.Entries[*owner[block]])) +
                                 " and " + where);
            }
            owner[block] = index;
            ++scan.UsedBlocks;
        }
        const auto [found, added] = fileIndex.try_emplace({user, name11}, scan.Files.size());
        if (added) {
            scan.Files.push_back({user, name11, {}});
        }
        scan.Files[found->second].Extents.push_back({ExtentNumber(entry), index});
    }
    return scan;
}

base::Result<std::vector<std::size_t>> ExtentEntriesInOrder(const DiskFormat& format,
                                                            DirectoryFile file) {
    const std::string name = base::DisplayName(file.Name11);
    std::sort(file.Extents.begin(), file.Extents.end(),
              [](const ExtentRef& a, const ExtentRef& b) { return a.Number < b.Number; });
    std::vector<std::size_t> entries;
    for (std::size_t i = 0; i < file.Extents.size(); ++i) {
        // An entry covering several logical extents carries the number of its last.
        const std::size_t number = file.Extents[i].Number / ExtentsPerEntry(format);
        if (number != i) {
            return base::Malformed(number < i ? name + " has extent " + Number(number) + " twice"
                                        : name + " has no extent " + Number(i));
        }
        entries.push_back(file.Extents[i].EntryIndex);
    }
    return entries;
}

base::Result<std::size_t> ExtentRecords(const DiskFormat& format, const DirectoryEntry& entry,
                                        std::size_t index, bool last, std::string_view name11) {
    const std::size_t records =
        ExtentNumber(entry) % ExtentsPerEntry(format) * kRecordsPerLogicalExtent +
        entry[kEntryRecordCountOffset];
    if (!last && records != RecordsPerEntry(format)) {
        return base::Malformed("extent " + Number(index) + " of " + base::DisplayName(name11) +
                         " holds " + Number(records) + " records, but a later extent follows");
    }
    return records;
}

base::Result<std::size_t> ExtentBlock(const DiskFormat& format, const DirectoryEntry& entry,
                                      std::size_t slot, std::size_t entryIndex,
                                      std::string_view name11) {
    const std::size_t block = BlockNumber(format, entry, slot);
    if (block == 0) {
        return base::Malformed(EntryName(entryIndex, name11) + " counts " +
                         Number(entry[kEntryRecordCountOffset]) +
                         " records but lists fewer blocks");
    }
    return block;
}

}  // namespace cpcdigi::disk::cpm
