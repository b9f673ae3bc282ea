#pragma once

// A file as the CPC's filing systems store it, on a disk or on a tape: the
// name, and for a binary file where it loads. What a run stores, every medium
// writes from this.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace cpcdigi::base {

// What the header of a binary file gives: AMSDOS's 128-byte header on a disk,
// the cassette's header record on a tape.
struct BinaryLoad {
    std::uint16_t LoadAddress = 0;
    std::uint16_t EntryAddress = 0;
};

struct CpcFile {
    std::string_view Name11;             // "SOUND-01SND": 8 + 3, blank-padded, no dot
    std::optional<BinaryLoad> Binary;    // none: an ASCII file (the BASIC loader)
    std::span<const std::uint8_t> Data;  // the file's bytes, after any header
};

}  // namespace cpcdigi::base
