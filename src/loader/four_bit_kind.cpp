// The 4-bit kind: two 4-bit levels a byte at 4 kHz, played through channel
// B's volume by the 102-byte routine that the loader pokes to &4000 from its
// DATA lines.

#include <array>

#include "audio/convert.hpp"
#include "audio/decode.hpp"
#include "audio/loudness.hpp"
#include "audio/render.hpp"
#include "base/text.hpp"
#include "loader/loader_text.hpp"
#include "loader/memory_map.hpp"
#include "loader/player_routine.hpp"
#include "loader/program_player.hpp"
#include "loader/sound_kind.hpp"

namespace cpcdigi::loader {
namespace {

// Sounds lie behind the routine, up to HIMEM: &4066 to &A67B, 26,134 packed
// bytes of four input samples each, (&A67B - &4066 + 1) x 4 = 104,536
// samples. Above HIMEM lie the user-defined characters 240 to 255, which a
// longer sound would overwrite.
inline constexpr std::array<MemoryRegion, 1> kFourBitMemory = {
    MemoryRegion{kRamNormal, kSoundDataAddress, kHimemAtBoot + 1u - kSoundDataAddress, {}},
};
inline constexpr std::uint64_t kFourBitMaxSamples =
    MemoryBytes(kFourBitMemory) * audio::kInputBytesPerPackedByte;
static_assert(kFourBitMaxSamples == 104536);

// Lines 60 to 500, then the routine's heading; the DATA lines follow them.
inline constexpr std::array<std::string_view, 13> kProgramLines = {
    "60 memory &3FFF: mode 2",
    "70 Ptr%=&4000",
    "80 while(1)",
    "90 read a$",
    "100 if a$=\"End\" then goto 140",
    "110 poke Ptr%,val(\"&\"+a$)",
    "120 Ptr%=Ptr%+1",
    "130 wend",
    "140 rem",
    "500 end",
    "1000 rem ****************************************************",
    "1010 rem * This is the machine code that does all the magic *",
    "1020 rem ****************************************************",
};

audio::Loudness Convert(std::span<const std::uint8_t> samples, std::vector<std::uint8_t>& stored,
                        const ConvertOptions& options) {
    const audio::Stretch stretch = audio::ConvertSound(samples, stored, options.KeepLevel);
    return audio::StretchLoudness(stretch.Samples, stretch.Stretched);
}

std::vector<std::int16_t> Render(std::span<const std::uint8_t> stored,
                                 std::span<const std::uint8_t>, audio::AyTable levels) {
    return audio::RenderSound(stored, kPlayerPace, levels);
}

std::string ProgramLines(const LoaderMedium&) {
    return ProgramText(kProgramLines) + PlayerDataLines();
}

// "call &4000,&4066,LENGTH": the player, the sound's address and its length.
std::string PlayStatement(std::uint64_t offset, std::int64_t length, AddressStyle style) {
    return CallStatement(static_cast<std::uint16_t>(kPlayerRoutineAddress),
                         kFourBitMemory[0].Start + offset, length, style);
}

std::string TooLongText(std::string_view name, std::uint64_t size, bool decoded) {
    if (decoded) {
        return "Individual sounds cannot last longer than " +
               SecondsAndSamples(kFourBitMaxSamples, 1) + ". File " + std::string(name) +
               " lasts longer.\n";
    }
    return "Individual sound files cannot exceed " + std::to_string(kFourBitMaxSamples) +
           " bytes (~" + std::to_string(kFourBitMaxSamples / 1024) + " kB). File " +
           std::string(name) + " is " + std::to_string(size) + " bytes.\n";
}

std::string MemoryTotalText(bool decoded) {
    if (decoded) {
        return "In mode 2, sounds together cannot last longer than " +
               SecondsAndSamples(kFourBitMaxSamples, 1) +
               " in order to fit in the Amstrad's memory.\n";
    }
    return "In mode 2, the sum of all files' sizes cannot exceed " +
           std::to_string(kFourBitMaxSamples) + " bytes in order to fit in the Amstrad's memory.\n";
}

}  // namespace

const SoundKind kFourBitKind{
    .Name = "4-bit",
    .Extension = "SND",
    .ListingMark = "",
    .Memory = kFourBitMemory,
    .SamplesPerByte = {.Samples = audio::kInputBytesPerPackedByte, .Bytes = 1},
    .MaxSamples = kFourBitMaxSamples,
    .ByteMicros = kPackedByteMicros,
    .Player = nullptr,
    .DecodeCutoffHertz = audio::kFourBitCutoffHertz,
    .Convert = Convert,
    .Render = Render,
    .ProgramLines = ProgramLines,
    .PlayStatement = PlayStatement,
    .TooLongText = TooLongText,
    .MemoryTotalText = MemoryTotalText,
    .Program = &kFourBitProgramPlayer,
    .Request = {.Flags = {},
                .Help = {},
                .HintHow = "leave out --hifi",
                .TakesMono = false,
                .Label = {},
                .PageHint = {}},
};

}  // namespace cpcdigi::loader
