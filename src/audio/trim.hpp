#pragma once

// Leading and trailing near-silence taken off a sound before it is measured
// against the limits, so that they count what is heard: everything below
// -50 dBFS before the first sample heard and after the last, but for 10 ms
// kept at each end, so that the sound neither starts nor stops on its first
// or last sample heard.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace cpcdigi::audio {

inline constexpr double kTrimThresholdDbfs = -50.0;
// 10^(-50 / 20): a decoded sample (1.0 full scale) below it is silence.
inline constexpr float kTrimThreshold = 0.0031622777f;
// Raw 8-bit: -50 dBFS of 128 is 0.40 of a step, so only samples equal to 128
// are below it.
inline constexpr std::uint8_t kRawSilence = 128;
// Kept before the first sample heard and after the last: 10 ms at 8 kHz.
inline constexpr std::uint64_t kTrimMarginSamples = 80;

constexpr bool IsHeard(std::uint8_t sample) {
    return sample != kRawSilence;
}

constexpr bool IsHeard(float value) {
    return value >= kTrimThreshold || value <= -kTrimThreshold;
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

// What trimming takes off `samples`, a whole sound.
template <typename Sample>
Trimmed TrimSilence(std::span<const Sample> samples) {
    const auto heard = [](Sample s) { return IsHeard(s); };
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

// The samples trimming keeps.
template <typename Sample>
std::span<const Sample> KeptSamples(std::span<const Sample> samples, Trimmed trimmed) {
    return samples.subspan(trimmed.Start, samples.size() - trimmed.Start - trimmed.End);
}

inline constexpr std::uint64_t kNoEnd = std::numeric_limits<std::uint64_t>::max();

// A sound trimmed as it comes, block by block, against a limit on the length
// kept, so that a long file is never held whole: leading silence is dropped as
// it comes (but for the margin), nothing past the limit is stored, and silence
// there is only counted, so a long silent tail costs time but no memory. Once
// something heard (or a margin after it) passes the limit, the sound is too
// long, whatever follows, and reading can stop.
template <typename Sample>
struct TrimmedStream {
    std::uint64_t Limit = 0;   // the most samples the trimmed sound may hold
    std::vector<Sample> Kept;  // from KeptStart on; the sound once FinishTrimming is done
    std::uint64_t KeptStart = 0;
    std::uint64_t Length = 0;    // samples taken so far
    std::uint64_t End = kNoEnd;  // the sound's length, once known: later samples are dropped
    std::uint64_t HeardEnd = 0;  // one past the last sample heard; 0 while none is
    bool TooLong = false;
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

// Takes the next samples of the sound.
template <typename Sample>
void TakeSamples(TrimmedStream<Sample>& s, std::span<const Sample> block) {
    for (const Sample sample : block) {
        if (s.TooLong || s.Length >= s.End) {
            return;
        }
        const std::uint64_t at = s.Length++;
        const bool heard = IsHeard(sample);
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
        if (at - s.KeptStart < s.Limit) {
            s.Kept.push_back(sample);
        } else if (heard || at < s.HeardEnd + kTrimMarginSamples) {
            // It would be kept, past the limit.
            s.TooLong = true;
            s.Kept = {};
            return;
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

// Ends the sound: Kept becomes the samples kept, unless TooLong. Returns what
// was taken off.
template <typename Sample>
Trimmed FinishTrimming(TrimmedStream<Sample>& s) {
    const std::uint64_t length = s.End == kNoEnd ? s.Length : s.End;
    if (s.TooLong) {
        return {};
    }
    if (s.HeardEnd == 0) {
        s.Kept = {};
        return {length, 0};
    }
    const std::uint64_t keptEnd = std::min(length, s.HeardEnd + kTrimMarginSamples);
    if (keptEnd - s.KeptStart > s.Limit) {  // the margin after the last sample heard
        s.TooLong = true;
        s.Kept = {};
        return {};
    }
    s.Kept.resize(static_cast<std::size_t>(keptEnd - s.KeptStart), kSilentSample<Sample>);
    return {s.KeptStart, length - keptEnd};
}

}  // namespace cpcdigi::audio
