// The hot paths: converting the longest sound, and a whole run in memory.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "app/run.hpp"
#include "audio/convert.hpp"
#include "disk/edsk.hpp"

namespace cpcdigi {
namespace {

constexpr std::size_t kLongestSound = 104854;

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

// Three of the longest sounds from memory to the bytes of the image, as the
// tool's run does it between reading the files and writing the image.
void BM_WholeRunInMemory(benchmark::State& state) {
    const std::vector<std::vector<std::uint8_t>> sounds = {SomeSound(1), SomeSound(2),
                                                           SomeSound(3)};
    const std::vector<std::uint64_t> sizes(3, kLongestSound);
    std::vector<std::uint8_t> buffer;
    for (auto _ : state) {
        const DiskPlan plan = PlanDisk(1, sizes);
        std::vector<std::uint8_t> imageBuffer(edsk::kImageSize);
        const std::span<std::uint8_t, edsk::kImageSize> image(imageBuffer.data(), edsk::kImageSize);
        edsk::CreateBlankDisk(image);
        Placement placement;
        for (int number = 1; number <= 3; ++number) {
            buffer = sounds[static_cast<std::size_t>(number - 1)];
            if (PlaceSound(image, placement, buffer, number, 3) != PlaceResult::kPlaced) {
                state.SkipWithError("sound does not fit");
            }
        }
        if (PlaceLoader(image, placement, plan.LoaderText) != PlaceResult::kPlaced) {
            state.SkipWithError("loader does not fit");
        }
        benchmark::DoNotOptimize(imageBuffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 3 * kLongestSound));
}
BENCHMARK(BM_WholeRunInMemory);

}  // namespace
}  // namespace cpcdigi
