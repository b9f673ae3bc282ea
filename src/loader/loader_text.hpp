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

// What the sounds on a disk are: 4-bit levels packed two a byte for the
// 102-byte routine, or hi-fi bytes, one an 8 kHz sample, for the hi-fi player.
enum class SoundKind { kFourBit, kHifi };

// The hi-fi player's file, loaded to &4000 before the sounds play.
inline constexpr std::string_view kHifiPlayerDiskName = "HIFI    BIN";

inline constexpr std::string_view kLoaderDiskName = "LOADER  BAS";
inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr char kEndOfFile = 0x1A;

// The loader for `mode` and the lengths on the disk of the sounds in disk order
// (packed bytes, or hi-fi samples), ending with 0x1A.
std::string BuildLoaderText(Mode mode, std::span<const std::int32_t> packedLengths,
                            SoundKind kind = SoundKind::kFourBit);

// The subroutines the loader offers for sound `number` (1-based) of `count`:
// the one that loads it (mode 1 with several sounds) and the one that plays it.
struct SoundGosubs {
    std::optional<int> Load;
    int Play = 0;
};
SoundGosubs GosubsOf(Mode mode, int number, int count);

// The 11-character disk name of sound `number` (1-based) of `count` sounds:
// "SOUND   SND" alone, "SOUND-01SND", "SOUND-02SND", ... with several; a hi-fi
// sound has the extension HFI instead.
std::string SoundDiskName(int number, int count, SoundKind kind = SoundKind::kFourBit);

}  // namespace cpcdigi::loader
