#include "disk/cpm_directory.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "base/text.hpp"
#include "disk/malformed.hpp"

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

}  // namespace

DirectoryEntry MakeDirectoryEntry(std::string_view name11, std::uint8_t extent,
                                  std::uint8_t records, std::span<const std::uint8_t> blocks) {
    DirectoryEntry entry{};  // user 0, S1 0, S2 0, unused block slots 0
    std::copy_n(name11.begin(), std::min(name11.size(), kNameSize),
                entry.begin() + kEntryNameOffset);
    entry[kEntryExtentOffset] = extent;
    entry[kEntryRecordCountOffset] = records;  // 1 to 128 records in this extent
    std::copy_n(blocks.begin(), std::min(blocks.size(), kBlocksPerEntry),
                entry.begin() + kEntryBlocksOffset);
    return entry;
}

DirectoryScan ScanDirectory(std::span<const std::uint8_t> directory) {
    DirectoryScan scan;
    scan.Entries.resize(kEntryCount);
    std::map<std::pair<std::uint8_t, std::string>, std::size_t> fileIndex;
    std::array<std::optional<std::size_t>, kBlockCount> owner{};  // entry using each block
    for (std::size_t index = 0; index < kEntryCount; ++index) {
        auto& entry = scan.Entries[index];
        std::copy_n(directory.begin() + static_cast<std::ptrdiff_t>(index * kEntrySize), kEntrySize,
                    entry.begin());
        const std::uint8_t user = entry[kEntryUserOffset];
        if (user == kUnusedEntry || user > kMaxUser) {
            continue;
        }
        const std::string name11 = MaskedName(entry);
        const std::string where = EntryName(index, name11);
        if (entry[kEntryRecordCountOffset] > kRecordsPerExtent) {
            throw Malformed(where + " counts " + Number(entry[kEntryRecordCountOffset]) +
                            " records, more than " + Number(kRecordsPerExtent));
        }
        for (std::size_t slot = 0; slot < kBlocksPerEntry; ++slot) {
            const std::size_t block = entry[kEntryBlocksOffset + slot];
            if (block == 0) {
                continue;  // an unused slot
            }
            if (block < kFirstDataBlock) {
                throw Malformed(where + " points to block " + Number(block) +
                                ", inside the directory");
            }
            if (block >= kBlockCount) {
                throw Malformed(where + " points to block " + Number(block) +
                                ", past the end of the disk (block " + Number(kBlockCount - 1) +
                                ")");
            }
            if (owner[block]) {
                throw Malformed("block " + Number(block) + " is used by both " +
                                EntryName(*owner[block], MaskedName(scan.Entries[*owner[block]])) +
                                " and " + where);
            }
            owner[block] = index;
            ++scan.UsedBlocks;
        }
        const std::size_t extent =
            (static_cast<std::size_t>(entry[kEntryExtentHighOffset]) << kExtentHighShift) |
            (entry[kEntryExtentOffset] & kExtentLowMask);
        const auto [found, added] = fileIndex.try_emplace({user, name11}, scan.Files.size());
        if (added) {
            scan.Files.push_back({user, name11, {}});
        }
        scan.Files[found->second].Extents.push_back({extent, index});
    }
    return scan;
}

std::vector<std::size_t> ExtentEntriesInOrder(DirectoryFile file) {
    const std::string name = base::DisplayName(file.Name11);
    std::sort(file.Extents.begin(), file.Extents.end(),
              [](const ExtentRef& a, const ExtentRef& b) { return a.Number < b.Number; });
    std::vector<std::size_t> entries;
    for (std::size_t i = 0; i < file.Extents.size(); ++i) {
        const std::size_t number = file.Extents[i].Number;
        if (number != i) {
            throw Malformed(number < i ? name + " has extent " + Number(number) + " twice"
                                       : name + " has no extent " + Number(i));
        }
        entries.push_back(file.Extents[i].EntryIndex);
    }
    return entries;
}

std::size_t ExtentRecords(const DirectoryEntry& entry, std::size_t index, bool last,
                          std::string_view name11) {
    const std::size_t records = entry[kEntryRecordCountOffset];
    if (!last && records != kRecordsPerExtent) {
        throw Malformed("extent " + Number(index) + " of " + base::DisplayName(name11) + " holds " +
                        Number(records) + " records, but a later extent follows");
    }
    return records;
}

std::size_t ExtentBlock(const DirectoryEntry& entry, std::size_t slot, std::size_t entryIndex,
                        std::string_view name11) {
    const std::size_t block = entry[kEntryBlocksOffset + slot];
    if (block == 0) {
        throw Malformed(EntryName(entryIndex, name11) + " counts " +
                        Number(entry[kEntryRecordCountOffset]) + " records but lists fewer blocks");
    }
    return block;
}

}  // namespace cpcdigi::disk::cpm
