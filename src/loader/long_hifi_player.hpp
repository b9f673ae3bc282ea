#pragma once

// The Z80 routine that plays a long hi-fi sound on a CPC with 128 kB (a 6128,
// or a 464 or 664 with 64 kB more): the hi-fi player's pace, tables and
// register writes, over a sound held in the four extra banks of 16 kB and in
// main memory.
//
// The gate array selects the RAM configuration with OUT &7Fxx,&C0+n: &C0 is the
// normal map, &C4 to &C7 put bank 4 to 7 at &4000-&7FFF and leave the rest as
// it is. So the player, its tables and its stack stay outside &4000-&7FFF, and
// the sound's samples lie, in the order it plays them:
//   bank 4 &4000-&7FFF  samples      0 to 16,383    (&C4)
//   bank 5 &4000-&7FFF  samples 16,384 to 32,767    (&C5)
//   bank 6 &4000-&7FFF  samples 32,768 to 49,151    (&C6)
//   bank 7 &4000-&7FFF  samples 49,152 to 65,535    (&C7)
//   main   &4000-&A3B2  samples 65,536 to 91,058    (&C0)
// A shorter sound ends in the part where its last sample falls; every part
// begins at &4000. The player's file, from &A3B3 to HIMEM after boot (&A67B):
//   &A3B3-&A3FF  the start: it reads the parameters and lays out the parts
//   &A400-&A4FF  A/C volumes          &A500-&A5FF  B volumes
//   &A600-&A67A  the mixer, the timed loop and the end
// The stack is BASIC's, near &C000.
//
// BASIC calls it as CALL &A3B3,blocks,rest for a sound of
// n = 16,384 x blocks + rest samples, rest below 16,384: blocks = INT(n/16384),
// rest = n-16384*blocks, both below 32,768, plain numbers to BASIC. The longest,
// 91,059 samples (11.38 s), is CALL &A3B3,5,9139; CALL &A3B3,0,0 plays nothing
// and returns at once. It ends with &C0 selected, interrupts on and the
// firmware's alternate registers as it found them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "audio/hifi.hpp"
#include "loader/hifi_player.hpp"

namespace cpcdigi::loader {

// The RAM configurations, written to the gate array's port &7Fxx.
inline constexpr std::uint8_t kGateArrayPort = 0x7F;
inline constexpr std::uint8_t kMainRamConfiguration = 0xC0;
inline constexpr std::uint8_t kFirstBankRamConfiguration = 0xC4;  // &C4 + i: bank 4 + i
inline constexpr std::size_t kExtraBankCount = 4;
inline constexpr std::uint16_t kBankWindowAddress = 0x4000;
inline constexpr std::size_t kBankSize = 0x4000;
static_assert(kBankWindowAddress + kBankSize == 0x8000);

// The player's file: the start, the tables on the two pages below &A600, and
// the loop above them, up to HIMEM.
inline constexpr std::size_t kLongHifiStartSize = 77;
inline constexpr std::size_t kLongHifiLoopSize = 123;
inline constexpr std::uint8_t kLongHifiAcVolumesPage = 0xA4;
inline constexpr std::uint16_t kLongHifiAcVolumesAddress = kLongHifiAcVolumesPage << 8;
inline constexpr std::uint16_t kLongHifiBVolumesAddress = kLongHifiAcVolumesAddress + 0x100;
inline constexpr std::uint16_t kLongHifiLoopAddress = kLongHifiBVolumesAddress + 0x100;
// Where AMSDOS loads the file and BASIC calls it.
inline constexpr std::uint16_t kLongHifiPlayerAddress =
    kLongHifiAcVolumesAddress - kLongHifiStartSize;
inline constexpr std::size_t kLongHifiPlayerImageSize =
    kLongHifiLoopAddress + kLongHifiLoopSize - kLongHifiPlayerAddress;
static_assert(kLongHifiPlayerAddress == 0xA3B3 && kLongHifiPlayerImageSize == 712);
static_assert(kLongHifiPlayerAddress >= kBankWindowAddress + kBankSize);
static_assert(kLongHifiLoopAddress + kLongHifiLoopSize - 1 <= kHimemAtBoot);

// The loop's entry points, for its jumps and the start's pushes.
inline constexpr std::uint16_t kLongHifiMixerAddress = kLongHifiLoopAddress;
inline constexpr std::uint16_t kLongHifiNextPartAddress = kLongHifiLoopAddress + 27;
inline constexpr std::uint16_t kLongHifiSampleAddress = kLongHifiLoopAddress + 40;
inline constexpr std::uint16_t kLongHifiEndAddress = kLongHifiLoopAddress + 109;

// The sound: the four banks, then main memory from &4000 up to the player.
inline constexpr std::uint16_t kLongHifiMainSoundAddress = kBankWindowAddress;
inline constexpr std::size_t kLongHifiMainSoundLength =
    kLongHifiPlayerAddress - kLongHifiMainSoundAddress;
// 4 x 16,384 + (&A3B3 - &4000) = 65,536 + 25,523 = 91,059 samples, 11.382 s.
inline constexpr std::size_t kLongHifiMaxSoundLength =
    kExtraBankCount * kBankSize + kLongHifiMainSoundLength;
static_assert(kLongHifiMainSoundLength == 25'523 && kLongHifiMaxSoundLength == 91'059);

// The call's parameters for a sound of `samples`: CALL &A3B3,blocks,rest.
struct LongHifiCall {
    std::uint16_t Blocks = 0;
    std::uint16_t Rest = 0;
};
constexpr LongHifiCall LongHifiCallFor(std::size_t samples) {
    return {static_cast<std::uint16_t>(samples / kBankSize),
            static_cast<std::uint16_t>(samples % kBankSize)};
}
static_assert(LongHifiCallFor(kLongHifiMaxSoundLength).Blocks == 5 &&
              LongHifiCallFor(kLongHifiMaxSoundLength).Rest == 9139);

// The pace, counted on the CPC as for the hi-fi player: a sample takes 14 us
// to fetch the byte and its two volumes (LD L,(IX+0) 5, INC IX 3, LD A,(HL) 2,
// INC H 1, LD L,(HL) 2, DEC H 1), the hi-fi player's three register writes of
// 28 us (the last one's final EXX after the count), 4 us for the count (DEC HL
// 2, LD A,H 1, OR L 1), RET Z not taken 2, 18 us of delay and JR 3: 125 us.
// When a part's count runs out RET Z is taken (4 us) to the next part, whose
// 19 us (EXX 1, POP HL 3, EXX 1, LD IX,nn 4, POP BC 3, OUT (C),C 4, LD BC,nn 3)
// take the place of the delay and the JR: the sample at a bank switch is on
// time like every other. The last part's RET Z goes to the end instead.
inline constexpr std::uint64_t kLongHifiFetchMicros = 5 + 3 + 2 + 1 + 2 + 1;
inline constexpr std::uint64_t kLongHifiCountMicros = 2 + 1 + 1;
inline constexpr std::uint64_t kLongHifiDelayMicros = 2 + 3 * (1 + 3) + (1 + 2) + 1;
inline constexpr std::uint64_t kLongHifiNextPartMicros = 1 + 3 + 1 + 4 + 3 + 4 + 3;
inline constexpr std::uint64_t kLongHifiSampleMicros =
    kLongHifiFetchMicros + 3 * kHifiPlayerWriteSpacingMicros + kLongHifiCountMicros + 2 +
    kLongHifiDelayMicros + 3;
static_assert(kLongHifiDelayMicros == 18 && kLongHifiNextPartMicros == 19);
inline constexpr audio::HifiPace kLongHifiPlayerPace{kLongHifiSampleMicros,
                                                     kHifiPlayerWriteSpacingMicros};
// The converter weighs the pulses of this very pace.
static_assert(kLongHifiPlayerPace == audio::kHifiModelPace);
static_assert(4 + kLongHifiNextPartMicros == 2 + kLongHifiDelayMicros + 3);

// clang-format off
// At &A3B3: the parameters, the firmware's registers kept, then the parts laid
// out on the stack, last first, for the loop to take in turn. For each part:
// the next part's address (where RET Z goes when the part before it ends), its
// count, and &7F with its configuration, for POP BC. Pushed before them all,
// so taken last, the end's address.
inline constexpr std::array<std::uint8_t, kLongHifiStartSize> kLongHifiStartRoutine = {
    0xDD, 0x6E, 0x00,  // LD L,(IX+0)        HL = rest
    0xDD, 0x66, 0x01,  // LD H,(IX+1)
    0xDD, 0x7E, 0x02,  // LD A,(IX+2)        A = blocks
    0x4F,              // LD C,A
    0xB4,              // OR H               0,0 plays nothing: back at once,
    0xB5,              // OR L               before DI, nothing written
    0xC8,              // RET Z
    0xF3,              // DI                 nothing may disturb the pace
    0xD9,              // EXX                the firmware's alternate registers,
    0xC5,              // PUSH BC            kept for it (B' holds the gate
    0xD5,              // PUSH DE            array's port)
    0xE5,              // PUSH HL
    0x01, 0x00, 0xF6,  // LD BC,&F600        B' = PPI port C, C' = 0: PSG inactive
    0x11, 0x80, 0xC0,  // LD DE,&C080        D' = &C0: latch address, E' = &80: write
    0xD9,              // EXX
    0xDD, 0xE5,        // PUSH IX            BASIC's
    0x11, kLongHifiEndAddress & 0xFF, kLongHifiEndAddress >> 8,  // LD DE,end
    0xD5,              // PUSH DE            where the last part's RET Z goes
    0x79,              // LD A,C
    0xFE, 0x04,        // CP 4
    0x38, 0x08,        // JR C,parts         fewer than four blocks: the last part
                       //                    is bank 4 + blocks, rest samples
    0xD6, 0x04,        // SUB 4              four or five: it is main memory,
    0x0F,              // RRCA               with 16,384 x (blocks - 4) + rest
    0x0F,              // RRCA
    0x84,              // ADD A,H
    0x67,              // LD H,A
    0x3E, 0x04,        // LD A,4             after the four banks
    // parts: A = the whole banks before the last part, HL = its length
    0x3C,              // INC A
    0x47,              // LD B,A             B = the whole banks + 1, for DJNZ
    0xC6, 0xC3,        // ADD A,&C3          &C4 + banks: the last part's bank,
    0xE6, 0xC7,        // AND &C7            &C0 after all four
    0x5F,              // LD E,A
    0x16, kGateArrayPort,  // LD D,&7F
    0x7C,              // LD A,H
    0xB5,              // OR L
    0x28, 0x06,        // JR Z,next          no last part: the blocks were whole
    // push:
    0xD5,              // PUSH DE            &7F and the part's configuration
    0xE5,              // PUSH HL            its count
    0x21, kLongHifiNextPartAddress & 0xFF, kLongHifiNextPartAddress >> 8,  // LD HL,next part
    0xE5,              // PUSH HL            where the part before it ends
    // next:
    0x10, 0x03,        // DJNZ whole         the whole banks, bank 4 + B - 1
    0xC3, kLongHifiMixerAddress & 0xFF, kLongHifiMixerAddress >> 8,  // JP mixer
    // whole:
    0x78,              // LD A,B
    0xC6, 0xC3,        // ADD A,&C3
    0x5F,              // LD E,A
    0x21, 0x00, 0x40,  // LD HL,&4000        16,384 samples
    0x18, 0xEC,        // JR push
};

// At &A600, above the tables: the mixer, the first part's entry, the loop.
inline constexpr std::array<std::uint8_t, kLongHifiLoopSize> kLongHifiLoopRoutine = {
    // mixer:
    0x01, 0x07, 0xF4,  // LD BC,&F407        B = PPI port A, register 7
    0xED, 0x49,        // OUT (C),C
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
    0x26, kLongHifiAcVolumesPage,  // LD H,&A4  H = the A/C volumes' page
    0xC9,              // RET                to the first part
    // next part:
    0xD9,              // EXX
    0xE1,              // POP HL             HL' = its count
    0xD9,              // EXX
    0xDD, 0x21, kBankWindowAddress & 0xFF, kBankWindowAddress >> 8,  // LD IX,&4000
    0xC1,              // POP BC             B = &7F, C = its configuration
    0xED, 0x49,        // OUT (C),C          its bank at &4000, or main memory
    0x01, 0x08, 0xF4,  // LD BC,&F408        B = PPI port A, C = 8: register 8
    // sample:
    0xDD, 0x6E, 0x00,  // LD L,(IX+0)        the sound's byte
    0xDD, 0x23,        // INC IX
    0x7E,              // LD A,(HL)          A = A/C volume
    0x24,              // INC H
    0x6E,              // LD L,(HL)          L = B volume
    0x25,              // DEC H
    0xED, 0x49,        // OUT (C),C          register 8
    0xD9,              // EXX
    0xED, 0x51,        // OUT (C),D          latch it
    0xED, 0x49,        // OUT (C),C          inactive
    0xD9,              // EXX
    0xED, 0x79,        // OUT (C),A          A/C volume
    0xD9,              // EXX
    0xED, 0x59,        // OUT (C),E          write: channel A
    0xED, 0x49,        // OUT (C),C          inactive
    0xD9,              // EXX
    0xED, 0x51,        // OUT (C),D          register 9
    0xD9,              // EXX
    0xED, 0x51,        // OUT (C),D
    0xED, 0x49,        // OUT (C),C
    0xD9,              // EXX
    0xED, 0x69,        // OUT (C),L          B volume
    0xD9,              // EXX
    0xED, 0x59,        // OUT (C),E          write: channel B, 28 us after A
    0xED, 0x49,        // OUT (C),C
    0xD9,              // EXX
    0xED, 0x59,        // OUT (C),E          register 10
    0xD9,              // EXX
    0xED, 0x51,        // OUT (C),D
    0xED, 0x49,        // OUT (C),C
    0xD9,              // EXX
    0xED, 0x79,        // OUT (C),A          A/C volume
    0xD9,              // EXX
    0xED, 0x59,        // OUT (C),E          write: channel C, 28 us after B
    0xED, 0x49,        // OUT (C),C
    0x2B,              // DEC HL             the part's count, in HL'
    0x7C,              // LD A,H
    0xB5,              // OR L
    0xD9,              // EXX
    0xC8,              // RET Z              its end: to the next part, or the end
    0x3E, 0x04,        // LD A,4             18 us to make the sample 125
    0x3D,              // DEC A
    0x20, 0xFD,        // JR NZ,-3
    0x00,              // NOP
    0x18, 0xBB,        // JR sample
    // end:
    0x01, kMainRamConfiguration, kGateArrayPort,  // LD BC,&7FC0
    0xED, 0x49,        // OUT (C),C          main memory back at &4000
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
static_assert(kLongHifiStartRoutine.back() == 0xEC && kLongHifiLoopRoutine.back() == 0xC9);
// The entry points fall on their first instructions (EXX, LD L,(IX+0), LD BC,nn).
static_assert(kLongHifiLoopRoutine[kLongHifiNextPartAddress - kLongHifiLoopAddress] == 0xD9 &&
              kLongHifiLoopRoutine[kLongHifiNextPartAddress - kLongHifiLoopAddress - 1] == 0xC9);
static_assert(kLongHifiLoopRoutine[kLongHifiSampleAddress - kLongHifiLoopAddress] == 0xDD &&
              kLongHifiLoopRoutine[kLongHifiSampleAddress - kLongHifiLoopAddress + 1] == 0x6E);
static_assert(kLongHifiLoopRoutine[kLongHifiEndAddress - kLongHifiLoopAddress] == 0x01 &&
              kLongHifiLoopRoutine[kLongHifiEndAddress - kLongHifiLoopAddress - 2] == 0x18);
// JR sample, the byte before the end, lands on it.
static_assert(static_cast<std::int8_t>(
                  kLongHifiLoopRoutine[kLongHifiEndAddress - kLongHifiLoopAddress - 1]) ==
              kLongHifiSampleAddress - kLongHifiEndAddress);

// The bytes AMSDOS loads to &A3B3: the start, the two tables, the loop.
std::vector<std::uint8_t> LongHifiPlayerImage();

// Where the sound's samples go: each part, in the order played, with the RAM
// configuration that puts it at &4000 and its samples.
struct LongHifiPart {
    std::uint8_t RamConfiguration = kMainRamConfiguration;
    std::size_t First = 0;   // the sound's sample at &4000
    std::size_t Length = 0;  // samples
    bool operator==(const LongHifiPart&) const = default;
};
std::vector<LongHifiPart> LongHifiParts(std::size_t samples);

// The loader's test for the extra 64 kB, as BASIC statements: &AA in main
// memory at &4000, bank 4 switched in and &55 written at &4000, main memory
// back. With 128 kB the &55 went to bank 4 and main memory still holds &AA;
// on a 64 kB CPC the OUT did nothing and the &55 replaced it. BASIC keeps its
// program, variables and strings below &4000 after MEMORY &3FFF, and the
// firmware's interrupts use no RAM in &4000-&7FFF, so nothing BASIC or the
// firmware needs moves away under them while bank 4 is in.
inline constexpr std::string_view kExtraRamCheck =
    "out &7F00,&C0:poke &4000,&AA:out &7F00,&C4:poke &4000,&55:out &7F00,&C0";
// True after kExtraRamCheck on a CPC with 128 kB, false with 64 kB.
inline constexpr std::string_view kExtraRamPresent = "peek(&4000)=&AA";

}  // namespace cpcdigi::loader
