#pragma once

// The BASIC loader program, stored on the disk as ASCII text ("LOADER  BAS"):
// it pokes the playback routine to &4000 and offers GOSUBs that load and play
// each sound.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cpcdigi::loader {

// How the loader uses the CPC's memory: one sound in it at a time, each loaded
// to the same place before it plays, or every sound at once, one behind the other.
enum class Mode : std::int32_t { kOneAtATime = 1, kAllAtOnce = 2 };

inline constexpr std::string_view kLoaderDiskName = "LOADER  BAS";
inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr char kEndOfFile = 0x1A;

// The loader for `mode` and the packed lengths of the sounds in disk order,
// ending with 0x1A.
std::string BuildLoaderText(Mode mode, std::span<const std::int32_t> packedLengths);

// The subroutines the loader offers for sound `number` (1-based) of `count`:
// the one that loads it (mode 1 with several sounds) and the one that plays it.
struct SoundGosubs {
    std::optional<int> Load;
    int Play = 0;
};
SoundGosubs GosubsOf(Mode mode, int number, int count);

// The 11-character disk name of sound `number` (1-based) of `count` sounds:
// "SOUND   SND" alone, "SOUND-01SND", "SOUND-02SND", ... with several.
std::string SoundDiskName(int number, int count);

}  // namespace cpcdigi::loader
