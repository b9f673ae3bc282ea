#pragma once

// What a page shows of a run before and after it is made, worked out here so
// that every front end shows the same figures: each gauge's share of every
// sound, where the limit falls in a sound refused for its length, a sound's
// sizes, and the lines a loader prints when it is run.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/image_preview.hpp"
#include "core/make_image.hpp"
#include "core/medium.hpp"
#include "loader/sound_kind.hpp"

namespace cpcdigi::core {

// One of a medium's gauges for the files of a plan, and what each sound's
// files take of it, in the order of the sounds: a share is the gauge's growth
// as the sound's files join the others, so the shares and the rest (the
// kind's player and the loader) add up to Usage.Used exactly.
struct Gauge {
    Usage Whole;
    std::vector<std::uint64_t> Shares;
};
std::vector<Gauge> GaugesOf(const RunPlan& plan, const Medium& target);

// Where the limit falls in a sound refused for its length (the kind's, mode
// 1's total or the memory's): the samples it could have had after the sounds
// admitted before it; nothing for any other refusal, or none.
std::optional<std::uint64_t> LimitInRefusedSound(const Admission& admission);

// A sound of `length` samples at 8 kHz as -v and a listing count it.
struct SoundSizes {
    std::size_t Stored = 0;    // the bytes of its files (packed, or hi-fi samples)
    std::size_t Files = 0;     // how many files it is split into
    std::size_t OnDisk = 0;    // the bytes they take on a disk, an AMSDOS header each
};
SoundSizes SizesOf(std::uint64_t length, const loader::SoundKind& kind);

// The lines a loader's text prints when it is RUN, in line-number order:
// every PRINT statement's text outside a remark, as a CPC for which the
// loader is made runs it (what follows ELSE, the 128 KB check's refusal, it
// does not print).
std::vector<std::string> PrintedLines(std::string_view loaderText);

// What the image's own loader prints; nothing for an image without one.
std::vector<std::string> LoaderScreen(const ImagePreview& image);

}  // namespace cpcdigi::core
