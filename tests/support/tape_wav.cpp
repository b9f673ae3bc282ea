#include "support/tape_wav.hpp"

#include <string>

namespace cpcdigi::test {
namespace {

constexpr std::size_t kMinLeader = 256;  // pulses

bool Near(std::size_t length, double average) {
    return length >= average * 0.75 && length <= average * 1.25;
}

}  // namespace

std::vector<int> ReadWavSamples(const std::vector<std::uint8_t>& file) {
    const auto le16 = [&](std::size_t at) { return file[at] | file[at + 1] << 8; };
    const auto le32 = [&](std::size_t at) {
        return static_cast<std::size_t>(le16(at)) | static_cast<std::size_t>(le16(at + 2)) << 16;
    };
    std::vector<int> samples;
    if (file.size() < 12 || std::string(file.begin(), file.begin() + 4) != "RIFF" ||
        std::string(file.begin() + 8, file.begin() + 12) != "WAVE") {
        return samples;
    }
    int bits = 0;
    int channels = 0;
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::string id(file.begin() + static_cast<std::ptrdiff_t>(at),
                             file.begin() + static_cast<std::ptrdiff_t>(at + 4));
        const std::size_t size = le32(at + 4);
        const std::size_t body = at + 8;
        if (id == "fmt " && body + 16 <= file.size()) {
            channels = le16(body + 2);
            bits = le16(body + 14);
        } else if (id == "data" && channels == 1 && (bits == 8 || bits == 16)) {
            const std::size_t end = std::min(file.size(), body + size);
            for (std::size_t k = body; k + bits / 8 <= end; k += bits / 8) {
                samples.push_back(bits == 8 ? file[k] - 128 : static_cast<std::int16_t>(le16(k)));
            }
            return samples;
        }
        at = body + size + (size & 1);
    }
    return samples;
}

std::vector<std::size_t> PulseLengths(const std::vector<int>& samples) {
    std::vector<std::size_t> pulses;
    std::size_t last = 0;
    bool started = false;
    for (std::size_t k = 1; k < samples.size(); ++k) {
        if ((samples[k] > 0) != (samples[k - 1] > 0)) {
            if (started) {
                pulses.push_back(k - last);
            }
            started = true;
            last = k;
        }
    }
    return pulses;
}

std::vector<std::vector<std::uint8_t>> DecodeTapePulses(const std::vector<std::size_t>& pulses) {
    std::vector<std::vector<std::uint8_t>> records;
    std::size_t k = 0;
    while (k < pulses.size()) {
        // A leader: at least kMinLeader pulses near their running average.
        double sum = static_cast<double>(pulses[k]);
        std::size_t count = 1;
        ++k;
        while (k < pulses.size() && Near(pulses[k], sum / static_cast<double>(count))) {
            sum += static_cast<double>(pulses[k++]);
            ++count;
        }
        const double leader = sum / static_cast<double>(count);
        if (count < kMinLeader || k + 1 >= pulses.size() ||
            static_cast<double>(pulses[k]) > leader * 0.75) {
            continue;
        }
        k += 2;  // the sync bit
        std::vector<std::uint8_t> bytes;
        unsigned byte = 0;
        int bits = 0;
        while (k + 1 < pulses.size()) {
            const double pair = static_cast<double>(pulses[k] + pulses[k + 1]);
            if (pair > 3 * leader) {
                break;  // the pause
            }
            byte = byte << 1 | (pair > 1.5 * leader ? 1 : 0);
            if (++bits == 8) {
                bytes.push_back(static_cast<std::uint8_t>(byte));
                byte = 0;
                bits = 0;
            }
            k += 2;
        }
        records.push_back(std::move(bytes));
    }
    return records;
}

}  // namespace cpcdigi::test
