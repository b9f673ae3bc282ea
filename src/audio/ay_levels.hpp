#pragma once

// The AY-3-8912's volume levels, which both renderings and the hi-fi table
// share.

#include <array>
#include <cstddef>

namespace cpcdigi::audio {

inline constexpr std::size_t kAyVolumeCount = 16;

// The output of an AY-3-8910 channel at volume 0 to 15 (tone and noise off,
// so the channel holds its volume), relative to its output at volume 15, as
// measured on the chip; the CPC's AY-3-8912 is the same chip in a smaller
// package. The steps are uneven, from 1.4 to 4.4 dB.
inline constexpr std::array<double, kAyVolumeCount> kAyLevels = {
    0.0,     0.00999, 0.01445, 0.02106, 0.03070, 0.04555, 0.06450, 0.10736,
    0.12659, 0.20499, 0.29221, 0.37284, 0.49253, 0.63532, 0.80558, 1.0,
};

}  // namespace cpcdigi::audio
