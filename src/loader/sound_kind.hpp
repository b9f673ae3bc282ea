#pragma once

// A sound kind is one record: everything the tool does differently for a
// kind of sound is asked of its record, nowhere else. A kind says how its
// sounds are stored (conversion, extension, player file), where they lie in
// the CPC's memory and so how long they may be, how the CPC plays them (the
// preview's rendering, the playing time, the loader's lines), how sound files
// are band-limited for it, and how its limits are worded when a sound passes
// them. Adding a kind is a record (a file of its own), its registration in
// SoundKinds() and its tests.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/ay_levels.hpp"
#include "audio/hifi.hpp"
#include "audio/loudness.hpp"
#include "loader/loader_medium.hpp"
#include "loader/memory_map.hpp"

namespace cpcdigi::loader {

// A stretch of the CPC's memory that a kind's sounds fill, in order.
struct MemoryRegion {
    std::uint8_t RamConfig = kRamNormal;  // the gate array's RAM configuration it needs
    std::uint16_t Start = 0;
    std::uint32_t Length = 0;
    std::string_view PartExtension;  // the extension of a sound's file here, for kinds of
                                     // several regions (one file a region a sound spans)
};

// A player that the disk carries as a file of its own and the loader loads
// before the sounds play.
struct PlayerFile {
    std::string_view Name11;  // "HIFI    BIN"
    std::uint16_t LoadAddress = 0;
    std::size_t Size = 0;  // of Image()
    // Its bytes for a run whose hi-fi sounds use the table of `stereo`.
    std::vector<std::uint8_t> (*Image)(audio::HifiStereo stereo) = nullptr;
};

// How a run converts its sounds.
struct ConvertOptions {
    bool KeepLevel = false;  // levels from the whole sample range, not each sound's own
    audio::HifiStereo Stereo = audio::HifiStereo::kCentred;  // the hi-fi kinds' table
};

// How a play line writes an address: "&4066" (one sound, mode 1) or "16486" (mode 2).
enum class AddressStyle { kHex, kDecimal };

struct ProgramPlayer;  // program_player.hpp

// How a user asks for a kind: the command line's flags and its help, and the
// hints that offer the kind. The kind with no flags is the one a run makes
// when none is asked for.
struct KindRequest {
    // All of them, and no other kind's flag: {"--hifi", "--128k"}. The last is
    // the one the kind adds to the kind before it, which the help describes.
    std::span<const std::string_view> Flags;
    // What its last flag asks for, in the help, before the kind's limit:
    // "hi-fi sounds: 8,000 samples a second on three channels, up to".
    std::string_view Help;
    std::string_view HintHow;  // "use --hifi": how a hint offers the kind
    bool TakesMono = false;    // --mono goes with it
    // The page's choice of it: its label, and its hint, where "{FIELD}" shows
    // a figure of the kind's own and "{OWNER.FIELD}" another kind's or a
    // fixed one ("{maxSeconds}", "{4-bit.band}", "{constants.soundRate}").
    std::string_view Label;
    std::string_view PageHint;
};

// How a kind stores its sounds: Samples 8 kHz samples in Bytes stored bytes
// (4 in 1 for 4-bit, 1 in 1 for hi-fi; a 6 kHz kind of a byte a sample would
// be 4 in 3).
struct SampleRatio {
    std::uint32_t Samples = 1;
    std::uint32_t Bytes = 1;
};

struct SoundKind {
    std::string_view Name;  // "4-bit", "hi-fi": in -v's report and the problems
    // Of its sound files on the disk: "SND", "HFI"; for a kind of several
    // regions, whose files take their regions' extensions, of a whole sound
    // (its parts joined) as the preview names it: "HFL".
    std::string_view Extension;
    std::string_view ListingMark;          // ends a listing line of its sound: "", "  hi-fi"
    std::span<const MemoryRegion> Memory;  // where its sounds lie, in the order they play
    SampleRatio SamplesPerByte;            // 8 kHz samples to the stored bytes that hold them
    // The longest sound in mode 1, and all sounds together in mode 2, in
    // 8 kHz samples: what the memory holds.
    std::uint64_t MaxSamples = 0;
    std::uint64_t ByteMicros = 0;        // how long the player plays one stored byte
    const PlayerFile* Player = nullptr;  // none: the loader brings the player itself
    double DecodeCutoffHertz = 0.0;      // sound files are band-limited below this
    // Raw unsigned 8-bit samples at 8 kHz to the stored bytes, StoredLength of
    // them (`stored` is resized, its storage kept); gives how loud the samples
    // were and how far the stretch to the full range raised them.
    audio::Loudness (*Convert)(std::span<const std::uint8_t> samples,
                               std::vector<std::uint8_t>& stored,
                               const ConvertOptions& options) = nullptr;
    // The stored bytes as the CPC plays them, with the chip's `levels`: 16-bit
    // samples at 44.1 kHz. `player` is the data of the kind's player file
    // where the sound was found (the tables it plays through), or empty.
    std::vector<std::int16_t> (*Render)(std::span<const std::uint8_t> stored,
                                        std::span<const std::uint8_t> player,
                                        audio::AyTable levels) = nullptr;
    // How near stored bytes converted from `samples` with the table of
    // `stereo` sound to them under `levels`, in dB in the band below 4 kHz
    // (nothing for a flat sound); nullptr for a kind that plans for no table.
    std::optional<double> (*Snr)(std::span<const std::uint8_t> samples,
                                 std::span<const std::uint8_t> stored, audio::HifiStereo stereo,
                                 audio::AyTable levels) = nullptr;
    // The loader's lines before the sounds' lines: from line 60 to 500 (and
    // any DATA lines), each ended with CR LF; a file they load is named as
    // `medium` names it.
    std::string (*ProgramLines)(const LoaderMedium& medium) = nullptr;
    // The statement that plays a sound of `length` stored bytes that lies
    // `offset` bytes into Memory.
    std::string (*PlayStatement)(std::uint64_t offset, std::int64_t length,
                                 AddressStyle style) = nullptr;
    // The refusal of sound NAME, of `size` bytes or (decoded) samples, over MaxSamples.
    std::string (*TooLongText)(std::string_view name, std::uint64_t size, bool decoded) = nullptr;
    // The refusal of mode 2's sounds together over MaxSamples; `decoded` when
    // a sound file, measured in 8 kHz samples, is among them.
    std::string (*MemoryTotalText)(bool decoded) = nullptr;
    // Its player as source for a developer's own program; none: its sounds
    // cannot go into one.
    const ProgramPlayer* Program = nullptr;
    KindRequest Request;
};

// Stored bytes of a sound of `samples` 8 kHz samples (a part of a byte is dropped).
constexpr std::size_t StoredLength(const SoundKind& kind, std::size_t samples) {
    return samples / kind.SamplesPerByte.Samples * kind.SamplesPerByte.Bytes +
           samples % kind.SamplesPerByte.Samples * kind.SamplesPerByte.Bytes /
               kind.SamplesPerByte.Samples;
}

// What the kind's memory holds, in stored bytes.
constexpr std::uint64_t MemoryBytes(std::span<const MemoryRegion> memory) {
    std::uint64_t bytes = 0;
    for (const MemoryRegion& region : memory) {
        bytes += region.Length;
    }
    return bytes;
}

// How long the CPC plays `storedLength` bytes, in microseconds.
constexpr std::uint64_t PlayingMicros(const SoundKind& kind, std::size_t storedLength) {
    return storedLength * kind.ByteMicros;
}

// The kinds, 4-bit first (the kind of a file no other kind claims).
extern const SoundKind kFourBitKind;
extern const SoundKind kHifiKind;
extern const SoundKind kLongHifiKind;  // hi-fi from the extra 64 KB and main memory
std::span<const SoundKind* const> SoundKinds();

// Whether `extension` is one of the part extensions of a kind of several regions.
bool IsPartExtension(const SoundKind& kind, std::string_view extension);

// The kind whose sound files have `extension` (or one of its regions' part
// extensions); 4-bit for any other.
const SoundKind& KindOfExtension(std::string_view extension);

// The kind of name `name`; 4-bit for an unknown name.
const SoundKind& KindNamed(std::string_view name);

// Helpers the records share.

// The lines of a program, each ended with CR LF.
std::string ProgramText(std::span<const std::string_view> lines);

// "call &4000,&4066,1000": a player at `routine` called with the address of a
// sound and its length.
std::string CallStatement(std::uint16_t routine, std::uint64_t address, std::int64_t length,
                          AddressStyle style);

// "3.18 s": `samples` at 8 kHz in seconds, rounded to `decimals` digits.
std::string Seconds(std::uint64_t samples, int decimals);

// "13.1 s (104854 samples at 8 kHz)": a limit as the refusals give it.
std::string SecondsAndSamples(std::uint64_t samples, int decimals);

}  // namespace cpcdigi::loader
