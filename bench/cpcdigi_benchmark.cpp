// The hot paths: converting the longest sound, rendering it as the CPC plays
// it, and a whole run in memory.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "audio/convert.hpp"
#include "audio/render.hpp"
#include "core/make_image.hpp"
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
