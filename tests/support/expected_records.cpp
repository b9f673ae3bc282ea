#include "support/expected_records.hpp"

#include <algorithm>

namespace cpcdigi::test {

std::vector<std::uint8_t> ExpectedEntry(std::string_view name11, int extent, int records,
                                        int firstBlock, int blockCount) {
    std::vector<std::uint8_t> entry(32, 0);
    std::copy(name11.begin(), name11.end(), entry.begin() + 1);
    entry[12] = static_cast<std::uint8_t>(extent);
    entry[15] = static_cast<std::uint8_t>(records);
    for (int i = 0; i < blockCount; ++i) {
        entry[16 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(firstBlock + i);
    }
    return entry;
}

std::vector<std::uint8_t> ExpectedHeader(std::string_view name11, unsigned load, unsigned length) {
    std::vector<std::uint8_t> header(128, 0);
    std::copy(name11.begin(), name11.end(), header.begin() + 1);
    const unsigned logical = (length + 127) / 128 * 128;
    header[18] = 2;  // binary
    header[21] = load & 0xFF;
    header[22] = (load >> 8) & 0xFF;
    header[24] = logical & 0xFF;
    header[25] = (logical >> 8) & 0xFF;
    header[26] = load & 0xFF;
    header[27] = (load >> 8) & 0xFF;
    header[64] = length & 0xFF;
    header[65] = (length >> 8) & 0xFF;
    unsigned sum = 0;
    for (int i = 0; i <= 66; ++i) {
        sum += header[static_cast<std::size_t>(i)];
    }
    header[67] = sum & 0xFF;
    header[68] = (sum >> 8) & 0xFF;
    return header;
}

}  // namespace cpcdigi::test
