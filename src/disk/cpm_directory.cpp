#include "disk/cpm_directory.hpp"

#include <algorithm>

namespace cpcdigi::cpm {

std::string DottedName(std::string_view name11) {
    const auto trimmed = [](std::string_view part) {
        return std::string(part.substr(0, part.find_last_not_of(' ') + 1));
    };
    std::string name = trimmed(name11.substr(0, kBaseNameSize));
    const std::string extension = trimmed(name11.substr(std::min(name11.size(), kBaseNameSize)));
    if (!extension.empty()) {
        name += '.';
        name += extension;
    }
    return name;
}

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
