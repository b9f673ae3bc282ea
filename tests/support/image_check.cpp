#include "support/image_check.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>

#include "support/convert_reference.hpp"
#include "support/expected_records.hpp"

namespace cpcdigi::test {
namespace {

// The Extended DSK container.
constexpr std::string_view kDiskSignature = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
constexpr std::string_view kTrackSignature = "Track-Info\r\n";
constexpr std::size_t kDiskInfoLength = 256;
constexpr std::size_t kTrackInfoLength = 256;
constexpr std::size_t kTrackCountAt = 48;
constexpr std::size_t kSideCountAt = 49;
constexpr std::size_t kTrackSizesAt = 52;  // one byte a track, in units of 256 bytes
constexpr std::size_t kTrackNumberAt = 16;
constexpr std::size_t kTrackSideAt = 17;
constexpr std::size_t kSizeCodeAt = 20;
constexpr std::size_t kSectorCountAt = 21;
constexpr std::size_t kSectorListAt = 24;
constexpr std::size_t kSectorInfoLength = 8;  // C H R N ST1 ST2 and a 16-bit data length
constexpr std::uint8_t kFiller = 0xE5;

// CP/M on it: 128-byte records, 32-byte entries of 16 KB each.
constexpr std::size_t kRecordLength = 128;
constexpr std::size_t kEntryLength = 32;
constexpr std::size_t kNameLength = 11;
constexpr std::size_t kExtentAt = 12;
constexpr std::size_t kS1At = 13;
constexpr std::size_t kS2At = 14;
constexpr std::size_t kRecordCountAt = 15;
constexpr std::size_t kAllocationAt = 16;
constexpr std::size_t kAllocationLength = 16;
constexpr std::size_t kRecordsPerExtent = 128;

// The AMSDOS header, the first record of a binary file.
constexpr std::size_t kFileTypeAt = 18;
constexpr std::size_t kLoadAddressAt = 21;
constexpr std::size_t kLogicalLengthAt = 24;
constexpr std::size_t kEntryAddressAt = 26;
constexpr std::size_t kFileLengthAt = 64;  // 24 bits
constexpr std::size_t kChecksumAt = 67;    // sum of bytes 0 to 66
constexpr char kEndOfText = 0x1A;

// What follows from a geometry.
struct Layout {
    Geometry g;
    std::size_t logicalTracks = 0;
    std::size_t sectorsPerBlock = 0;
    std::size_t recordsPerBlock = 0;
    std::size_t blockTotal = 0;
    std::size_t directoryBlocks = 0;
    bool wideBlocks = false;
    std::size_t blocksPerEntry = 0;
    std::uint8_t sizeCode = 0;
    std::size_t trackLength = 0;  // in the image, rounded up to the table's unit
};

Layout LayoutOf(const Geometry& g) {
    Layout l{g};
    l.logicalTracks = g.tracks * g.sides;
    l.sectorsPerBlock = g.blockLength / g.sectorLength;
    l.recordsPerBlock = g.blockLength / kRecordLength;
    l.blockTotal = (l.logicalTracks - g.reservedTracks) * g.sectorsPerTrack / l.sectorsPerBlock;
    l.directoryBlocks = (g.directoryEntries * kEntryLength + g.blockLength - 1) / g.blockLength;
    l.wideBlocks = l.blockTotal > 256;
    l.blocksPerEntry = l.wideBlocks ? kAllocationLength / 2 : kAllocationLength;
    while ((std::size_t{128} << l.sizeCode) < g.sectorLength) {
        ++l.sizeCode;
    }
    l.trackLength = (kTrackInfoLength + g.sectorsPerTrack * g.sectorLength + 255) / 256 * 256;
    return l;
}

static_assert(kDiskInfoLength + 40 * (kTrackInfoLength + 9 * 512) == 194816);

using Bytes = std::vector<std::uint8_t>;

std::uint16_t Le16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

template <typename... Parts>
std::string Describe(const Parts&... parts) {
    std::ostringstream text;
    (text << ... << parts);
    return text.str();
}

bool AllFiller(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == kFiller; });
}

// Image offsets of the data of every sector, found through the container's
// own tables, by track and sector ID.
// Image offsets of the data of every sector, found through the container's
// own tables, by logical track and sector ID.
struct SectorMap {
    Layout layout;
    std::vector<std::vector<std::size_t>> offsets;
};

std::optional<std::string> MapSectors(std::span<const std::uint8_t> image, SectorMap& map) {
    const Layout& l = map.layout;
    const Geometry& g = l.g;
    const std::size_t imageLength = kDiskInfoLength + l.logicalTracks * l.trackLength;
    if (image.size() != imageLength) {
        return Describe("the image is ", image.size(), " bytes, not ", imageLength);
    }
    if (!std::equal(kDiskSignature.begin(), kDiskSignature.end(), image.begin())) {
        return "no Extended DSK signature";
    }
    if (image[kTrackCountAt] != g.tracks || image[kSideCountAt] != g.sides) {
        return Describe("the disk has ", int(image[kTrackCountAt]), " tracks and ",
                        int(image[kSideCountAt]), " sides");
    }
    map.offsets.assign(l.logicalTracks, std::vector<std::size_t>(g.sectorsPerTrack));
    std::size_t trackAt = kDiskInfoLength;
    for (std::size_t logical = 0; logical < l.logicalTracks; ++logical) {
        const std::size_t track = logical / g.sides;
        const std::size_t side = logical % g.sides;
        const std::size_t trackLength = image[kTrackSizesAt + logical] * std::size_t{256};
        if (trackLength != l.trackLength || trackAt + trackLength > image.size()) {
            return Describe("track ", track, " is recorded as ", trackLength, " bytes");
        }
        const auto info = image.subspan(trackAt, kTrackInfoLength);
        if (!std::equal(kTrackSignature.begin(), kTrackSignature.end(), info.begin()) ||
            info[kTrackNumberAt] != track || info[kTrackSideAt] != side ||
            info[kSizeCodeAt] != l.sizeCode || info[kSectorCountAt] != g.sectorsPerTrack) {
            return Describe("the track information block of track ", track, " is wrong");
        }
        std::vector<bool> seen(g.sectorsPerTrack);
        std::size_t dataAt = trackAt + kTrackInfoLength;
        for (std::size_t i = 0; i < g.sectorsPerTrack; ++i) {
            const auto sector =
                info.subspan(kSectorListAt + i * kSectorInfoLength, kSectorInfoLength);
            const std::size_t id = sector[2] - std::size_t{g.firstSectorId};
            if (sector[0] != track || sector[1] != side || id >= g.sectorsPerTrack || seen[id] ||
                sector[3] != l.sizeCode || Le16(sector, 6) != g.sectorLength) {
                return Describe("sector entry ", i, " of track ", track, " is wrong");
            }
            seen[id] = true;
            map.offsets[logical][id] = dataAt;
            dataAt += g.sectorLength;
        }
        trackAt += trackLength;
    }
    return std::nullopt;
}

std::span<const std::uint8_t> Sector(std::span<const std::uint8_t> image, const SectorMap& map,
                                     std::size_t block, std::size_t sectorInBlock) {
    const Layout& l = map.layout;
    const std::size_t logical =
        l.g.reservedTracks * l.g.sectorsPerTrack + block * l.sectorsPerBlock + sectorInBlock;
    return image.subspan(map.offsets[logical / l.g.sectorsPerTrack][logical % l.g.sectorsPerTrack],
                         l.g.sectorLength);
}

Bytes ReadBlock(std::span<const std::uint8_t> image, const SectorMap& map, std::size_t block) {
    Bytes bytes;
    for (std::size_t s = 0; s < map.layout.sectorsPerBlock; ++s) {
        const auto sector = Sector(image, map, block, s);
        bytes.insert(bytes.end(), sector.begin(), sector.end());
    }
    return bytes;
}

struct Extent {
    std::size_t records = 0;
    std::vector<int> blocks;
};

struct Collected {
    std::string name;
    std::map<int, Extent> extents;
};

std::optional<std::string> ReadDirectory(const Layout& l, const Bytes& directory,
                                         std::vector<Collected>& files) {
    std::vector<bool> used(l.blockTotal);
    for (std::size_t e = 0; e < l.g.directoryEntries; ++e) {
        const auto entry = std::span(directory).subspan(e * kEntryLength, kEntryLength);
        if (entry[0] == kFiller) {
            if (!AllFiller(entry)) {
                return Describe("free entry ", e, " is not all 0xE5");
            }
            continue;
        }
        const std::string name(entry.begin() + 1, entry.begin() + 1 + kNameLength);
        const bool printable =
            std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
        const std::size_t records = entry[kRecordCountAt];
        if (entry[0] != 0 || !printable || entry[kS1At] != 0 || entry[kS2At] != 0 ||
            records > kRecordsPerExtent) {
            return Describe("entry ", e, " ('", name, "') is not a user-0 extent");
        }
        Extent extent{records, {}};
        const auto allocation = entry.subspan(kAllocationAt, kAllocationLength);
        const std::size_t blockCount = (records + l.recordsPerBlock - 1) / l.recordsPerBlock;
        for (std::size_t i = 0; i < l.blocksPerEntry; ++i) {
            const int block = l.wideBlocks ? Le16(allocation, 2 * i) : allocation[i];
            if (i >= blockCount) {
                if (block != 0) {
                    return Describe("entry ", e, " lists block ", block, " past its records");
                }
                continue;
            }
            if (block < static_cast<int>(l.directoryBlocks) ||
                block >= static_cast<int>(l.blockTotal)) {
                return Describe("entry ", e, " lists block ", block, ", outside ",
                                l.directoryBlocks, " to ", l.blockTotal - 1);
            }
            if (used[static_cast<std::size_t>(block)]) {
                return Describe("block ", block, " is used twice (entry ", e, ")");
            }
            used[static_cast<std::size_t>(block)] = true;
            extent.blocks.push_back(block);
        }
        auto file = std::find_if(files.begin(), files.end(),
                                 [&](const Collected& f) { return f.name == name; });
        if (file == files.end()) {
            files.push_back({name, {}});
            file = files.end() - 1;
        }
        if (!file->extents.emplace(entry[kExtentAt], extent).second) {
            return Describe("extent ", int(entry[kExtentAt]), " of '", name, "' appears twice");
        }
    }
    return std::nullopt;
}

// Puts one file's extents together and reads its records and header.
std::optional<std::string> Assemble(std::span<const std::uint8_t> image, const SectorMap& map,
                                    const Collected& collected, CheckedFile& file) {
    file.name = collected.name;
    file.entries = collected.extents.size();
    int expected = 0;
    for (const auto& [number, extent] : collected.extents) {
        if (number != expected++) {
            return Describe("'", file.name, "' lacks extent ", expected - 1);
        }
        const bool last = number + 1 == static_cast<int>(collected.extents.size());
        if (!last && extent.records != kRecordsPerExtent) {
            return Describe("extent ", number, " of '", file.name, "' is not full");
        }
        file.records += extent.records;
        file.blocks.insert(file.blocks.end(), extent.blocks.begin(), extent.blocks.end());
    }
    Bytes contents;
    for (const int block : file.blocks) {
        const Bytes bytes = ReadBlock(image, map, static_cast<std::size_t>(block));
        contents.insert(contents.end(), bytes.begin(), bytes.end());
    }
    // The rest of the last block belongs to no record.
    const std::size_t recordBytes = file.records * kRecordLength;  // the header included
    if (!AllFiller(std::span(contents).subspan(recordBytes))) {
        return Describe("the last block of '", file.name, "' holds bytes past its records");
    }
    contents.resize(recordBytes);

    std::size_t dataEnd = recordBytes;
    if (file.records > 0) {
        const auto first = std::span(contents).first(kRecordLength);
        unsigned sum = 0;
        for (std::size_t i = 0; i < kChecksumAt; ++i) {
            sum += first[i];
        }
        file.hasHeader = (sum & 0xFFFF) == Le16(first, kChecksumAt);
    }
    if (file.hasHeader) {
        const auto header = std::span(contents).first(kRecordLength);
        if (header[0] != 0 || !std::equal(file.name.begin(), file.name.end(), header.begin() + 1)) {
            return Describe("the header of '", file.name, "' names another file");
        }
        file.fileType = header[kFileTypeAt];
        file.loadAddress = Le16(header, kLoadAddressAt);
        file.entryAddress = Le16(header, kEntryAddressAt);
        file.logicalLength = Le16(header, kLogicalLengthAt);
        const std::size_t length = Le16(header, kFileLengthAt) + (header[kFileLengthAt + 2] << 16);
        if ((length + kRecordLength - 1) / kRecordLength + 1 != file.records) {
            return Describe("the header of '", file.name, "' gives ", length, " bytes for ",
                            file.records, " records");
        }
        file.data.assign(contents.begin() + kRecordLength,
                         contents.begin() + static_cast<std::ptrdiff_t>(kRecordLength + length));
        dataEnd = kRecordLength + length;
    } else {
        const auto lastRecord =
            contents.size() >= kRecordLength ? contents.size() - kRecordLength : 0;
        const auto end = std::find(contents.begin() + static_cast<std::ptrdiff_t>(lastRecord),
                                   contents.end(), kEndOfText);
        dataEnd = end == contents.end() ? contents.size()
                                        : static_cast<std::size_t>(end - contents.begin()) + 1;
        file.data.assign(contents.begin(), contents.begin() + static_cast<std::ptrdiff_t>(dataEnd));
    }
    if (!AllFiller(std::span(contents).subspan(dataEnd))) {
        return Describe("the last record of '", file.name, "' holds bytes past its end");
    }
    return std::nullopt;
}

}  // namespace

ImageCheck CheckImage(std::span<const std::uint8_t> image, const Geometry& geometry) {
    ImageCheck check;
    SectorMap map;
    map.layout = LayoutOf(geometry);
    const Layout& l = map.layout;
    if (l.blocksPerEntry * geometry.blockLength != 16384) {
        check.fault = "the checker reads entries of 16 KB only";
        return check;
    }
    if (auto fault = MapSectors(image, map)) {
        check.fault = *fault;
        return check;
    }
    Bytes directory;
    for (std::size_t block = 0; block < l.directoryBlocks; ++block) {
        const Bytes bytes = ReadBlock(image, map, block);
        directory.insert(directory.end(), bytes.begin(), bytes.end());
    }
    std::vector<Collected> collected;
    if (auto fault = ReadDirectory(l, directory, collected)) {
        check.fault = *fault;
        return check;
    }
    std::vector<bool> used(l.blockTotal);
    for (const auto& c : collected) {
        CheckedFile file;
        if (auto fault = Assemble(image, map, c, file)) {
            check.fault = *fault;
            return check;
        }
        for (const int block : file.blocks) {
            used[static_cast<std::size_t>(block)] = true;
        }
        check.files.push_back(std::move(file));
    }
    for (std::size_t block = l.directoryBlocks; block < l.blockTotal; ++block) {
        if (!used[block] && !AllFiller(ReadBlock(image, map, block))) {
            check.fault = Describe("block ", block, " belongs to no file but is written");
            return check;
        }
    }
    return check;
}

std::string SoundImageFault(std::span<const std::uint8_t> image,
                            std::span<const std::vector<std::uint8_t>> sounds, int mode,
                            bool keepLevel) {
    const ImageCheck check = CheckImage(image);
    if (!check.fault.empty()) {
        return check.fault;
    }
    if (check.files.size() != sounds.size() + 1) {
        return Describe(check.files.size(), " files for ", sounds.size(), " sounds and the loader");
    }
    std::uint16_t loadAddress = kFirstLoadAddress;
    const int count = static_cast<int>(sounds.size());
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        const CheckedFile& file = check.files[i];
        const std::string name = ExpectedSoundName(static_cast<int>(i) + 1, count);
        if (file.name != name) {
            return Describe("file ", i + 1, " is '", file.name, "', not '", name, "'");
        }
        if (!file.hasHeader || file.fileType != kBinaryFile || file.loadAddress != loadAddress ||
            file.entryAddress != loadAddress) {
            return Describe("'", name, "' is not a binary file loaded and entered at ",
                            loadAddress);
        }
        if (file.data != reference::Convert(sounds[i], keepLevel)) {
            return Describe("'", name, "' does not hold sound ", i + 1, " converted");
        }
        if (mode == 2) {
            loadAddress = static_cast<std::uint16_t>(loadAddress + file.data.size());
        }
    }
    const CheckedFile& loader = check.files.back();
    constexpr std::string_view kEnd = "\r\n\x1A";
    if (loader.name != "LOADER  BAS" || loader.hasHeader || loader.data.size() < kEnd.size() ||
        !std::equal(kEnd.begin(), kEnd.end(), loader.data.end() - kEnd.size())) {
        return "the last file is not the loader, without header, ending in CR LF and 0x1A";
    }
    return {};
}

}  // namespace cpcdigi::test
