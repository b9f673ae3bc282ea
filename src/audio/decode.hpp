#pragma once

// Sound files (WAV, AIFF, AU, CAF, FLAC, Ogg Vorbis, Opus, MP3) to the raw
// sound the conversion takes: unsigned 8-bit mono samples at 8 kHz. libsndfile
// decodes, libsoxr resamples; both are read through a ByteSource, so that a
// file, a buffer or a generated stream all take the same path.

#include <cstdint>

#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "base/result.hpp"

#include "audio/loudness.hpp"
#include "audio/trim.hpp"

namespace cpcdigi::audio {

inline constexpr std::uint32_t kSoundRate = 8000;      // the samples the conversion takes
inline constexpr double kFourBitCutoffHertz = 2000.0;  // the 4-bit player halves the rate
// Hi-fi plays every sample: one resampling straight to 8 kHz, whose filter
// passes to 91% of 4 kHz and stops from 4 kHz.
inline constexpr double kHifiCutoffHertz = kSoundRate / 2.0;

// The exact words DecodeSound gives in a build without the decoding libraries.
inline constexpr std::string_view kRawOnlyBuild = "this build reads raw sounds only";

// Samples at `toRate` of `frames` frames at `rate`, rounded to the nearest
// (half up): the sound lasts as long as the file, whatever the filters'
// rounding. The largest value stands for any length too large to count.
std::uint64_t LengthAtRate(std::uint64_t frames, std::uint64_t rate, std::uint64_t toRate);

// A sound (-1 to 1 full scale) as unsigned 8-bit samples: -1..1 to 0..255 with
// `keepLevel`, otherwise its peaks to 0 and 255 (a flat sound to 128).
std::vector<std::uint8_t> ToEightBits(std::span<const float> sound, bool keepLevel);

// True for the names decoded rather than read raw (by extension, any case):
// .wav .wave .aif .aiff .aifc .au .caf .flac .ogg .oga .opus .mp3.
bool IsDecodedSoundName(std::string_view name);

// The bytes of a sound file, read on demand: the shape of libsndfile's virtual
// I/O. No ownership; all four are called with `Context`. Seek takes SEEK_SET,
// SEEK_CUR or SEEK_END and returns the new position (negative on failure);
// Read returns the bytes read, 0 at the end.
struct ByteSource {
    void* Context = nullptr;
    std::int64_t (*Size)(void* context) = nullptr;
    std::int64_t (*Seek)(std::int64_t offset, int whence, void* context) = nullptr;
    std::int64_t (*Read)(void* to, std::int64_t count, void* context) = nullptr;
    std::int64_t (*Tell)(void* context) = nullptr;
};

// A ByteSource over `state.Bytes`, which must outlive it; `state` holds the position.
struct MemorySourceState {
    std::span<const std::uint8_t> Bytes;
    std::int64_t Position = 0;
};
ByteSource MemorySource(MemorySourceState& state);

struct DecodeOptions {
    std::uint64_t MaxSamples = 0;              // stop once the 8 kHz sound passes this many samples
    bool KeepLevel = false;                    // -1..1 to 0..255, rather than the peaks to 0..255
    double CutoffHertz = kFourBitCutoffHertz;  // band limit, at most kSoundRate / 2
    // Take leading and trailing silence off the 8 kHz sound (audio/trim.hpp)
    // before it is scaled; MaxSamples then limits what is kept.
    bool Trim = false;
};

struct DecodedSound {
    std::vector<std::uint8_t> Samples;  // unsigned 8-bit, mono, 8 kHz; empty when TooLong
    bool TooLong = false;               // passed MaxSamples; decoding stopped there
    std::uint32_t SourceRate = 0;
    int SourceChannels = 0;
    // The 8 kHz sound's peak, and the raise of its scaling to 0..255 (0 with
    // KeepLevel, and for an unsigned 8-bit mono 8 kHz WAV, taken as it is):
    // AfterDecoding adds the conversion's. Of the samples kept.
    Loudness Level;
    Trimmed Trim;  // 8 kHz samples taken off the start and the end, with options.Trim
};

// Decodes the sound file `source` holds: channels mixed to their mean,
// resampled to 8 kHz and band-limited below options.CutoffHertz, then scaled
// to 8 bits. An unsigned 8-bit mono 8 kHz WAV gives its data bytes exactly.
// Reads in blocks and stops as soon as the result passes options.MaxSamples,
// so time and memory stay bounded whatever the file claims. With
// options.Trim, silence past the limit is read on, in case something heard
// follows, but not stored. A file that cannot be decoded gives a kCannotRead
// problem in libsndfile's words (its File left for the caller to name).
base::Result<DecodedSound> DecodeSound(const ByteSource& source, const DecodeOptions& options);

}  // namespace cpcdigi::audio
