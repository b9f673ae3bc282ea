#pragma once

// Reading a CPC disk back from an Extended or standard DSK image, written by
// this tool or another. The container, the directory and the AMSDOS headers
// are each read and checked by their own format's code; this composes them.
// Every field the reader relies on is checked before it is used; sectors are
// found by their ID in each track's list, so their order in the list does not
// matter, and a track only has to be sound when a file or the directory needs
// one of its sectors.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "disk/amsdos_header.hpp"
#include "disk/disk_format.hpp"
#include "disk/edsk.hpp"

namespace cpcdigi::disk {

// A file read from a disk.
struct DiskFile {
    std::uint8_t User = 0;
    std::string Name11;  // attribute bits cleared
    // Its records in order, cut after the last record's byte count when the
    // directory gives one (as CP/M 3 does; AMSDOS leaves it 0, meaning 128).
    std::vector<std::uint8_t> Contents;
    std::optional<amsdos::AmsdosInfo> Header;
};

struct DiskContents {
    DiskFormat Format = kCpcData;
    edsk::Container Container = edsk::Container::kExtended;
    std::vector<DiskFile> Files;  // in the order of their first directory entries
    std::size_t UsedBlocks = 0;
};

// The files of `image`, a disk of `format`; a kMalformed problem naming the
// first fault otherwise.
base::Result<DiskContents> ReadDiskImage(std::span<const std::uint8_t> image,
                                         const DiskFormat& format);

// The files of `image`, a disk of the CPC's own formats, DATA or SYSTEM: the
// one whose first sector ID track 0 holds (DATA when neither's does, whose
// reading then names the sector the directory needs).
base::Result<DiskContents> ReadDiskImage(std::span<const std::uint8_t> image);

// The file's data: what follows a valid header, as long as it says, or else
// the whole contents.
std::span<const std::uint8_t> FileData(const DiskFile& file);

}  // namespace cpcdigi::disk
