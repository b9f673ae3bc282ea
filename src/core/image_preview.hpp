#pragma once

// An image the preview opens, of the medium its first bytes tell (a disk or
// a tape): what it holds, as one model for every front end.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "core/disk_preview.hpp"

namespace cpcdigi::core {

// The bytes that tell a disk image from a tape image.
inline constexpr std::size_t kImageSignatureSize = 8;

// What a file is taken for, from its first kImageSignatureSize bytes (or all
// of a shorter file): an image of the medium whose images start so, else a
// disk image.
struct ImageType {
    std::string Description;    // "CPC DATA disk image": as messages name it
    std::uint64_t MaxSize = 0;  // no image of the type is larger
    std::string Largest;        // "any DSK image": what a larger file is larger than
};
ImageType TypeOfImage(std::span<const std::uint8_t> start);

struct ImagePreview {
    std::string Listing;  // one line a file, a blank line, the space or the length used
    // Each sound rendered as the CPC plays it (a WAV file), with the chip's levels.
    std::function<std::vector<PreviewOutput>(audio::AyTable levels)> RenderSounds;
    // The loader program's text, or the problem (kCannotWrite, naming LOADER.BAS).
    std::function<base::Result<std::vector<std::uint8_t>>()> LoaderProgram;
};

// The image `bytes` read back, or the kMalformed problem naming its first fault.
base::Result<ImagePreview> OpenImage(std::span<const std::uint8_t> bytes);

}  // namespace cpcdigi::core
