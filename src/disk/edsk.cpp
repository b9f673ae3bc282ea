#include "disk/edsk.hpp"

#include <algorithm>

#include "disk/little_endian.hpp"

namespace cpcdigi::edsk {

std::array<std::uint8_t, kDiskInfoSize> MakeDiskInfoBlock() {
    std::array<std::uint8_t, kDiskInfoSize> block{};
    std::copy(kDiskSignature.begin(), kDiskSignature.end(), block.begin());
    std::copy(kCreator.begin(), kCreator.end(), block.begin() + kCreatorOffset);
    block[kTrackCountOffset] = static_cast<std::uint8_t>(kTrackCount);
    block[kSideCountOffset] = static_cast<std::uint8_t>(kSideCount);
    PutLe16(block, kTrackBlockSizeOffset, static_cast<std::uint16_t>(kTrackBlockSize));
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
        PutLe16(block, entry + kSectorLengthField, static_cast<std::uint16_t>(kSectorSize));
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

}  // namespace cpcdigi::edsk
