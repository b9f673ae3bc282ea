#pragma once

// Reading a CPC DATA disk back from an Extended or standard DSK image. Every
// field the reader relies on is checked before it is used; sectors are found
// by their ID in each track's list, so their order in the list does not
// matter, and a track only has to be sound when a file or the directory needs
// one of its sectors.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disk/amsdos_header.hpp"
#include "disk/cpm_directory.hpp"
#include "disk/edsk.hpp"

namespace cpcdigi::edsk {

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

}  // namespace cpcdigi::edsk

namespace cpcdigi {

enum class DiskFormat { kExtended, kStandard };

// What a valid AMSDOS header says of its file.
struct AmsdosInfo {
    std::uint8_t FileType = 0;
    std::uint16_t LoadAddress = 0;
    std::uint32_t Length = 0;  // bytes after the header
};

struct DiskFile {
    std::uint8_t User = 0;
    std::string Name11;  // attribute bits cleared
    // Its records in order, cut after the last record's byte count when the
    // directory gives one (as CP/M 3 does; AMSDOS leaves it 0, meaning 128).
    std::vector<std::uint8_t> Contents;
    std::optional<AmsdosInfo> Header;
};

struct DiskContents {
    DiskFormat Format = DiskFormat::kExtended;
    std::vector<DiskFile> Files;  // in the order of their first directory entries
    std::size_t UsedBlocks = 0;
};

struct DiskReadResult {
    DiskContents Contents;
    std::string Error;  // what is wrong with the image; empty when it was read
};

DiskReadResult ReadDiskImage(std::span<const std::uint8_t> image);

// The header opening `contents` when its checksum holds and the length it
// gives fits in the file; nothing otherwise.
std::optional<AmsdosInfo> ParseAmsdosHeader(std::span<const std::uint8_t> contents);

// The file's data: what follows a valid header, as long as it says, or else
// the whole contents.
std::span<const std::uint8_t> FileData(const DiskFile& file);

bool IsBasicFile(const AmsdosInfo& header);
bool IsBinaryFile(const AmsdosInfo& header);

// "SOUND-01.SND": the name and extension without their padding, joined by a
// dot, each character outside printable ASCII shown as '?'.
std::string DisplayName(std::string_view name11);

}  // namespace cpcdigi
