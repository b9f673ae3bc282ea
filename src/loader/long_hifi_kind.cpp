// The long hi-fi kind, for a CPC with 128 KB: hi-fi sounds (one byte an 8 kHz
// sample, played on three channels) held in the four extra banks of 16 KB and
// in main memory, played by the player that the disk carries as HIFI128.BIN
// (its code and tables at &3B00 to &3FFF, its stack up from &A388). A sound is stored as one
// file for each region it spans, each loaded at &4000 of its region (the
// first at its place in it) with the region's RAM configuration selected:
//   SOUND.HF4  bank 4 (&C4)    SOUND.HF5  bank 5 (&C5)
//   SOUND.HF6  bank 6 (&C6)    SOUND.HF7  bank 7 (&C7)
//   SOUND.HFM  main memory &4000-&A387 (&C0)

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "audio/decode.hpp"
#include "base/text.hpp"
#include "loader/hifi_hooks.hpp"
#include "loader/loader_medium.hpp"
#include "loader/loader_text.hpp"
#include "loader/long_hifi_player.hpp"
#include "loader/memory_map.hpp"
#include "loader/sound_kind.hpp"

namespace cpcdigi::loader {
namespace {

constexpr MemoryRegion Bank(std::size_t index, std::string_view extension) {
    return {static_cast<std::uint8_t>(kFirstBankRamConfiguration + index), kBankWindowAddress,
            static_cast<std::uint32_t>(kBankSize), extension};
}

// The regions in the order the player plays them; their part extensions name
// the bank, or M for main memory.
inline constexpr std::array<MemoryRegion, kExtraBankCount + 1> kLongHifiMemory = {
    Bank(0, "HF4"),
    Bank(1, "HF5"),
    Bank(2, "HF6"),
    Bank(3, "HF7"),
    MemoryRegion{kRamNormal, kLongHifiMainSoundAddress,
                 static_cast<std::uint32_t>(kLongHifiMainSoundLength), "HFM"},
};
static_assert(kMainRamConfiguration == kRamNormal);
// 4 x 16,384 + (&A388 - &4000) = 65,536 + 25,480 = 91,016 samples, 11.38 s:
// the four banks, and main memory from &4000 up to the player's stack.
inline constexpr std::uint64_t kLongHifiMaxSamples = MemoryBytes(kLongHifiMemory);
static_assert(kLongHifiMaxSamples == kLongHifiMaxSoundLength && kLongHifiMaxSamples == 91'016);

std::vector<std::uint8_t> PlayerImage(audio::HifiStereo stereo) {
    return LongHifiPlayerImage(audio::HifiTableFor(stereo));
}

inline constexpr PlayerFile kLongHifiPlayer{"HIFI128 BIN", kLongHifiPlayerAddress,
                                            kLongHifiPlayerImageSize, PlayerImage};

inline constexpr HifiKindPlayer kLongHifiKindPlayer{"long hi-fi", kLongHifiMaxSamples,
                                                    kLongHifiPlayerAddress, kLongHifiVolumesPage,
                                                    kLongHifiPlayerPace};
using Hooks = HifiHooks<kLongHifiKindPlayer>;

// Lines 60 to 500: the test for 128 KB, which stops a 64 KB CPC before
// anything is loaded (the page shows the lines a 128 KB CPC prints: those
// before ELSE), then the player.
std::string ProgramLines(const LoaderMedium& medium) {
    const std::array<std::string, 6> lines = {
        "60 memory " + base::CpcHex(kLongHifiPlayerAddress - 1u, 4) + ": mode 2",
        "70 " + std::string(kExtraRamCheck),
        "80 if " + std::string(kExtraRamPresent) +
            " then print \"Long hi-fi sounds for 128 KB: three channels, 8000 samples a second.\" "
            "else print \"These sounds need a CPC with 128 KB of memory.\": end",
        "90 load " + LoadedName(medium, kLongHifiPlayer.Name11) + "," +
            base::CpcHex(kLongHifiPlayer.LoadAddress, 4),
        "140 rem",
        "500 end",
    };
    const std::array<std::string_view, lines.size()> views = {lines[0], lines[1], lines[2],
                                                              lines[3], lines[4], lines[5]};
    return ProgramText(views);
}

// "call &3B00,1,5000,0,8000": the player, where the sound starts in the
// memory and its samples, each as blocks of 16,384 and the rest.
std::string PlayStatement(std::uint64_t offset, std::int64_t length, AddressStyle) {
    const LongHifiCall call =
        LongHifiCallFor(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    return "call " + base::CpcHex(kLongHifiPlayerAddress, 4) + "," +
           std::to_string(call.StartBlocks) + "," + std::to_string(call.StartRest) + "," +
           std::to_string(call.Blocks) + "," + std::to_string(call.Rest);
}

inline constexpr std::array<std::string_view, 2> kFlags = {"--hifi", "--128k"};

}  // namespace

const SoundKind kLongHifiKind{
    .Name = kLongHifiKindPlayer.KindName,
    .Extension = "HFL",
    .ListingMark = "  long hi-fi",
    .Memory = kLongHifiMemory,
    .SamplesPerByte = {.Samples = 1, .Bytes = 1},
    .MaxSamples = kLongHifiMaxSamples,
    .ByteMicros = kLongHifiSampleMicros,
    .Player = &kLongHifiPlayer,
    .DecodeCutoffHertz = audio::kHifiCutoffHertz,
    .Convert = Hooks::Convert,
    .Render = Hooks::Render,
    .Snr = Hooks::Snr,
    .ProgramLines = ProgramLines,
    .PlayStatement = PlayStatement,
    .TooLongText = Hooks::TooLongText,
    .MemoryTotalText = Hooks::MemoryTotalText,
    .Request = {.Flags = kFlags,
                .Help = "with --hifi: long hi-fi sounds for a CPC with 128 KB, up to",
                .HintHow = "use --hifi --128k on a 128 KB CPC",
                .TakesMono = true,
                .Label = "Hi-fi on 128 KB",
                .PageHint = "Long hi-fi sounds from the extra 64 KB of a 6128 (or a 464 or 664 with "
                            "64 KB more) and main memory: up to {maxSeconds} a sound in mode 1 and "
                            "for all sounds together in mode 2. A CPC with 64 KB cannot play them."},
};

}  // namespace cpcdigi::loader
