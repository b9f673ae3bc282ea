#pragma once

// Where the loader puts things in the CPC's memory: BASIC stays below &4000,
// the playback routine sits at &4000, and the sounds follow it.

#include <cstdint>

#include "loader/player_routine.hpp"

namespace cpcdigi::loader {

inline constexpr std::int32_t kPlayerRoutineAddress = 0x4000;
// The first sound's load address; in mode 2 the others follow it.
inline constexpr std::int32_t kSoundDataAddress =
    kPlayerRoutineAddress + static_cast<std::int32_t>(kPlayerRoutineSize);

static_assert(kSoundDataAddress == 0x4066);

}  // namespace cpcdigi::loader
