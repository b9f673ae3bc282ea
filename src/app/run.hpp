#pragma once

// The run: checks, then the blank image, each sound converted and placed in
// command-line order, the loader placed last, and one write of the image.

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disk/edsk.hpp"
#include "disk/placement.hpp"

namespace cpcdigi {

inline constexpr int kExitSuccess = 0;  // also every refusal of the input
inline constexpr int kExitFailure = 1;  // a sound or the image could not be read or written

// What a run will put on the disk, worked out from the sound sizes alone.
struct DiskPlan {
    std::vector<std::int32_t> PackedLengths;
    std::string LoaderText;
    Footprint Need;  // the sounds and the loader
};

DiskPlan PlanDisk(int mode, std::span<const std::uint64_t> soundSizes);

// Converts `sound` in place and places it on `image` as sound `number`
// (1-based) of `count`, with its AMSDOS header.
[[nodiscard]] PlaceResult PlaceSound(std::span<std::uint8_t, edsk::kImageSize> image,
                                     Placement& placement, std::span<std::uint8_t> sound,
                                     int number, int count);

// Places the loader text, last and without header.
[[nodiscard]] PlaceResult PlaceLoader(std::span<std::uint8_t, edsk::kImageSize> image,
                                      Placement& placement, const std::string& loaderText);

// One line on `err` for a file that could not be read or written:
// "TOOL: cannot ACTION 'NAME': REASON".
void PrintFailure(std::ostream& err, std::string_view tool, std::string_view action,
                  const std::string& name, const std::string& reason);

// The whole tool: `args` as main receives them. Refusals go to `out`, I/O
// failures to `err`. Returns the exit status.
int RunTool(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace cpcdigi
