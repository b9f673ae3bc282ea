#pragma once

// Leading and trailing near-silence taken off a sound before it is measured
// against the limits, so that they count what is heard. What lies more than
// 50 dB below the sound's own peak is silence, so that a quiet recording
// keeps what is heard in it; below an absolute floor, digital silence is
// silence however quiet the sound. Everything silent before the first sample
// heard and after the last goes, but for 10 ms kept at each end, so that the
// sound neither starts nor stops on its first or last sample heard.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace cpcdigi::audio {

inline constexpr double kTrimBelowPeakDecibels = 50.0;
// 10^(-50 / 20): a sample this far below the peak, or less, is silence.
inline constexpr float kTrimBelowPeak = 0.0031622777f;
// Kept before the first sample heard and after the last: 10 ms at 8 kHz.
inline constexpr std::uint64_t kTrimMarginSamples = 80;

// Raw 8-bit: silence is 128, and a step from it is 1/128 of full scale,
// -42 dBFS. 50 dB below the loudest peak (127 steps) is 0.4 of a step, so a
// raw sample is silence exactly when it is 128, whatever the sound's peak.
inline constexpr std::uint8_t kRawSilence = 128;
inline constexpr float kRawFullScale = 128.0f;

// A sample's distance from silence, full scale 1.
inline float Magnitude(std::uint8_t sample) {
    return static_cast<float>(std::abs(int{sample} - int{kRawSilence})) / kRawFullScale;
}
inline float Magnitude(float value) {
    return std::fabs(value);
}

// The floor below which a sample is silence, whatever the peak: for a
// decoded sound, -120 dBFS, below any recording's noise but above the
// rounding of digital silence through the filters; for a raw one, a step.
template <typename Sample>
inline constexpr float kSilenceFloor = 1e-6f;
template <>
inline constexpr float kSilenceFloor<std::uint8_t> = 1.0f / kRawFullScale;

// The magnitude below which a sample of a sound whose peak is `peak` is
// silence. A peak above full scale (a float file may hold one) counts as
// full scale, so that no threshold is above kTrimBelowPeak.
template <typename Sample>
float TrimThreshold(float peak) {
    return std::max(kSilenceFloor<Sample>, std::min(peak, 1.0f) * kTrimBelowPeak);
}

template <typename Sample>
bool IsHeard(Sample sample, float threshold) {
    return Magnitude(sample) >= threshold;
}

template <typename Sample>
inline constexpr Sample kSilentSample = 0;
template <>
inline constexpr std::uint8_t kSilentSample<std::uint8_t> = kRawSilence;

// What trimming took off: samples at the start and at the end. A sound with
// nothing heard is taken off whole, all of it counted at the start.
struct Trimmed {
    std::uint64_t Start = 0;
    std::uint64_t End = 0;
};

// The sound's peak magnitude.
template <typename Sample>
float PeakOf(std::span<const Sample> samples) {
    float peak = 0.0f;
    for (const Sample sample : samples) {
        peak = std::max(peak, Magnitude(sample));
    }
    return peak;
}

// What trimming takes off `samples`, a whole sound.
template <typename Sample>
Trimmed TrimSilence(std::span<const Sample> samples) {
    const float threshold = TrimThreshold<Sample>(PeakOf(samples));
    const auto heard = [threshold](Sample s) { return IsHeard(s, threshold); };
    const auto first = std::find_if(samples.begin(), samples.end(), heard);
    if (first == samples.end()) {
        return {samples.size(), 0};
    }
    const auto last = std::find_if(samples.rbegin(), samples.rend(), heard);
    const auto firstAt = static_cast<std::uint64_t>(first - samples.begin());
    const auto lastAt = samples.size() - 1 - static_cast<std::uint64_t>(last - samples.rbegin());
    const std::uint64_t start = firstAt - std::min(firstAt, kTrimMarginSamples);
    const std::uint64_t end =
        std::min<std::uint64_t>(samples.size(), lastAt + 1 + kTrimMarginSamples);
    return {start, samples.size() - end};
}

inline constexpr std::uint64_t kNoEnd = std::numeric_limits<std::uint64_t>::max();

// A sound trimmed as it comes, block by block, against a limit on the length
// kept, so that a long file is never held whole. The peak, and so what is
// silence, is known only at the end; but it only grows, so a sample silent
// by the peak so far is silent by the sound's own. So leading silence is
// dropped as it comes (but for the margin), samples are held from the first
// heard so far up to the limit, and, when one to keep would pass it, those
// at the front that the peak so far makes silent are dropped. Silence past
// the limit is only counted, so a long silent tail costs time but no memory.
//
// A sample at kTrimBelowPeak of full scale or louder is heard whatever the
// peak: once such samples (with their margins) span more than the limit,
// the sound is too long, whatever follows, and reading can stop. When the
// samples held would pass the limit only by quieter ones, which a louder
// peak to come could still make silent, the sound is undecided: nothing
// more is held, and once its end and peak are known, a second pass with the
// threshold fixed (Threshold) decides it. A raw sound's threshold is fixed
// from the start, and is never undecided.
template <typename Sample>
struct TrimmedStream {
    std::uint64_t Limit = 0;           // the most samples the trimmed sound may hold
    std::optional<float> Threshold;    // a second pass: the threshold of the sound's peak
    std::vector<Sample> Kept;          // from Front on; the sound once FinishTrimming is done
    std::size_t Front = 0;             // Kept's first sample still held
    std::uint64_t KeptStart = 0;       // the sound's sample Kept[Front] is
    std::uint64_t Length = 0;          // samples taken so far
    std::uint64_t End = kNoEnd;        // the sound's length, once known: later samples are dropped
    std::uint64_t HeardEnd = 0;        // one past the last sample heard so far; 0 while none is
    float Peak = 0.0f;                 // the largest magnitude so far
    std::uint64_t SureStart = kNoEnd;  // the first sample heard whatever the peak
    std::uint64_t SureEnd = 0;         // one past the last such sample
    bool TooLong = false;
    bool Undecided = false;  // a second pass with Threshold = TrimThreshold(Peak) decides
};

// Keeps the last `count` of `samples` (all of them if fewer).
template <typename Sample>
void KeepLast(std::vector<Sample>& samples, std::size_t count) {
    if (samples.size() > count) {
        std::copy(samples.end() - static_cast<std::ptrdiff_t>(count), samples.end(),
                  samples.begin());
        samples.resize(count);
    }
}

// Drops from the front of what `s` holds the samples before the first heard
// by `threshold`, but for the margin. The storage is moved down only once
// half of it is dropped, so that dropping a few samples at a time costs no
// more than dropping them at once.
template <typename Sample>
void DropSilentFront(TrimmedStream<Sample>& s, float threshold) {
    std::size_t first = s.Front;
    while (first < s.Kept.size() && !IsHeard(s.Kept[first], threshold)) {
        ++first;
    }
    const std::size_t front =
        std::max(s.Front, first - std::min(first, std::size_t{kTrimMarginSamples}));
    s.KeptStart += front - s.Front;
    s.Front = front;
    if (s.Front * 2 >= s.Kept.size()) {
        s.Kept.erase(s.Kept.begin(), s.Kept.begin() + static_cast<std::ptrdiff_t>(s.Front));
        s.Front = 0;
    }
}

// Takes the next samples of the sound.
template <typename Sample>
void TakeSamples(TrimmedStream<Sample>& s, std::span<const Sample> block) {
    const float loudest = s.Threshold.value_or(TrimThreshold<Sample>(1.0f));
    for (const Sample sample : block) {
        if (s.TooLong || s.Length >= s.End) {
            return;
        }
        const std::uint64_t at = s.Length++;
        s.Peak = std::max(s.Peak, Magnitude(sample));
        const float threshold = s.Threshold.value_or(TrimThreshold<Sample>(s.Peak));
        const bool heard = IsHeard(sample, threshold);
        if (IsHeard(sample, loudest)) {
            s.SureStart = std::min(s.SureStart, at);
            s.SureEnd = at + 1;
        }
        // Kept whatever the peak: within the margins of the samples heard
        // whatever it is.
        const std::uint64_t sureFrom = s.SureStart - std::min(s.SureStart, kTrimMarginSamples);
        if (s.SureStart != kNoEnd && at < s.SureEnd + kTrimMarginSamples &&
            at + 1 - sureFrom > s.Limit) {
            s.TooLong = true;
            s.Kept = {};
            s.Front = 0;
            return;
        }
        if (s.Undecided) {
            continue;
        }
        if (s.HeardEnd == 0) {
            if (!heard) {
                // Only the last margin of the silence so far can be kept.
                if (s.Kept.size() == 2 * kTrimMarginSamples) {
                    KeepLast(s.Kept, kTrimMarginSamples);
                }
                s.Kept.push_back(sample);
                continue;
            }
            KeepLast(s.Kept, kTrimMarginSamples);
            s.KeptStart = at - s.Kept.size();
        }
        const bool kept = heard || at < s.HeardEnd + kTrimMarginSamples;
        if (kept && at - s.KeptStart >= s.Limit) {
            DropSilentFront(s, threshold);
        }
        if (at - s.KeptStart < s.Limit) {
            s.Kept.push_back(sample);
        } else if (kept) {
            // Past the limit by samples a louder peak might yet make silent.
            s.Undecided = true;
            s.Kept = {};
            s.Front = 0;
            continue;
        }
        if (heard) {
            s.HeardEnd = at + 1;
        }
    }
}

// Sets the sound's length, before any sample at or past it is taken (any
// already taken stay): any taken later are dropped, any missing at the end
// are silence.
template <typename Sample>
void EndSoundAt(TrimmedStream<Sample>& stream, std::uint64_t length) {
    stream.End = std::max(length, stream.Length);
}

// Ends the sound: Kept becomes the samples kept, unless TooLong or
// Undecided. Returns what was taken off.
template <typename Sample>
Trimmed FinishTrimming(TrimmedStream<Sample>& s) {
    const std::uint64_t length = s.End == kNoEnd ? s.Length : s.End;
    if (s.TooLong || s.Undecided) {
        s.Kept = {};
        return {};
    }
    // What the sound's own peak makes silence, at both ends of what is held.
    const float threshold = s.Threshold.value_or(TrimThreshold<Sample>(s.Peak));
    const auto held = std::span<const Sample>(s.Kept).subspan(s.Front);
    const auto heard = [threshold](Sample sample) { return IsHeard(sample, threshold); };
    const auto first = std::find_if(held.begin(), held.end(), heard);
    if (s.HeardEnd == 0 || first == held.end()) {
        s.Kept = {};
        return {length, 0};
    }
    const auto last = std::find_if(held.rbegin(), held.rend(), heard);
    const std::uint64_t firstAt = s.KeptStart + static_cast<std::uint64_t>(first - held.begin());
    const std::uint64_t lastAt =
        s.KeptStart + held.size() - 1 - static_cast<std::uint64_t>(last - held.rbegin());
    const std::uint64_t keptStart =
        std::max(s.KeptStart, firstAt - std::min(firstAt, kTrimMarginSamples));
    const std::uint64_t keptEnd = std::min(length, lastAt + 1 + kTrimMarginSamples);
    if (keptEnd - keptStart > s.Limit) {  // the margin after the last sample heard
        s.TooLong = true;
        s.Kept = {};
        return {};
    }
    const auto from = static_cast<std::ptrdiff_t>(s.Front + (keptStart - s.KeptStart));
    s.Kept.erase(s.Kept.begin(), s.Kept.begin() + from);
    s.Kept.resize(static_cast<std::size_t>(keptEnd - keptStart), kSilentSample<Sample>);
    s.Front = 0;
    s.KeptStart = keptStart;
    return {keptStart, length - keptEnd};
}

}  // namespace cpcdigi::audio
