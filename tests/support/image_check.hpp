#pragma once

// An independent reader of the images the tool writes: the Extended DSK
// container, the CP/M directory of the CPC DATA format and the AMSDOS file
// headers, each worked out from the formats themselves and sharing nothing
// with the writer. It checks that everything on the image agrees and lists the
// files it finds. No GoogleTest here: the fuzzers use it too.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace cpcdigi::test {

struct CheckedFile {
    std::string name;           // the 11 characters of the directory entry
    std::size_t entries = 0;    // directory entries (extents) it takes
    std::vector<int> blocks;    // in file order
    std::size_t records = 0;    // 128-byte records, the header included
    bool hasHeader = false;     // the first record is an AMSDOS header (its checksum holds)
    std::uint8_t fileType = 0;  // from the header
    std::uint16_t loadAddress = 0;
    std::uint16_t entryAddress = 0;
    std::uint16_t logicalLength = 0;
    // With a header: the header's file length of bytes after it. Without: the
    // records, cut behind the first end-of-text byte (0x1A) when there is one.
    std::vector<std::uint8_t> data;
};

struct ImageCheck {
    std::string fault;               // empty when the image is consistent
    std::vector<CheckedFile> files;  // in the order of their first directory entries
};

// A disk's geometry as this checker reads it, written here from the formats'
// definitions, not taken from the writer. Two sides alternate track by track;
// blocks start after the reserved tracks; an entry holds 16 KB (one logical
// extent) of 8-bit block numbers, or of 16-bit ones on a disk of more than
// 256 blocks.
struct Geometry {
    std::size_t tracks = 40;
    std::size_t sides = 1;
    std::size_t sectorsPerTrack = 9;
    std::size_t sectorLength = 512;
    std::uint8_t firstSectorId = 0xC1;
    std::size_t blockLength = 1024;
    std::size_t directoryEntries = 64;
    std::size_t reservedTracks = 0;
};
inline constexpr Geometry kDataGeometry{};
inline constexpr Geometry kSystemGeometry{40, 1, 9, 512, 0x41, 1024, 64, 2};

// Reads `image` and checks: the container and its tracks of sectors
// (DATA: 40 tracks of &C1 to &C9); every directory entry free (all 0xE5) or a
// well-formed extent of user 0; every file's extents numbered from 0 without
// gaps, all but the last full; every data block (DATA: 2 to 179) used at most
// once; every header's name and length in agreement with the directory; and
// every data-area byte that no file holds still 0xE5.
ImageCheck CheckImage(std::span<const std::uint8_t> image,
                      const Geometry& geometry = kDataGeometry);

// Why `image` is not what cpcdigi writes in `mode` (1 or 2) from `sounds`
// (their raw bytes, in command-line order); empty when it is. Beyond
// CheckImage: one file a sound, named in order, each a binary file loaded and
// entered at &4066 (mode 1) or where the one before ends (mode 2, the first at
// &4066), holding the sound as the reference converts it (with its level kept
// when `keepLevel`); then the loader, without header, ending in CR LF and 0x1A.
std::string SoundImageFault(std::span<const std::uint8_t> image,
                            std::span<const std::vector<std::uint8_t>> sounds, int mode,
                            bool keepLevel = false);

}  // namespace cpcdigi::test
