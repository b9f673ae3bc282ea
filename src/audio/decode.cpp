// Decoding with libsndfile and resampling with libsoxr, through the table of
// decode_libraries.hpp.

#include "audio/decode.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "audio/decode_libraries.hpp"
#include "audio/loudness.hpp"
#include "audio/trim.hpp"

namespace cpcdigi::audio {
namespace {

// What decoding gives, or why it could not (libsndfile's words).
struct Decoding {
    DecodedSound Sound;
    std::string Error;
};

// Samples (all channels) read from the file at a time: small enough for
// libsndfile's 1,024 channels at most, large enough to cost nothing per call.
inline constexpr std::size_t kBlockSamples = 16384;
// Samples a resampler gives at a time.
inline constexpr std::size_t kResampledBlock = 8192;
// Room made ahead for at most this many samples (two minutes at 8 kHz); a
// longer sound grows as it comes, whatever length its file claims.
inline constexpr std::size_t kMaxReservedSamples = std::size_t{1} << 20;
// Decoded values beyond this (a float file may hold anything, infinities and
// NaN included) are clipped, so that no sum in the filters overflows.
inline constexpr float kMaxMagnitude = 1e30f;

// The one format taken as it is: what the conversion reads from a raw file.
inline constexpr int kRawChannels = 1;

// The highest rate of real recordings. Far above it libsoxr spends up to a
// second designing the filter for a file of a few bytes.
inline constexpr int kMaxSourceRate = 768000;

struct FileCloser {
    const DecodeLibraries* Libraries;
    void operator()(SNDFILE* file) const { Libraries->SfClose(file); }
};
using SoundFile = std::unique_ptr<SNDFILE, FileCloser>;

struct ResamplerDeleter {
    const DecodeLibraries* Libraries;
    void operator()(soxr_t resampler) const { Libraries->SoxrDelete(resampler); }
};
using Resampler = std::unique_ptr<struct soxr, ResamplerDeleter>;

// The limit as a length, below the largest, so that one past it has a size.
std::size_t SampleLimit(std::uint64_t maxSamples) {
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(maxSamples, std::numeric_limits<std::size_t>::max() - 1));
}

std::uint64_t LengthAtSoundRate(std::uint64_t frames, std::uint64_t rate) {
    return LengthAtRate(frames, rate, kSoundRate);
}

bool IsRawAsWav(const SF_INFO& info) {
    const int container = info.format & SF_FORMAT_TYPEMASK;
    return (container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX) &&
           (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8 && info.channels == kRawChannels &&
           info.samplerate == static_cast<int>(kSoundRate);
}

// The data bytes of an unsigned 8-bit mono 8 kHz WAV, up to one past the limit.
std::vector<std::uint8_t> ReadRawBytes(const DecodeLibraries& libraries, SNDFILE* file,
                                       std::size_t limit) {
    std::vector<std::uint8_t> samples;
    std::size_t length = 0;
    while (length <= limit) {
        samples.resize(std::min(length + kBlockSamples, limit + 1));
        const sf_count_t read = libraries.SfReadRaw(
            file, samples.data() + length, static_cast<sf_count_t>(samples.size() - length));
        if (read <= 0) {
            break;
        }
        length += static_cast<std::size_t>(read);
    }
    samples.resize(length);
    return samples;
}

// The chain of resamplers from the source rate to 8 kHz, each given what the
// one before it gives; what the last one gives is the sound.
//
// libsoxr's filter edges are fractions of the lower rate's Nyquist frequency,
// and it refuses a passband that ends below half of it: at 8 kHz out it
// cannot cut at 2 kHz. So a sound is first resampled to twice the cutoff,
// whose anti-aliasing filter band-limits it below the cutoff, then to 8 kHz,
// whose anti-imaging filter cuts at the same frequency: everything above the
// cutoff comes out more than 100 dB down. A source at or below twice the
// cutoff holds nothing above it and goes to 8 kHz in one step.
struct ResamplerChain {
    const DecodeLibraries* Libraries = nullptr;
    std::vector<Resampler> Stages;
    std::vector<std::vector<float>> Outputs;  // each stage's output block
    std::vector<float>* Sound = nullptr;
    TrimmedStream<float>* Trimmed = nullptr;  // when trimming: it takes the sound instead
};

std::string MakeChain(const DecodeLibraries& libraries, double sourceRate, double cutoffHertz,
                      std::vector<float>& sound, ResamplerChain& chain) {
    chain.Libraries = &libraries;
    chain.Sound = &sound;
    std::vector<double> rates = {sourceRate};
    const double bandLimitedRate = 2.0 * cutoffHertz;
    if (bandLimitedRate < kSoundRate && sourceRate > bandLimitedRate) {
        rates.push_back(bandLimitedRate);
    }
    if (rates.back() != kSoundRate) {
        rates.push_back(kSoundRate);
    }
    // Given explicitly: 20-bit precision, linear phase, the passband to 91% of
    // each stage's band and the stopband from its edge. The 4-bit conversion
    // folds 2 to 4 kHz down, so what is left there must be far below what
    // 8 bits can show.
    const soxr_quality_spec_t quality = libraries.SoxrQualitySpec(SOXR_HQ, SOXR_LINEAR_PHASE);
    for (std::size_t i = 1; i < rates.size(); ++i) {
        soxr_error_t error = nullptr;
        Resampler stage(
            libraries.SoxrCreate(rates[i - 1], rates[i], 1, &error, nullptr, &quality, nullptr),
            ResamplerDeleter{&libraries});
        if (stage == nullptr || error != nullptr) {
            return error != nullptr ? error : "cannot make the resampler";
        }
        chain.Stages.push_back(std::move(stage));
        chain.Outputs.emplace_back(kResampledBlock);
    }
    return {};
}

// Gives `input` to stage `index` of the chain, or with `end` tells it the
// sound has ended, which flushes it; passes on all it gives. Returns
// libsoxr's error, empty when none.
std::string Feed(ResamplerChain& chain, std::size_t index, std::span<const float> input, bool end) {
    if (index == chain.Stages.size()) {
        if (chain.Trimmed != nullptr) {
            TakeSamples(*chain.Trimmed, input);
        } else {
            chain.Sound->insert(chain.Sound->end(), input.begin(), input.end());
        }
        return {};
    }
    std::vector<float>& output = chain.Outputs[index];
    std::size_t used = 0;
    for (;;) {
        std::size_t taken = 0;
        std::size_t given = 0;
        const soxr_error_t error = chain.Libraries->SoxrProcess(
            chain.Stages[index].get(), end ? nullptr : input.data() + used,
            end ? 0 : input.size() - used, &taken, output.data(), output.size(), &given);
        if (error != nullptr) {
            return error;
        }
        used += taken;
        if (given > 0) {
            std::string nextError = Feed(chain, index + 1, std::span(output).first(given), false);
            if (!nextError.empty()) {
                return nextError;
            }
        }
        // Done once the input is taken and the output no longer fills the
        // block; at the end, once the stage has nothing left to give.
        const bool drained = end ? given == 0 : used == input.size() && given < output.size();
        if (drained || (taken == 0 && given == 0)) {
            break;
        }
    }
    return end ? Feed(chain, index + 1, {}, true) : std::string();
}

// Mean of each frame's channels, as values no filter can overflow on.
void MixToMono(std::span<const float> frames, int channels, std::span<float> mono) {
    const auto count = static_cast<std::size_t>(channels);
    for (std::size_t frame = 0; frame < mono.size(); ++frame) {
        float sum = 0.0f;
        for (std::size_t channel = 0; channel < count; ++channel) {
            sum += frames[frame * count + channel];
        }
        const float mean = sum / static_cast<float>(channels);
        mono[frame] = std::isfinite(mean) ? std::clamp(mean, -kMaxMagnitude, kMaxMagnitude) : 0.0f;
    }
}

// The data bytes of an unsigned 8-bit mono 8 kHz WAV, trimmed as they come
// (silence is 128, as in a raw sound), with the limit on what is kept.
void ReadTrimmedRawBytes(const DecodeLibraries& libraries, SNDFILE* file, std::uint64_t maxSamples,
                         DecodedSound& sound) {
    TrimmedStream<std::uint8_t> trimmed;
    trimmed.Limit = maxSamples;
    std::vector<std::uint8_t> block(kBlockSamples);
    while (!trimmed.TooLong) {
        const sf_count_t read =
            libraries.SfReadRaw(file, block.data(), static_cast<sf_count_t>(block.size()));
        if (read <= 0) {
            break;
        }
        TakeSamples<std::uint8_t>(trimmed, std::span(block).first(static_cast<std::size_t>(read)));
    }
    sound.Trim = FinishTrimming(trimmed);
    sound.TooLong = trimmed.TooLong;
    sound.Samples = std::move(trimmed.Kept);
}

// Reads, mixes and resamples block by block. The sound's length follows from
// the frames read, so reading stops at the first block that takes it past the
// limit, before that block is resampled: a file is never read much further
// than the limit, however long it is or claims to be. Trimmed, the length kept
// is known only once resampled: reading stops at the first block whose
// resampling takes what is kept past the limit.
//
// A trimmed sound whose trimming the first pass leaves undecided (trim.hpp)
// gives `secondPass`, the threshold its peak sets, for a second pass to trim
// it with (`threshold`).
void DecodeAndResample(const DecodeLibraries& libraries, SNDFILE* file, const SF_INFO& info,
                       const DecodeOptions& options, std::optional<float> threshold,
                       Decoding& result, std::optional<float>& secondPass) {
    const std::size_t limit = SampleLimit(options.MaxSamples);
    const auto rate = static_cast<std::uint64_t>(info.samplerate);
    std::vector<float> sound;
    TrimmedStream<float> trimmed;
    trimmed.Limit = options.MaxSamples;
    trimmed.Threshold = threshold;
    if (info.frames > 0) {  // a claim only: an estimate for MP3, anything in a broken file
        const std::uint64_t claimed =
            LengthAtSoundRate(static_cast<std::uint64_t>(info.frames), rate);
        (options.Trim ? trimmed.Kept : sound)
            .reserve(static_cast<std::size_t>(
                std::min<std::uint64_t>({claimed, limit, kMaxReservedSamples})));
    }
    ResamplerChain chain;
    std::string error = MakeChain(libraries, info.samplerate, options.CutoffHertz, sound, chain);
    if (options.Trim) {
        chain.Trimmed = &trimmed;
    }
    const auto channels = static_cast<std::size_t>(info.channels);
    const std::size_t blockFrames = std::max<std::size_t>(1, kBlockSamples / channels);
    std::vector<float> frames(blockFrames * channels);
    std::vector<float> mono(blockFrames);
    std::uint64_t framesRead = 0;
    while (error.empty()) {
        const sf_count_t read =
            libraries.SfReadfFloat(file, frames.data(), static_cast<sf_count_t>(blockFrames));
        if (read <= 0) {
            break;
        }
        framesRead += static_cast<std::uint64_t>(read);
        if (!options.Trim && LengthAtSoundRate(framesRead, rate) > limit) {
            result.Sound.TooLong = true;
            return;
        }
        const std::span<float> block = std::span(mono).first(static_cast<std::size_t>(read));
        MixToMono(frames, info.channels, block);
        error = Feed(chain, 0, block, false);
        if (trimmed.TooLong) {
            result.Sound.TooLong = true;
            return;
        }
    }
    // The filters may give a sample more or less than the rounded length; a
    // missing one is silence.
    const std::uint64_t length = LengthAtSoundRate(framesRead, rate);
    if (error.empty()) {
        // A decoder that stopped on a fault says so; the end of the data is no fault.
        if (libraries.SfError(file) != SF_ERR_NO_ERROR) {
            result.Error = libraries.SfStrerror(file);
            return;
        }
        EndSoundAt(trimmed, length);  // before the flush, which may give a sample more
        error = Feed(chain, 0, {}, true);
    }
    if (!error.empty()) {
        result.Error = std::move(error);
        return;
    }
    if (options.Trim) {
        result.Sound.Trim = FinishTrimming(trimmed);
        if (trimmed.Undecided) {
            secondPass = TrimThreshold<float>(trimmed.Peak);
            return;
        }
        if (trimmed.TooLong) {
            result.Sound.TooLong = true;
            return;
        }
        sound = std::move(trimmed.Kept);
    } else {
        sound.resize(static_cast<std::size_t>(length), 0.0f);
    }
    result.Sound.Level = ScaledLoudness(sound, options.KeepLevel);
    result.Sound.Samples = ToEightBits(sound, options.KeepLevel);
}

}  // namespace

namespace {

void Decode(const ByteSource& source, const DecodeOptions& options, Decoding& result) {
    const DecodeLibraries& libraries = GetDecodeLibraries();
    if (!libraries.Error.empty()) {
        result.Error = libraries.Error;
        return;
    }
    if (!(options.CutoffHertz > 0.0 && options.CutoffHertz <= kSoundRate / 2)) {
        result.Error = "the cutoff frequency must be above 0 and at most 4000 Hz";
        return;
    }
    if (source.Size == nullptr || source.Seek == nullptr || source.Read == nullptr ||
        source.Tell == nullptr) {
        result.Error = "the sound has no bytes to read";
        return;
    }
    // The byte source has the shape of libsndfile's virtual I/O; nothing is written.
    SF_VIRTUAL_IO io = {source.Size, source.Seek, source.Read, nullptr, source.Tell};
    SF_INFO info = {};
    const SoundFile file(libraries.SfOpenVirtual(&io, SFM_READ, &info, source.Context),
                         FileCloser{&libraries});
    if (file == nullptr) {
        result.Error = libraries.SfStrerror(nullptr);
        return;
    }
    result.Sound.SourceRate = static_cast<std::uint32_t>(info.samplerate);
    result.Sound.SourceChannels = info.channels;
    if (info.samplerate > kMaxSourceRate) {
        result.Error = "its sample rate, " + std::to_string(info.samplerate) +
                       " Hz, is above the highest this tool reads, " +
                       std::to_string(kMaxSourceRate) + " Hz";
        return;
    }
    if (IsRawAsWav(info)) {
        if (options.Trim) {
            ReadTrimmedRawBytes(libraries, file.get(), options.MaxSamples, result.Sound);
        } else {
            result.Sound.Samples =
                ReadRawBytes(libraries, file.get(), SampleLimit(options.MaxSamples));
            result.Sound.TooLong = result.Sound.Samples.size() > options.MaxSamples;
        }
        if (libraries.SfError(file.get()) != SF_ERR_NO_ERROR) {
            result.Sound.Samples = {};
            result.Sound.TooLong = false;
            result.Error = libraries.SfStrerror(file.get());
        } else if (result.Sound.TooLong) {
            result.Sound.Samples = {};
        }
        result.Sound.Level = UnscaledLoudness(result.Sound.Samples);
        return;
    }
    std::optional<float> secondPass;
    DecodeAndResample(libraries, file.get(), info, options, std::nullopt, result, secondPass);
    if (!secondPass) {
        return;
    }
    // Trimming undecided: the file again from its start, with the threshold
    // its peak sets.
    SF_INFO again = {};
    const SoundFile reopened(source.Seek(0, SEEK_SET, source.Context) == 0
                                 ? libraries.SfOpenVirtual(&io, SFM_READ, &again, source.Context)
                                 : nullptr,
                             FileCloser{&libraries});
    if (reopened == nullptr) {
        result.Error = libraries.SfStrerror(nullptr);
        return;
    }
    result.Sound = {};
    result.Sound.SourceRate = static_cast<std::uint32_t>(again.samplerate);
    result.Sound.SourceChannels = again.channels;
    std::optional<float> unused;
    DecodeAndResample(libraries, reopened.get(), again, options, secondPass, result, unused);
}

}  // namespace

base::Result<DecodedSound> DecodeSound(const ByteSource& source, const DecodeOptions& options) {
    Decoding result;
    Decode(source, options, result);
    if (!result.Error.empty()) {
        return base::CannotRead({}, std::move(result.Error));
    }
    return std::move(result.Sound);
}

}  // namespace cpcdigi::audio
