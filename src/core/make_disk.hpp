#pragma once

// The one way to a disk, for every front end: a mode and the sounds (unsigned
// 8-bit samples at 8 kHz, in disk order) in, the image's bytes or a refusal out.
// A front end that reads files first checks their sizes with the same budget,
// so that it refuses before it reads a byte.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "audio/convert.hpp"
#include "core/refusal.hpp"
#include "disk/placement.hpp"
#include "loader/loader_text.hpp"

namespace cpcdigi::core {

using loader::Mode;
using loader::SoundKind;

inline constexpr std::uint64_t kMaxSoundSize = 104854;       // one sound, mode 1
inline constexpr std::uint64_t kMaxMode1Kilobytes = 704;     // all sounds, mode 1
inline constexpr std::uint64_t kMaxMode2TotalSize = 104854;  // all sounds, mode 2
inline constexpr std::uint64_t kKilobyte = 1024;
// A shorter sound packs to nothing, and the routine takes a count of 0 as 65,536.
inline constexpr std::uint64_t kMinSoundSize = audio::kInputBytesPerPackedByte;

// The mode of number `number`, or nothing (only 1 and 2 are modes).
std::optional<Mode> ModeFromNumber(std::int32_t number);

// The size checks of a run, applied one sound at a time in disk order. Totals
// are 64-bit and each check stops at the first sound over a limit, so no size,
// however large, wraps.
struct SoundBudget {
    Mode RunMode = Mode::kOneAtATime;
    std::uint64_t Total = 0;           // kilobytes rounded up in mode 1, bytes in mode 2
    std::vector<std::uint64_t> Sizes;  // of the sounds admitted so far
    SoundKind Kind = SoundKind::kFourBit;
};

// Admits the next sound, of `size` bytes (8 kHz samples of a `decoded` sound
// file), or gives the refusal that names it.
std::optional<Refusal> AddToBudget(SoundBudget& budget, std::string_view name, std::uint64_t size,
                                   bool decoded = false);

// The most samples the next sound may have before a check refuses it: a
// decoder stops one past this.
std::uint64_t SamplesAllowed(const SoundBudget& budget);

// What a run puts on the disk, worked out from the sizes alone.
struct DiskPlan {
    Mode RunMode = Mode::kOneAtATime;
    std::vector<std::int32_t> PackedLengths;  // hi-fi: the sample counts
    std::string LoaderText;
    disk::Footprint Need;  // the sounds, the hi-fi player's file and the loader
    SoundKind Kind = SoundKind::kFourBit;
};

// The plan for the sounds a budget admitted, or the refusal when they and the
// loader do not fit on the disk.
std::variant<DiskPlan, Refusal> PlanDisk(const SoundBudget& budget);

struct Sound {
    std::string_view Name;  // as the user gave it, for refusals
    std::span<const std::uint8_t> Samples;
    bool Decoded = false;  // made from a sound file rather than read raw
};

struct DiskOptions {
    Mode RunMode = Mode::kOneAtATime;
    bool KeepLevel = false;  // levels from the whole sample range, not each sound's own
    bool Hifi = false;       // one byte an 8 kHz sample for the hi-fi player
};

struct MadeDisk {
    std::vector<std::uint8_t> Image;  // the whole Extended DSK file; empty when refused
    std::optional<Refusal> Refused;
};

// Checks the sounds as a run does, then builds the image: each sound converted
// and placed in order with its AMSDOS header, then the hi-fi player's file for
// hi-fi sounds, the loader last.
MadeDisk MakeDisk(const DiskOptions& options, std::span<const Sound> sounds);

// The samples of sound `index` (in disk order), or nothing when they cannot be
// had; what it gives must stay valid until it is asked again.
using SoundSource = std::function<std::optional<std::span<const std::uint8_t>>(std::size_t index)>;

// What MakeDisk does once the sounds have passed the checks: the image of the
// fitted `plan`, asking `source` for each sound in turn, so that a front end
// that reads files holds one sound at a time. Empty when the source gave
// nothing, or a sound of another length than planned.
std::vector<std::uint8_t> BuildDisk(const DiskPlan& plan, bool keepLevel,
                                    const SoundSource& source);

}  // namespace cpcdigi::core
