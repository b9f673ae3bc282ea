#pragma once

// The one way to an image, for every front end. Each front end supplies its
// sounds as inputs (a raw sound's size, or a way to decode a sound file with
// a limit, and a way to read a raw sound when its turn comes); the core owns
// the order: admit each sound in disk order (the checks, decoding sound files
// as it goes), let the front end check where the image goes, plan (the loader
// and the medium's fit), then build, asking for each sound in turn, and hand
// the files to the medium.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/convert.hpp"
#include "audio/decode.hpp"
#include "base/result.hpp"
#include "core/medium.hpp"
#include "disk/disk_format.hpp"
#include "loader/sound_kind.hpp"
#include "loader/sound_layout.hpp"

namespace cpcdigi::core {

using loader::Mode;

inline constexpr std::uint64_t kKilobyte = 1024;
// Mode 1's running total: the DATA disk's 178 data blocks less the two that a
// loader takes, at four input bytes a packed byte: (178 - 2) x 4 = 704 kB.
// The medium's fit check then counts every file exactly.
inline constexpr std::uint64_t kLoaderBlocks = 2;
inline constexpr std::uint64_t kMaxMode1Kilobytes =
    (disk::DataBlockCount(disk::kCpcData) - kLoaderBlocks) * audio::kInputBytesPerPackedByte;
static_assert(kMaxMode1Kilobytes == 704);
// A shorter sound packs to nothing, and the routine takes a count of 0 as 65,536.
inline constexpr std::uint64_t kMinSoundSamples = audio::kInputBytesPerPackedByte;

// The mode numbered `number` (only 1 and 2 are modes), or the refusal.
base::Result<Mode> ModeFromNumber(std::int64_t number);

// The checks of a run, applied one sound at a time in disk order. Totals are
// 64-bit and each check stops at the first sound over a limit, so no length,
// however large, wraps.
struct SoundBudget {
    Mode RunMode = Mode::kOneAtATime;
    const loader::SoundKind* Kind = &loader::kFourBitKind;
    std::uint64_t TotalKilobytes = 0;    // mode 1: each sound's size in whole kB
    std::uint64_t TotalSamples = 0;      // the samples so far (mode 2: the memory they take)
    std::vector<std::uint64_t> Lengths;  // of the sounds admitted so far, in 8 kHz samples
    bool AnyDecoded = false;  // a sound file is among the sounds so far: lengths are samples
};

// Admits the next sound, of `length` bytes (8 kHz samples of a `decoded`
// sound file), or gives the refusal that names it.
std::optional<base::Problem> AddToBudget(SoundBudget& budget, std::string_view name,
                                         std::uint64_t length, bool decoded = false);

// The most samples the next sound may have before a check refuses it: a
// decoder stops once past it.
std::uint64_t SamplesAllowed(const SoundBudget& budget);

// The most samples the next sound may have and still pass every check on its
// length: the kind's limit and, in mode 1, the disk's running total. Where a
// page marks the limit in a sound that is refused.
std::uint64_t SamplesBeforeRefusal(const SoundBudget& budget);

// The refusal of a sound file whose decoding went past SamplesAllowed.
base::Problem TooLongForBudget(const SoundBudget& budget, std::string_view name);

// What a front end learns of a sound when its turn comes.
struct Measured {
    bool Decoded = false;      // a sound file, measured in 8 kHz samples
    std::uint64_t Length = 0;  // a raw sound's bytes, a decoded sound's samples
    bool TooLong = false;      // decoding stopped once past the limit it was given
    // A decoded sound's samples; empty when Read gives them at build time.
    std::vector<std::uint8_t> Samples;
    std::optional<audio::Loudness> Scaling;  // the decoding's, when Measure decoded it
    std::optional<audio::Trimmed> Trim;  // what trimming took off, when the run trims
};

// A sound as a front end supplies it.
struct SoundInput {
    std::string Name;  // as the user gave it, for messages
    // Its size or length, decoding a sound file within the options the core
    // gives (the limit, the kind's band, the level); or the problem (a
    // missing file, one that cannot be read or decoded).
    std::function<base::Result<Measured>(const audio::DecodeOptions&)> Measure;
    // The samples of a sound Measure gave none of, asked for when its turn
    // comes at build time: valid until asked again.
    std::function<base::Result<std::span<const std::uint8_t>>()> Read;
};

// An input whose samples are in memory already (raw, or decoded by the caller).
SoundInput SoundInMemory(std::string name, std::span<const std::uint8_t> samples, bool decoded);

struct RunSettings {
    Mode RunMode = Mode::kOneAtATime;
    const loader::SoundKind* Kind = &loader::kFourBitKind;
    Medium Target = DiskMedium();
    bool KeepLevel = false;  // levels from the whole sample range, not each sound's own
    // Leading and trailing near-silence taken off each sound before the checks.
    bool Trim = false;
    // The hi-fi kinds' table: channels A and C kept within a step (centred) or not.
    audio::HifiStereo Stereo = audio::HifiStereo::kCentred;
    // Work out each hi-fi sound's expected quality (SoundNote::Snr).
    bool MeasureQuality = false;
};

// What a run noticed of a sound on its way.
struct SoundNote {
    // Its peak and how far the stretch to the full range raised it, decoding
    // and conversion together; no raise with KeepLevel, which stretches nothing.
    audio::Loudness Level;
    std::optional<audio::Trimmed> Trim;  // 8 kHz samples (raw: bytes) taken off, when trimmed
    // A hi-fi sound's in-band SNR under each measured level table
    // (audio::kAyTables), when the run measures quality and the sound is not flat.
    std::optional<std::array<double, audio::kAyTables.size()>> Snr;
};

// The sounds admitted, in order, or the first refusal with the index of the
// sound it names (the sounds before it stay admitted, for a page's gauges).
struct Admission {
    SoundBudget Budget;
    std::vector<std::vector<std::uint8_t>> Decoded;  // the samples Measure gave of each sound
    std::vector<std::optional<audio::Loudness>> Scalings;  // Measure's, of each sound
    std::vector<SoundNote> Notes;  // of each sound admitted: its trim (its level once built)
    std::optional<base::Problem> Refused;
    std::size_t RefusedAt = 0;
};

Admission AdmitSounds(const RunSettings& settings, std::span<const SoundInput> inputs);

// For a run that does not trim, refused by a length limit (one sound's, mode
// 1's running total or mode 2's memory): admits the sounds again, up to the
// one refused, trimmed, and notes in the refusal what trimming would bring
// them to when they would then pass (Problem::TrimmedSamples).
void NoteWhatTrimmingWouldDo(const RunSettings& settings, std::span<const SoundInput> inputs,
                             Admission& admission);

// A file of the run as it will be stored, in the medium's order of each
// part of each sound, the player's file if the kind has one, and the loader.
struct PlannedFile {
    std::string Name11;
    FileShape Shape;
};

// What a run puts on the medium, worked out from the lengths alone.
struct RunPlan {
    Mode RunMode = Mode::kOneAtATime;
    const loader::SoundKind* Kind = &loader::kFourBitKind;
    std::vector<std::int32_t> StoredLengths;  // each sound's bytes: packed, or hi-fi samples
    std::vector<loader::SoundLayout> Sounds;
    std::string LoaderText;
    std::vector<PlannedFile> Files;

    std::vector<FileShape> Shapes() const;
};

// What the sounds a budget admitted make on `target`: their files, the
// player's and the loader (which loads from `target`), whether or not they fit.
RunPlan LayOutRun(const SoundBudget& budget, const Medium& target);

// The refusal of a plan whose files do not fit on `target`, or that has more
// sounds than a loader plays; nothing for a plan that can be built.
std::optional<base::Problem> CheckPlan(const RunPlan& plan, const Medium& target);

// The plan for the sounds a budget admitted, or the refusal when they, the
// player and the loader do not fit on `target`.
base::Result<RunPlan> PlanRun(const SoundBudget& budget, const Medium& target);

struct BuiltImage {
    std::vector<std::uint8_t> Image;
    // Each sound's samples as its kind's conversion found them: their peak
    // and its stretch's raise (none with KeepLevel).
    std::vector<audio::Loudness> Converted;
    // Each sound's SNR under each table, when measured.
    std::vector<std::optional<std::array<double, audio::kAyTables.size()>>> Snr;
};

// The image of a fitted plan: each sound converted as its kind converts it
// (a decoded one from `decoded`, a raw one read when its turn comes), its
// files, the player's file and the loader handed to the medium in its order.
base::Result<BuiltImage> BuildImage(const RunSettings& settings, const RunPlan& plan,
                                    std::span<const SoundInput> inputs,
                                    std::span<const std::vector<std::uint8_t>> decoded);

struct MadeImage {
    std::vector<std::uint8_t> Image;
    RunPlan Plan;
    std::vector<SoundNote> Notes;  // of each sound, in the order given
};

// Checks made by the front end once the sounds are admitted and before the
// plan (where the image goes): a refusal, or nothing.
using TargetCheck = std::function<std::optional<base::Problem>()>;

// The whole run: admit, the target's check, plan, build.
base::Result<MadeImage> MakeImage(const RunSettings& settings, std::span<const SoundInput> inputs,
                                  const TargetCheck& checkTarget = {});

}  // namespace cpcdigi::core
