#pragma once

// CP/M directory entries, AMSDOS headers and the names cpcdigi gives the
// sounds, built byte by byte from the formats, independently of the writer,
// for tests to compare with. No GoogleTest here: the fuzzers use it too.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cpcdigi::test {

// The AMSDOS header: the first 128-byte record of a file that has one.
inline constexpr std::size_t kHeaderLength = 128;
inline constexpr std::size_t kHeaderChecksumAt = 67;  // 16 bits: the sum of bytes 0 to 66
inline constexpr std::uint8_t kBasicFile = 0;
inline constexpr std::uint8_t kBinaryFile = 2;

// Where the first sound is loaded: behind the 102-byte routine at &4000.
inline constexpr std::uint16_t kFirstLoadAddress = 0x4066;

std::vector<std::uint8_t> ExpectedEntry(std::string_view name11, int extent, int records,
                                        int firstBlock, int blockCount);

struct HeaderFields {
    std::string_view name11;  // user 0, then the 11 characters of the name
    std::uint8_t fileType = kBinaryFile;
    std::uint16_t loadAddress = 0;
    std::uint16_t logicalLength = 0;
    std::uint16_t entryAddress = 0;
    std::uint32_t fileLength = 0;  // 24 bits
};

// The header with `fields` and every other byte 0, its checksum in place.
std::vector<std::uint8_t> ExpectedHeader(const HeaderFields& fields);

// The header cpcdigi gives a sound of `length` packed bytes loaded at `load`:
// a binary file, entered where it loads, its logical length the data rounded
// up to whole records.
std::vector<std::uint8_t> ExpectedSoundHeader(std::string_view name11, std::uint16_t load,
                                              std::uint16_t length);

// The sum of bytes 0 to 66 of a header, as bytes 67 and 68 hold it.
std::uint16_t HeaderChecksum(std::span<const std::uint8_t> header);

// Puts the checksum of bytes 0 to 66 into bytes 67 and 68.
void PutHeaderChecksum(std::span<std::uint8_t> header);

// The 11-character disk name of sound `number` (from 1) of `count`:
// "SOUND   SND" for one sound, else "SOUND-01SND", "SOUND-02SND", ...
std::string ExpectedSoundName(int number, int count);

}  // namespace cpcdigi::test
