#pragma once

// Sounds for a developer's own program: one text holding the sounds of a run
// and their kind's player (its ProgramPlayer), as Z80 assembler source to
// include, or as a C header for SDCC's z80 port. Every name the text defines
// starts with the stem ProgramNameStem makes of the image's name. All the
// sounds go into the one text, so the caller holds them to the kind's memory
// as mode 2 does: together at most kind.MaxSamples.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/hifi.hpp"
#include "loader/sound_kind.hpp"

namespace cpcdigi::loader {

// The stem of the names in a program file, from the file's name: "sfx" for
// "sfx.asm", whose labels are then sfx_play, sfx_sound1, sfx_sound1_length.
// It is the name's last path component without its extension, with every run
// of characters other than ASCII letters and digits made one underscore and
// the underscores at either end dropped, the case kept. A leading digit gets
// "snd" before it ("1942.asm": snd1942); nothing left gives "sounds". Names
// are the stem and a suffix, so none is a register, a mnemonic or a C keyword.
std::string ProgramNameStem(std::string_view imageName);

enum class ProgramForm { kAssemblerSource, kCHeader };

// How a program file names sound `number` (1-based): "sfx_sound1".
std::string ProgramSoundLabel(std::string_view imageName, std::size_t number);

// The first bytes that tell a program file this tool wrote from another file.
inline constexpr std::size_t kProgramSignatureSize = 256;

// True when `start` (a file's first kProgramSignatureSize bytes, or all of a
// shorter one) opens as the files of `form` this tool writes: the first line
// of their comment, and the tool's name in the next.
bool ProgramWrittenByThisTool(std::span<const std::uint8_t> start, ProgramForm form);

// Why sounds of `kind` cannot go into a program file of `form`, ended with a
// newline; nothing when they can.
std::optional<std::string> ProgramRefusal(const SoundKind& kind, ProgramForm form);

// Z80 assembler source, for `imageName` ("sfx.asm"), of the player of `kind`
// and `sounds`, each one's stored bytes (at least one), in order: it sets no
// origin and keeps to the syntax of pasmo, z80asm, rasm, sjasmplus and WinAPE.
// Nothing when ProgramRefusal refuses the kind for it. A hi-fi kind's sounds
// were converted for `stereo`, whose table the player's tables hold.
std::optional<std::string> AssemblerSource(std::string_view imageName, const SoundKind& kind,
                                           std::span<const std::vector<std::uint8_t>> sounds,
                                           audio::HifiStereo stereo = audio::HifiStereo::kCentred);

// The same as a C header for SDCC's z80 port, for `imageName` ("sfx.h"): the
// sounds as const arrays, their lengths as macros, and the player as a
// __naked function in inline assembly, for one translation unit; nothing when
// ProgramRefusal refuses the kind for it.
std::optional<std::string> CHeader(std::string_view imageName, const SoundKind& kind,
                                   std::span<const std::vector<std::uint8_t>> sounds,
                                   audio::HifiStereo stereo = audio::HifiStereo::kCentred);

}  // namespace cpcdigi::loader
