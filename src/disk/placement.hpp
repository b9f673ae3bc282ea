#pragma once

// Placing files one after another on a blank CPC DATA disk: directory entries
// in order, consecutive blocks from block 2, data written sector by sector.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "disk/cpm_directory.hpp"
#include "disk/edsk.hpp"

namespace cpcdigi::disk {

// Where the next file goes. Every image starts from a fresh value, whose
// LoadAddress (the CPC memory address written into the next file header) the
// caller sets: the disk knows nothing of the CPC's memory map.
struct Placement {
    std::int32_t Block = static_cast<std::int32_t>(cpm::kFirstDataBlock);
    std::int32_t LoadAddress = 0;
    std::int32_t DirectoryOffset = static_cast<std::int32_t>(cpm::kDirectoryOffset);
};

constexpr Placement StartPlacement(std::int32_t firstLoadAddress) {
    Placement placement;
    placement.LoadAddress = firstLoadAddress;
    return placement;
}

// Directory entries and data blocks that files take on the disk.
struct Footprint {
    std::size_t Entries = 0;
    std::size_t Blocks = 0;

    Footprint& operator+=(const Footprint& other) {
        Entries += other.Entries;
        Blocks += other.Blocks;
        return *this;
    }
};

Footprint FileFootprint(std::size_t length, bool withHeader);

// True when `need` fits in the whole directory and data area of a blank disk.
constexpr bool FitsOnBlankDisk(const Footprint& need) {
    return need.Entries <= cpm::kEntryCount && need.Blocks <= cpm::kDataBlockCount;
}

enum class PlaceResult { kPlaced, kDirectoryFull, kDataAreaFull };

// Places `data` under the 11-character CP/M name `name11`, with an AMSDOS
// header in front when `withHeader` is set, and advances `placement`. A file
// that would not fit is not written at all and `placement` is left unchanged.
[[nodiscard]] PlaceResult AddFileToDisk(std::span<std::uint8_t, edsk::kImageSize> image,
                                        Placement& placement, std::span<const std::uint8_t> data,
                                        std::string_view name11, bool withHeader);

}  // namespace cpcdigi::disk
