#pragma once

// The Z80 routine that plays a hi-fi sound on the CPC: a byte every 125 us,
// 8,000 a second, each the index of a triple of volumes in three page-aligned
// tables, written to PSG registers 8, 9 and 10 (channels A, B and C). BASIC
// calls it as CALL &3F00,address,count; a count of 0 plays nothing. In memory:
//   &3F00-&3F8D  the routine        &4000-&40FF  A's volumes
//   &3F8E-&3FFF  zero               &4100-&41FF  B's volumes
//                                   &4200-&42FF  C's volumes
//   &4300-       the sound, up to HIMEM after boot (&A67B)
// The loader keeps BASIC below the routine (MEMORY &3EFF).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "audio/hifi.hpp"
#include "loader/memory_map.hpp"

namespace cpcdigi::loader {

inline constexpr std::uint16_t kHifiPlayerAddress = 0x3F00;
inline constexpr std::size_t kHifiPlayerSize = 142;
// The tables: with H on a table's page and L the sound's byte, (HL) is a
// volume; INC H goes to the next channel's.
inline constexpr std::uint8_t kHifiVolumesPage = 0x40;
inline constexpr std::uint16_t kHifiVolumesAddress = kHifiVolumesPage << 8;
inline constexpr std::size_t kHifiTableSize = audio::kHifiEntryCount;
inline constexpr std::size_t kHifiTablesSize = 3 * kHifiTableSize;
inline constexpr std::uint16_t kHifiSoundAddress = kHifiVolumesAddress + kHifiTablesSize;
// The player's file: the routine, the gap and the three tables.
inline constexpr std::size_t kHifiPlayerImageSize = kHifiSoundAddress - kHifiPlayerAddress;
// The longest sound that fits: 25,468 bytes, 3.1835 s.
inline constexpr std::size_t kHifiMaxSoundLength = kHimemAtBoot + 1 - kHifiSoundAddress;

static_assert(kHifiPlayerAddress + kHifiPlayerSize <= kHifiVolumesAddress);
static_assert(kHifiSoundAddress == 0x4300 && kHifiMaxSoundLength == 25468);
static_assert(kHifiPlayerImageSize == 1024);

// The pace, counted on the CPC, where every instruction takes whole
// microseconds (OUT (C),r 4, EXX 1). A sample takes the 14 us delay, 16 us to
// latch register 8 (LD C,8 2, OUT (C),C 4, EXX 1, two OUTs 8, EXX 1), 18 us
// to fetch the byte and its three volumes (LD L,(IX+0) 5, INC IX 3, LD H,n 2,
// LD A,(HL) 2, INC H 1, LD C,(HL) 2, INC H 1, LD L,(HL) 2), 14 us to write A's
// volume, two more register writes of 28 us each (B's, C's; the last one's
// final EXX after the count), and 7 us for the count and the loop (DEC HL 2,
// LD A,H 1, OR L 1, JR NZ 3): 125 us, 500 cycles of the CPC's 4 MHz
// clock. Within a sample the writes of channels A, B and C come 28 us apart.
// The test for a count of 0 comes before the loop, so no sample pays for it.
inline constexpr std::uint64_t kHifiPlayerSampleMicros = 14 + 16 + 18 + 14 + 2 * 28 + 7;
inline constexpr std::uint64_t kHifiPlayerSampleCycles = 4 * kHifiPlayerSampleMicros;
inline constexpr std::uint32_t kHifiPlayerRate = 1'000'000 / kHifiPlayerSampleMicros;
inline constexpr std::uint64_t kHifiPlayerWriteSpacingMicros = 28;
static_assert(kHifiPlayerSampleMicros == 125 && kHifiPlayerSampleCycles == 500);
inline constexpr audio::HifiPace kHifiPlayerPace{kHifiPlayerSampleMicros,
                                                 kHifiPlayerWriteSpacingMicros};

// clang-format off
inline constexpr std::array<std::uint8_t, kHifiPlayerSize> kHifiPlayerRoutine = {
    0xDD, 0x7E, 0x00,  // LD A,(IX+0)        a count of 0 plays nothing: back at
    0xDD, 0xB6, 0x01,  // OR (IX+1)          once, before DI, nothing written
    0xC8,              // RET Z
    0xF3,              // DI                 nothing may disturb the pace
    0xD9,              // EXX                the firmware's alternate registers,
    0xC5,              // PUSH BC            kept for it (B' holds the gate
    0xD5,              // PUSH DE            array's port)
    0xE5,              // PUSH HL
    0xDD, 0x6E, 0x00,  // LD L,(IX+0)        HL' = sample count
    0xDD, 0x66, 0x01,  // LD H,(IX+1)
    0x01, 0x00, 0xF6,  // LD BC,&F600        B' = PPI port C, C' = 0: PSG inactive
    0x11, 0x80, 0xC0,  // LD DE,&C080        D' = &C0: latch address, E' = &80: write
    0xD9,              // EXX
    0xDD, 0xE5,        // PUSH IX            BASIC's
    0xDD, 0x6E, 0x02,  // LD L,(IX+2)
    0xDD, 0x66, 0x03,  // LD H,(IX+3)
    0xE5,              // PUSH HL
    0xDD, 0xE1,        // POP IX             IX = the sound
    0x01, 0x07, 0xF4,  // LD BC,&F407        B = PPI port A, register 7
    0xED, 0x49,        // OUT (C),C          the mixer
    0xD9,              // EXX
    0xED, 0x51,        // OUT (C),D          latch it
    0xED, 0x49,        // OUT (C),C          inactive
    0xD9,              // EXX
    0x3E, 0x3F,        // LD A,&3F           tone and noise off on A, B and C; the
    0xED, 0x79,        // OUT (C),A          I/O ports inputs, as the keyboard needs
    0xD9,              // EXX
    0xED, 0x59,        // OUT (C),E          write it
    0xED, 0x49,        // OUT (C),C          inactive
    0xD9,              // EXX
    0x11, 0x0A, 0x09,  // LD DE,&090A        D = 9, E = 10: the other registers
    // loop:
    0x3E, 0x03,        // LD A,3             14 us to make the sample 125
    0x3D,              // DEC A
    0x20, 0xFD,        // JR NZ,-3
    0x00,              // NOP
    0x0E, 0x08,        // LD C,8             register 8, latched before the fetch
    0xED, 0x49,        // OUT (C),C          (C is then free for B's volume)
    0xD9,              // EXX
    0xED, 0x51,        // OUT (C),D          latch it
    0xED, 0x49,        // OUT (C),C          inactive
    0xD9,              // EXX
    0xDD, 0x6E, 0x00,  // LD L,(IX+0)        the sound's byte
    0xDD, 0x23,        // INC IX
    0x26, kHifiVolumesPage,  // LD H,&40
    0x7E,              // LD A,(HL)          A = A's volume
    0x24,              // INC H
    0x4E,              // LD C,(HL)          C = B's volume
    0x24,              // INC H
    0x6E,              // LD L,(HL)          L = C's volume
    0xED, 0x79,        // OUT (C),A          A's volume
    0xD9,              // EXX
    0xED, 0x59,        // OUT (C),E          write: channel A
    0xED, 0x49,        // OUT (C),C          inactive
    0xD9,              // EXX
    0xED, 0x51,        // OUT (C),D          register 9
    0xD9,              // EXX
    0xED, 0x51,        // OUT (C),D
    0xED, 0x49,        // OUT (C),C
    0xD9,              // EXX
    0xED, 0x49,        // OUT (C),C          B's volume
    0xD9,              // EXX
    0xED, 0x59,        // OUT (C),E          write: channel B, 28 us after A
    0xED, 0x49,        // OUT (C),C
    0xD9,              // EXX
    0xED, 0x59,        // OUT (C),E          register 10
    0xD9,              // EXX
    0xED, 0x51,        // OUT (C),D
    0xED, 0x49,        // OUT (C),C
    0xD9,              // EXX
    0xED, 0x69,        // OUT (C),L          C's volume
    0xD9,              // EXX
    0xED, 0x59,        // OUT (C),E          write: channel C, 28 us after B
    0xED, 0x49,        // OUT (C),C
    0x2B,              // DEC HL             the count, in HL' (never 0 on entry)
    0x7C,              // LD A,H
    0xB5,              // OR L
    0xD9,              // EXX
    0x20, 0xB7,        // JR NZ,loop
    0xDD, 0xE1,        // POP IX
    0xD9,              // EXX
    0xE1,              // POP HL
    0xD1,              // POP DE
    0xC1,              // POP BC
    0xD9,              // EXX
    0xFB,              // EI
    0xC9,              // RET
};
// clang-format on
static_assert(kHifiPlayerRoutine.back() == 0xC9);  // every byte given

// The bytes AMSDOS loads to &3F00 before a hi-fi sound: the routine, zeros up
// to &3FFF, then the three tables of `table`, up to &42FF.
std::vector<std::uint8_t> HifiPlayerImage(const audio::HifiTable& table);

// Where the tables lie in a player's file loaded at `loadAddress`, from the
// page `volumesPage` on: the table they hold, or nothing when the file is too
// short for them or a volume is not one (0 to 15).
std::optional<audio::HifiTable> HifiTableInImage(std::span<const std::uint8_t> image,
                                                 std::uint16_t loadAddress,
                                                 std::uint8_t volumesPage);

}  // namespace cpcdigi::loader
