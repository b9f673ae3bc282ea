// The hi-fi kind: one byte an 8 kHz sample, the index of a triple of volumes,
// played on three channels by the player that the disk carries as HIFI.BIN
// (its routine at &3F00, its tables at &4000 to &42FF).

#include <array>

#include "audio/decode.hpp"
#include "base/text.hpp"
#include "loader/hifi_hooks.hpp"
#include "loader/hifi_player.hpp"
#include "loader/loader_text.hpp"
#include "loader/memory_map.hpp"
#include "loader/program_player.hpp"
#include "loader/sound_kind.hpp"

namespace cpcdigi::loader {
namespace {

// Sounds lie behind the player's tables, up to HIMEM: &4300 to &A67B.
inline constexpr std::array<MemoryRegion, 1> kHifiMemory = {
    MemoryRegion{kRamNormal, kHifiSoundAddress, kHimemAtBoot + 1u - kHifiSoundAddress, {}},
};
inline constexpr std::uint64_t kHifiMaxSamples = MemoryBytes(kHifiMemory);
static_assert(kHifiMaxSamples == 25468);

std::vector<std::uint8_t> PlayerImage(audio::HifiStereo stereo) {
    return HifiPlayerImage(audio::HifiTableFor(stereo));
}

inline constexpr PlayerFile kHifiPlayer{"HIFI    BIN", kHifiPlayerAddress, kHifiPlayerImageSize,
                                        PlayerImage};

// Lines 60 to 500: BASIC kept below the player, line 80 loads the player
// (routine and tables) from the medium, its own file.
inline constexpr std::string_view kMemoryLine = "60 memory ";
inline constexpr std::string_view kMemoryLineEnd = ": mode 2";
inline constexpr std::array<std::string_view, 1> kProgramHead = {
    "70 print \"Hi-fi sounds: three channels, 8000 samples a second.\"",
};
inline constexpr std::string_view kPlayerLoadLine = "80";
inline constexpr std::array<std::string_view, 2> kProgramTail = {
    "140 rem",
    "500 end",
};

inline constexpr HifiKindPlayer kHifiKindPlayer{"hi-fi", kHifiMaxSamples, kHifiPlayerAddress,
                                                kHifiVolumesPage, kHifiPlayerPace};
using Hooks = HifiHooks<kHifiKindPlayer>;

std::string ProgramLines(const LoaderMedium& medium) {
    std::string text(kMemoryLine);
    text += base::CpcHex(kHifiPlayerAddress - 1u, 4);
    text += kMemoryLineEnd;
    text += kLineEnd;
    text += ProgramText(kProgramHead);
    text += kPlayerLoadLine;
    text += " load ";
    text += LoadedName(medium, kHifiPlayer.Name11);
    text += ',';
    text += base::CpcHex(kHifiPlayer.LoadAddress, 4);
    text += kLineEnd;
    text += ProgramText(kProgramTail);
    return text;
}

// "call &3F00,&4300,LENGTH": the player, the sound's address and its length.
std::string PlayStatement(std::uint64_t offset, std::int64_t length, AddressStyle style) {
    return CallStatement(kHifiPlayerAddress, kHifiMemory[0].Start + offset, length, style);
}

inline constexpr std::array<std::string_view, 1> kFlags = {"--hifi"};

}  // namespace

const SoundKind kHifiKind{
    .Name = kHifiKindPlayer.KindName,
    .Extension = "HFI",
    .ListingMark = "  hi-fi",
    .Memory = kHifiMemory,
    .SamplesPerByte = {.Samples = 1, .Bytes = 1},
    .MaxSamples = kHifiMaxSamples,
    .ByteMicros = kHifiPlayerSampleMicros,
    .Player = &kHifiPlayer,
    .DecodeCutoffHertz = audio::kHifiCutoffHertz,
    .Convert = Hooks::Convert,
    .Render = Hooks::Render,
    .Snr = Hooks::Snr,
    .ProgramLines = ProgramLines,
    .PlayStatement = PlayStatement,
    .TooLongText = Hooks::TooLongText,
    .MemoryTotalText = Hooks::MemoryTotalText,
    .Program = &kHifiProgramPlayer,
    .Request = {.Flags = kFlags,
                .Help = "hi-fi sounds: 8,000 samples a second on three channels, up to",
                .HintHow = "use --hifi",
                .TakesMono = true,
                .Label = "Hi-fi sounds",
                .PageHint = "Every sample at {constants.soundRate} a second on three channels: far "
                            "clearer, for short effects and speech, up to {maxSeconds} a sound in "
                            "mode 1 and for all sounds together in mode 2. Sound files keep up to "
                            "{band} instead of {4-bit.band}."},
};

}  // namespace cpcdigi::loader
