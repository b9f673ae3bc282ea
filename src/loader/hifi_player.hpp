#pragma once

// The Z80 routine that plays a hi-fi sound on the CPC: a byte every 125 us,
// 8,000 a second, each the index of a pair of volumes in two page-aligned
// tables, A/C's written to PSG registers 8 and 10, B's to register 9. BASIC
// calls it as CALL &4000,address,count; a count of 0 plays nothing. In memory:
//   &4000-&408D  the routine        &4100-&41FF  A/C volumes
//   &408E-&40FF  zero               &4200-&42FF  B volumes
//   &4300-       the sound, up to HIMEM after boot (&A67B)

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/hifi.hpp"
#include "loader/memory_map.hpp"

namespace cpcdigi::loader {

inline constexpr std::uint16_t kHifiPlayerAddress = 0x4000;
inline constexpr std::size_t kHifiPlayerSize = 142;
// The tables: with H on a table's page and L the sound's byte, (HL) is its volume.
inline constexpr std::uint8_t kHifiAcVolumesPage = 0x41;
inline constexpr std::uint16_t kHifiAcVolumesAddress = kHifiAcVolumesPage << 8;
inline constexpr std::uint16_t kHifiBVolumesAddress = kHifiAcVolumesAddress + 0x100;  // INC H
inline constexpr std::uint16_t kHifiSoundAddress = kHifiBVolumesAddress + 0x100;
// The player's file: the routine, the gap and the two tables.
inline constexpr std::size_t kHifiPlayerImageSize = kHifiSoundAddress - kHifiPlayerAddress;
// The longest sound that fits: 25,468 bytes, 3.1835 s.
inline constexpr std::size_t kHifiMaxSoundLength = kHimemAtBoot + 1 - kHifiSoundAddress;

static_assert(kHifiPlayerAddress + kHifiPlayerSize <= kHifiAcVolumesAddress);
static_assert(kHifiSoundAddress == 0x4300 && kHifiMaxSoundLength == 25468);
static_assert(kHifiPlayerImageSize == 768);

// The pace, counted on the CPC, where every instruction takes whole
// microseconds (OUT (C),r 4, EXX 1): a sample takes the 15 us delay, 19 us to
// fetch the byte and its two volumes (LD A,(IX+0) 5, INC IX 3, LD L,A 1,
// LD H,n 2, LD D,(HL) 2, INC H 1, LD E,(HL) 2, LD HL,nn 3), three register
// writes of 6 OUTs and 4 EXXs, 28 us each (the last one's final EXX comes
// after the count), and 7 us for the count and the loop (DEC HL 2, LD A,H 1,
// OR L 1, JR NZ 3): 125 us, 500 cycles of the CPC's 4 MHz clock. Within a
// sample the writes of channels A, B and C come 28 us apart. The test for a
// count of 0 comes before the loop, so no sample pays for it.
inline constexpr std::uint64_t kHifiPlayerSampleMicros = 15 + 19 + 3 * 28 + 7;
inline constexpr std::uint64_t kHifiPlayerSampleCycles = 4 * kHifiPlayerSampleMicros;
inline constexpr std::uint32_t kHifiPlayerRate = 1'000'000 / kHifiPlayerSampleMicros;
inline constexpr std::uint64_t kHifiPlayerWriteSpacingMicros = 28;
static_assert(kHifiPlayerSampleMicros == 125 && kHifiPlayerSampleCycles == 500);
inline constexpr audio::HifiPace kHifiPlayerPace{kHifiPlayerSampleMicros,
                                                 kHifiPlayerWriteSpacingMicros};
// The converter weighs the pulses of this very pace.
static_assert(kHifiPlayerPace == audio::kHifiModelPace);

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
    0x01, 0x07, 0xF4,  // LD BC,&F407        B = PPI port A
    0xED, 0x49,        // OUT (C),C          register 7, the mixer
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
    0x0E, 0x08,        // LD C,8             register 8, channel A's volume
    // loop:
    0x3E, 0x03,        // LD A,3             15 us to make the sample 125
    0x3D,              // DEC A
    0x20, 0xFD,        // JR NZ,-3
    0x00, 0x00,        // NOP (x2)
    0xDD, 0x7E, 0x00,  // LD A,(IX+0)        the sound's byte
    0xDD, 0x23,        // INC IX
    0x6F,              // LD L,A
    0x26, kHifiAcVolumesPage,  // LD H,&41
    0x56,              // LD D,(HL)          D = A/C volume
    0x24,              // INC H
    0x5E,              // LD E,(HL)          E = B volume
    0x21, 0x0A, 0x09,  // LD HL,&090A        H = 9, L = 10: the other registers
    0xED, 0x49,        // OUT (C),C          register 8
    0xD9,              // EXX
    0xED, 0x51,        // OUT (C),D          latch it
    0xED, 0x49,        // OUT (C),C          inactive
    0xD9,              // EXX
    0xED, 0x51,        // OUT (C),D          A/C volume
    0xD9,              // EXX
    0xED, 0x59,        // OUT (C),E          write: channel A
    0xED, 0x49,        // OUT (C),C          inactive
    0xD9,              // EXX
    0xED, 0x61,        // OUT (C),H          register 9
    0xD9,              // EXX
    0xED, 0x51,        // OUT (C),D
    0xED, 0x49,        // OUT (C),C
    0xD9,              // EXX
    0xED, 0x59,        // OUT (C),E          B volume
    0xD9,              // EXX
    0xED, 0x59,        // OUT (C),E          write: channel B, 28 us after A
    0xED, 0x49,        // OUT (C),C
    0xD9,              // EXX
    0xED, 0x69,        // OUT (C),L          register 10
    0xD9,              // EXX
    0xED, 0x51,        // OUT (C),D
    0xED, 0x49,        // OUT (C),C
    0xD9,              // EXX
    0xED, 0x51,        // OUT (C),D          A/C volume
    0xD9,              // EXX
    0xED, 0x59,        // OUT (C),E          write: channel C, 28 us after B
    0xED, 0x49,        // OUT (C),C
    0x2B,              // DEC HL             the count, in HL' (never 0 on entry)
    0x7C,              // LD A,H
    0xB5,              // OR L
    0xD9,              // EXX
    0x20, 0xB6,        // JR NZ,loop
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

// The bytes AMSDOS loads to &4000 before a hi-fi sound: the routine, zeros up
// to &40FF, then the two tables, up to &42FF.
std::vector<std::uint8_t> HifiPlayerImage();

}  // namespace cpcdigi::loader
