#pragma once

// The CP/M file system of the CPC DATA format: 1,024-byte blocks of two
// sectors each, the directory in blocks 0 and 1, data in blocks 2 to 179.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "disk/edsk.hpp"

namespace cpcdigi::cpm {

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

inline constexpr std::size_t kNameSize = 11;     // 8 + 3, blank-padded, no dot
inline constexpr std::size_t kBaseNameSize = 8;  // then the 3-character extension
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

// The CPC's form of an 11-character name: "SOUND-01SND" is SOUND-01.SND,
// "LOADER  BAS" is LOADER.BAS; a name without extension has no dot.
std::string DottedName(std::string_view name11);

DirectoryEntry MakeDirectoryEntry(std::string_view name11, std::uint8_t extent,
                                  std::uint8_t records, std::span<const std::uint8_t> blocks);

}  // namespace cpcdigi::cpm
