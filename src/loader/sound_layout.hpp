#pragma once

// Where each sound of a run lies in the CPC's memory and which files on the
// disk hold it: worked out once from the kind, the mode and the stored
// lengths, and used alike for the files' headers, the loader's lines and the
// report, so that they always agree.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "loader/sound_kind.hpp"

namespace cpcdigi::loader {

// How the loader uses the CPC's memory: one sound in it at a time, each loaded
// to the same place before it plays, or every sound at once, one behind the other.
enum class Mode : std::int32_t { kOneAtATime = 1, kAllAtOnce = 2 };

// One file holding a stretch of a sound: all of it, or the part that lies in
// one memory region.
struct SoundPart {
    std::string Name11;  // "SOUND-01SND"
    std::uint8_t RamConfig = kRamNormal;
    std::uint16_t LoadAddress = 0;
    std::size_t Offset = 0;  // of its first byte in the sound's stored bytes
    std::size_t Length = 0;
};

struct SoundLayout {
    int Number = 0;                  // 1-based, in disk order
    std::uint64_t MemoryOffset = 0;  // where it starts in the kind's memory
    std::size_t StoredLength = 0;
    std::vector<SoundPart> Parts;  // in memory order
};

// The layout of sounds of `storedLengths` (in disk order): in mode 1 each
// starts where the kind's memory starts, in mode 2 each where the one before
// it ends.
std::vector<SoundLayout> LayOutSounds(const SoundKind& kind, Mode mode,
                                      std::span<const std::int32_t> storedLengths);

// The 11-character disk name of sound `number` (1-based) of `count` sounds:
// "SOUND   SND" alone, "SOUND-01SND", "SOUND-02SND", ... with several, with
// `extension` (the kind's, or a part's).
std::string SoundDiskName(int number, int count, std::string_view extension);

}  // namespace cpcdigi::loader
