#pragma once

// The BASIC loader program, stored on the disk or tape as ASCII text
// ("LOADER  BAS"): it brings the kind's player into memory and offers GOSUBs
// that load and play each sound.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "loader/loader_medium.hpp"
#include "loader/sound_kind.hpp"
#include "loader/sound_layout.hpp"

namespace cpcdigi::loader {

inline constexpr std::string_view kLoaderDiskName = "LOADER  BAS";
inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr char kEndOfFile = 0x1A;

// The loader for sounds of `kind` laid out as `sounds` in `mode`, loading
// from `medium`, ending with 0x1A.
std::string BuildLoaderText(const SoundKind& kind, Mode mode, std::span<const SoundLayout> sounds,
                            const LoaderMedium& medium = {});

// The subroutines the loader offers for sound `number` (1-based) of `count`:
// the one that loads it (mode 1 with several sounds) and the one that plays it.
struct SoundGosubs {
    std::optional<int> Load;
    int Play = 0;
};
SoundGosubs GosubsOf(Mode mode, int number, int count);

}  // namespace cpcdigi::loader
