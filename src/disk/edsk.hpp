#pragma once

// The Extended DSK container holding a single-sided, 40-track CPC DATA disk:
// 9 sectors of 512 bytes per track, sector IDs &C1 to &C9, no interleave.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cpcdigi::disk::edsk {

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

// ---- Reading an image, Extended or standard, written by any tool ----
// The standard container: the Extended layout with one size for every track,
// held at kTrackBlockSizeOffset, and sectors of 128 << (the track's size code).
inline constexpr std::string_view kStandardDiskSignature = "MV - CPC";
inline constexpr std::size_t kMaxSides = 2;
inline constexpr std::size_t kMaxTrackCount = std::numeric_limits<std::uint8_t>::max();
inline constexpr std::size_t kMaxStandardTrackSize = std::numeric_limits<std::uint16_t>::max();
inline constexpr std::size_t kTrackSizeUnit = 256;  // Extended track-size table entries
inline constexpr std::size_t kTrackSizeTableLength = kDiskInfoSize - kTrackSizeTableOffset;
inline constexpr std::size_t kMaxSectorEntries =
    (kTrackInfoSize - kSectorListOffset) / kSectorEntrySize;
inline constexpr std::size_t kSmallestSectorSize = 128;  // size code 0
inline constexpr std::uint8_t kMaxSectorSizeCode = 8;    // the largest a controller accepts

// No image either container can describe is larger.
inline constexpr std::size_t kMaxImageSize =
    kDiskInfoSize + kMaxTrackCount * kMaxSides * kMaxStandardTrackSize;

static_assert(kTrackSizeTableLength == 204);
static_assert(kMaxSectorEntries == 29);
static_assert((kSmallestSectorSize << kSectorSizeCode) == kSectorSize);
static_assert(kTrackSizeTableOffset + kTrackSizeTableLength == kDiskInfoSize);

enum class DiskFormat { kExtended, kStandard };

// The first bytes of every DSK image, "EXTENDED" or "MV - CPC": enough to
// tell one from any other file.
inline constexpr std::size_t kSignaturePrefixSize = 8;
static_assert(kStandardDiskSignature.size() == kSignaturePrefixSize);

// True when `bytes` begin as an Extended or a standard DSK image does.
bool StartsLikeDiskImage(std::span<const std::uint8_t> bytes);

// One sector as a track's list gives it, and where its data lie in the image.
struct SectorRef {
    std::uint8_t Track = 0;  // C, H, R, N as the sector's ID gives them
    std::uint8_t Side = 0;
    std::uint8_t Id = 0;
    std::uint8_t SizeCode = 0;
    std::size_t Offset = 0;  // of its data in the image
    std::size_t Length = 0;  // bytes of data stored
};

struct TrackRef {
    bool Formatted = false;
    std::vector<SectorRef> Sectors;  // in the order of the track's list
};

// Side 0 of every track in the image, by track number.
struct ContainerLayout {
    DiskFormat Format = DiskFormat::kExtended;
    std::vector<TrackRef> Tracks;
};

// Checks the Disk-Info block, the track table and every Track-Info block with
// its sector list against the file; throws Malformed at the first fault.
ContainerLayout ReadContainer(std::span<const std::uint8_t> image);

// The data of logical sector `sector` of a DATA disk (tracks in order, IDs &C1
// to &C9 on each), which `user` (the directory or a file, for the message)
// needs; throws Malformed when the track or the sector cannot give it.
std::span<const std::uint8_t> ReadLogicalSector(std::span<const std::uint8_t> image,
                                                const ContainerLayout& layout, std::size_t sector,
                                                const std::string& user);

}  // namespace cpcdigi::disk::edsk
