#include "disk/amsdos_header.hpp"

#include <algorithm>
#include <numeric>

#include "disk/cpm_directory.hpp"
#include "disk/little_endian.hpp"

namespace cpcdigi::amsdos {

std::uint16_t HeaderChecksum(std::span<const std::uint8_t> header) {
    const auto covered = header.first(kChecksumOffset);
    return static_cast<std::uint16_t>(std::accumulate(covered.begin(), covered.end(), 0u));
}

AmsdosHeader MakeAmsdosHeader(std::string_view name11, std::uint16_t loadAddress,
                              std::uint16_t logicalLength, std::uint16_t fileLength) {
    AmsdosHeader header{};  // user 0 and every reserved byte 0
    std::copy_n(name11.begin(), std::min(name11.size(), cpm::kNameSize),
                header.begin() + kNameOffset);
    header[kFileTypeOffset] = kFileTypeBinary;
    PutLe16(header, kLoadAddressOffset, loadAddress);
    PutLe16(header, kLogicalLengthOffset, logicalLength);
    PutLe16(header, kEntryAddressOffset, loadAddress);  // entry = load address
    PutLe16(header, kFileLengthOffset, fileLength);
    PutLe16(header, kChecksumOffset, HeaderChecksum(header));
    return header;
}

}  // namespace cpcdigi::amsdos
