#pragma once

// Placing files one after another on a blank disk: directory entries in
// order, consecutive blocks from the first data block, data written sector by
// sector.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/cpc_file.hpp"
#include "disk/cpm_directory.hpp"
#include "disk/disk_format.hpp"

namespace cpcdigi::disk {

// Where the next file goes. Every image starts from a fresh value, whose
// LoadAddress (the CPC memory address written into the next file header) the
// caller sets: the disk knows nothing of the CPC's memory map.
struct Placement {
    std::int32_t Block = 0;            // the next free block
    std::int32_t LoadAddress = 0;      // advanced by the length of each file with a header
    std::int32_t DirectoryOffset = 0;  // image offset of the next free directory entry
};

constexpr Placement StartPlacement(const DiskFormat& format, std::int32_t firstLoadAddress) {
    Placement placement;
    placement.Block = static_cast<std::int32_t>(FirstDataBlock(format));
    placement.LoadAddress = firstLoadAddress;
    placement.DirectoryOffset = static_cast<std::int32_t>(cpm::EntryOffset(format, 0));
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

Footprint FileFootprint(const DiskFormat& format, std::size_t length, bool withHeader);

// True when `need` fits in the whole directory and data area of a blank disk.
constexpr bool FitsOnBlankDisk(const DiskFormat& format, const Footprint& need) {
    return need.Entries <= format.DirectoryEntries && need.Blocks <= DataBlockCount(format);
}

enum class PlaceResult { kPlaced, kDirectoryFull, kDataAreaFull };

// Places `data` under the 11-character CP/M name `name11`, with an AMSDOS
// header in front when `withHeader` is set, and advances `placement`. A file
// that would not fit is not written at all and `placement` is left unchanged.
// `image` is a blank or partly filled image of `format`.
[[nodiscard]] PlaceResult AddFileToDisk(std::span<std::uint8_t> image, const DiskFormat& format,
                                        Placement& placement, std::span<const std::uint8_t> data,
                                        std::string_view name11, bool withHeader);

// The same for a file as a run stores it: a binary file with its header,
// loaded where the file says; an ASCII file without one.
[[nodiscard]] PlaceResult AddFileToDisk(std::span<std::uint8_t> image, const DiskFormat& format,
                                        Placement& placement, const base::CpcFile& file);

}  // namespace cpcdigi::disk
