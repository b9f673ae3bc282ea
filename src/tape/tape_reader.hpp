#pragma once

// Reading the files back from a CDT tape image, this tool's or another's, as
// the CPC firmware reads a cassette: the TZX blocks are played as pulses, and
// each record is found by its leader, timed from it, read bit by bit from
// its sync bit, and checked (sync byte, every segment's CRC). The blocks are
// gathered into files by their header records, in order. A record that is
// neither a header record nor a data record (another sync byte, or none the
// firmware reads) belongs to a loader of a program's own, which reads it
// its own way: it is noted, with its TZX block, and skipped to the end of
// that block.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "tape/cassette.hpp"

namespace cpcdigi::tape {

// A leader has at least this many pulses of one length (within a quarter):
// far more than a trailer's 64, and an eighth of what the firmware writes.
inline constexpr std::size_t kMinLeaderPulses = 512;

// The largest CDT a front end reads: 16 MiB. A tape's 90 minutes at twice
// the firmware's faster speed hold under 3 MB; this leaves room for faster
// loaders' tapes, and keeps a hostile file from being read whole.
inline constexpr std::size_t kMaxTapeImageSize = std::size_t{16} << 20;

struct TapeFile {
    std::array<std::uint8_t, kTapeNameSize> RawName{};
    std::string Name;  // as DisplayTapeName shows it
    std::uint8_t FileType = 0;
    std::uint16_t LoadAddress = 0;  // the first block's data location
    std::uint16_t EntryAddress = 0;
    std::uint16_t LogicalLength = 0;
    std::vector<std::uint8_t> Data;
    std::size_t Blocks = 0;
};

// A record of a custom loader, skipped.
struct SkippedRecord {
    std::size_t Block = 0;             // the TZX block of its sync bit, counting from 0
    std::optional<std::uint8_t> Sync;  // none: no sync byte the firmware reads
    std::size_t FilesBefore = 0;       // the files whole on the tape before it
};

struct TapeContents {
    std::vector<TapeFile> Files;
    std::vector<SkippedRecord> Skipped;  // in the order they lie on the tape
    std::uint64_t Microseconds = 0;      // the whole tape's playing time
};

// The files of `cdt`, or a Malformed problem saying in one line what is wrong
// and where: the file, its block and the record.
base::Result<TapeContents> ReadTape(std::span<const std::uint8_t> cdt);

// True for a binary file's type (whatever its protection bit).
bool IsBinaryType(std::uint8_t fileType);

// "7 min 05 s": a playing time as the listing and reports give it.
std::string TapeLengthText(std::uint64_t microseconds);

// The listing: one line a file, "SOUND-01.SND      26213 bytes  load &4066  13 blocks"
// (an ASCII file "ASCII" for the load address), and, where they lie, one for
// the records of a custom loader between two files, "TZX blocks 9 to 15: 4
// records of a custom loader (sync bytes &94, &60), skipped"; a blank line,
// then "3 files, 27 blocks, 7 min 05 s of tape".
std::string FormatTapeListing(const TapeContents& tape);

}  // namespace cpcdigi::tape
