#pragma once

// A medium is one record: what the pipeline asks of a disk (and, beside it,
// any other medium) to store the files of a run. A medium knows nothing of
// sounds: it is given files, each a name, an optional binary header and bytes,
// in the order the loader needs them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cpc_file.hpp"
#include "base/result.hpp"
#include "disk/disk_format.hpp"

namespace cpcdigi::core {

// What a file takes, before its bytes are known.
struct FileShape {
    std::size_t Length = 0;
    bool WithHeader = false;  // a binary file
};

// One measure of how full a medium is: the page shows each as a gauge.
struct Usage {
    std::string Id;     // "entries": how a page finds its gauge
    std::string Label;  // "Directory entries"
    std::uint64_t Used = 0;
    std::uint64_t Capacity = 0;
    std::string Unit;  // "" or "kB"
};

// Writes one image: Add for each file in order, then Finish for the bytes.
struct MediumWriter {
    std::function<base::Status(const base::CpcFile&)> Add;
    std::function<std::vector<std::uint8_t>()> Finish;
};

struct Medium {
    std::string_view Name;       // "disk": as messages name the image
    std::string_view Extension;  // ".dsk"
    // The problem when files of these shapes do not fit, or nothing.
    std::function<std::optional<base::Problem>(std::span<const FileShape>)> CheckFit;
    // What files of these shapes take, gauge by gauge.
    std::function<std::vector<Usage>(std::span<const FileShape>)> Measure;
    // The last line of -v's report: "Disk: 3 of 64 directory entries, ...".
    std::function<std::string(std::span<const FileShape>)> Summary;
    std::function<MediumWriter()> Start;
    // True when an existing file begins as an image of this medium, so that
    // a run may replace it; SignatureSize bytes are enough to tell.
    std::function<bool(std::span<const std::uint8_t>)> StartsLikeImage;
    std::size_t SignatureSize = 0;
};

// A disk of `format` in an Extended DSK image.
Medium DiskMedium(const disk::DiskFormat& format = disk::kCpcData);

}  // namespace cpcdigi::core
