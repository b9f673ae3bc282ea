#pragma once

// Why a run refuses its input, and the one place that words it. Every front
// end shows these texts as they are.

#include <cstdint>
#include <string>

#include "disk/placement.hpp"

namespace cpcdigi::core {

enum class RefusalKind {
    kInvalidMode,     // Number: the mode read
    kMissingFile,     // Name: the sound as given
    kTooShort,        // Name, Number: its size (too short to pack one byte)
    kTooLarge,        // Name, Number: its size (mode 1)
    kMode1Total,      // Number: the running total in kB
    kMode2Total,      // the running total in bytes passed the memory
    kDoesNotFit,      // Need: what the sounds and the loader take on the disk
    kImageOverSound,  // Name: the image, Other: the sound it would replace
    kNotDiskImage,    // Name: the image, an existing file that is no disk image
    kHifiTooLong,     // Name, Number: its samples (hi-fi, mode 1)
    kHifiMode2Total,  // the running total of hi-fi samples passed the memory
};

struct Refusal {
    RefusalKind Kind = RefusalKind::kInvalidMode;
    std::string Name;
    std::string Other;
    std::int64_t Number = 0;
    disk::Footprint Need;
    bool Decoded = false;  // a sound file decoded to 8 kHz samples: Number counts samples
};

// The refusal's lines, each ended with '\n'.
std::string RefusalText(const Refusal& refusal);

}  // namespace cpcdigi::core
