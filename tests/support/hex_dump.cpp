#include "support/hex_dump.hpp"

#include <algorithm>
#include <cstdio>

namespace cpcdigi::test {
namespace {

std::string DumpAround(std::span<const std::uint8_t> bytes, std::size_t at) {
    const std::size_t from = at / 16 * 16 >= 16 ? at / 16 * 16 - 16 : 0;
    const std::size_t to = std::min(bytes.size(), at / 16 * 16 + 32);
    std::string text;
    char buffer[32];
    for (std::size_t row = from; row < to; row += 16) {
        std::snprintf(buffer, sizeof buffer, "  %06zX:", row);
        text += buffer;
        for (std::size_t i = row; i < std::min(to, row + 16); ++i) {
            std::snprintf(buffer, sizeof buffer, i == at ? "[%02X]" : " %02X ", bytes[i]);
            text += buffer;
        }
        text += '\n';
    }
    return text;
}

}  // namespace

::testing::AssertionResult SameBytes(std::span<const std::uint8_t> expected,
                                     std::span<const std::uint8_t> actual) {
    const auto mismatch =
        std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
    if (mismatch.first == expected.end() && mismatch.second == actual.end()) {
        return ::testing::AssertionSuccess();
    }
    const auto at = static_cast<std::size_t>(mismatch.first - expected.begin());
    char buffer[96];
    std::snprintf(buffer, sizeof buffer,
                  "first difference at offset %zu (0x%zX); sizes %zu and %zu\n", at, at,
                  expected.size(), actual.size());
    return ::testing::AssertionFailure() << buffer << "expected:\n"
                                         << DumpAround(expected, at) << "actual:\n"
                                         << DumpAround(actual, at);
}

}  // namespace cpcdigi::test
