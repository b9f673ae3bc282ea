#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace cpcdigi::base {

// Every multi-byte field of the image, its records and the WAV header is little-endian.
inline void PutLe16(std::span<std::uint8_t> out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void PutLe32(std::span<std::uint8_t> out, std::size_t at, std::uint32_t value) {
    PutLe16(out, at, static_cast<std::uint16_t>(value));
    PutLe16(out, at + 2, static_cast<std::uint16_t>(value >> 16));
}

inline std::uint16_t GetLe16(std::span<const std::uint8_t> in, std::size_t at) {
    return static_cast<std::uint16_t>(in[at] | (in[at + 1] << 8));
}

inline std::uint32_t GetLe32(std::span<const std::uint8_t> in, std::size_t at) {
    return GetLe16(in, at) | (static_cast<std::uint32_t>(GetLe16(in, at + 2)) << 16);
}

}  // namespace cpcdigi::base
