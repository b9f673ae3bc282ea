// Writes the example sound: 3 s of a rising tone sweep over a soft A-minor
// chord, as unsigned 8-bit samples at 8,000 samples per second, no header
// (the raw sound), and optionally as the same sweep in a 44.1 kHz 16-bit
// stereo WAV file, which the tool decodes.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kRawRate = 8000;
constexpr int kWavRate = 44100;
constexpr int kSeconds = 3;
constexpr double kChord[] = {220.0, 261.63, 329.63};
constexpr double kSweepFrom = 200.0;
constexpr double kSweepTo = 1600.0;

// The sweep over the chord at `rate`, sample by sample, as `value * fade`, the
// product the callers scale: value within -0.95..0.95, fade 0..1.
struct Sample {
    double Value;
    double Fade;
};

std::vector<Sample> Sweep(int rate) {
    const int count = kSeconds * rate;
    std::vector<Sample> samples(static_cast<std::size_t>(count));
    double sweepPhase = 0.0;
    for (int i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double progress = static_cast<double>(i) / count;
        sweepPhase +=
            2.0 * std::numbers::pi * (kSweepFrom + (kSweepTo - kSweepFrom) * progress) / rate;
        double value = 0.5 * std::sin(sweepPhase);
        for (const double frequency : kChord) {
            value += 0.15 * std::sin(2.0 * std::numbers::pi * frequency * t);
        }
        // Fade in and out over 0.1 s so the sound starts and ends quietly.
        samples[static_cast<std::size_t>(i)] = {value,
                                                std::min({1.0, t / 0.1, (kSeconds - t) / 0.1})};
    }
    return samples;
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        std::cerr << "make_example_sound: cannot write " << path << "\n";
        return false;
    }
    return true;
}

std::vector<std::uint8_t> RawSound() {
    std::vector<std::uint8_t> bytes;
    for (const Sample& s : Sweep(kRawRate)) {
        bytes.push_back(
            static_cast<std::uint8_t>(std::lround(127.5 + 127.0 * s.Value * s.Fade / 0.95)));
    }
    return bytes;
}

// The canonical 44-byte header of 16-bit PCM, little-endian, then the
// frames, both channels alike.
constexpr int kChannels = 2;
constexpr int kBytesPerSample = 2;
constexpr std::uint32_t kFormatChunkSize = 16;
constexpr std::uint16_t kPcm = 1;

void Append(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void Append(std::vector<std::uint8_t>& out, const char (&id)[5]) {
    out.insert(out.end(), id, id + 4);
}

std::vector<std::uint8_t> WavSound() {
    const std::vector<Sample> sweep = Sweep(kWavRate);
    const auto dataSize = static_cast<std::uint32_t>(sweep.size() * kChannels * kBytesPerSample);
    std::vector<std::uint8_t> bytes;
    Append(bytes, "RIFF");
    Append(bytes, 4 + (8 + kFormatChunkSize) + (8 + dataSize), 4);  // bytes after this field
    Append(bytes, "WAVE");
    Append(bytes, "fmt ");
    Append(bytes, kFormatChunkSize, 4);
    Append(bytes, kPcm, 2);
    Append(bytes, kChannels, 2);
    Append(bytes, kWavRate, 4);
    Append(bytes, kWavRate * kChannels * kBytesPerSample, 4);  // bytes a second
    Append(bytes, kChannels * kBytesPerSample, 2);             // bytes a frame
    Append(bytes, 8 * kBytesPerSample, 2);                     // bits a sample
    Append(bytes, "data");
    Append(bytes, dataSize, 4);
    for (const Sample& s : sweep) {
        const auto sample =
            static_cast<std::int16_t>(std::lround(32767.0 * s.Value * s.Fade / 0.95));
        for (int channel = 0; channel < kChannels; ++channel) {
            Append(bytes, static_cast<std::uint16_t>(sample), kBytesPerSample);
        }
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: make_example_sound OUTPUT.raw [OUTPUT.wav]\n";
        return 1;
    }
    const bool written =
        WriteFile(argv[1], RawSound()) && (argc < 3 || WriteFile(argv[2], WavSound()));
    return written ? 0 : 1;
}
