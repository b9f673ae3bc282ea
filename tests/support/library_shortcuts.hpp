#pragma once

// What the tests ask of the library in one call, built of its own functions:
// the product reaches the same through its own paths, so these stay here.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "audio/trim.hpp"
#include "base/result.hpp"
#include "loader/loader_text.hpp"
#include "loader/sound_kind.hpp"
#include "loader/sound_layout.hpp"
#include "tape/tape_image.hpp"

namespace cpcdigi::test {

// The loader for sounds of `storedLengths` (packed bytes, or hi-fi samples)
// of `kind` in `mode`, laid out as a run lays them out.
inline std::string LoaderTextFor(loader::Mode mode, std::span<const std::int32_t> storedLengths,
                                 const loader::SoundKind& kind = loader::kFourBitKind) {
    return loader::BuildLoaderText(kind, mode, loader::LayOutSounds(kind, mode, storedLengths));
}

// The samples of the CDT `cdt`, held at once, or why it cannot be played.
inline base::Result<std::vector<std::int16_t>> TapeSamples(std::span<const std::uint8_t> cdt) {
    std::vector<std::int16_t> samples;
    tape::TapeSoundSink sink;
    sink.Start = [&](std::size_t count) { samples.reserve(count); };
    sink.Run = [&](std::size_t count, std::int16_t level) {
        samples.insert(samples.end(), count, level);
    };
    if (auto rendered = tape::RenderTapeSound(cdt, sink); !rendered) {
        return std::move(rendered).Error();
    }
    return samples;
}

// The samples trimming keeps.
template <typename Sample>
std::span<const Sample> KeptSamples(std::span<const Sample> samples, audio::Trimmed trimmed) {
    return samples.subspan(trimmed.Start, samples.size() - trimmed.Start - trimmed.End);
}

}  // namespace cpcdigi::test
