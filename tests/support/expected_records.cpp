#include "support/expected_records.hpp"

#include <algorithm>

namespace cpcdigi::test {
namespace {

constexpr std::size_t kEntryLength = 32;
constexpr std::size_t kNameAt = 1;  // in an entry and in a header, behind the user byte
constexpr std::size_t kExtentAt = 12;
constexpr std::size_t kRecordCountAt = 15;
constexpr std::size_t kBlocksAt = 16;

constexpr std::size_t kFileTypeAt = 18;
constexpr std::size_t kLoadAddressAt = 21;
constexpr std::size_t kLogicalLengthAt = 24;
constexpr std::size_t kEntryAddressAt = 26;
constexpr std::size_t kFileLengthAt = 64;  // 24 bits
constexpr std::size_t kRecordLength = 128;

void Put16(std::span<std::uint8_t> bytes, std::size_t at, unsigned value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

std::vector<std::uint8_t> ExpectedEntry(std::string_view name11, int extent, int records,
                                        int firstBlock, int blockCount) {
    std::vector<std::uint8_t> entry(kEntryLength, 0);
    std::copy(name11.begin(), name11.end(), entry.begin() + kNameAt);
    entry[kExtentAt] = static_cast<std::uint8_t>(extent);
    entry[kRecordCountAt] = static_cast<std::uint8_t>(records);
    for (int i = 0; i < blockCount; ++i) {
        entry[kBlocksAt + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(firstBlock + i);
    }
    return entry;
}

std::vector<std::uint8_t> ExpectedHeader(const HeaderFields& fields) {
    std::vector<std::uint8_t> header(kHeaderLength, 0);
    std::copy(fields.name11.begin(), fields.name11.end(), header.begin() + kNameAt);
    header[kFileTypeAt] = fields.fileType;
    Put16(header, kLoadAddressAt, fields.loadAddress);
    Put16(header, kLogicalLengthAt, fields.logicalLength);
    Put16(header, kEntryAddressAt, fields.entryAddress);
    Put16(header, kFileLengthAt, fields.fileLength & 0xFFFF);
    header[kFileLengthAt + 2] = static_cast<std::uint8_t>(fields.fileLength >> 16);
    PutHeaderChecksum(header);
    return header;
}

std::vector<std::uint8_t> ExpectedSoundHeader(std::string_view name11, std::uint16_t load,
                                              std::uint16_t length) {
    const unsigned records = (length + kRecordLength - 1) / kRecordLength;
    return ExpectedHeader({.name11 = name11,
                           .loadAddress = load,
                           .logicalLength = static_cast<std::uint16_t>(records * kRecordLength),
                           .entryAddress = load,
                           .fileLength = length});
}

std::uint16_t HeaderChecksum(std::span<const std::uint8_t> header) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < kHeaderChecksumAt; ++i) {
        sum += header[i];
    }
    return static_cast<std::uint16_t>(sum);
}

void PutHeaderChecksum(std::span<std::uint8_t> header) {
    Put16(header, kHeaderChecksumAt, HeaderChecksum(header));
}

std::string ExpectedSoundName(int number, int count) {
    if (count == 1) {
        return "SOUND   SND";
    }
    std::string name = "SOUND-";
    name += static_cast<char>('0' + number / 10);
    name += static_cast<char>('0' + number % 10);
    return name + "SND";
}

}  // namespace cpcdigi::test
