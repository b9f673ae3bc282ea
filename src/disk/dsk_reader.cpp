#include "disk/dsk_reader.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>
#include <utility>

#include "disk/little_endian.hpp"
#include "disk/text.hpp"

namespace cpcdigi {
namespace {

// Thrown at the first fault found and turned into DiskReadResult::Error.
struct Malformed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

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
struct Layout {
    DiskFormat Format = DiskFormat::kExtended;
    std::vector<TrackRef> Tracks;
};

std::string Number(std::size_t value) {
    return std::to_string(value);
}

std::string HexByte(std::uint8_t value) {
    std::string text = "&";
    text::AppendHex(text, value, 2);
    return text;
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
TrackRef ParseTrack(std::span<const std::uint8_t> image, std::size_t offset, std::size_t size,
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
                            ? GetLe16(entry, edsk::kSectorLengthField)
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

Layout ParseContainer(std::span<const std::uint8_t> image) {
    if (image.size() < edsk::kDiskInfoSize) {
        throw Malformed("the file is shorter than a Disk-Info block (" + Number(image.size()) +
                        " bytes)");
    }
    Layout layout;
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
        const std::size_t size = GetLe16(image, edsk::kTrackBlockSizeOffset);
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
            TrackRef ref = ParseTrack(image, offset, size, layout.Format, track, side, sides);
            if (side == 0) {
                layout.Tracks.push_back(std::move(ref));
            }
        }
    }
    return layout;
}

// The data of logical sector `sector` (tracks in order, IDs &C1 to &C9 on
// each), which `user` (the directory or a file) needs.
std::span<const std::uint8_t> ReadSector(std::span<const std::uint8_t> image, const Layout& layout,
                                         std::size_t sector, const std::string& user) {
    const std::size_t track = sector / edsk::kSectorsPerTrack;
    const auto id =
        static_cast<std::uint8_t>(edsk::kFirstSectorId + sector % edsk::kSectorsPerTrack);
    const std::string where = "sector " + HexByte(id) + " of track " + Number(track);
    const TrackRef& ref = layout.Tracks[track];
    if (!ref.Formatted) {
        throw Malformed("track " + Number(track) + " is unformatted, but " + user + " needs it");
    }
    const auto found = std::find_if(ref.Sectors.begin(), ref.Sectors.end(),
                                    [id](const SectorRef& s) { return s.Id == id; });
    if (found == ref.Sectors.end()) {
        throw Malformed("track " + Number(track) + " has no sector " + HexByte(id) + ", which " +
                        user + " needs");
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

void AppendBlock(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> image,
                 const Layout& layout, std::size_t block, const std::string& user) {
    for (std::size_t i = 0; i < cpm::kSectorsPerBlock; ++i) {
        const auto data = ReadSector(image, layout, block * cpm::kSectorsPerBlock + i, user);
        out.insert(out.end(), data.begin(), data.end());
    }
}

struct Extent {
    std::size_t Number = 0;
    std::size_t EntryIndex = 0;
};

struct FileEntries {
    std::uint8_t User = 0;
    std::string Name11;
    std::vector<Extent> Extents;
};

std::string EntryName(std::size_t index, std::string_view name11) {
    std::string text = "directory entry ";
    text += Number(index + 1);
    text += " (";
    text += DisplayName(name11);
    text += ')';
    return text;
}

std::string MaskedName(const cpm::DirectoryEntry& entry) {
    std::string name(cpm::kNameSize, ' ');
    for (std::size_t i = 0; i < cpm::kNameSize; ++i) {
        name[i] = static_cast<char>(entry[cpm::kEntryNameOffset + i] & ~cpm::kAttributeBit);
    }
    return name;
}

std::size_t BlocksForRecords(std::size_t records) {
    return RoundUp(records, cpm::kRecordsPerBlock) / cpm::kRecordsPerBlock;
}

// Reads one file from its extents, checking that they follow one another.
DiskFile ReadFile(std::span<const std::uint8_t> image, const Layout& layout,
                  const std::vector<cpm::DirectoryEntry>& entries, FileEntries file) {
    const std::string name = DisplayName(file.Name11);
    std::sort(file.Extents.begin(), file.Extents.end(),
              [](const Extent& a, const Extent& b) { return a.Number < b.Number; });
    for (std::size_t i = 0; i < file.Extents.size(); ++i) {
        const std::size_t number = file.Extents[i].Number;
        if (number != i) {
            throw Malformed(number < i ? name + " has extent " + Number(number) + " twice"
                                       : name + " has no extent " + Number(i));
        }
    }
    DiskFile result;
    result.User = file.User;
    result.Name11 = file.Name11;
    std::size_t lastRecordBytes = 0;
    for (std::size_t i = 0; i < file.Extents.size(); ++i) {
        const Extent& extent = file.Extents[i];
        const auto& entry = entries[extent.EntryIndex];
        const std::size_t records = entry[cpm::kEntryRecordCountOffset];
        const bool last = i + 1 == file.Extents.size();
        if (!last && records != cpm::kRecordsPerExtent) {
            throw Malformed("extent " + Number(i) + " of " + name + " holds " + Number(records) +
                            " records, but a later extent follows");
        }
        const std::size_t blocks = BlocksForRecords(records);
        const std::size_t start = result.Contents.size();
        for (std::size_t slot = 0; slot < blocks; ++slot) {
            const std::size_t block = entry[cpm::kEntryBlocksOffset + slot];
            if (block == 0) {
                throw Malformed(EntryName(extent.EntryIndex, file.Name11) + " counts " +
                                Number(records) + " records but lists fewer blocks");
            }
            AppendBlock(result.Contents, image, layout, block, name);
        }
        result.Contents.resize(start + records * cpm::kRecordSize);
        lastRecordBytes = records == 0 ? 0 : entry[cpm::kEntryLastRecordBytesOffset];
    }
    if (lastRecordBytes > 0 && lastRecordBytes < cpm::kRecordSize) {
        result.Contents.resize(result.Contents.size() - cpm::kRecordSize + lastRecordBytes);
    }
    result.Header = ParseAmsdosHeader(result.Contents);
    return result;
}

DiskContents ReadContents(std::span<const std::uint8_t> image) {
    const Layout layout = ParseContainer(image);
    std::vector<std::uint8_t> directory;
    for (std::size_t block = 0; block < cpm::kDirectoryBlocks; ++block) {
        AppendBlock(directory, image, layout, block, "the directory");
    }

    std::vector<cpm::DirectoryEntry> entries(cpm::kEntryCount);
    std::vector<FileEntries> files;
    std::map<std::pair<std::uint8_t, std::string>, std::size_t> fileIndex;
    std::array<std::optional<std::size_t>, cpm::kBlockCount> owner{};  // entry using each block
    std::size_t usedBlocks = 0;
    for (std::size_t index = 0; index < cpm::kEntryCount; ++index) {
        auto& entry = entries[index];
        std::copy_n(directory.begin() + static_cast<std::ptrdiff_t>(index * cpm::kEntrySize),
                    cpm::kEntrySize, entry.begin());
        const std::uint8_t user = entry[0];
        if (user == cpm::kUnusedEntry || user > cpm::kMaxUser) {
            continue;
        }
        const std::string name11 = MaskedName(entry);
        const std::string where = EntryName(index, name11);
        if (entry[cpm::kEntryRecordCountOffset] > cpm::kRecordsPerExtent) {
            throw Malformed(where + " counts " + Number(entry[cpm::kEntryRecordCountOffset]) +
                            " records, more than " + Number(cpm::kRecordsPerExtent));
        }
        for (std::size_t slot = 0; slot < cpm::kBlocksPerEntry; ++slot) {
            const std::size_t block = entry[cpm::kEntryBlocksOffset + slot];
            if (block == 0) {
                continue;  // an unused slot
            }
            if (block < cpm::kFirstDataBlock) {
                throw Malformed(where + " points to block " + Number(block) +
                                ", inside the directory");
            }
            if (block >= cpm::kBlockCount) {
                throw Malformed(where + " points to block " + Number(block) +
                                ", past the end of the disk (block " +
                                Number(cpm::kBlockCount - 1) + ")");
            }
            if (owner[block]) {
                throw Malformed("block " + Number(block) + " is used by both " +
                                EntryName(*owner[block], MaskedName(entries[*owner[block]])) +
                                " and " + where);
            }
            owner[block] = index;
            ++usedBlocks;
        }
        const std::size_t extent = (static_cast<std::size_t>(entry[cpm::kEntryExtentHighOffset])
                                    << cpm::kExtentHighShift) |
                                   (entry[cpm::kEntryExtentOffset] & cpm::kExtentLowMask);
        const auto [found, added] = fileIndex.try_emplace({user, name11}, files.size());
        if (added) {
            files.push_back({user, name11, {}});
        }
        files[found->second].Extents.push_back({extent, index});
    }

    DiskContents contents;
    contents.Format = layout.Format;
    contents.UsedBlocks = usedBlocks;
    for (auto& file : files) {
        contents.Files.push_back(ReadFile(image, layout, entries, std::move(file)));
    }
    return contents;
}

}  // namespace

DiskReadResult ReadDiskImage(std::span<const std::uint8_t> image) {
    DiskReadResult result;
    try {
        result.Contents = ReadContents(image);
    } catch (const Malformed& fault) {
        result.Error = fault.what();
    }
    return result;
}

std::optional<AmsdosInfo> ParseAmsdosHeader(std::span<const std::uint8_t> contents) {
    if (contents.size() < amsdos::kHeaderSize) {
        return std::nullopt;
    }
    const auto header = contents.first(amsdos::kHeaderSize);
    if (GetLe16(header, amsdos::kChecksumOffset) != amsdos::HeaderChecksum(header)) {
        return std::nullopt;
    }
    AmsdosInfo info;
    info.FileType = header[amsdos::kFileTypeOffset];
    info.LoadAddress = GetLe16(header, amsdos::kLoadAddressOffset);
    info.Length = GetLe32(header, amsdos::kFileLengthOffset) & amsdos::kFileLengthMask;
    if (info.Length > contents.size() - amsdos::kHeaderSize) {
        return std::nullopt;
    }
    return info;
}

std::span<const std::uint8_t> FileData(const DiskFile& file) {
    const std::span<const std::uint8_t> contents(file.Contents);
    if (!file.Header) {
        return contents;
    }
    return contents.subspan(amsdos::kHeaderSize, file.Header->Length);
}

bool IsBasicFile(const AmsdosInfo& header) {
    return (header.FileType & amsdos::kFileKindMask) == amsdos::kFileTypeBasic;
}

bool IsBinaryFile(const AmsdosInfo& header) {
    return (header.FileType & amsdos::kFileKindMask) == amsdos::kFileTypeBinary;
}

std::string DisplayName(std::string_view name11) {
    std::string name = cpm::DottedName(name11);
    std::transform(name.begin(), name.end(), name.begin(), text::Shown);
    return name;
}

}  // namespace cpcdigi
