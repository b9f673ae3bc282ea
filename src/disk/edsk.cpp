#include "disk/edsk.hpp"

#include <algorithm>
#include <utility>

#include "base/little_endian.hpp"
#include "base/text.hpp"
#include "disk/malformed.hpp"

namespace cpcdigi::disk::edsk {
namespace {

std::string Number(std::size_t value) {
    return std::to_string(value);
}

std::string TrackName(std::size_t track, std::size_t side, std::size_t sides) {
    std::string name = "track ";
    name += Number(track);
    if (sides > 1) {
        name += " side ";
        name += Number(side);
    }
    return name;
}

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view text) {
    return bytes.size() >= text.size() && std::equal(text.begin(), text.end(), bytes.begin());
}

constexpr std::size_t RoundUp(std::size_t value, std::size_t unit) {
    return (value + unit - 1) / unit * unit;
}

// The Track-Info block and the sector list of one track block, which lies
// wholly inside the image.
TrackRef ReadTrack(std::span<const std::uint8_t> image, std::size_t offset, std::size_t size,
                   DiskFormat format, std::size_t track, std::size_t side, std::size_t sides) {
    const std::string where = TrackName(track, side, sides);
    TrackRef ref;
    if (size == 0) {
        return ref;  // unformatted, as the Extended table may say
    }
    const auto block = image.subspan(offset, size);
    if (size < edsk::kTrackInfoSize || !StartsWith(block, edsk::kTrackSignature)) {
        throw Malformed(where + ": no Track-Info block");
    }
    if (block[edsk::kTrackNumberOffset] != track) {
        throw Malformed(where + ": its Track-Info block is for track " +
                        Number(block[edsk::kTrackNumberOffset]));
    }
    if (block[edsk::kTrackSideOffset] != side) {
        throw Malformed(where + ": its Track-Info block is for side " +
                        Number(block[edsk::kTrackSideOffset]));
    }
    const std::size_t count = block[edsk::kTrackSectorCountOffset];
    if (count > edsk::kMaxSectorEntries) {
        throw Malformed(where + ": " + Number(count) +
                        " sectors do not fit in the Track-Info block's list");
    }
    const std::uint8_t trackSizeCode = block[edsk::kTrackSectorSizeOffset];
    if (format == DiskFormat::kStandard && trackSizeCode > edsk::kMaxSectorSizeCode) {
        throw Malformed(where + ": sector size code " + Number(trackSizeCode) + " is out of range");
    }
    ref.Formatted = true;
    std::size_t at = offset + edsk::kTrackInfoSize;
    for (std::size_t i = 0; i < count; ++i) {
        const auto entry = block.subspan(edsk::kSectorListOffset + i * edsk::kSectorEntrySize,
                                         edsk::kSectorEntrySize);
        SectorRef sector;
        sector.Track = entry[edsk::kSectorTrackField];
        sector.Side = entry[edsk::kSectorSideField];
        sector.Id = entry[edsk::kSectorIdField];
        sector.SizeCode = entry[edsk::kSectorSizeCodeField];
        sector.Offset = at;
        sector.Length = format == DiskFormat::kExtended
                            ? base::GetLe16(entry, edsk::kSectorLengthField)
                            : edsk::kSmallestSectorSize << trackSizeCode;
        at += sector.Length;
        ref.Sectors.push_back(sector);
    }
    const std::size_t needed = at - offset;
    // An Extended track block is its sectors rounded up to the table's unit;
    // a standard one has room for them and pads the rest.
    if (format == DiskFormat::kExtended && RoundUp(needed, edsk::kTrackSizeUnit) != size) {
        throw Malformed(where + ": its Track-Info block and sectors take " + Number(needed) +
                        " bytes, but the track-size table gives " + Number(size));
    }
    if (format == DiskFormat::kStandard && needed > size) {
        throw Malformed(where + ": its Track-Info block and sectors take " + Number(needed) +
                        " bytes, more than the track size of " + Number(size));
    }
    return ref;
}

}  // namespace

bool StartsLikeDiskImage(std::span<const std::uint8_t> bytes) {
    return StartsWith(bytes, kDiskSignature.substr(0, kSignaturePrefixSize)) ||
           StartsWith(bytes, kStandardDiskSignature);
}

ContainerLayout ReadContainer(std::span<const std::uint8_t> image) {
    if (image.size() < edsk::kDiskInfoSize) {
        throw Malformed("the file is shorter than a Disk-Info block (" + Number(image.size()) +
                        " bytes)");
    }
    ContainerLayout layout;
    if (StartsWith(image, edsk::kDiskSignature)) {
        layout.Format = DiskFormat::kExtended;
    } else if (StartsWith(image, edsk::kStandardDiskSignature)) {
        layout.Format = DiskFormat::kStandard;
    } else {
        throw Malformed("bad signature: neither an Extended nor a standard DSK file");
    }
    const std::size_t tracks = image[edsk::kTrackCountOffset];
    const std::size_t sides = image[edsk::kSideCountOffset];
    if (sides < 1 || sides > edsk::kMaxSides) {
        throw Malformed("the Disk-Info block gives " + Number(sides) + " sides");
    }
    if (tracks < edsk::kTrackCount) {
        throw Malformed("the Disk-Info block gives " + Number(tracks) +
                        " tracks; a DATA disk has " + Number(edsk::kTrackCount));
    }

    // Where each track block starts and how long it is, side by side.
    std::vector<std::pair<std::size_t, std::size_t>> blocks;
    std::size_t end = edsk::kDiskInfoSize;
    if (layout.Format == DiskFormat::kExtended) {
        if (tracks * sides > edsk::kTrackSizeTableLength) {
            throw Malformed("the track-size table has room for " +
                            Number(edsk::kTrackSizeTableLength) + " track blocks, not " +
                            Number(tracks * sides));
        }
        for (std::size_t i = 0; i < tracks * sides; ++i) {
            const std::size_t size = image[edsk::kTrackSizeTableOffset + i] * edsk::kTrackSizeUnit;
            blocks.emplace_back(end, size);
            end += size;
        }
        if (end != image.size()) {
            throw Malformed("the track-size table adds up to " + Number(end) +
                            " bytes, but the file has " + Number(image.size()));
        }
    } else {
        const std::size_t size = base::GetLe16(image, edsk::kTrackBlockSizeOffset);
        if (size < edsk::kTrackInfoSize) {
            throw Malformed("the track size of " + Number(size) +
                            " bytes cannot hold a Track-Info block");
        }
        for (std::size_t i = 0; i < tracks * sides; ++i) {
            blocks.emplace_back(end, size);
            end += size;
        }
        if (end != image.size()) {
            throw Malformed(Number(tracks * sides) + " tracks of " + Number(size) + " bytes make " +
                            Number(end) + " bytes, but the file has " + Number(image.size()));
        }
    }

    for (std::size_t track = 0; track < tracks; ++track) {
        for (std::size_t side = 0; side < sides; ++side) {
            const auto [offset, size] = blocks[track * sides + side];
            TrackRef ref = ReadTrack(image, offset, size, layout.Format, track, side, sides);
            if (side == 0) {
                layout.Tracks.push_back(std::move(ref));
            }
        }
    }
    return layout;
}

std::span<const std::uint8_t> ReadLogicalSector(std::span<const std::uint8_t> image,
                                                const ContainerLayout& layout, std::size_t sector,
                                                const std::string& user) {
    const std::size_t track = sector / edsk::kSectorsPerTrack;
    const auto id =
        static_cast<std::uint8_t>(edsk::kFirstSectorId + sector % edsk::kSectorsPerTrack);
    const std::string where = "sector " + base::CpcHex(id, 2) + " of track " + Number(track);
    const TrackRef& ref = layout.Tracks[track];
    if (!ref.Formatted) {
        throw Malformed("track " + Number(track) + " is unformatted, but " + user + " needs it");
    }
    const auto found = std::find_if(ref.Sectors.begin(), ref.Sectors.end(),
                                    [id](const SectorRef& s) { return s.Id == id; });
    if (found == ref.Sectors.end()) {
        throw Malformed("track " + Number(track) + " has no sector " + base::CpcHex(id, 2) +
                        ", which " + user + " needs");
    }
    if (found->Track != track || found->Side != 0) {
        throw Malformed(where + " is marked track " + Number(found->Track) + " side " +
                        Number(found->Side));
    }
    if (found->SizeCode != edsk::kSectorSizeCode) {
        throw Malformed(where + " has size code " + Number(found->SizeCode) + ", not " +
                        Number(edsk::kSectorSizeCode));
    }
    if (found->Length != edsk::kSectorSize) {
        throw Malformed(where + " holds " + Number(found->Length) + " bytes, not " +
                        Number(edsk::kSectorSize));
    }
    return image.subspan(found->Offset, edsk::kSectorSize);
}

std::array<std::uint8_t, kDiskInfoSize> MakeDiskInfoBlock() {
    std::array<std::uint8_t, kDiskInfoSize> block{};
    std::copy(kDiskSignature.begin(), kDiskSignature.end(), block.begin());
    std::copy(kCreator.begin(), kCreator.end(), block.begin() + kCreatorOffset);
    block[kTrackCountOffset] = static_cast<std::uint8_t>(kTrackCount);
    block[kSideCountOffset] = static_cast<std::uint8_t>(kSideCount);
    base::PutLe16(block, kTrackBlockSizeOffset, static_cast<std::uint16_t>(kTrackBlockSize));
    std::fill_n(block.begin() + kTrackSizeTableOffset, kTrackCount,
                static_cast<std::uint8_t>(kTrackBlockSize / 256));
    return block;
}

std::array<std::uint8_t, kTrackInfoSize> MakeTrackInfoBlock(std::uint8_t track) {
    std::array<std::uint8_t, kTrackInfoSize> block{};
    std::copy(kTrackSignature.begin(), kTrackSignature.end(), block.begin());
    block[kTrackNumberOffset] = track;
    block[kTrackSideOffset] = 0;
    block[kTrackSectorSizeOffset] = kSectorSizeCode;
    block[kTrackSectorCountOffset] = static_cast<std::uint8_t>(kSectorsPerTrack);
    block[kTrackGapOffset] = kGapLength;
    block[kTrackFillerOffset] = kFillByte;
    for (std::size_t index = 0; index < kSectorsPerTrack; ++index) {
        const std::size_t entry = kSectorListOffset + index * kSectorEntrySize;
        block[entry + kSectorTrackField] = track;
        block[entry + kSectorSideField] = 0;
        block[entry + kSectorIdField] = static_cast<std::uint8_t>(kFirstSectorId + index);
        block[entry + kSectorSizeCodeField] = kSectorSizeCode;
        block[entry + kSectorStatus1Field] = 0;
        block[entry + kSectorStatus2Field] = 0;
        base::PutLe16(block, entry + kSectorLengthField, static_cast<std::uint16_t>(kSectorSize));
    }
    return block;
}

void CreateBlankDisk(std::span<std::uint8_t, kImageSize> image) {
    std::fill(image.begin(), image.end(), kFillByte);
    const auto diskInfo = MakeDiskInfoBlock();
    std::copy(diskInfo.begin(), diskInfo.end(), image.begin());
    for (std::size_t track = 0; track < kTrackCount; ++track) {
        const auto trackInfo = MakeTrackInfoBlock(static_cast<std::uint8_t>(track));
        std::copy(trackInfo.begin(), trackInfo.end(),
                  image.begin() + static_cast<std::ptrdiff_t>(TrackOffset(track)));
    }
}

}  // namespace cpcdigi::disk::edsk
