#pragma once

// The 128-byte AMSDOS header that opens a binary file on a CPC disk.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace cpcdigi::disk::amsdos {

inline constexpr std::size_t kHeaderSize = 128;
inline constexpr std::size_t kNameOffset = 1;
inline constexpr std::size_t kFileTypeOffset = 18;
inline constexpr std::size_t kLoadAddressOffset = 21;
inline constexpr std::size_t kLogicalLengthOffset = 24;
inline constexpr std::size_t kEntryAddressOffset = 26;
inline constexpr std::size_t kFileLengthOffset = 64;  // 24-bit; the top byte (66) stays 0 here
inline constexpr std::size_t kChecksumOffset = 67;    // sum of bytes 0 to 66
inline constexpr std::uint8_t kFileTypeBasic = 0;
inline constexpr std::uint8_t kFileTypeBinary = 2;
inline constexpr std::uint8_t kFileKindMask = 0x0E;         // bit 0 marks a protected file
inline constexpr std::uint32_t kFileLengthMask = 0xFFFFFF;  // the file length is 24 bits

using AmsdosHeader = std::array<std::uint8_t, kHeaderSize>;

std::uint16_t HeaderChecksum(std::span<const std::uint8_t> header);

// `logicalLength` is the data length rounded up to whole records.
AmsdosHeader MakeAmsdosHeader(std::string_view name11, std::uint16_t loadAddress,
                              std::uint16_t entryAddress, std::uint16_t logicalLength,
                              std::uint16_t fileLength);

// What a valid header says of its file.
struct AmsdosInfo {
    std::uint8_t FileType = 0;
    std::uint16_t LoadAddress = 0;
    std::uint32_t Length = 0;  // bytes after the header
};

// The header opening `contents` when its checksum holds and the length it
// gives fits in the file; nothing otherwise.
std::optional<AmsdosInfo> ParseAmsdosHeader(std::span<const std::uint8_t> contents);

bool IsBasicFile(const AmsdosInfo& header);
bool IsBinaryFile(const AmsdosInfo& header);

}  // namespace cpcdigi::disk::amsdos
