#pragma once

// The Extended DSK container of a disk of any DiskFormat, the sectors of each
// track in ID order, no interleave; and the reading of any DSK image.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "disk/disk_format.hpp"

namespace cpcdigi::disk::edsk {

inline constexpr std::size_t kDiskInfoSize = 256;
inline constexpr std::size_t kTrackInfoSize = 256;
inline constexpr std::uint8_t kGapLength = 0x4E;
inline constexpr std::uint8_t kFillByte = 0xE5;
inline constexpr std::size_t kTrackSizeUnit = 256;       // Extended track-size table entries
inline constexpr std::size_t kSmallestSectorSize = 128;  // size code 0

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

static_assert(kCreator.size() == kTrackCountOffset - kCreatorOffset);
static_assert(kDiskSignature.size() == kCreatorOffset);
static_assert(kSectorListOffset + 9 * kSectorEntrySize == 96);

// The size code N of sectors of `size` bytes: 128 << N.
constexpr std::uint8_t SectorSizeCode(std::size_t size) {
    std::uint8_t code = 0;
    while ((kSmallestSectorSize << code) < size) {
        ++code;
    }
    return code;
}

// A track's block: its Track-Info block and its sectors, in whole units of
// the track-size table.
constexpr std::size_t TrackBlockSize(const DiskFormat& format) {
    const std::size_t bytes = kTrackInfoSize + format.SectorsPerTrack * format.SectorSize;
    return (bytes + kTrackSizeUnit - 1) / kTrackSizeUnit * kTrackSizeUnit;
}

constexpr std::size_t ImageSize(const DiskFormat& format) {
    return kDiskInfoSize + LogicalTracks(format) * TrackBlockSize(format);
}

// Image offset of the block of logical track `track` (2t + s on two sides).
constexpr std::size_t TrackOffset(const DiskFormat& format, std::size_t track) {
    return kDiskInfoSize + track * TrackBlockSize(format);
}

// Image offset of the data of sector index `index` (ID FirstSectorId + index)
// of logical track `track`.
constexpr std::size_t SectorDataOffset(const DiskFormat& format, std::size_t track,
                                       std::size_t index) {
    return TrackOffset(format, track) + kTrackInfoSize + index * format.SectorSize;
}

static_assert(ImageSize(kCpcData) == 194816);
static_assert(TrackBlockSize(kCpcData) == 0x1300);
static_assert(SectorSizeCode(512) == 2);

std::array<std::uint8_t, kDiskInfoSize> MakeDiskInfoBlock(const DiskFormat& format);
std::array<std::uint8_t, kTrackInfoSize> MakeTrackInfoBlock(const DiskFormat& format,
                                                            std::uint8_t track, std::uint8_t side);

// Turns `image` (ImageSize(format) bytes) into a freshly formatted, empty disk.
void CreateBlankDisk(std::span<std::uint8_t> image, const DiskFormat& format);

// ---- Reading an image, Extended or standard, written by any tool ----
// The standard container: the Extended layout with one size for every track,
// held at kTrackBlockSizeOffset, and sectors of 128 << (the track's size code).
inline constexpr std::string_view kStandardDiskSignature = "MV - CPC";
inline constexpr std::size_t kMaxSides = 2;
inline constexpr std::size_t kMaxTrackCount = std::numeric_limits<std::uint8_t>::max();
inline constexpr std::size_t kMaxStandardTrackSize = std::numeric_limits<std::uint16_t>::max();
inline constexpr std::size_t kTrackSizeTableLength = kDiskInfoSize - kTrackSizeTableOffset;
inline constexpr std::size_t kMaxSectorEntries =
    (kTrackInfoSize - kSectorListOffset) / kSectorEntrySize;
inline constexpr std::uint8_t kMaxSectorSizeCode = 8;  // the largest a controller accepts

// No image either container can describe is larger.
inline constexpr std::size_t kMaxImageSize =
    kDiskInfoSize + kMaxTrackCount * kMaxSides * kMaxStandardTrackSize;

static_assert(kTrackSizeTableLength == 204);
static_assert(kMaxSectorEntries == 29);
static_assert(kTrackSizeTableOffset + kTrackSizeTableLength == kDiskInfoSize);

// Which of the two containers an image is.
enum class Container { kExtended, kStandard };

// The first bytes of every DSK image, "EXTENDED" or "MV - CPC": enough to
// tell one from any other file.
inline constexpr std::size_t kSignaturePrefixSize = 8;
static_assert(kStandardDiskSignature.size() == kSignaturePrefixSize);

// True when `bytes` begin as an Extended or a standard DSK image does.
bool StartsLikeDiskImage(std::span<const std::uint8_t> bytes);

// The Disk-Info block's first bytes, up to the end of its creator field:
// enough to tell an image this tool wrote from another's.
inline constexpr std::size_t kCreatorEnd = kCreatorOffset + kCreator.size();

// True when `bytes` begin as this tool's images do: an Extended DSK whose
// creator field is kCreator.
bool WrittenByThisTool(std::span<const std::uint8_t> bytes);

// The creator an image's Disk-Info block names, as base::ShownField shows
// it; empty when `bytes` stop before it.
std::string CreatorOf(std::span<const std::uint8_t> bytes);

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

// The tracks a format needs, by logical track (2t + s on two sides).
struct ContainerLayout {
    Container Kind = Container::kExtended;
    std::vector<TrackRef> Tracks;
};

// Checks the Disk-Info block, the track table and every Track-Info block with
// its sector list against the file, and that it has the tracks and sides of
// `format`; or the kMalformed problem naming the first fault.
base::Result<ContainerLayout> ReadContainer(std::span<const std::uint8_t> image,
                                            const DiskFormat& format);

// The data of logical sector `sector` of a disk of `format` (counted from
// track 0, reserved tracks included; each track's IDs from FirstSectorId),
// which `user` (the directory or a file, for the message) needs; or the
// kMalformed problem when the track or the sector cannot give it.
base::Result<std::span<const std::uint8_t>> ReadLogicalSector(
    std::span<const std::uint8_t> image, const ContainerLayout& layout, const DiskFormat& format,
    std::size_t sector, const std::string& user);

}  // namespace cpcdigi::disk::edsk
