// The parts of decoding that every build has, with or without the decoding
// libraries: which names are decoded, and the in-memory byte source.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "audio/decode.hpp"

namespace cpcdigi::audio {
namespace {

inline constexpr double kHalfRange = 127.5;  // -1..1 to 0..255
inline constexpr double kFullRange = 255.0;
inline constexpr std::uint8_t kFlatSample = 128;

inline constexpr std::array<std::string_view, 12> kDecodedExtensions = {
    ".wav", ".wave", ".aif", ".aiff", ".aifc", ".au",
    ".caf", ".flac", ".ogg", ".oga",  ".opus", ".mp3",
};

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EndsWithIgnoringCase(std::string_view name, std::string_view lowerSuffix) {
    return name.size() >= lowerSuffix.size() &&
           std::equal(lowerSuffix.begin(), lowerSuffix.end(), name.end() - lowerSuffix.size(),
                      [](char suffix, char c) { return suffix == AsciiLower(c); });
}

MemorySourceState& State(void* context) {
    return *static_cast<MemorySourceState*>(context);
}

std::int64_t MemorySize(void* context) {
    return static_cast<std::int64_t>(State(context).Bytes.size());
}

// A position past the end is kept, as a file's would be; reads there give nothing.
std::int64_t MemorySeek(std::int64_t offset, int whence, void* context) {
    MemorySourceState& state = State(context);
    std::int64_t base = 0;
    switch (whence) {
        case SEEK_SET:
            break;
        case SEEK_CUR:
            base = state.Position;
            break;
        case SEEK_END:
            base = MemorySize(context);
            break;
        default:
            return -1;
    }
    if (offset > std::numeric_limits<std::int64_t>::max() - base || base + offset < 0) {
        return -1;
    }
    state.Position = base + offset;
    return state.Position;
}

std::int64_t MemoryRead(void* to, std::int64_t count, void* context) {
    MemorySourceState& state = State(context);
    const auto size = static_cast<std::int64_t>(state.Bytes.size());
    if (count <= 0 || state.Position >= size) {
        return 0;
    }
    const std::int64_t length = std::min(count, size - state.Position);
    std::memcpy(to, state.Bytes.data() + state.Position, static_cast<std::size_t>(length));
    state.Position += length;
    return length;
}

std::int64_t MemoryTell(void* context) {
    return State(context).Position;
}

}  // namespace

std::uint64_t LengthAtRate(std::uint64_t frames, std::uint64_t rate, std::uint64_t toRate) {
    constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
    if (rate == 0 || frames > (kLargest - rate) / (2 * toRate)) {
        return kLargest;
    }
    return (2 * toRate * frames + rate) / (2 * rate);
}

std::vector<std::uint8_t> ToEightBits(std::span<const float> sound, bool keepLevel) {
    double offset = 1.0;
    double scale = kHalfRange;
    if (!keepLevel) {
        const auto [minimum, maximum] = std::minmax_element(sound.begin(), sound.end());
        const double range = sound.empty() ? 0.0 : double{*maximum} - double{*minimum};
        if (range <= 0.0) {
            return std::vector<std::uint8_t>(sound.size(), kFlatSample);
        }
        offset = -double{*minimum};
        scale = kFullRange / range;
    }
    std::vector<std::uint8_t> samples(sound.size());
    std::transform(sound.begin(), sound.end(), samples.begin(), [offset, scale](float value) {
        const double scaled = std::clamp((value + offset) * scale, 0.0, kFullRange);
        return static_cast<std::uint8_t>(std::lround(scaled));
    });
    return samples;
}

bool IsDecodedSoundName(std::string_view name) {
    return std::any_of(
        kDecodedExtensions.begin(), kDecodedExtensions.end(),
        [name](std::string_view suffix) { return EndsWithIgnoringCase(name, suffix); });
}

ByteSource MemorySource(MemorySourceState& state) {
    return {&state, MemorySize, MemorySeek, MemoryRead, MemoryTell};
}

}  // namespace cpcdigi::audio
