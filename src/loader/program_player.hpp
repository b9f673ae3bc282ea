#pragma once

// A kind's player as source text for a developer's own program: the
// instructions of the player the loader runs, entered with registers instead
// of BASIC's parameter block. The generators in program_source.hpp write it,
// beside the sounds, as assembler source or into a C header.
//
// Every program player is entered the same way, so that assembler calls it
// alike for every kind and C calls it with no glue under SDCC's __sdcccall(1):
//   HL = the sound's first stored byte, DE = its length in stored bytes;
// it returns with RET.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "audio/hifi.hpp"

namespace cpcdigi::loader {

// The assembler a player's source is written for.
enum class SourceDialect {
    // What pasmo, z80asm, rasm, sjasmplus and WinAPE all take: decimal
    // numbers, labels "name:" named from the file.
    kPlain,
    // SDCC's inline assembly (sdasz80): immediates "#n", and labels "00001$",
    // the numbers below 100 that SDCC leaves to inline assembly.
    kSdcc,
};

// One line of a player's source. In Operation, "{...}" is an immediate value
// and "<name>" one of the player's labels ("<tables>": the start of its
// tables), written as the dialect writes them.
// No comment holds an apostrophe: in SDCC's inline assembly the C
// preprocessor would take it for the start of a character constant.
struct SourceLine {
    std::string_view Label;      // a label of the player defined here ("byte"), or none
    std::string_view Operation;  // "ld bc,{62473}", "jr nz,<byte>", or none
    std::string_view Comment;
};

struct ProgramPlayer {
    std::span<const SourceLine> Lines;  // the first line is the entry point
    std::size_t CodeSize = 0;           // bytes its instructions assemble to
    std::size_t StackBytes = 0;         // its return address included
    std::string_view Changes;           // the registers it changes: "AF, BC, DE, HL"
    // How long a call takes beyond the kind's ByteMicros for each byte, from
    // its first instruction to its return (RET included), in microseconds.
    std::uint64_t CallMicros = 0;
    // Lines of the header comment, without the comment marks, on what it does
    // to the chip and how it paces a byte.
    std::span<const std::string_view> Notes;
    // The tables it reads for sounds converted for `stereo`, whole 256-byte
    // pages from a page boundary (the page in H, the index in L), after its
    // code; none: it has none.
    std::vector<std::uint8_t> (*Tables)(audio::HifiStereo stereo) = nullptr;
    // Why it cannot go into a C header; empty when it can.
    std::string_view CHeaderRefusal;
};

// The tables of a player start on a 256-byte page.
inline constexpr std::size_t kTablePage = 256;

// The 4-bit kind's player: the routine of player_routine.hpp.
extern const ProgramPlayer kFourBitProgramPlayer;
// The hi-fi kind's player: the routine and tables of hifi_player.hpp.
extern const ProgramPlayer kHifiProgramPlayer;

}  // namespace cpcdigi::loader
