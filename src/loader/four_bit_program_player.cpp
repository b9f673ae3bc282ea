// The 4-bit player for a developer's own program: the routine of
// player_routine.hpp from its DI on, instruction for instruction, so that it
// keeps the routine's pace; only its start differs, which takes the sound from
// HL and DE where the routine reads BASIC's parameter block at IX.

#include <array>
#include <string_view>

#include "loader/player_routine.hpp"
#include "loader/program_player.hpp"

namespace cpcdigi::loader {
namespace {

// The routine reads its two parameters with four LD r,(IX+d) of 3 bytes each;
// the program player copies DE to BC with two LD r,r of 1 byte each.
inline constexpr std::size_t kRoutineParameterLoads = 12;
inline constexpr std::size_t kRegisterCopies = 2;
inline constexpr std::size_t kFourBitProgramSize =
    kPlayerRoutineSize - kRoutineParameterLoads + kRegisterCopies;
static_assert(kFourBitProgramSize == 92);

// From its first instruction to its return: LD C,E 1, LD B,D 1 and DI 1; then
// kPackedByteMicros a byte, less 1 for the last byte's JR NZ that is not taken
// (2 us, not 3); then EI 1 and RET 3.
inline constexpr std::uint64_t kFourBitCallMicros = 3 - 1 + 1 + 3;

// Ports: &F4xx is the PPI's port A, the PSG's data bus; &F6xx its port C,
// whose bits 7-6 drive the PSG: &C0 latches a register number, &80 writes a
// value, &00 leaves it inactive. B holds the port, C the register or function.
// clang-format off
inline constexpr std::array<SourceLine, 52> kLines = {{
    {"",      "ld c,e",         "BC = the count of bytes"},
    {"",      "ld b,d",         ""},
    {"",      "di",             "nothing may disturb the pace"},
    {"byte",  "push bc",        "keep the count"},
    {"",      "ld a,(hl)",      ""},
    {"",      "srl a",          "the high nibble first"},
    {"",      "srl a",          ""},
    {"",      "srl a",          ""},
    {"",      "srl a",          ""},
    {"",      "ld bc,{62473}",  "&F409: PPI port A, register 9 (volume B)"},
    {"",      "out (c),c",      "the register number on the bus"},
    {"",      "ld bc,{63168}",  "&F6C0: PPI port C, latch"},
    {"",      "out (c),c",      "latch the register"},
    {"",      "ld c,{0}",       ""},
    {"",      "out (c),c",      "PSG inactive"},
    {"",      "ld b,{244}",     "&F4: PPI port A"},
    {"",      "out (c),a",      "the sample on the bus"},
    {"",      "ld bc,{63104}",  "&F680: PPI port C, write"},
    {"",      "out (c),c",      "write it into register 9"},
    {"",      "ld c,{0}",       ""},
    {"",      "out (c),c",      "PSG inactive"},
    {"",      "ld e,{52}",      "hold the high nibble: 52 passes"},
    {"high",  "dec e",          ""},
    {"",      "jr nz,<high>",   ""},
    {"",      "ld a,(hl)",      ""},
    {"",      "and {15}",       "the low nibble"},
    {"",      "ld bc,{62473}",  "the same register write again"},
    {"",      "out (c),c",      ""},
    {"",      "ld bc,{63168}",  ""},
    {"",      "out (c),c",      ""},
    {"",      "ld c,{0}",       ""},
    {"",      "out (c),c",      ""},
    {"",      "ld b,{244}",     ""},
    {"",      "out (c),a",      ""},
    {"",      "ld bc,{63104}",  ""},
    {"",      "out (c),c",      ""},
    {"",      "ld c,{0}",       ""},
    {"",      "out (c),c",      ""},
    {"",      "ld e,{46}",      "hold the low nibble: 46 passes"},
    {"low",   "dec e",          ""},
    {"",      "jr nz,<low>",    ""},
    {"",      "inc hl",         ""},
    {"",      "pop bc",         ""},
    {"",      "dec bc",         ""},
    {"",      "ld a,b",         ""},
    {"",      "or c",           ""},
    {"",      "nop",            "three NOPs even out the two halves of a byte"},
    {"",      "nop",            ""},
    {"",      "nop",            ""},
    {"",      "jr nz,<byte>",   ""},
    {"",      "ei",             ""},
    {"",      "ret",            ""},
}};
// clang-format on

// The pace the notes give is the routine's.
static_assert(kHighNibbleMicros == 252 && kLowNibbleMicros == 253 && kPackedByteMicros == 505);
inline constexpr std::array<std::string_view, 6> kNotes = {
    "It plays through channel B alone: each sample goes to channel B's volume",
    "(AY register 9), written through the PPI (ports &F4xx and &F6xx). It writes",
    "no other register, so channel B's tone and noise must be off in the mixer",
    "(register 7), as the firmware leaves them when it plays no sound.",
    "A byte holds two samples, high nibble first: the high nibble sounds for",
    "252 us, the low one for 253 us, 505 us a byte (3960 samples a second).",
};

}  // namespace

const ProgramPlayer kFourBitProgramPlayer{
    .Lines = kLines,
    .CodeSize = kFourBitProgramSize,
    .StackBytes = 4,  // the return address and the saved count
    .Changes = "AF, BC, DE, HL",
    .CallMicros = kFourBitCallMicros,
    .Notes = kNotes,
    .Tables = nullptr,
    .CHeaderRefusal = {},
};

}  // namespace cpcdigi::loader
