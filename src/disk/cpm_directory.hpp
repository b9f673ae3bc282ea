#pragma once

// The CP/M file system of the CPC DATA format: 1,024-byte blocks of two
// sectors each, the directory in blocks 0 and 1, data in blocks 2 to 179.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "disk/edsk.hpp"

namespace cpcdigi::disk::cpm {

inline constexpr std::size_t kRecordSize = 128;
inline constexpr std::size_t kBlockSize = 1024;
inline constexpr std::size_t kSectorsPerBlock = kBlockSize / edsk::kSectorSize;
inline constexpr std::size_t kRecordsPerBlock = kBlockSize / kRecordSize;
inline constexpr std::size_t kBlockCount = edsk::kSectorCount / kSectorsPerBlock;  // 0 to 179
inline constexpr std::size_t kDirectoryBlocks = 2;
inline constexpr std::size_t kFirstDataBlock = kDirectoryBlocks;
inline constexpr std::size_t kDataBlockCount = kBlockCount - kFirstDataBlock;

inline constexpr std::size_t kEntrySize = 32;
inline constexpr std::size_t kEntryCount = kDirectoryBlocks * kBlockSize / kEntrySize;
inline constexpr std::size_t kDirectoryOffset = edsk::SectorDataOffset(0, 0);
inline constexpr std::size_t kDirectoryEnd = kDirectoryOffset + kEntryCount * kEntrySize;

// One directory entry describes an extent: up to 128 records in up to 16 blocks.
inline constexpr std::size_t kRecordsPerExtent = 128;
inline constexpr std::size_t kBlocksPerEntry = 16;

inline constexpr std::size_t kNameSize = base::kNameSize;  // 8 + 3, blank-padded, no dot
inline constexpr std::size_t kBaseNameSize = base::kBaseNameSize;
inline constexpr std::size_t kEntryUserOffset = 0;
inline constexpr std::size_t kEntryNameOffset = 1;
inline constexpr std::size_t kEntryExtentOffset = 12;
inline constexpr std::size_t kEntryLastRecordBytesOffset = 13;  // S1: bytes in the last record
inline constexpr std::size_t kEntryExtentHighOffset = 14;       // S2: extent number / 32
inline constexpr std::size_t kEntryRecordCountOffset = 15;
inline constexpr std::size_t kEntryBlocksOffset = 16;
inline constexpr std::uint8_t kUnusedEntry = 0xE5;   // user byte of a free or deleted entry
inline constexpr std::uint8_t kMaxUser = 15;         // above: labels and time stamps, not files
inline constexpr std::uint8_t kAttributeBit = 0x80;  // on any name character
inline constexpr std::uint8_t kExtentLowMask = 0x1F;
inline constexpr unsigned kExtentHighShift = 5;

static_assert(kBlockCount == 180);
static_assert(kDataBlockCount == 178);
static_assert(kEntryCount == 64);
static_assert(kDirectoryOffset == 512 && kDirectoryEnd == 2560);
static_assert(kRecordsPerExtent == kBlocksPerEntry * kRecordsPerBlock);
static_assert(kEntryBlocksOffset + kBlocksPerEntry == kEntrySize);
static_assert(kUnusedEntry == edsk::kFillByte, "a blank directory holds only free entries");

using DirectoryEntry = std::array<std::uint8_t, kEntrySize>;

// Image offset of logical sector `sector` (0 to 359): tracks in order, sectors &C1 to &C9.
constexpr std::size_t LogicalSectorOffset(std::size_t sector) {
    return edsk::SectorDataOffset(sector / edsk::kSectorsPerTrack, sector % edsk::kSectorsPerTrack);
}

constexpr std::size_t BlockOffset(std::size_t block) {
    return LogicalSectorOffset(block * kSectorsPerBlock);
}

DirectoryEntry MakeDirectoryEntry(std::string_view name11, std::uint8_t extent,
                                  std::uint8_t records, std::span<const std::uint8_t> blocks);

// ---- Reading a directory written by any tool ----

// One entry of a file: its extent number (S2 and the extent byte together)
// and where it is in the directory.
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
    std::vector<DirectoryEntry> Entries;  // all 64
    std::vector<DirectoryFile> Files;     // in the order of their first entries
    std::size_t UsedBlocks = 0;
};

// Reads the entries of `directory` (its two blocks). Entries of users above 15
// (labels, time stamps) and free ones are skipped; the extents of one file
// (same user and name, attribute bits ignored) are gathered wherever they lie.
// Each block number must lie in the data area and be given once; an extent
// holds at most 128 records. Throws Malformed at the first fault.
DirectoryScan ScanDirectory(std::span<const std::uint8_t> directory);

// The entries of `file` in extent order, numbered from 0 without gap or
// repeat; throws Malformed otherwise.
std::vector<std::size_t> ExtentEntriesInOrder(DirectoryFile file);

// The records of extent `index` of `file` (entry `entry`), which must be full
// unless it is the last one; throws Malformed otherwise.
std::size_t ExtentRecords(const DirectoryEntry& entry, std::size_t index, bool last,
                          std::string_view name11);

// Block `slot` of `entry`, which must be listed: a slot the records need but
// that holds 0 throws Malformed.
std::size_t ExtentBlock(const DirectoryEntry& entry, std::size_t slot, std::size_t entryIndex,
                        std::string_view name11);

constexpr std::size_t BlocksForRecords(std::size_t records) {
    return (records + kRecordsPerBlock - 1) / kRecordsPerBlock;
}

}  // namespace cpcdigi::disk::cpm
