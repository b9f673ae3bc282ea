#pragma once

// What a run put on its medium, in words: one line a sound, then the space used.

#include <cstdint>
#include <span>
#include <string>

#include "core/make_image.hpp"

namespace cpcdigi::core {

// "jump.raw -> SOUND-01.SND: 6000 bytes, 3.03 s on the CPC, load GOSUB 601, play GOSUB 701"
// for each sound of `plan` (named as the user gave them in `inputNames`), then
// the summary of `image`, the medium's, "Disk: 3 of 64 directory entries, 14
// kB used, 164 kB free of 178 kB". The seconds are the sound's length as the
// CPC plays it. A sound that `notes` say was trimmed adds what was taken off:
// ", trimmed 0.20 s at the start and 1.05 s at the end"; a hi-fi sound whose
// quality they give, its in-band SNR under each measured level table:
// ", expected SNR 27.4 dB (ayumi), 27.5 dB (mame)".
std::string DescribeRun(const RunPlan& plan, std::span<const std::string> inputNames,
                        const Medium& target, std::span<const std::uint8_t> image,
                        std::span<const SoundNote> notes = {});

}  // namespace cpcdigi::core
