#pragma once

// The Extended DSK container holding a single-sided, 40-track CPC DATA disk:
// 9 sectors of 512 bytes per track, sector IDs &C1 to &C9, no interleave.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace cpcdigi::edsk {

inline constexpr std::size_t kDiskInfoSize = 256;
inline constexpr std::size_t kTrackInfoSize = 256;
inline constexpr std::size_t kTrackCount = 40;
inline constexpr std::size_t kSideCount = 1;
inline constexpr std::size_t kSectorsPerTrack = 9;
inline constexpr std::size_t kSectorSize = 512;
inline constexpr std::uint8_t kSectorSizeCode = 2;  // 128 << 2 = 512
inline constexpr std::uint8_t kFirstSectorId = 0xC1;
inline constexpr std::uint8_t kGapLength = 0x4E;
inline constexpr std::uint8_t kFillByte = 0xE5;
inline constexpr std::size_t kTrackBlockSize = kTrackInfoSize + kSectorsPerTrack * kSectorSize;
inline constexpr std::size_t kImageSize = kDiskInfoSize + kTrackCount * kTrackBlockSize;
inline constexpr std::size_t kSectorCount = kTrackCount * kSectorsPerTrack;

// Disk Information block.
inline constexpr std::string_view kDiskSignature = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
inline constexpr std::string_view kCreator = "Jix Tamberlo  ";
inline constexpr std::size_t kCreatorOffset = 34;
inline constexpr std::size_t kTrackCountOffset = 48;
inline constexpr std::size_t kSideCountOffset = 49;
inline constexpr std::size_t kTrackBlockSizeOffset = 50;  // 16-bit, unused by most readers
inline constexpr std::size_t kTrackSizeTableOffset = 52;  // one byte per track, in 256-byte units

// Track Information block.
inline constexpr std::string_view kTrackSignature = "Track-Info\r\n";
inline constexpr std::size_t kTrackNumberOffset = 16;
inline constexpr std::size_t kTrackSideOffset = 17;
inline constexpr std::size_t kTrackSectorSizeOffset = 20;
inline constexpr std::size_t kTrackSectorCountOffset = 21;
inline constexpr std::size_t kTrackGapOffset = 22;
inline constexpr std::size_t kTrackFillerOffset = 23;
inline constexpr std::size_t kSectorListOffset = 24;
inline constexpr std::size_t kSectorEntrySize = 8;
// Fields of a sector list entry.
inline constexpr std::size_t kSectorTrackField = 0;     // C
inline constexpr std::size_t kSectorSideField = 1;      // H
inline constexpr std::size_t kSectorIdField = 2;        // R
inline constexpr std::size_t kSectorSizeCodeField = 3;  // N
inline constexpr std::size_t kSectorStatus1Field = 4;   // FDC ST1: no error recorded
inline constexpr std::size_t kSectorStatus2Field = 5;   // FDC ST2
inline constexpr std::size_t kSectorLengthField = 6;    // bytes stored (16-bit), Extended only

static_assert(kImageSize == 194816);
static_assert(kTrackBlockSize == 0x1300);
static_assert(kCreator.size() == kTrackCountOffset - kCreatorOffset);
static_assert(kDiskSignature.size() == kCreatorOffset);
static_assert(kTrackSizeTableOffset + kTrackCount == 92);
static_assert(kSectorListOffset + kSectorsPerTrack * kSectorEntrySize == 96);

// Image offset of the block of track `track` (its Track Information block).
constexpr std::size_t TrackOffset(std::size_t track) {
    return kDiskInfoSize + track * kTrackBlockSize;
}

// Image offset of the data of sector index `index` (0 to 8, ID &C1 + index) of `track`.
constexpr std::size_t SectorDataOffset(std::size_t track, std::size_t index) {
    return TrackOffset(track) + kTrackInfoSize + index * kSectorSize;
}

std::array<std::uint8_t, kDiskInfoSize> MakeDiskInfoBlock();
std::array<std::uint8_t, kTrackInfoSize> MakeTrackInfoBlock(std::uint8_t track);

// Turns `image` (exactly kImageSize bytes) into a freshly formatted, empty disk.
void CreateBlankDisk(std::span<std::uint8_t, kImageSize> image);

}  // namespace cpcdigi::edsk
