#pragma once

// The Z80 routine that plays a packed sound through PSG register 9 on the CPC.
// The loader pokes it to &4000 from its DATA lines; BASIC calls it as
// CALL &4000,address,count.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/render.hpp"

namespace cpcdigi::loader {

inline constexpr std::size_t kPlayerRoutineSize = 102;

// The routine's pace in microseconds, the time of one NOP on the CPC, in which
// every instruction takes a whole number. From the register write of a high
// nibble to that of its low nibble: the end of the write, the first delay (52
// passes, 207 us) and the low nibble's fetch and write make 252; from there to
// the next byte's high nibble, the second delay (46 passes, 183 us), the
// loop's bookkeeping and its three NOPs make 253.
inline constexpr std::uint64_t kHighNibbleMicros = 252;
inline constexpr std::uint64_t kLowNibbleMicros = 253;
inline constexpr std::uint64_t kPackedByteMicros = kHighNibbleMicros + kLowNibbleMicros;
inline constexpr audio::NibblePace kPlayerPace{kHighNibbleMicros, kLowNibbleMicros};

// clang-format off
inline constexpr std::array<std::uint8_t, kPlayerRoutineSize> kPlayerRoutine = {
    0xDD, 0x4E, 0x00,        // LD C,(IX+0)     byte count, low
    0xDD, 0x46, 0x01,        // LD B,(IX+1)     byte count, high
    0xDD, 0x6E, 0x02,        // LD L,(IX+2)     sound address, low
    0xDD, 0x66, 0x03,        // LD H,(IX+3)     sound address, high
    0xF3,                    // DI              nothing may disturb the pace
    0xC5,                    // PUSH BC         loop: save the count
    0x7E,                    // LD A,(HL)
    0xCB, 0x3F, 0xCB, 0x3F,  // SRL A (x4)      high nibble first
    0xCB, 0x3F, 0xCB, 0x3F,
    0x01, 0x09, 0xF4,        // LD BC,&F409
    0xED, 0x49,              // OUT (C),C       PSG register number 9
    0x01, 0xC0, 0xF6,        // LD BC,&F6C0
    0xED, 0x49,              // OUT (C),C       latch the register
    0x0E, 0x00,              // LD C,&00
    0xED, 0x49,              // OUT (C),C       PSG inactive
    0x06, 0xF4,              // LD B,&F4
    0xED, 0x79,              // OUT (C),A       sample on the data bus
    0x01, 0x80, 0xF6,        // LD BC,&F680
    0xED, 0x49,              // OUT (C),C       write it into register 9
    0x0E, 0x00,              // LD C,&00
    0xED, 0x49,              // OUT (C),C       PSG inactive
    0x1E, 0x34,              // LD E,&34        first delay, 52 passes
    0x1D,                    // DEC E
    0x20, 0xFD,              // JR NZ,-3
    0x7E,                    // LD A,(HL)
    0xE6, 0x0F,              // AND &0F         low nibble
    0x01, 0x09, 0xF4,        // LD BC,&F409     the same register write again
    0xED, 0x49,
    0x01, 0xC0, 0xF6,
    0xED, 0x49,
    0x0E, 0x00,
    0xED, 0x49,
    0x06, 0xF4,
    0xED, 0x79,
    0x01, 0x80, 0xF6,
    0xED, 0x49,
    0x0E, 0x00,
    0xED, 0x49,
    0x1E, 0x2E,              // LD E,&2E        second delay, 46 passes
    0x1D,                    // DEC E
    0x20, 0xFD,              // JR NZ,-3
    0x23,                    // INC HL
    0xC1,                    // POP BC
    0x0B,                    // DEC BC
    0x78,                    // LD A,B
    0xB1,                    // OR C
    0x00, 0x00, 0x00,        // NOP (x3)        evens out the two halves of a byte
    0x20, 0xA9,              // JR NZ,loop
    0xFB,                    // EI
    0xC9,                    // RET
};
// clang-format on

// The routine as the loader's six DATA lines (1030 to 1080), each ended with
// CR LF: 20 bytes a line as upper-case hex, the last line closed by "End".
std::string PlayerDataLines();

}  // namespace cpcdigi::loader
