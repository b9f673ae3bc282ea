#pragma once

// CP/M directory entries and AMSDOS headers built byte by byte from the
// format, independently of the writer, for tests to compare with.

#include <cstdint>
#include <string_view>
#include <vector>

namespace cpcdigi::test {

std::vector<std::uint8_t> ExpectedEntry(std::string_view name11, int extent, int records,
                                        int firstBlock, int blockCount);

// A binary file's header: load and entry address `load`, logical length the
// data rounded up to records, file length `length`, checksum over bytes 0-66.
std::vector<std::uint8_t> ExpectedHeader(std::string_view name11, unsigned load, unsigned length);

}  // namespace cpcdigi::test
