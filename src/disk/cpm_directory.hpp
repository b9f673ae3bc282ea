#pragma once

// The CP/M file system on a CPC disk: blocks of BlockSize bytes after the
// reserved tracks, the directory in the first blocks, then the data. Block
// numbers take one byte in an entry, or two on a disk of more than 256 blocks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/text.hpp"
#include "disk/disk_format.hpp"
#include "disk/edsk.hpp"

namespace cpcdigi::disk::cpm {

inline constexpr std::size_t kRecordSize = disk::kRecordSize;
inline constexpr std::size_t kEntrySize = disk::kEntrySize;
inline constexpr std::size_t kNameSize = base::kNameSize;  // 8 + 3, blank-padded, no dot
inline constexpr std::size_t kBaseNameSize = base::kBaseNameSize;
inline constexpr std::size_t kEntryUserOffset = 0;
inline constexpr std::size_t kEntryNameOffset = 1;
inline constexpr std::size_t kEntryExtentOffset = 12;           // EX: extent number % 32
inline constexpr std::size_t kEntryLastRecordBytesOffset = 13;  // S1: bytes in the last record
inline constexpr std::size_t kEntryExtentHighOffset = 14;       // S2: extent number / 32
inline constexpr std::size_t kEntryRecordCountOffset = 15;      // RC: records in the last extent
inline constexpr std::size_t kEntryBlocksOffset = 16;
inline constexpr std::uint8_t kUnusedEntry = 0xE5;   // user byte of a free or deleted entry
inline constexpr std::uint8_t kMaxUser = 15;         // above: labels and time stamps, not files
inline constexpr std::uint8_t kAttributeBit = 0x80;  // on any name character
inline constexpr std::uint8_t kExtentLowMask = 0x1F;
inline constexpr unsigned kExtentHighShift = 5;
inline constexpr std::size_t kRecordsPerLogicalExtent = RecordsPerLogicalExtent();

static_assert(kEntryBlocksOffset + kAllocationBytes == kEntrySize);
static_assert(kUnusedEntry == edsk::kFillByte, "a blank directory holds only free entries");
static_assert(kRecordsPerLogicalExtent == 128);

using DirectoryEntry = std::array<std::uint8_t, kEntrySize>;

// Image offset of logical sector `sector`, counted from track 0 (reserved
// tracks included), each track's sectors in ID order.
constexpr std::size_t LogicalSectorOffset(const DiskFormat& format, std::size_t sector) {
    return edsk::SectorDataOffset(format, sector / format.SectorsPerTrack,
                                  sector % format.SectorsPerTrack);
}

// The logical sector where block `block` begins: blocks start after the
// reserved tracks.
constexpr std::size_t BlockFirstSector(const DiskFormat& format, std::size_t block) {
    return format.ReservedTracks * format.SectorsPerTrack + block * SectorsPerBlock(format);
}

// Image offset of directory entry `index`: the entries fill the directory's
// sectors in order, which need not follow one another in the image.
constexpr std::size_t EntryOffset(const DiskFormat& format, std::size_t index) {
    const std::size_t byte = index * kEntrySize;
    return LogicalSectorOffset(format, BlockFirstSector(format, 0) + byte / format.SectorSize) +
           byte % format.SectorSize;
}

constexpr std::size_t BlocksForRecords(const DiskFormat& format, std::size_t records) {
    return (records + RecordsPerBlock(format) - 1) / RecordsPerBlock(format);
}

static_assert(EntryOffset(kCpcData, 0) == 512 && EntryOffset(kCpcData, 63) == 2528);

// Entry `entryIndex` (0, 1, ...) of a file, holding its `records` records from
// the entry's first on (1 to RecordsPerEntry) in `blocks`. EX and S2 give the
// last logical extent the entry reaches, RC the records in it, as CP/M has them.
DirectoryEntry MakeDirectoryEntry(const DiskFormat& format, std::string_view name11,
                                  std::size_t entryIndex, std::size_t records,
                                  std::span<const std::size_t> blocks);

// ---- Reading a directory written by any tool ----

// One entry of a file: its extent number (S2 and EX together) and where it is
// in the directory.
struct ExtentRef {
    std::size_t Number = 0;
    std::size_t EntryIndex = 0;
};

struct DirectoryFile {
    std::uint8_t User = 0;
    std::string Name11;              // attribute bits cleared
    std::vector<ExtentRef> Extents;  // in directory order
};

struct DirectoryScan {
    std::vector<DirectoryEntry> Entries;  // all of the format's
    std::vector<DirectoryFile> Files;     // in the order of their first entries
    std::size_t UsedBlocks = 0;
};

// Reads the entries of `directory` (its blocks). Entries of users above 15
// (labels, time stamps) and free ones are skipped; the extents of one file
// (same user and name, attribute bits ignored) are gathered wherever they lie.
// Each block number must lie in the data area and be given once; an extent
// holds at most 128 records. The kMalformed problem names the first fault.
base::Result<DirectoryScan> ScanDirectory(const DiskFormat& format,
                                          std::span<const std::uint8_t> directory);

// The entries of `file` in order, each entry's extent numbers following the
// last one's without gap or repeat, from 0; the kMalformed problem otherwise.
base::Result<std::vector<std::size_t>> ExtentEntriesInOrder(const DiskFormat& format,
                                                            DirectoryFile file);

// The records of entry `index` of `file` (entry `entry`), which must be full
// unless it is the last one; the kMalformed problem otherwise.
base::Result<std::size_t> ExtentRecords(const DiskFormat& format, const DirectoryEntry& entry,
                                        std::size_t index, bool last, std::string_view name11);

// Block `slot` of `entry`, which must be listed: a slot the records need but
// that holds 0 is the kMalformed problem.
base::Result<std::size_t> ExtentBlock(const DiskFormat& format, const DirectoryEntry& entry,
                                      std::size_t slot, std::size_t entryIndex,
                                      std::string_view name11);

}  // namespace cpcdigi::disk::cpm
