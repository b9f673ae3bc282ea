#include "disk/cpm_directory.hpp"

#include <algorithm>

namespace cpcdigi::cpm {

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

}  // namespace cpcdigi::cpm
