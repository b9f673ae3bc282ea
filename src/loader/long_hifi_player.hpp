#pragma once

// The Z80 routine that plays a long hi-fi sound on a CPC with 128 kB (a 6128,
// or a 464 or 664 with 64 kB more): the hi-fi player's pace and register
// writes, over a sound held in the four extra banks of 16 kB and in main
// memory.
//
// The gate array selects the RAM configuration with OUT &7Fxx,&C0+n: &C0 is the
// normal map, &C4 to &C7 put bank 4 to 7 at &4000-&7FFF and leave the rest as
// it is. So the player, its tables and its stack stay outside &4000-&7FFF, and
// the sound's samples lie, in the order it plays them:
//   bank 4 &4000-&7FFF  samples      0 to 16,383    (&C4)
//   bank 5 &4000-&7FFF  samples 16,384 to 32,767    (&C5)
//   bank 6 &4000-&7FFF  samples 32,768 to 49,151    (&C6)
//   bank 7 &4000-&7FFF  samples 49,152 to 65,535    (&C7)
//   main   &4000-&A387  samples 65,536 to 91,015    (&C0)
// A sound may start at any sample of that memory and ends in the part where
// its last sample falls; every part after its first begins at &4000. The
// player's file, from &3B00 (the loader keeps BASIC below it, MEMORY &3AFF):
//   &3B00-&3CD5  the start, the two loops, the pages' handlers, the end
//   &3D00-&3DFF  A's volumes   &3E00-&3EFF  B's   &3F00-&3FFF  C's
// and its stack, from HIMEM after boot (&A67B) down to &A388 at most.
//
// The loop counts no samples: INC IXL after each byte sets Z when IX leaves a
// page, and RET Z then goes to that page's handler, which the start has pushed
// on the player's stack for every page the sound leaves: the next page of the
// same bank, the next part (its bank switched in), or the end. The last part
// reads its bytes at (IX+d), d set so that IX leaves a page just after the
// sound's last byte; the other parts end at &8000, a page's end.
//
// BASIC calls it as CALL &3B00,startblocks,startrest,blocks,rest for the n
// samples from sample s of the memory, s = 16,384 x startblocks + startrest and
// n = 16,384 x blocks + rest, each rest below 16,384 (blocks = INT(n/16384),
// rest = n-16384*blocks, all plain numbers to BASIC below 32,768), s + n at most
// 91,016. A whole memory's sound, 91,016 samples (11.38 s), is
// CALL &3B00,0,0,5,9096; any count of 0 plays nothing and returns at once. It
// ends with &C0 selected, interrupts on, and the firmware's alternate
// registers, BASIC's IX, IY and stack as it found them.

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

// The player's file: its code, then the three tables up to &3FFF.
inline constexpr std::uint16_t kLongHifiPlayerAddress = 0x3B00;
inline constexpr std::size_t kLongHifiCodeSize = 470;
inline constexpr std::uint8_t kLongHifiVolumesPage = 0x3D;
inline constexpr std::uint16_t kLongHifiVolumesAddress = kLongHifiVolumesPage << 8;
inline constexpr std::size_t kLongHifiPlayerImageSize =
    kLongHifiVolumesAddress + kHifiTablesSize - kLongHifiPlayerAddress;
static_assert(kLongHifiPlayerAddress + kLongHifiCodeSize <= kLongHifiVolumesAddress);
static_assert(kLongHifiVolumesAddress + kHifiTablesSize == kBankWindowAddress);
static_assert(kLongHifiPlayerImageSize == 1280);

// The player's stack, pushed from HIMEM after boot down: the handler of every
// page a sound leaves (at most 356 in 91,016 samples), each switch's
// configuration, the last part's IX: 722 bytes at most.
inline constexpr std::uint16_t kLongHifiStackTop = kHimemAtBoot + 1;
inline constexpr std::uint16_t kLongHifiStackAddress = 0xA388;  // its lowest byte
inline constexpr std::size_t kLongHifiMostStackBytes = 722;
static_assert(kLongHifiStackTop - kLongHifiMostStackBytes >= kLongHifiStackAddress);

// The entry points and the bytes the start sets, within the code.
inline constexpr std::uint16_t kLongHifiRegionAddress = kLongHifiPlayerAddress + 0x101;
inline constexpr std::uint16_t kLongHifiMainSampleAddress = kLongHifiPlayerAddress + 0x109;
inline constexpr std::uint16_t kLongHifiTailSampleAddress = kLongHifiPlayerAddress + 0x14F;
inline constexpr std::uint16_t kLongHifiDisplacementAddress = kLongHifiTailSampleAddress + 12;
inline constexpr std::uint16_t kLongHifiMainPageAddress = kLongHifiPlayerAddress + 0x195;
inline constexpr std::uint16_t kLongHifiTailPageAddress = kLongHifiMainPageAddress + 10;
inline constexpr std::uint16_t kLongHifiMainSwitchAddress = kLongHifiTailPageAddress + 10;
inline constexpr std::uint16_t kLongHifiTailSwitchAddress = kLongHifiMainSwitchAddress + 14;
inline constexpr std::uint16_t kLongHifiEndAddress = kLongHifiTailSwitchAddress + 12;
inline constexpr std::uint16_t kLongHifiSavedStackAddress = kLongHifiEndAddress + 6;

// The sound: the four banks, then main memory from &4000 up to the player's stack.
inline constexpr std::uint16_t kLongHifiMainSoundAddress = kBankWindowAddress;
inline constexpr std::size_t kLongHifiMainSoundLength =
    kLongHifiStackAddress - kLongHifiMainSoundAddress;
// 4 x 16,384 + (&A388 - &4000) = 65,536 + 25,480 = 91,016 samples, 11.377 s.
inline constexpr std::size_t kLongHifiMaxSoundLength =
    kExtraBankCount * kBankSize + kLongHifiMainSoundLength;
static_assert(kLongHifiMainSoundLength == 25'480 && kLongHifiMaxSoundLength == 91'016);

// The call's parameters for the `samples` from sample `first` of the memory:
// CALL &3B00,startblocks,startrest,blocks,rest.
struct LongHifiCall {
    std::uint16_t StartBlocks = 0;
    std::uint16_t StartRest = 0;
    std::uint16_t Blocks = 0;
    std::uint16_t Rest = 0;
    bool operator==(const LongHifiCall&) const = default;
};
constexpr LongHifiCall LongHifiCallFor(std::size_t first, std::size_t samples) {
    return {static_cast<std::uint16_t>(first / kBankSize),
            static_cast<std::uint16_t>(first % kBankSize),
            static_cast<std::uint16_t>(samples / kBankSize),
            static_cast<std::uint16_t>(samples % kBankSize)};
}
static_assert(LongHifiCallFor(0, kLongHifiMaxSoundLength) == LongHifiCall{0, 0, 5, 9096});

// The pace, counted on the CPC as for the hi-fi player: a sample takes 16 us
// to latch register 8, 15 us to fetch the byte and its three volumes
// (LD L,(IX+0) 5, LD H,n 2, LD A,(HL) 2, INC H 1, LD C,(HL) 2, INC H 1,
// LD L,(HL) 2), 14 us to write A's volume, two more register writes of 28 us
// (B's, C's), INC IXL 2, RET Z not taken 2, 17 us of delay and JR 3: 125 us.
// When IX leaves a page, RET Z is taken (4 us) to a handler whose 18 us
// (INC IXH 2 and 13 of delay, or a bank switch: LD IXH,&40 3 or POP IX 4,
// POP BC 3, OUT (C),C 4, LD B,&F4 2 and the rest of delay) and JP 3 take the
// place of the delay and the JR: every sample is on time.
inline constexpr std::uint64_t kLongHifiLatchMicros = 2 + 4 + 1 + 4 + 4 + 1;
inline constexpr std::uint64_t kLongHifiFetchMicros = 5 + 2 + 2 + 1 + 2 + 1 + 2;
inline constexpr std::uint64_t kLongHifiFirstWriteMicros = 4 + 1 + 4 + 4 + 1;
inline constexpr std::uint64_t kLongHifiPageMicros = 2 + 2;  // INC IXL, RET Z
inline constexpr std::uint64_t kLongHifiDelayMicros = 2 + 3 * (1 + 3) + (1 + 2);
// A page's handler: INC IXH 2, LD A,3 2, two passes and the last, JP 3.
inline constexpr std::uint64_t kLongHifiHandlerMicros = 2 + 2 + 2 * (1 + 3) + (1 + 2) + 3;
inline constexpr std::uint64_t kLongHifiSampleMicros =
    kLongHifiLatchMicros + kLongHifiFetchMicros + kLongHifiFirstWriteMicros +
    2 * kHifiPlayerWriteSpacingMicros + kLongHifiPageMicros + kLongHifiDelayMicros + 3;
static_assert(kLongHifiDelayMicros == 17 && kLongHifiSampleMicros == 125);
// RET Z taken instead of not, then a handler instead of the delay and the JR.
static_assert(4 + kLongHifiHandlerMicros == 2 + kLongHifiDelayMicros + 3);
inline constexpr audio::HifiPace kLongHifiPlayerPace{kLongHifiSampleMicros,
                                                     kHifiPlayerWriteSpacingMicros};

// clang-format off
inline constexpr std::uint8_t Lo(std::uint16_t address) {
    return static_cast<std::uint8_t>(address);
}
inline constexpr std::uint8_t Hi(std::uint16_t address) {
    return static_cast<std::uint8_t>(address >> 8);
}

inline constexpr std::array<std::uint8_t, kLongHifiCodeSize> kLongHifiCode = {
    // start:
    0xDD, 0x7E, 0x00,  // LD A,(IX+0)       rest, blocks: a count of 0 plays nothing,
    0xDD, 0xB6, 0x01,  // OR (IX+1)         back at once, before DI
    0xDD, 0xB6, 0x02,  // OR (IX+2)
    0xDD, 0xB6, 0x03,  // OR (IX+3)
    0xC8,              // RET Z
    0xF3,              // DI                nothing may disturb the pace
    0xD9,              // EXX               the firmware's alternate registers, kept
    0xC5,              // PUSH BC           for it (B' holds the gate array's port)
    0xD5,              // PUSH DE
    0xE5,              // PUSH HL
    0xD9,              // EXX
    0xDD, 0xE5,        // PUSH IX           BASIC's
    0xFD, 0xE5,        // PUSH IY
    0xED, 0x73, Lo(kLongHifiSavedStackAddress), Hi(kLongHifiSavedStackAddress),
                       // LD (saved stack),SP where the end takes the stack back
    0xDD, 0x6E, 0x00,  // LD L,(IX+0)       the end, the sample after the last: rest +
    0xDD, 0x66, 0x01,  // LD H,(IX+1)       startrest (below 32,768), blocks + startblocks
    0xDD, 0x5E, 0x04,  // LD E,(IX+4)
    0xDD, 0x56, 0x05,  // LD D,(IX+5)
    0x19,              // ADD HL,DE
    0xDD, 0x7E, 0x02,  // LD A,(IX+2)
    0xDD, 0x86, 0x06,  // ADD A,(IX+6)
    0xCB, 0x74,        // BIT 6,H           16,384 or more: a block more
    0x28, 0x03,        // JR Z,endblocks
    0xCB, 0xB4,        // RES 6,H
    0x3C,              // INC A
    // endblocks:
    0xCD, Lo(kLongHifiRegionAddress), Hi(kLongHifiRegionAddress),
                       // CALL region
    0x4F,              // LD C,A            C = the end's region
    0x7C,              // LD A,H
    0xB5,              // OR L
    0x20, 0x03,        // JR NZ,endset
    0x0D,              // DEC C             at a region's start: the last part ends the
    0x26, 0x40,        // LD H,&40          region before, at its offset 16,384
    // endset:
    0xEB,              // EX DE,HL          DE = where the last part ends in its region
    0xDD, 0x6E, 0x04,  // LD L,(IX+4)       the start: startrest, startblocks
    0xDD, 0x66, 0x05,  // LD H,(IX+5)
    0xDD, 0x7E, 0x06,  // LD A,(IX+6)
    0xCD, Lo(kLongHifiRegionAddress), Hi(kLongHifiRegionAddress),
                       // CALL region
    0x47,              // LD B,A            B = the first part's region
    0xE5,              // PUSH HL
    0x7C,              // LD A,H
    0xC6, 0x40,        // ADD A,&40
    0x67,              // LD H,A
    0xE3,              // EX (SP),HL
    0xDD, 0xE1,        // POP IX            IX = its first sample, HL = the offset
    0x78,              // LD A,B
    0xB9,              // CP C
    0x28, 0x03,        // JR Z,tail         one part: the last starts where the first does
    0x21, 0x00, 0x00,  // LD HL,0           else at its region's start
    // tail:
    0x7C,              // LD A,H            the last part's first and end addresses
    0xC6, 0x40,        // ADD A,&40
    0x67,              // LD H,A
    0x7A,              // LD A,D
    0xC6, 0x40,        // ADD A,&40
    0x57,              // LD D,A
    0x7B,              // LD A,E            d = the end's low byte, a signed displacement:
    0x32, Lo(kLongHifiDisplacementAddress), Hi(kLongHifiDisplacementAddress),
                       // LD (taildisp),A   the last part's loop reads (IX+d), so that IX
    0xC5,              // PUSH BC           leaves a page just after its last sample
    0x06, 0x00,        // LD B,0
    0x4B,              // LD C,E
    0xB7,              // OR A
    0xED, 0x42,        // SBC HL,BC         HL = its first address - d
    0xCB, 0x7B,        // BIT 7,E
    0x28, 0x02,        // JR Z,positive
    0x24,              // INC H             d below 0: 256 more
    0x14,              // INC D
    // positive:
    0x7A,              // LD A,D
    0x94,              // SUB H             A = the pages it leaves
    0xC1,              // POP BC
    0xE5,              // PUSH HL
    0xFD, 0xE1,        // POP IY            IY = its IX
    0x31, Lo(kLongHifiStackTop), Hi(kLongHifiStackTop),
                       // LD SP,&A67C       the player's stack, up to HIMEM: the handler of
    0x21, Lo(kLongHifiEndAddress), Hi(kLongHifiEndAddress),
                       // LD HL,end         each page the sound leaves, last first
    0xE5,              // PUSH HL
    0x21, Lo(kLongHifiTailPageAddress), Hi(kLongHifiTailPageAddress),
                       // LD HL,tailpage
    0x3D,              // DEC A
    0x28, 0x04,        // JR Z,tailpushed
    // tailpush:
    0xE5,              // PUSH HL
    0x3D,              // DEC A
    0x20, 0xFC,        // JR NZ,tailpush
    // tailpushed:
    0x78,              // LD A,B
    0xB9,              // CP C
    0x20, 0x09,        // JR NZ,parts
    0xFD, 0xE5,        // PUSH IY           one part
    0xDD, 0xE1,        // POP IX
    0x21, Lo(kLongHifiTailSampleAddress), Hi(kLongHifiTailSampleAddress),
                       // LD HL,tailsample
    0x18, 0x3C,        // JR enter
    // parts:
    0x79,              // LD A,C            into the last part: its configuration, its IX
    0xC6, 0xC4,        // ADD A,&C4         bank 4 + region, &C0 for main memory
    0xE6, 0xC7,        // AND &C7
    0x6F,              // LD L,A
    0x26, kGateArrayPort,
                       // LD H,&7F
    0xE5,              // PUSH HL
    0xFD, 0xE5,        // PUSH IY
    0x21, Lo(kLongHifiTailSwitchAddress), Hi(kLongHifiTailSwitchAddress),
                       // LD HL,switchtail
    0xE5,              // PUSH HL
    // whole:
    0x0D,              // DEC C             the regions before it
    0x79,              // LD A,C
    0xB8,              // CP B
    0x28, 0x16,        // JR Z,first
    0x3E, 0x3F,        // LD A,63           a whole bank: 63 pages, then the switch into
    0x21, Lo(kLongHifiMainPageAddress), Hi(kLongHifiMainPageAddress),
                       // LD HL,mainpage    the next
    // bankpush:
    0xE5,              // PUSH HL
    0x3D,              // DEC A
    0x20, 0xFC,        // JR NZ,bankpush
    0x79,              // LD A,C            into this bank
    0xC6, 0xC4,        // ADD A,&C4
    0x6F,              // LD L,A
    0x26, kGateArrayPort,
                       // LD H,&7F
    0xE5,              // PUSH HL
    0x21, Lo(kLongHifiMainSwitchAddress), Hi(kLongHifiMainSwitchAddress),
                       // LD HL,switchmain
    0xE5,              // PUSH HL
    0x18, 0xE5,        // JR whole
    // first:
    0xDD, 0x7C,        // LD A,IXH          the first part: its pages up to &8000 but the
    0xED, 0x44,        // NEG               last (the switch)
    0xC6, 0x7F,        // ADD A,&7F
    0x21, Lo(kLongHifiMainPageAddress), Hi(kLongHifiMainPageAddress),
                       // LD HL,mainpage
    0x28, 0x04,        // JR Z,firstpushed
    // firstpush:
    0xE5,              // PUSH HL
    0x3D,              // DEC A
    0x20, 0xFC,        // JR NZ,firstpush
    // firstpushed:
    0x21, Lo(kLongHifiMainSampleAddress), Hi(kLongHifiMainSampleAddress),
                       // LD HL,mainsample
    // enter:
    0x78,              // LD A,B            B = the first part's region, HL = its loop
    0xC6, 0xC4,        // ADD A,&C4
    0xE6, 0xC7,        // AND &C7
    0x06, 0x7F,        // LD B,&7F
    0x4F,              // LD C,A
    0xED, 0x49,        // OUT (C),C         its bank at &4000, or main memory
    0xD9,              // EXX
    0x01, 0x00, 0xF6,  // LD BC,&F600       B' = PPI port C, C' = 0: PSG inactive
    0x11, 0x80, 0xC0,  // LD DE,&C080       D' = &C0: latch address, E' = &80: write
    0xD9,              // EXX
    0x01, 0x07, 0xF4,  // LD BC,&F407       B = PPI port A, register 7
    0xED, 0x49,        // OUT (C),C         the mixer
    0xD9,              // EXX
    0xED, 0x51,        // OUT (C),D         latch it
    0xED, 0x49,        // OUT (C),C         inactive
    0xD9,              // EXX
    0x3E, 0x3F,        // LD A,&3F          tone and noise off on A, B and C; the
    0xED, 0x79,        // OUT (C),A         I/O ports inputs, as the keyboard needs
    0xD9,              // EXX
    0xED, 0x59,        // OUT (C),E         write it
    0xED, 0x49,        // OUT (C),C         inactive
    0xD9,              // EXX
    0x11, 0x0A, 0x09,  // LD DE,&090A       D = 9, E = 10: the other registers
    0xE9,              // JP (HL)
    // region:
    0xFE, 0x04,        // CP 4              A = blocks (0 to 5), HL = rest (below 16,384)
    0xD8,              // RET C             to A = the region, HL = the offset in it
    0xC8,              // RET Z             (bank 4 + A; main memory from &4000)
    0xCB, 0xF4,        // SET 6,H           block 5: main memory from &8000
    0x3D,              // DEC A
    0xC9,              // RET
    // mainsample:
    0x0E, 0x08,        // LD C,8            register 8, latched before the fetch
    0xED, 0x49,        // OUT (C),C         (C is then free for B's volume)
    0xD9,              // EXX
    0xED, 0x51,        // OUT (C),D         latch it
    0xED, 0x49,        // OUT (C),C         inactive
    0xD9,              // EXX
    0xDD, 0x6E, 0x00,  // LD L,(IX+0)       the sound's byte
    0x26, kLongHifiVolumesPage,
                       // LD H,&3D
    0x7E,              // LD A,(HL)         A = A's volume
    0x24,              // INC H
    0x4E,              // LD C,(HL)         C = B's volume
    0x24,              // INC H
    0x6E,              // LD L,(HL)         L = C's volume
    0xED, 0x79,        // OUT (C),A         A's volume
    0xD9,              // EXX
    0xED, 0x59,        // OUT (C),E         write: channel A
    0xED, 0x49,        // OUT (C),C         inactive
    0xD9,              // EXX
    0xED, 0x51,        // OUT (C),D         register 9
    0xD9,              // EXX
    0xED, 0x51,        // OUT (C),D
    0xED, 0x49,        // OUT (C),C
    0xD9,              // EXX
    0xED, 0x49,        // OUT (C),C         B's volume
    0xD9,              // EXX
    0xED, 0x59,        // OUT (C),E         write: channel B, 28 us after A
    0xED, 0x49,        // OUT (C),C
    0xD9,              // EXX
    0xED, 0x59,        // OUT (C),E         register 10
    0xD9,              // EXX
    0xED, 0x51,        // OUT (C),D
    0xED, 0x49,        // OUT (C),C
    0xD9,              // EXX
    0xED, 0x69,        // OUT (C),L         C's volume
    0xD9,              // EXX
    0xED, 0x59,        // OUT (C),E         write: channel C, 28 us after B
    0xED, 0x49,        // OUT (C),C
    0xD9,              // EXX
    0xDD, 0x2C,        // INC IXL           the next byte; Z when it leaves the page
    0xC8,              // RET Z             to the page's handler
    0x3E, 0x04,        // LD A,4            17 us to make the sample 125
    // mainwait:
    0x3D,              // DEC A
    0x20, 0xFD,        // JR NZ,mainwait
    0x18, 0xBA,        // JR mainsample
    // tailsample:
    0x0E, 0x08,        // LD C,8            the same, reading (IX+d)
    0xED, 0x49,        // OUT (C),C
    0xD9,              // EXX
    0xED, 0x51,        // OUT (C),D
    0xED, 0x49,        // OUT (C),C
    0xD9,              // EXX
    0xDD, 0x6E,        // DB &DD,&6E        LD L,(IX+d)
    // taildisp:
    0x00,              // DB 0              d, set by the start
    0x26, kLongHifiVolumesPage,
                       // LD H,&3D
    0x7E,              // LD A,(HL)
    0x24,              // INC H
    0x4E,              // LD C,(HL)
    0x24,              // INC H
    0x6E,              // LD L,(HL)
    0xED, 0x79,        // OUT (C),A
    0xD9,              // EXX
    0xED, 0x59,        // OUT (C),E
    0xED, 0x49,        // OUT (C),C
    0xD9,              // EXX
    0xED, 0x51,        // OUT (C),D
    0xD9,              // EXX
    0xED, 0x51,        // OUT (C),D
    0xED, 0x49,        // OUT (C),C
    0xD9,              // EXX
    0xED, 0x49,        // OUT (C),C
    0xD9,              // EXX
    0xED, 0x59,        // OUT (C),E
    0xED, 0x49,        // OUT (C),C
    0xD9,              // EXX
    0xED, 0x59,        // OUT (C),E
    0xD9,              // EXX
    0xED, 0x51,        // OUT (C),D
    0xED, 0x49,        // OUT (C),C
    0xD9,              // EXX
    0xED, 0x69,        // OUT (C),L
    0xD9,              // EXX
    0xED, 0x59,        // OUT (C),E
    0xED, 0x49,        // OUT (C),C
    0xD9,              // EXX
    0xDD, 0x2C,        // INC IXL
    0xC8,              // RET Z
    0x3E, 0x04,        // LD A,4
    // tailwait:
    0x3D,              // DEC A
    0x20, 0xFD,        // JR NZ,tailwait
    0x18, 0xBA,        // JR tailsample
    // mainpage:
    0xDD, 0x24,        // INC IXH           the next page of the same bank; 18 us in all,
    0x3E, 0x03,        // LD A,3            in place of the delay and the JR
    // mainpagewait:
    0x3D,              // DEC A
    0x20, 0xFD,        // JR NZ,mainpagewait
    0xC3, Lo(kLongHifiMainSampleAddress), Hi(kLongHifiMainSampleAddress),
                       // JP mainsample
    // tailpage:
    0xDD, 0x24,        // INC IXH
    0x3E, 0x03,        // LD A,3
    // tailpagewait:
    0x3D,              // DEC A
    0x20, 0xFD,        // JR NZ,tailpagewait
    0xC3, Lo(kLongHifiTailSampleAddress), Hi(kLongHifiTailSampleAddress),
                       // JP tailsample
    // switchmain:
    0xDD, 0x26, 0x40,  // LD IXH,&40        from &4000 again
    0xC1,              // POP BC            B = &7F, C = the next bank's configuration
    0xED, 0x49,        // OUT (C),C
    0x06, 0xF4,        // LD B,&F4          PPI port A again
    0x00,              // NOP
    0x00,              // NOP
    0x00,              // NOP
    0xC3, Lo(kLongHifiMainSampleAddress), Hi(kLongHifiMainSampleAddress),
                       // JP mainsample
    // switchtail:
    0xDD, 0xE1,        // POP IX            the last part's IX
    0xC1,              // POP BC            and configuration
    0xED, 0x49,        // OUT (C),C
    0x06, 0xF4,        // LD B,&F4
    0x00,              // NOP
    0x00,              // NOP
    0xC3, Lo(kLongHifiTailSampleAddress), Hi(kLongHifiTailSampleAddress),
                       // JP tailsample
    // finished:
    0x01, 0xC0, 0x7F,  // LD BC,&7FC0       main memory back at &4000
    0xED, 0x49,        // OUT (C),C
    // endsp:
    0x31, 0x00, 0x00,  // LD SP,0           BASIC's stack, set by the start
    0xFD, 0xE1,        // POP IY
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
static_assert(kLongHifiCode.back() == 0xC9);  // every byte given
// The entry points fall on their first instructions (CP 4; LD C,8; INC IXH;
// LD IXH,n; POP IX; LD BC,nn), the bytes the start sets on their instructions'.
static_assert(kLongHifiCode[kLongHifiRegionAddress - kLongHifiPlayerAddress] == 0xFE);
static_assert(kLongHifiCode[kLongHifiMainSampleAddress - kLongHifiPlayerAddress] == 0x0E &&
              kLongHifiCode[kLongHifiTailSampleAddress - kLongHifiPlayerAddress] == 0x0E);
static_assert(kLongHifiCode[kLongHifiDisplacementAddress - kLongHifiPlayerAddress - 1] == 0x6E);
static_assert(kLongHifiCode[kLongHifiMainPageAddress - kLongHifiPlayerAddress + 1] == 0x24 &&
              kLongHifiCode[kLongHifiTailPageAddress - kLongHifiPlayerAddress + 1] == 0x24);
static_assert(kLongHifiCode[kLongHifiMainSwitchAddress - kLongHifiPlayerAddress + 1] == 0x26 &&
              kLongHifiCode[kLongHifiTailSwitchAddress - kLongHifiPlayerAddress + 1] == 0xE1);
static_assert(kLongHifiCode[kLongHifiEndAddress - kLongHifiPlayerAddress] == 0x01 &&
              kLongHifiCode[kLongHifiSavedStackAddress - kLongHifiPlayerAddress - 1] == 0x31);

// The bytes AMSDOS loads to &3B00: the code, zeros up to &3CFF, the tables of
// `table` up to &3FFF.
std::vector<std::uint8_t> LongHifiPlayerImage(const audio::HifiTable& table);

// The loader's test for the extra 64 kB, as BASIC statements: &AA in main
// memory at &4000, bank 4 switched in and &55 written at &4000, main memory
// back. With 128 kB the &55 went to bank 4 and main memory still holds &AA;
// on a 64 kB CPC the OUT did nothing and the &55 replaced it. BASIC keeps its
// program, variables and strings below the player after MEMORY &3AFF, and the
// firmware's interrupts use no RAM in &4000-&7FFF, so nothing BASIC or the
// firmware needs moves away under them while bank 4 is in.
inline constexpr std::string_view kExtraRamCheck =
    "out &7F00,&C0:poke &4000,&AA:out &7F00,&C4:poke &4000,&55:out &7F00,&C0";
// True after kExtraRamCheck on a CPC with 128 kB, false with 64 kB.
inline constexpr std::string_view kExtraRamPresent = "peek(&4000)=&AA";

}  // namespace cpcdigi::loader
