// The hot paths: converting the longest sound, rendering it as the CPC plays
// it, and a whole run in memory.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "audio/convert.hpp"
#include "audio/hifi.hpp"
#include "audio/render.hpp"
#include "core/make_image.hpp"
#include "loader/hifi_player.hpp"
#include "loader/long_hifi_player.hpp"
#include "loader/player_routine.hpp"

namespace cpcdigi {
namespace {

constexpr std::size_t kLongestSound = 104536;

std::vector<std::uint8_t> SomeSound(unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> sound(kLongestSound);
    for (auto& sample : sound) {
        sample = static_cast<std::uint8_t>(random());
    }
    return sound;
}

// Each iteration refills the buffer, as a read of the file would, then converts it.
void BM_ConvertSound(benchmark::State& state) {
    const auto input = SomeSound(1);
    std::vector<std::uint8_t> buffer(input.size());
    for (auto _ : state) {
        std::memcpy(buffer.data(), input.data(), input.size());
        benchmark::DoNotOptimize(audio::ConvertSound(buffer));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_ConvertSound);

// The longest 4-bit sound (26,213 packed bytes, 13.2 s) to its 44.1 kHz rendering.
void BM_RenderSound(benchmark::State& state) {
    std::vector<std::uint8_t> packed = SomeSound(1);
    packed.resize(audio::ConvertSound(packed));
    for (auto _ : state) {
        const auto rendered = audio::RenderSound(packed, loader::kPlayerPace);
        benchmark::DoNotOptimize(rendered.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packed.size()));
}
BENCHMARK(BM_RenderSound);

// A sound of `count` samples that keeps the converter busy as music does: two
// tones, one gliding, and a little noise, band-limited by their nature.
std::vector<std::uint8_t> SomeMusic(std::size_t count) {
    std::mt19937 random(8000);
    std::vector<std::uint8_t> sound(count);
    double glide = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        glide += 2.0 * 3.14159265 * (200.0 + 150.0 * t) / 8000.0;
        const double value = 60.0 * std::sin(glide) +
                             40.0 * std::sin(2.0 * 3.14159265 * 330.0 * t) +
                             static_cast<double>(random() % 9) - 4.0;
        sound[i] = static_cast<std::uint8_t>(128.0 + value);
    }
    return sound;
}

// The longest hi-fi sound (25,468 samples, 3.18 s) and the longest long hi-fi
// sound (91,016 samples, 11.38 s) to their stored bytes: the placement, the
// search and the refining passes.
void BM_ConvertHifiSound(benchmark::State& state) {
    const auto input = SomeMusic(static_cast<std::size_t>(state.range(0)));
    std::vector<std::uint8_t> stored;
    for (auto _ : state) {
        audio::ConvertHifiSound(input, stored, false, audio::kHifiCentredTriples,
                                loader::kHifiPlayerPace);
        benchmark::DoNotOptimize(stored.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_ConvertHifiSound)
    ->Arg(static_cast<std::int64_t>(loader::kHifiMaxSoundLength))
    ->Arg(static_cast<std::int64_t>(loader::kLongHifiMaxSoundLength))
    ->Unit(benchmark::kMillisecond);

// Three of the longest sounds from memory to the bytes of the image, through
// the one API every front end uses.
void BM_WholeRunInMemory(benchmark::State& state) {
    const std::vector<std::vector<std::uint8_t>> samples = {SomeSound(1), SomeSound(2),
                                                            SomeSound(3)};
    std::vector<core::SoundInput> sounds;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        sounds.push_back(core::SoundInMemory(std::to_string(i + 1), samples[i], false));
    }
    const core::RunSettings settings;
    for (auto _ : state) {
        const auto made = core::MakeImage(settings, sounds);
        if (!made) {
            state.SkipWithError("refused");
            break;
        }
        benchmark::DoNotOptimize(made->Image.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 3 * kLongestSound));
}
BENCHMARK(BM_WholeRunInMemory);

}  // namespace
}  // namespace cpcdigi
