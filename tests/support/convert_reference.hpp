#pragma once

// The sound conversion as defined, step by step in double precision: the
// reference that the table-driven ConvertSound must match byte for byte. The
// unit tests and the conversion fuzzer both compare against it.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cpcdigi::test::reference {

inline std::uint8_t Stretch(double v, double minimum, double maximum) {
    const double d = maximum - minimum;
    if (d == 0.0) {
        return 0;
    }
    return static_cast<std::uint8_t>(std::round((v - minimum) * 255.0 / d));
}

inline std::uint8_t Level(std::uint8_t s) {
    if (s & 0x80) {
        return static_cast<std::uint8_t>(15.0 - 7.5 * std::pow((255 - s) / 127.5, 3));
    }
    return static_cast<std::uint8_t>(7.5 * std::pow(s / 127.5, 3));
}

// `keepLevel`: the whole sample range is stretched, not the sound's own.
inline std::vector<std::uint8_t> Convert(std::vector<std::uint8_t> buffer, bool keepLevel = false) {
    const std::size_t length = buffer.size();
    if (length < 2) {
        return {};
    }
    const std::size_t halved = length / 2;
    for (std::size_t i = 0; i < halved; ++i) {
        buffer[i] = static_cast<std::uint8_t>((buffer[2 * i] + buffer[2 * i + 1]) >> 1);
    }
    double maximum = 0.0;
    double minimum = 255.0;
    for (std::size_t i = 0; i < halved; ++i) {
        if (buffer[i] > maximum)
            maximum = buffer[i];
        if (buffer[i] < minimum)
            minimum = buffer[i];
    }
    if (keepLevel) {
        minimum = 0.0;
        maximum = 255.0;
    }
    for (std::size_t i = 0; i < halved; ++i) {
        buffer[i] = Level(Stretch(buffer[i], minimum, maximum));
    }
    const std::size_t packed = length / 4;
    for (std::size_t j = 0; j < packed; ++j) {
        buffer[j] = static_cast<std::uint8_t>(buffer[2 * j] * 16 + buffer[2 * j + 1]);
    }
    buffer.resize(packed);
    return buffer;
}

}  // namespace cpcdigi::test::reference
