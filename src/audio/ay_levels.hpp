#pragma once

// The AY-3-8912's volume levels, which both renderings and the hi-fi tables
// share. Measured tables differ from chip to chip and from emulator to
// emulator; two of them stand for that spread.

#include <array>
#include <cstddef>
#include <string_view>

namespace cpcdigi::audio {

inline constexpr std::size_t kAyVolumeCount = 16;
using AyLevelTable = std::array<double, kAyVolumeCount>;

// The output of an AY-3-8910 channel at volume 0 to 15 (tone and noise off,
// so the channel holds its volume), relative to its output at volume 15, as
// measured on the chip for the ayumi emulator; the CPC's AY-3-8912 is the same
// chip in a smaller package. The steps are uneven, from 1.4 to 4.4 dB.
inline constexpr AyLevelTable kAyLevels = {
    0.0,     0.00999, 0.01445, 0.02106, 0.03070, 0.04555, 0.06450, 0.10736,
    0.12659, 0.20499, 0.29221, 0.37284, 0.49253, 0.63532, 0.80558, 1.0,
};

// The levels MAME 0.251's CPC 6128 plays, measured from its output with each
// channel alone at volume 0 to 15, relative to volume 15: against the ones
// above, louder at the bottom and up to 6% softer in the middle.
inline constexpr AyLevelTable kMameAyLevels = {
    0.0,    0.0136, 0.0176, 0.0230, 0.0314, 0.0436, 0.0585, 0.0951,
    0.1174, 0.1923, 0.2663, 0.3536, 0.4725, 0.5986, 0.7924, 1.0,
};

// Which measured levels a rendering uses.
enum class AyTable { kAyumi, kMame };

inline constexpr std::array<AyTable, 2> kAyTables = {AyTable::kAyumi, AyTable::kMame};

constexpr const AyLevelTable& AyLevels(AyTable table) {
    return table == AyTable::kMame ? kMameAyLevels : kAyLevels;
}

// "ayumi", "mame": as the options and the reports name them.
constexpr std::string_view AyTableName(AyTable table) {
    return table == AyTable::kMame ? "mame" : "ayumi";
}

}  // namespace cpcdigi::audio
