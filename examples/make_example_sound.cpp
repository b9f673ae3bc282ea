// Writes the example sound: 3 s of a rising tone sweep over a soft A-minor
// chord, as unsigned 8-bit samples at 8,000 samples per second, no header.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <numbers>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_example_sound OUTPUT.raw\n";
        return 1;
    }
    constexpr int kRate = 8000;
    constexpr int kSamples = 3 * kRate;
    constexpr double kChord[] = {220.0, 261.63, 329.63};
    constexpr double kSweepFrom = 200.0;
    constexpr double kSweepTo = 1600.0;

    std::vector<std::uint8_t> samples(kSamples);
    double sweepPhase = 0.0;
    for (int i = 0; i < kSamples; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double progress = static_cast<double>(i) / kSamples;
        sweepPhase +=
            2.0 * std::numbers::pi * (kSweepFrom + (kSweepTo - kSweepFrom) * progress) / kRate;
        double value = 0.5 * std::sin(sweepPhase);
        for (const double frequency : kChord) {
            value += 0.15 * std::sin(2.0 * std::numbers::pi * frequency * t);
        }
        // Fade in and out over 0.1 s so the sound starts and ends quietly.
        const double fade = std::min({1.0, t / 0.1, (3.0 - t) / 0.1});
        samples[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(std::lround(127.5 + 127.0 * value * fade / 0.95));
    }
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()), kSamples);
    if (!out.flush()) {
        std::cerr << "make_example_sound: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
