// Decoding from memory: the longest sound a disk takes (13.1 s) as a 44.1 kHz
// 16-bit stereo WAV, and a longer one refused at the limit.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

#include "audio/decode.hpp"
#include "audio/wav.hpp"

namespace cpcdigi {
namespace {

constexpr std::uint64_t kLongestSound = 104536;  // 8 kHz samples
constexpr std::uint32_t kRate = 44100;
constexpr std::uint16_t kChannels = 2;
constexpr std::uint32_t kFrameBytes = kChannels * 2;

void PutLe(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// 16-bit stereo PCM at 44.1 kHz, a tone on each side: the preview's mono WAV
// header with the fields that count channels set.
std::vector<std::uint8_t> StereoWav(std::size_t frames) {
    std::vector<std::int16_t> samples;
    samples.reserve(frames * kChannels);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        samples.push_back(
            static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * 440 * t)));
        samples.push_back(
            static_cast<std::int16_t>(9000 * std::sin(2 * std::numbers::pi * 1250 * t)));
    }
    std::vector<std::uint8_t> file = audio::wav::MakeWavFile(samples, kRate);
    PutLe(file, audio::wav::kChannelCountOffset, kChannels, 2);
    PutLe(file, audio::wav::kByteRateOffset, kRate * kFrameBytes, 4);
    PutLe(file, audio::wav::kBlockAlignOffset, kFrameBytes, 2);
    return file;
}

void BM_DecodeLongestSoundWav(benchmark::State& state) {
    const std::size_t frames = kLongestSound * kRate / audio::kSoundRate;  // 13.1 s
    const std::vector<std::uint8_t> file = StereoWav(frames);
    for (auto _ : state) {
        audio::MemorySourceState source{file};
        const auto result =
            audio::DecodeSound(audio::MemorySource(source), {.MaxSamples = kLongestSound});
        if (!result || result->Samples.size() != kLongestSound) {
            state.SkipWithError("the WAV did not decode to the longest sound");
        }
        benchmark::DoNotOptimize(result->Samples.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_DecodeLongestSoundWav)->Unit(benchmark::kMillisecond);

// A sound 1 s past the limit: decoding stops as it passes the limit, so this
// costs no more than the longest sound.
void BM_RefuseSoundPastTheLimit(benchmark::State& state) {
    const std::size_t frames = kLongestSound * kRate / audio::kSoundRate + kRate;
    const std::vector<std::uint8_t> file = StereoWav(frames);
    for (auto _ : state) {
        audio::MemorySourceState source{file};
        const auto result =
            audio::DecodeSound(audio::MemorySource(source), {.MaxSamples = kLongestSound});
        if (!result || !result->TooLong) {
            state.SkipWithError("the sound was not refused");
        }
    }
}
BENCHMARK(BM_RefuseSoundPastTheLimit)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace cpcdigi
