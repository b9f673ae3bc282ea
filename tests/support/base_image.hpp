#pragma once

// A small image as cpcdigi writes it, for the reader's and the preview's tests.

#include <cstdint>
#include <string>
#include <vector>

namespace cpcdigi::test {

// A 3,000-byte sound in blocks 2 to 5 (track 0 sectors &C5 to &C9, track 1
// &C1 to &C3) and a 900-byte loader, its end-of-file mark included, in block 6.
std::vector<std::uint8_t> BaseImage();

// What the preview lists for it.
inline const std::string kBaseListing =
    "SOUND   .SND    3000 bytes  load &4066\n"
    "LOADER  .BAS    1024 bytes\n"
    "\n"
    "2 files, 5K used, 173K free of 178K\n";

}  // namespace cpcdigi::test
