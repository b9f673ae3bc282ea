// The hi-fi player for a developer's own program: the routine of
// hifi_player.hpp from the mixer's write on, instruction for instruction, so
// that it keeps the routine's pace, and its three tables; only its start
// differs, which takes the sound from HL and DE where the routine reads
// BASIC's parameter block at IX.

#include <array>
#include <string_view>
#include <vector>

#include "loader/hifi_player.hpp"
#include "loader/program_player.hpp"

namespace cpcdigi::loader {
namespace {

// The routine's start reads its parameters through IX: LD A,(IX+0) and
// OR (IX+1) to test the count, LD L,(IX+0) and LD H,(IX+1) for HL', and
// LD L,(IX+2), LD H,(IX+3) and PUSH HL to move the sound's address to IX, 19
// bytes. The program player's start tests DE with LD A,D and OR E, and moves
// the count with PUSH DE, EXX, POP HL and the address with PUSH HL, 7 bytes.
inline constexpr std::size_t kRoutineParameterBytes = 19;
inline constexpr std::size_t kRegisterMoveBytes = 7;
inline constexpr std::size_t kHifiProgramSize =
    kHifiPlayerSize - kRoutineParameterBytes + kRegisterMoveBytes;
static_assert(kHifiProgramSize == 130);

// From its first instruction to its return, beyond kHifiPlayerSampleMicros a
// sample: LD A,D 1, OR E 1, RET Z not taken 2, DI 1; EXX 1, three PUSHes 12,
// EXX 1; PUSH IX 5, PUSH HL 4, POP IX 4; PUSH DE 4, EXX 1, POP HL 3,
// LD BC,nn 3, LD DE,nn 3, EXX 1; the mixer's write as the routine makes it,
// LD BC,nn 3, 6 OUTs 24, 4 EXXs 4, LD A,n 2, and LD DE,nn 3; less 1 for the
// last sample's JR NZ that is not taken; then POP IX 4, EXX 1, three POPs 9,
// EXX 1, EI 1 and RET 3.
inline constexpr std::uint64_t kHifiCallMicros = (1 + 1 + 2 + 1) + (1 + 12 + 1) + (5 + 4 + 4) +
                                                 (4 + 1 + 3 + 3 + 3 + 1) + (3 + 24 + 4 + 2 + 3) -
                                                 1 + (4 + 1 + 9 + 1 + 1 + 3);

// Ports: &F4xx is the PPI's port A, the PSG's data bus; &F6xx its port C,
// whose bits 7-6 drive the PSG: &C0 latches a register number, &80 writes a
// value, &00 leaves it inactive. B holds port A and C the register; B' holds
// port C, C' its inactive value, D' the latch and E' the write.
// clang-format off
inline constexpr std::array<SourceLine, 94> kLines = {{
    {"",       "ld a,d",           "a count of 0 plays nothing: back at"},
    {"",       "or e",             "once, before DI, nothing written"},
    {"",       "ret z",            ""},
    {"",       "di",               "nothing may disturb the pace"},
    {"",       "exx",              "the alternate registers, kept for the"},
    {"",       "push bc",          "firmware (B holds the gate array port)"},
    {"",       "push de",          ""},
    {"",       "push hl",          ""},
    {"",       "exx",              ""},
    {"",       "push ix",          ""},
    {"",       "push hl",          ""},
    {"",       "pop ix",           "IX = the sound"},
    {"",       "push de",          ""},
    {"",       "exx",              ""},
    {"",       "pop hl",           "alternate HL = the count of samples"},
    {"",       "ld bc,{62976}",    "&F600: alternate B = PPI port C, C = 0"},
    {"",       "ld de,{49280}",    "&C080: alternate D = latch, E = write"},
    {"",       "exx",              ""},
    {"",       "ld bc,{62471}",    "&F407: B = PPI port A, register 7"},
    {"",       "out (c),c",        "the mixer"},
    {"",       "exx",              ""},
    {"",       "out (c),d",        "latch it"},
    {"",       "out (c),c",        "inactive"},
    {"",       "exx",              ""},
    {"",       "ld a,{63}",        "tone and noise off on A, B and C; the"},
    {"",       "out (c),a",        "I/O ports inputs, as the keyboard needs"},
    {"",       "exx",              ""},
    {"",       "out (c),e",        "write it"},
    {"",       "out (c),c",        "inactive"},
    {"",       "exx",              ""},
    {"",       "ld de,{2314}",     "&090A: D = 9, E = 10, the other registers"},
    {"sample", "ld a,{3}",         "14 us to make the sample 125"},
    {"delay",  "dec a",            ""},
    {"",       "jr nz,<delay>",    ""},
    {"",       "nop",              ""},
    {"",       "ld c,{8}",         "register 8, latched before the fetch"},
    {"",       "out (c),c",        "(C is then free for the B volume)"},
    {"",       "exx",              ""},
    {"",       "out (c),d",        "latch it"},
    {"",       "out (c),c",        "inactive"},
    {"",       "exx",              ""},
    {"",       "ld l,(ix+0)",      "the sound byte"},
    {"",       "inc ix",           ""},
    {"",       "ld h,{<tables>/256}", "the page of the A volumes"},
    {"",       "ld a,(hl)",        "A = A volume"},
    {"",       "inc h",            "the page of the B volumes"},
    {"",       "ld c,(hl)",        "C = B volume"},
    {"",       "inc h",            "the page of the C volumes"},
    {"",       "ld l,(hl)",        "L = C volume"},
    {"",       "out (c),a",        "A volume"},
    {"",       "exx",              ""},
    {"",       "out (c),e",        "write: channel A"},
    {"",       "out (c),c",        "inactive"},
    {"",       "exx",              ""},
    {"",       "out (c),d",        "register 9"},
    {"",       "exx",              ""},
    {"",       "out (c),d",        ""},
    {"",       "out (c),c",        ""},
    {"",       "exx",              ""},
    {"",       "out (c),c",        "B volume"},
    {"",       "exx",              ""},
    {"",       "out (c),e",        "write: channel B, 28 us after A"},
    {"",       "out (c),c",        ""},
    {"",       "exx",              ""},
    {"",       "out (c),e",        "register 10"},
    {"",       "exx",              ""},
    {"",       "out (c),d",        ""},
    {"",       "out (c),c",        ""},
    {"",       "exx",              ""},
    {"",       "out (c),l",        "C volume"},
    {"",       "exx",              ""},
    {"",       "out (c),e",        "write: channel C, 28 us after B"},
    {"",       "out (c),c",        ""},
    {"",       "dec hl",           "the count, in the alternate HL"},
    {"",       "ld a,h",           ""},
    {"",       "or l",             ""},
    {"",       "exx",              ""},
    {"",       "jr nz,<sample>",   ""},
    {"",       "pop ix",           ""},
    {"",       "exx",              ""},
    {"",       "pop hl",           ""},
    {"",       "pop de",           ""},
    {"",       "pop bc",           ""},
    {"",       "exx",              ""},
    {"",       "ei",               ""},
    {"",       "ret",              ""},
}};
// clang-format on

// The pace the notes give is the routine's.
static_assert(kHifiPlayerSampleMicros == 125 && kHifiPlayerWriteSpacingMicros == 28);
inline constexpr std::array<std::string_view, 7> kNotes = {
    "It plays through all three channels: each byte is the index of a triple of",
    "volumes in its three tables, written to AY registers 8, 9 and 10 (channels A,",
    "B and C), 28 us apart, through the PPI (ports &F4xx and &F6xx). First it sets",
    "the mixer (register 7) to 63 (&3F): tone and noise off on every channel, and",
    "the I/O ports inputs, as the keyboard needs them.",
    "A byte is one sample of 125 us, 8000 samples a second. A length of 0 plays",
    "nothing.",
};

// The routine's three tables, as its file carries them from &4000: A
// volumes, B volumes, C volumes.
std::vector<std::uint8_t> Tables(audio::HifiStereo stereo) {
    const std::vector<std::uint8_t> image = HifiPlayerImage(audio::HifiTableFor(stereo));
    return {image.begin() + (kHifiVolumesAddress - kHifiPlayerAddress), image.end()};
}

}  // namespace

const ProgramPlayer kHifiProgramPlayer{
    .Lines = kLines,
    .CodeSize = kHifiProgramSize,
    .StackBytes = 12,  // the return address, the three alternate pairs, IX, the count
    .Changes = "AF, BC, DE, HL",
    .CallMicros = kHifiCallMicros,
    .Notes = kNotes,
    .Tables = Tables,
    .CHeaderRefusal = {},
};

}  // namespace cpcdigi::loader
