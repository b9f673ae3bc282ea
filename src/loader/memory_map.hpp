#pragma once

// Where the loader puts things in the CPC's memory: BASIC stays below &4000
// (the loader's MEMORY &3FFF), the players and their sounds lie from &4000 up
// to HIMEM, above which the firmware keeps AMSDOS's buffers and the
// user-defined characters.

#include <cstdint>

#include "loader/player_routine.hpp"

namespace cpcdigi::loader {

inline constexpr std::uint16_t kHimemAtBoot = 0xA67B;  // the top of BASIC's memory
inline constexpr std::int32_t kPlayerRoutineAddress = 0x4000;
// The first sound's load address; in mode 2 the others follow it.
inline constexpr std::int32_t kSoundDataAddress =
    kPlayerRoutineAddress + static_cast<std::int32_t>(kPlayerRoutineSize);

// The gate array's RAM configurations, as OUT &7F00,n selects them: the
// normal map, and the extra 64 KB of a 128 KB CPC, 16 KB at a time at &4000.
inline constexpr std::uint8_t kRamNormal = 0xC0;

static_assert(kSoundDataAddress == 0x4066);

}  // namespace cpcdigi::loader
