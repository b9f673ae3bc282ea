#pragma once

// A disk format as a CP/M disk definition describes it (cpmtools' diskdefs:
// tracks, sides, sectors per track, sector size, first sector ID, block size,
// directory entries, reserved tracks). The image writer, the placement, the
// directory, the fit check and the reader all take one, so a new format is a
// new value here.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cpcdigi::disk {

struct DiskFormat {
    std::string_view Name;  // as messages name it: "a DATA disk", "a valid CPC DATA disk image"
    std::size_t Tracks = 0;
    std::size_t Sides = 0;  // two sides alternate: logical track 2t + s is track t, side s
    std::size_t SectorsPerTrack = 0;
    std::size_t SectorSize = 0;
    std::uint8_t FirstSectorId = 0;  // the others follow it, one a sector
    std::size_t BlockSize = 0;
    std::size_t DirectoryEntries = 0;
    std::size_t ReservedTracks = 0;  // logical tracks before block 0 (the CPC's boot tracks)
};

// The CPC's own formats, as AMSDOS formats them: DATA (no reserved tracks,
// sectors &C1 to &C9) and SYSTEM (two tracks for CP/M's loader, &41 to &49).
inline constexpr DiskFormat kCpcData{"DATA", 40, 1, 9, 512, 0xC1, 1024, 64, 0};
inline constexpr DiskFormat kCpcSystem{"SYSTEM", 40, 1, 9, 512, 0x41, 1024, 64, 2};

inline constexpr std::size_t kRecordSize = 128;       // CP/M counts files in records
inline constexpr std::size_t kEntrySize = 32;         // a directory entry
inline constexpr std::size_t kLogicalExtent = 16384;  // what one extent number counts
inline constexpr std::size_t kAllocationBytes = 16;   // block numbers an entry holds
// With more than this many blocks, block numbers take two bytes, as in CP/M.
inline constexpr std::size_t kMaxNarrowBlocks = 256;

constexpr std::size_t LogicalTracks(const DiskFormat& f) {
    return f.Tracks * f.Sides;
}

constexpr std::size_t SectorsPerBlock(const DiskFormat& f) {
    return f.BlockSize / f.SectorSize;
}

constexpr std::size_t RecordsPerBlock(const DiskFormat& f) {
    return f.BlockSize / kRecordSize;
}

// Blocks 0 to BlockCount - 1 fill the tracks after the reserved ones.
constexpr std::size_t BlockCount(const DiskFormat& f) {
    return (LogicalTracks(f) - f.ReservedTracks) * f.SectorsPerTrack / SectorsPerBlock(f);
}

constexpr std::size_t DirectoryBlocks(const DiskFormat& f) {
    return (f.DirectoryEntries * kEntrySize + f.BlockSize - 1) / f.BlockSize;
}

constexpr std::size_t FirstDataBlock(const DiskFormat& f) {
    return DirectoryBlocks(f);
}

constexpr std::size_t DataBlockCount(const DiskFormat& f) {
    return BlockCount(f) - DirectoryBlocks(f);
}

constexpr bool WideBlockNumbers(const DiskFormat& f) {
    return BlockCount(f) > kMaxNarrowBlocks;
}

constexpr std::size_t BlocksPerEntry(const DiskFormat& f) {
    return WideBlockNumbers(f) ? kAllocationBytes / 2 : kAllocationBytes;
}

constexpr std::size_t RecordsPerEntry(const DiskFormat& f) {
    return BlocksPerEntry(f) * RecordsPerBlock(f);
}

// The logical extents (16 KB each) one entry covers: CP/M's extent mask + 1.
constexpr std::size_t ExtentsPerEntry(const DiskFormat& f) {
    return BlocksPerEntry(f) * f.BlockSize / kLogicalExtent;
}

constexpr std::size_t RecordsPerLogicalExtent() {
    return kLogicalExtent / kRecordSize;
}

// A format CP/M can hold: whole sectors in a block, blocks that fill whole
// logical extents in an entry, room for the directory and a data block.
constexpr bool IsValidFormat(const DiskFormat& f) {
    return f.Tracks > 0 && (f.Sides == 1 || f.Sides == 2) && f.SectorsPerTrack > 0 &&
           f.SectorSize >= kRecordSize && f.SectorSize % kRecordSize == 0 &&
           f.BlockSize % f.SectorSize == 0 && f.ReservedTracks < LogicalTracks(f) &&
           BlocksPerEntry(f) * f.BlockSize % kLogicalExtent == 0 && f.DirectoryEntries > 0 &&
           DirectoryBlocks(f) < BlockCount(f) &&
           static_cast<std::size_t>(f.FirstSectorId) + f.SectorsPerTrack <= 256;
}

static_assert(IsValidFormat(kCpcData) && IsValidFormat(kCpcSystem));
static_assert(BlockCount(kCpcData) == 180 && DataBlockCount(kCpcData) == 178);
static_assert(BlockCount(kCpcSystem) == 171 && DataBlockCount(kCpcSystem) == 169);
static_assert(RecordsPerEntry(kCpcData) == 128 && ExtentsPerEntry(kCpcData) == 1);

}  // namespace cpcdigi::disk
