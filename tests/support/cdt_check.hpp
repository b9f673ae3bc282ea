#pragma once

// An independent reader of the CDT files cpcdigi writes, for the tests: it
// shares no code with the writer. It walks the TZX blocks (a text, a pause,
// then one turbo block a record), checks each record's timing and layout (sync byte,
// 256-byte segments each with its CRC recomputed here, the trailer), each
// header record's fields, block numbering and flags, and gathers the files.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cpcdigi::test {

// The firmware's timings in T-states of 3.5 MHz, worked out by hand: a zero
// pulse of 333 us (1000 baud) or 167 us (2000 baud) is 1165.5 or 584.5
// T-states, rounded up; a one pulse of 666 or 334 us is exactly 2331 or 1169.
//
// And the silences, in milliseconds. The reader listens 2.579 s after the
// motor starts (the firmware's wait as the CPC runs it), plus a margin of
// 0.5 s, then needs 258 pulses of leader (an edge, 256 timed, one compared):
// 3.079 s + 258 x 334 us = 3.165172 s at 2000 baud (3.250828 s at 1000)
// before the leader's end. The leader's 4096 one pulses cover 1.368064 s
// (2.727936 s), the trailer's 64 before a gap 0.021376 s (0.042624 s); the
// rest is silence, rounded up to the millisecond: the lead-in 1.797108 s ->
// 1798 ms (0.522892 s -> 523 ms), a gap between blocks 1.775732 s -> 1776 ms
// (0.480268 s -> 481 ms), and 2 s more between files for the BASIC loader.
struct CdtTiming {
    std::uint16_t Zero = 0;
    std::uint16_t One = 0;
    std::uint16_t LeadInMilliseconds = 0;
    std::uint16_t BlockGapMilliseconds = 0;
    std::uint16_t FileGapMilliseconds = 0;
};
inline constexpr CdtTiming kCdt1000Baud{1166, 2331, 523, 481, 2481};
inline constexpr CdtTiming kCdt2000Baud{585, 1169, 1798, 1776, 3776};
inline constexpr std::uint16_t kCdtRecordGapMilliseconds = 20;  // header record to data record

struct CdtRecord {
    std::uint8_t Sync = 0;
    std::vector<std::uint8_t> OnTape;   // the turbo block's data: sync, segments with CRCs, trailer
    std::vector<std::uint8_t> Payload;  // the segments without their CRCs
    std::uint16_t PauseMilliseconds = 0;
    std::size_t BlockOffset = 0;  // of its turbo block's ID in the file
    std::size_t BlockSize = 0;    // the whole turbo block, ID to data
};

struct CdtFile {
    std::string Name;  // up to the first NUL
    std::uint8_t FileType = 0;
    std::uint16_t LoadAddress = 0;
    std::uint16_t EntryAddress = 0;
    std::uint16_t LogicalLength = 0;
    std::size_t Blocks = 0;
    std::vector<std::uint8_t> Data;
};

struct CdtTape {
    std::string Text;  // of the text block the tape opens with, which names its maker
    std::uint16_t LeadInMilliseconds = 0;
    std::vector<CdtRecord> Records;
    std::vector<CdtFile> Files;
    std::uint64_t TStates = 0;  // pulses and pauses, added up from the blocks
};

// Reads `cdt`, expecting `timing`; `error` says the first fault found (empty
// when there is none).
CdtTape CheckCdt(const std::vector<std::uint8_t>& cdt, CdtTiming timing, std::string& error);

// The cassette CRC as the firmware guide defines it, bit by bit: polynomial
// &1021 over the bits most significant first, seed &FFFF, stored inverted.
std::uint16_t CassetteCrc(const std::uint8_t* bytes, std::size_t count);

}  // namespace cpcdigi::test
