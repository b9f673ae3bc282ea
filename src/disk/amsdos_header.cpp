#include "disk/amsdos_header.hpp"

#include <algorithm>
#include <numeric>

#include "base/little_endian.hpp"
#include "disk/cpm_directory.hpp"

namespace cpcdigi::disk::amsdos {

std::uint16_t HeaderChecksum(std::span<const std::uint8_t> header) {
    const auto covered = header.first(kChecksumOffset);
    return static_cast<std::uint16_t>(std::accumulate(covered.begin(), covered.end(), 0u));
}

AmsdosHeader MakeAmsdosHeader(std::string_view name11, std::uint16_t loadAddress,
                              std::uint16_t entryAddress, std::uint16_t logicalLength,
                              std::uint16_t fileLength) {
    AmsdosHeader header{};  // user 0 and every reserved byte 0
    std::copy_n(name11.begin(), std::min(name11.size(), cpm::kNameSize),
                header.begin() + kNameOffset);
    header[kFileTypeOffset] = kFileTypeBinary;
    base::PutLe16(header, kLoadAddressOffset, loadAddress);
    base::PutLe16(header, kLogicalLengthOffset, logicalLength);
    base::PutLe16(header, kEntryAddressOffset, entryAddress);
    base::PutLe16(header, kFileLengthOffset, fileLength);
    base::PutLe16(header, kChecksumOffset, HeaderChecksum(header));
    return header;
}

std::optional<AmsdosInfo> ParseAmsdosHeader(std::span<const std::uint8_t> contents) {
    if (contents.size() < kHeaderSize) {
        return std::nullopt;
    }
    const auto header = contents.first(kHeaderSize);
    if (base::GetLe16(header, kChecksumOffset) != HeaderChecksum(header)) {
        return std::nullopt;
    }
    AmsdosInfo info;
    info.FileType = header[kFileTypeOffset];
    info.LoadAddress = base::GetLe16(header, kLoadAddressOffset);
    info.Length = base::GetLe32(header, kFileLengthOffset) & kFileLengthMask;
    if (info.Length > contents.size() - kHeaderSize) {
        return std::nullopt;
    }
    return info;
}

bool IsBasicFile(const AmsdosInfo& header) {
    return (header.FileType & kFileKindMask) == kFileTypeBasic;
}

bool IsBinaryFile(const AmsdosInfo& header) {
    return (header.FileType & kFileKindMask) == kFileTypeBinary;
}

}  // namespace cpcdigi::disk::amsdos
