#pragma once

// What a run put on the disk, in words: one line a sound, then the space used.

#include <span>
#include <string>

#include "core/make_disk.hpp"

namespace cpcdigi::core {

// "jump.raw -> SOUND-01.SND: 6000 bytes, 3.03 s, load GOSUB 601, play GOSUB 701"
// for each sound of `plan` (named as the user gave them in `inputNames`), then
// "Disk: 3 of 64 directory entries, 14 kB used, 164 kB free of 178 kB". The
// seconds are the sound's length as the CPC plays it.
std::string DescribeDisk(const DiskPlan& plan, std::span<const std::string> inputNames);

}  // namespace cpcdigi::core
