#pragma once

// The files of a small tape for the tests: an ASCII loader of two blocks, a
// binary sound of three blocks (the last a part block) and one of exactly one
// whole block, with bytes from a fixed-seed generator.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/cpc_file.hpp"

namespace cpcdigi::tape {

struct FixtureFile {
    std::string Name11;
    std::string Dotted;
    std::optional<base::BinaryLoad> Binary;
    std::vector<std::uint8_t> Data;

    base::CpcFile File() const { return {Name11, Binary, Data}; }
};

inline std::vector<std::uint8_t> FixtureBytes(std::size_t count, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(count);
    for (auto& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

inline std::vector<FixtureFile> FixtureFiles() {
    std::vector<std::uint8_t> loader;
    while (loader.size() < 2100) {
        const std::string line = std::to_string(10 + loader.size()) + " PRINT \"HELLO\"\r\n";
        loader.insert(loader.end(), line.begin(), line.end());
    }
    loader.push_back(0x1A);
    return {
        {"LOADER  BAS", "LOADER.BAS", std::nullopt, loader},
        {"SOUND-01SND", "SOUND-01.SND", base::BinaryLoad{0x4066, 0x4066}, FixtureBytes(5000, 1)},
        {"SOUND-02SND", "SOUND-02.SND", base::BinaryLoad{0x1000, 0x0000}, FixtureBytes(2048, 2)},
    };
}

}  // namespace cpcdigi::tape
