#include "disk/placement.hpp"

#include <algorithm>
#include <array>

#include "disk/amsdos_header.hpp"

namespace cpcdigi::disk {
namespace {

constexpr std::size_t CeilDiv(std::size_t value, std::size_t divisor) {
    return (value + divisor - 1) / divisor;
}

std::size_t RecordCount(std::size_t length, bool withHeader) {
    return CeilDiv(length, cpm::kRecordSize) + (withHeader ? 1 : 0);
}

// Copies `bytes` from image offset `at` on, moving to the next logical sector
// at the end of each sector. Returns the offset behind the last byte written.
std::size_t CopySectorBySector(std::span<std::uint8_t, edsk::kImageSize> image,
                               std::size_t logicalSector, std::size_t at,
                               std::span<const std::uint8_t> bytes) {
    std::size_t sectorEnd = cpm::LogicalSectorOffset(logicalSector) + edsk::kSectorSize;
    while (!bytes.empty()) {
        if (at == sectorEnd) {
            ++logicalSector;
            at = cpm::LogicalSectorOffset(logicalSector);
            sectorEnd = at + edsk::kSectorSize;
        }
        const std::size_t chunk = std::min(bytes.size(), sectorEnd - at);
        std::copy_n(bytes.begin(), chunk, image.begin() + static_cast<std::ptrdiff_t>(at));
        bytes = bytes.subspan(chunk);
        at += chunk;
    }
    return at;
}

}  // namespace

Footprint FileFootprint(std::size_t length, bool withHeader) {
    const std::size_t records = RecordCount(length, withHeader);
    // Full extents hold 16 whole blocks, so the blocks of all extents add up to
    // the records rounded up to whole blocks.
    return {CeilDiv(records, cpm::kRecordsPerExtent), CeilDiv(records, cpm::kRecordsPerBlock)};
}

PlaceResult AddFileToDisk(std::span<std::uint8_t, edsk::kImageSize> image, Placement& placement,
                          std::span<const std::uint8_t> data, std::string_view name11,
                          bool withHeader) {
    const Footprint need = FileFootprint(data.size(), withHeader);
    const std::size_t freeEntries =
        (cpm::kDirectoryEnd - static_cast<std::size_t>(placement.DirectoryOffset)) /
        cpm::kEntrySize;
    const std::size_t freeBlocks = cpm::kBlockCount - static_cast<std::size_t>(placement.Block);
    if (need.Entries > freeEntries) {
        return PlaceResult::kDirectoryFull;
    }
    if (need.Blocks > freeBlocks) {
        return PlaceResult::kDataAreaFull;
    }

    const std::size_t firstBlock = static_cast<std::size_t>(placement.Block);
    std::size_t records = RecordCount(data.size(), withHeader);
    for (std::uint8_t extent = 0; records > 0; ++extent) {
        const std::size_t extentRecords = std::min(records, cpm::kRecordsPerExtent);
        std::array<std::uint8_t, cpm::kBlocksPerEntry> blocks{};
        const std::size_t blockCount = CeilDiv(extentRecords, cpm::kRecordsPerBlock);
        for (std::size_t i = 0; i < blockCount; ++i) {
            blocks[i] = static_cast<std::uint8_t>(placement.Block++);
        }
        const auto entry =
            cpm::MakeDirectoryEntry(name11, extent, static_cast<std::uint8_t>(extentRecords),
                                    std::span(blocks).first(blockCount));
        std::copy(entry.begin(), entry.end(), image.begin() + placement.DirectoryOffset);
        placement.DirectoryOffset += static_cast<std::int32_t>(cpm::kEntrySize);
        records -= extentRecords;
    }

    const std::size_t firstSector = firstBlock * cpm::kSectorsPerBlock;
    std::size_t at = cpm::LogicalSectorOffset(firstSector);
    if (withHeader) {
        const std::size_t logicalLength = CeilDiv(data.size(), cpm::kRecordSize) * cpm::kRecordSize;
        // The header fields are 16 bits wide: they carry the low 16 bits.
        const auto header = amsdos::MakeAmsdosHeader(
            name11, static_cast<std::uint16_t>(placement.LoadAddress),
            static_cast<std::uint16_t>(logicalLength), static_cast<std::uint16_t>(data.size()));
        at = CopySectorBySector(image, firstSector, at, header);
        placement.LoadAddress += static_cast<std::int32_t>(data.size());
    }
    // The header fills the first quarter of the first sector, so `at` still
    // lies in that sector and the copy goes on from there.
    CopySectorBySector(image, firstSector, at, data);
    return PlaceResult::kPlaced;
}

}  // namespace cpcdigi::disk
