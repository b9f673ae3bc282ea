#include "disk/placement.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "disk/amsdos_header.hpp"
#include "disk/edsk.hpp"

namespace cpcdigi::disk {
namespace {

constexpr std::size_t CeilDiv(std::size_t value, std::size_t divisor) {
    return (value + divisor - 1) / divisor;
}

std::size_t RecordCount(std::size_t length, bool withHeader) {
    return CeilDiv(length, kRecordSize) + (withHeader ? 1 : 0);
}

// The index of the entry at image offset `offset`, or the format's entry count
// when it is past the last one.
std::size_t EntryIndexAt(const DiskFormat& format, std::size_t offset) {
    std::size_t index = 0;
    while (index < format.DirectoryEntries && cpm::EntryOffset(format, index) != offset) {
        ++index;
    }
    return index;
}

// Copies `bytes` from image offset `at` on, moving to the next logical sector
// at the end of each sector. Returns the offset behind the last byte written.
std::size_t CopySectorBySector(std::span<std::uint8_t> image, const DiskFormat& format,
                               std::size_t logicalSector, std::size_t at,
                               std::span<const std::uint8_t> bytes) {
    std::size_t sectorEnd = cpm::LogicalSectorOffset(format, logicalSector) + format.SectorSize;
    while (!bytes.empty()) {
        if (at == sectorEnd) {
            ++logicalSector;
            at = cpm::LogicalSectorOffset(format, logicalSector);
            sectorEnd = at + format.SectorSize;
        }
        const std::size_t chunk = std::min(bytes.size(), sectorEnd - at);
        std::copy_n(bytes.begin(), chunk, image.begin() + static_cast<std::ptrdiff_t>(at));
        bytes = bytes.subspan(chunk);
        at += chunk;
    }
    return at;
}

}  // namespace

Footprint FileFootprint(const DiskFormat& format, std::size_t length, bool withHeader) {
    const std::size_t records = RecordCount(length, withHeader);
    // Full entries hold whole blocks, so the blocks of all entries add up to
    // the records rounded up to whole blocks.
    return {CeilDiv(records, RecordsPerEntry(format)), CeilDiv(records, RecordsPerBlock(format))};
}

namespace {

PlaceResult Place(std::span<std::uint8_t> image, const DiskFormat& format, Placement& placement,
                  std::span<const std::uint8_t> data, std::string_view name11, bool withHeader,
                  std::int32_t entryAddress) {
    const Footprint need = FileFootprint(format, data.size(), withHeader);
    const std::size_t entry =
        EntryIndexAt(format, static_cast<std::size_t>(placement.DirectoryOffset));
    const std::size_t freeEntries = format.DirectoryEntries - entry;
    const std::size_t freeBlocks = BlockCount(format) - static_cast<std::size_t>(placement.Block);
    if (need.Entries > freeEntries) {
        return PlaceResult::kDirectoryFull;
    }
    if (need.Blocks > freeBlocks) {
        return PlaceResult::kDataAreaFull;
    }

    const std::size_t firstBlock = static_cast<std::size_t>(placement.Block);
    std::size_t records = RecordCount(data.size(), withHeader);
    std::vector<std::size_t> blocks;
    for (std::size_t index = 0; records > 0; ++index) {
        const std::size_t entryRecords = std::min(records, RecordsPerEntry(format));
        blocks.clear();
        for (std::size_t i = 0; i < cpm::BlocksForRecords(format, entryRecords); ++i) {
            blocks.push_back(static_cast<std::size_t>(placement.Block++));
        }
        const auto made = cpm::MakeDirectoryEntry(format, name11, index, entryRecords, blocks);
        std::copy(made.begin(), made.end(), image.begin() + placement.DirectoryOffset);
        placement.DirectoryOffset = static_cast<std::int32_t>(
            entry + index + 1 < format.DirectoryEntries
                ? cpm::EntryOffset(format, entry + index + 1)
                : cpm::EntryOffset(format, entry + index) + cpm::kEntrySize);
        records -= entryRecords;
    }

    const std::size_t firstSector = cpm::BlockFirstSector(format, firstBlock);
    std::size_t at = cpm::LogicalSectorOffset(format, firstSector);
    if (withHeader) {
        const std::size_t logicalLength = CeilDiv(data.size(), kRecordSize) * kRecordSize;
        // The header fields are 16 bits wide: they carry the low 16 bits.
        const auto header = amsdos::MakeAmsdosHeader(
            name11, static_cast<std::uint16_t>(placement.LoadAddress),
            static_cast<std::uint16_t>(entryAddress), static_cast<std::uint16_t>(logicalLength),
            static_cast<std::uint16_t>(data.size()));
        at = CopySectorBySector(image, format, firstSector, at, header);
        placement.LoadAddress += static_cast<std::int32_t>(data.size());
    }
    // The header fills the first part of the first sector, so `at` still lies
    // in that sector and the copy goes on from there.
    CopySectorBySector(image, format, firstSector, at, data);
    return PlaceResult::kPlaced;
}

}  // namespace

PlaceResult AddFileToDisk(std::span<std::uint8_t> image, const DiskFormat& format,
                          Placement& placement, std::span<const std::uint8_t> data,
                          std::string_view name11, bool withHeader) {
    // Entered where it loads.
    return Place(image, format, placement, data, name11, withHeader, placement.LoadAddress);
}

PlaceResult AddFileToDisk(std::span<std::uint8_t> image, const DiskFormat& format,
                          Placement& placement, const base::CpcFile& file) {
    if (!file.Binary) {
        return Place(image, format, placement, file.Data, file.Name11, false, 0);
    }
    Placement at = placement;
    at.LoadAddress = file.Binary->LoadAddress;
    const PlaceResult result =
        Place(image, format, at, file.Data, file.Name11, true, file.Binary->EntryAddress);
    if (result == PlaceResult::kPlaced) {
        placement = at;
    }
    return result;
}

}  // namespace cpcdigi::disk
