#include "tape/cassette.hpp"

#include <algorithm>

#include "base/little_endian.hpp"
#include "base/text.hpp"

namespace cpcdigi::tape {

std::uint16_t SegmentCrc(std::span<const std::uint8_t> segment) {
    std::uint16_t crc = kCrcSeed;
    for (const std::uint8_t byte : segment) {
        crc ^= static_cast<std::uint16_t>(byte << 8);
        for (std::size_t bit = 0; bit < kBitsPerByte; ++bit) {
            const bool carry = (crc & 0x8000) != 0;
            crc = static_cast<std::uint16_t>(crc << 1);
            if (carry) {
                crc ^= kCrcPolynomial;
            }
        }
    }
    return static_cast<std::uint16_t>(crc ^ kCrcInversion);
}

std::array<std::uint8_t, kTapeNameSize> TapeName(std::string_view name11) {
    const std::string dotted = base::DottedName(name11);
    std::array<std::uint8_t, kTapeNameSize> name{};
    name.fill(static_cast<std::uint8_t>(kTapeNamePadding));
    std::copy_n(dotted.begin(), std::min(dotted.size(), kTapeNameSize), name.begin());
    return name;
}

std::string DisplayTapeName(std::span<const std::uint8_t, kTapeNameSize> name) {
    std::string shown;
    for (const std::uint8_t c : name) {
        if (c == static_cast<std::uint8_t>(kTapeNamePadding)) {
            break;
        }
        shown += base::Shown(static_cast<char>(c));
    }
    return shown;
}

std::array<std::uint8_t, kHeaderRecordSize> MakeHeaderRecord(const HeaderFields& fields) {
    std::array<std::uint8_t, kHeaderRecordSize> record{};  // unused bytes are zeros
    std::copy(fields.Name.begin(), fields.Name.end(), record.begin() + kNameOffset);
    record[kBlockNumberOffset] = fields.BlockNumber;
    record[kLastBlockOffset] = fields.LastBlock ? kFlagSet : 0;
    record[kFileTypeOffset] = fields.FileType;
    base::PutLe16(record, kDataLengthOffset, fields.DataLength);
    base::PutLe16(record, kDataLocationOffset, fields.DataLocation);
    record[kFirstBlockOffset] = fields.FirstBlock ? kFlagSet : 0;
    base::PutLe16(record, kLogicalLengthOffset, fields.LogicalLength);
    base::PutLe16(record, kEntryAddressOffset, fields.EntryAddress);
    return record;
}

HeaderFields ReadHeaderRecord(std::span<const std::uint8_t, kHeaderRecordSize> record) {
    HeaderFields fields;
    std::copy_n(record.begin() + kNameOffset, kTapeNameSize, fields.Name.begin());
    fields.BlockNumber = record[kBlockNumberOffset];
    fields.LastBlock = record[kLastBlockOffset] != 0;
    fields.FileType = record[kFileTypeOffset];
    fields.DataLength = base::GetLe16(record, kDataLengthOffset);
    fields.DataLocation = base::GetLe16(record, kDataLocationOffset);
    fields.FirstBlock = record[kFirstBlockOffset] != 0;
    fields.LogicalLength = base::GetLe16(record, kLogicalLengthOffset);
    fields.EntryAddress = base::GetLe16(record, kEntryAddressOffset);
    return fields;
}

std::size_t RecordSegments(std::size_t length) {
    return std::max<std::size_t>(1, (length + kSegmentSize - 1) / kSegmentSize);
}

std::size_t RecordBytes(std::size_t length) {
    return kSyncBytes + RecordSegments(length) * kSegmentOnTape + kTrailerBytes;
}

void AppendRecord(std::vector<std::uint8_t>& out, std::uint8_t sync,
                  std::span<const std::uint8_t> data) {
    const std::size_t start = out.size();
    out.resize(start + RecordBytes(data.size()), kSegmentPadding);
    const std::span<std::uint8_t> record = std::span(out).subspan(start);
    record[0] = sync;
    std::size_t at = kSyncBytes;
    for (std::size_t segment = 0; segment < RecordSegments(data.size()); ++segment) {
        const std::size_t from = segment * kSegmentSize;
        const std::size_t count = std::min(kSegmentSize, data.size() - std::min(from, data.size()));
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(from), count, record.begin() + at);
        const std::uint16_t crc = SegmentCrc(record.subspan(at, kSegmentSize));
        record[at + kSegmentSize] = static_cast<std::uint8_t>(crc >> 8);
        record[at + kSegmentSize + 1] = static_cast<std::uint8_t>(crc);
        at += kSegmentOnTape;
    }
    std::fill_n(record.begin() + at, kTrailerBytes, kTrailerByte);
}

std::size_t TapeBlocks(std::size_t length) {
    return std::max<std::size_t>(1, (length + kBlockSize - 1) / kBlockSize);
}

}  // namespace cpcdigi::tape
