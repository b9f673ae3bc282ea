#include "disk/edsk.hpp"

#include <algorithm>
#include <utility>

#include "base/little_endian.hpp"
#include "base/text.hpp"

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
base::Result<TrackRef> ReadTrack(std::span<const std::uint8_t> image, std::size_t offset, std::size_t size,
                   Container container, std::size_t track, std::size_t side, std::size_t sides) {
    const std::string where = TrackName(track, side, sides);
    TrackRef ref;
    if (size == 0) {
        return ref;  // unformatted, as the Extended table may say
    }
    const auto block = image.subspan(offset, size);
    if (size < kTrackInfoSize || !StartsWith(block, kTrackSignature)) {
        return base::Malformed(where + ": no Track-Info block");
    }
    if (block[kTrackNumberOffset] != track) {
        return base::Malformed(where + ": its Track-Info block is for track " +
                         Number(block[kTrackNumberOffset]));
    }
    if (block[kTrackSideOffset] != side) {
        return base::Malformed(where + ": its Track-Info block is for side " +
                         Number(block[kTrackSideOffset]));
    }
    const std::size_t count = block[kTrackSectorCountOffset];
    if (count > kMaxSectorEntries) {
        return base::Malformed(where + ": " + Number(count) +
                         " sectors do not fit in the Track-Info block's list");
    }
    const std::uint8_t trackSizeCode = block[kTrackSectorSizeOffset];
    if (container == Container::kStandard && trackSizeCode > kMaxSectorSizeCode) {
        return base::Malformed(where + ": sector size code " + Number(trackSizeCode) +
                         " is out of range");
    }
    ref.Formatted = true;
    std::size_t at = offset + kTrackInfoSize;
    for (std::size_t i = 0; i < count; ++i) {
        const auto entry =
            block.subspan(kSectorListOffset + i * kSectorEntrySize, kSectorEntrySize);
        SectorRef sector;
        sector.Track = entry[kSectorTrackField];
        sector.Side = entry[kSectorSideField];
        sector.Id = entry[kSectorIdField];
        sector.SizeCode = entry[kSectorSizeCodeField];
        sector.Offset = at;
        sector.Length = container == Container::kExtended ? base::GetLe16(entry, kSectorLengthField)
                                                          : kSmallestSectorSize << trackSizeCode;
        at += sector.Length;
        ref.Sectors.push_back(sector);
    }
    const std::size_t needed = at - offset;
    // An Extended track block is its sectors rounded up to the table's unit;
    // a standard one has room for them and pads the rest.
    if (container == Container::kExtended && RoundUp(needed, kTrackSizeUnit) != size) {
        return base::Malformed(where + ": its Track-Info block and sectors take " + Number(needed) +
                         " bytes, but the track-size table gives " + Number(size));
    }
    if (container == Container::kStandard && needed > size) {
        return base::Malformed(where + ": its Track-Info block and sectors take " + Number(needed) +
                         " bytes, more than the track size of " + Number(size));
    }
    return ref;
}

}  // namespace

bool StartsLikeDiskImage(std::span<const std::uint8_t> bytes) {
    return StartsWith(bytes, kDiskSignature.substr(0, kSignaturePrefixSize)) ||
           StartsWith(bytes, kStandardDiskSignature);
}

bool WrittenByThisTool(std::span<const std::uint8_t> bytes) {
    return StartsWith(bytes, kDiskSignature) &&
           StartsWith(bytes.subspan(std::min(bytes.size(), kCreatorOffset)), kCreator);
}

std::string CreatorOf(std::span<const std::uint8_t> bytes) {
    const auto field = bytes.subspan(std::min(bytes.size(), kCreatorOffset))
                           .first(std::min(bytes.size() - std::min(bytes.size(), kCreatorOffset),
                                           kCreator.size()));
    return base::ShownField(
        std::string_view(reinterpret_cast<const char*>(field.data()), field.size()));
}

base::Result<ContainerLayout> ReadContainer(std::span<const std::uint8_t> image,
                                            const DiskFormat& format) {
    if (image.size() < kDiskInfoSize) {
        return base::Malformed("the file is shorter than a Disk-Info block (" + Number(image.size()) +
                         " bytes)");
    }
    ContainerLayout layout;
    if (StartsWith(image, kDiskSignature)) {
        layout.Kind = Container::kExtended;
    } else if (StartsWith(image, kStandardDiskSignature)) {
        layout.Kind = Container::kStandard;
    } else {
        return base::Malformed("bad signature: neither an Extended nor a standard DSK file");
    }
    const std::size_t tracks = image[kTrackCountOffset];
    const std::size_t sides = image[kSideCountOffset];
    if (sides < 1 || sides > kMaxSides) {
        return base::Malformed("the Disk-Info block gives " + Number(sides) + " sides");
    }
    if (tracks < format.Tracks) {
        return base::Malformed("the Disk-Info block gives " + Number(tracks) + " tracks; a " +
                         std::string(format.Name) + " disk has " + Number(format.Tracks));
    }
    if (sides < format.Sides) {
        return base::Malformed("the Disk-Info block gives " + Number(sides) + " side; a " +
                         std::string(format.Name) + " disk has " + Number(format.Sides));
    }

    // Where each track block starts and how long it is, side by side.
    std::vector<std::pair<std::size_t, std::size_t>> blocks;
    std::size_t end = kDiskInfoSize;
    if (layout.Kind == Container::kExtended) {
        if (tracks * sides > kTrackSizeTableLength) {
            return base::Malformed("the track-size table has room for " + Number(kTrackSizeTableLength) +
                             " track blocks, not " + Number(tracks * sides));
        }
        for (std::size_t i = 0; i < tracks * sides; ++i) {
            const std::size_t size = image[kTrackSizeTableOffset + i] * kTrackSizeUnit;
            blocks.emplace_back(end, size);
            end += size;
        }
        if (end != image.size()) {
            return base::Malformed("the track-size table adds up to " + Number(end) +
                             " bytes, but the file has " + Number(image.size()));
        }
    } else {
        const std::size_t size = base::GetLe16(image, kTrackBlockSizeOffset);
        if (size < kTrackInfoSize) {
            return base::Malformed("the track size of " + Number(size) +
                             " bytes cannot hold a Track-Info block");
        }
        for (std::size_t i = 0; i < tracks * sides; ++i) {
            blocks.emplace_back(end, size);
            end += size;
        }
        if (end != image.size()) {
            return base::Malformed(Number(tracks * sides) + " tracks of " + Number(size) +
                             " bytes make " + Number(end) + " bytes, but the file has " +
                             Number(image.size()));
        }
    }

    for (std::size_t track = 0; track < tracks; ++track) {
        for (std::size_t side = 0; side < sides; ++side) {
            const auto [offset, size] = blocks[track * sides + side];
            auto ref = ReadTrack(image, offset, size, layout.Kind, track, side, sides);
            if (!ref) {
                return std::move(ref).Error();
            }
            if (side < format.Sides && track < format.Tracks) {
                layout.Tracks.push_back(std::move(*ref));
            }
        }
    }
    return layout;
}

base::Result<std::span<const std::uint8_t>> ReadLogicalSector(
    std::span<const std::uint8_t> image, const ContainerLayout& layout, const DiskFormat& format,
    std::size_t sector, const std::string& user) {
    const std::size_t logicalTrack = sector / format.SectorsPerTrack;
    const std::size_t track = logicalTrack / format.Sides;
    const std::size_t side = logicalTrack % format.Sides;
    const auto id =
        static_cast<std::uint8_t>(format.FirstSectorId + sector % format.SectorsPerTrack);
    const std::string trackName = TrackName(track, side, format.Sides);
    const std::string where = "sector " + base::CpcHex(id, 2) + " of " + trackName;
    const TrackRef& ref = layout.Tracks[logicalTrack];
    if (!ref.Formatted) {
        return base::Malformed(trackName + " is unformatted, but " + user + " needs it");
    }
    const auto found = std::find_if(ref.Sectors.begin(), ref.Sectors.end(),
                                    [id](const SectorRef& s) { return s.Id == id; });
    if (found == ref.Sectors.end()) {
        return base::Malformed(trackName + " has no sector " + base::CpcHex(id, 2) + ", which " + user +
                         " needs");
    }
    if (found->Track != track || found->Side != side) {
        return base::Malformed(where + " is marked track " + Number(found->Track) + " side " +
                         Number(found->Side));
    }
    const std::uint8_t sizeCode = SectorSizeCode(format.SectorSize);
    if (found->SizeCode != sizeCode) {
        return base::Malformed(where + " has size code " + Number(found->SizeCode) + ", not " +
                         Number(sizeCode));
    }
    if (found->Length != format.SectorSize) {
        return base::Malformed(where + " holds " + Number(found->Length) + " bytes, not " +
                         Number(format.SectorSize));
    }
    return image.subspan(found->Offset, format.SectorSize);
}

std::array<std::uint8_t, kDiskInfoSize> MakeDiskInfoBlock(const DiskFormat& format) {
    std::array<std::uint8_t, kDiskInfoSize> block{};
    std::copy(kDiskSignature.begin(), kDiskSignature.end(), block.begin());
    std::copy(kCreator.begin(), kCreator.end(), block.begin() + kCreatorOffset);
    block[kTrackCountOffset] = static_cast<std::uint8_t>(format.Tracks);
    block[kSideCountOffset] = static_cast<std::uint8_t>(format.Sides);
    base::PutLe16(block, kTrackBlockSizeOffset, static_cast<std::uint16_t>(TrackBlockSize(format)));
    std::fill_n(block.begin() + kTrackSizeTableOffset, LogicalTracks(format),
                static_cast<std::uint8_t>(TrackBlockSize(format) / kTrackSizeUnit));
    return block;
}

std::array<std::uint8_t, kTrackInfoSize> MakeTrackInfoBlock(const DiskFormat& format,
                                                            std::uint8_t track, std::uint8_t side) {
    std::array<std::uint8_t, kTrackInfoSize> block{};
    std::copy(kTrackSignature.begin(), kTrackSignature.end(), block.begin());
    block[kTrackNumberOffset] = track;
    block[kTrackSideOffset] = side;
    block[kTrackSectorSizeOffset] = SectorSizeCode(format.SectorSize);
    block[kTrackSectorCountOffset] = static_cast<std::uint8_t>(format.SectorsPerTrack);
    block[kTrackGapOffset] = kGapLength;
    block[kTrackFillerOffset] = kFillByte;
    for (std::size_t index = 0; index < format.SectorsPerTrack; ++index) {
        const std::size_t entry = kSectorListOffset + index * kSectorEntrySize;
        block[entry + kSectorTrackField] = track;
        block[entry + kSectorSideField] = side;
        block[entry + kSectorIdField] = static_cast<std::uint8_t>(format.FirstSectorId + index);
        block[entry + kSectorSizeCodeField] = SectorSizeCode(format.SectorSize);
        block[entry + kSectorStatus1Field] = 0;
        block[entry + kSectorStatus2Field] = 0;
        base::PutLe16(block, entry + kSectorLengthField,
                      static_cast<std::uint16_t>(format.SectorSize));
    }
    return block;
}

void CreateBlankDisk(std::span<std::uint8_t> image, const DiskFormat& format) {
    std::fill(image.begin(), image.end(), kFillByte);
    const auto diskInfo = MakeDiskInfoBlock(format);
    std::copy(diskInfo.begin(), diskInfo.end(), image.begin());
    for (std::size_t logical = 0; logical < LogicalTracks(format); ++logical) {
        const auto trackInfo =
            MakeTrackInfoBlock(format, static_cast<std::uint8_t>(logical / format.Sides),
                               static_cast<std::uint8_t>(logical % format.Sides));
        std::copy(trackInfo.begin(), trackInfo.end(),
                  image.begin() + static_cast<std::ptrdiff_t>(TrackOffset(format, logical)));
    }
}

}  // namespace cpcdigi::disk::edsk
