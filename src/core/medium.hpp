#pragma once

// A medium is one record: what the pipeline asks of a disk, a tape (and any
// other medium) to store the files of a run. A medium knows nothing of
// sounds: it is given files, each a name, an optional binary header and bytes,
// in the order it asks for them.

#include <array>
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
#include "loader/loader_medium.hpp"
#include "tape/cassette.hpp"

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

// Who made an existing file that a run would replace, as its first bytes
// tell: none (it is no image of the medium), this tool, or another tool.
enum class ImageMaker { kNone, kThisTool, kAnotherTool };
struct MadeBy {
    ImageMaker Maker = ImageMaker::kNone;
    std::string Creator;  // the name another tool's image gives itself; may be empty
};

// The files of a run, in the groups a medium orders: each sound's files (in
// the order of the sounds), the kind's player file, the loader.
enum class RunFiles { kSounds, kPlayer, kLoader };

struct Medium {
    std::string_view Name;       // "disk": as messages name the image
    std::string_view Extension;  // ".dsk": an image name ending so (in any case) is of this medium
    std::string_view OtherExtension;  // ".tzx": another such ending, or none
    // The problem when files of these shapes do not fit, or nothing.
    std::function<std::optional<base::Problem>(std::span<const FileShape>)> CheckFit;
    // What files of these shapes take, gauge by gauge.
    std::function<std::vector<Usage>(std::span<const FileShape>)> Measure;
    // The last line of -v's report on files of these shapes written as
    // `image`: "Disk: 3 of 64 directory entries, ...".
    std::function<std::string(std::span<const FileShape>, std::span<const std::uint8_t> image)>
        Summary;
    std::function<MediumWriter()> Start;
    // Who made an existing file, from its first SignatureSize bytes (or all
    // of a shorter file): a run replaces only its own images.
    std::function<MadeBy(std::span<const std::uint8_t>)> MakerOf;
    std::size_t SignatureSize = 0;
    // The order the files go on the medium: the loader first on a tape, so
    // that RUN" finds it; the loader last on a disk.
    std::array<RunFiles, 3> Order = {RunFiles::kSounds, RunFiles::kPlayer, RunFiles::kLoader};
    // How the loader loads from this medium.
    loader::LoaderMedium Loading;
    // The speed the medium is written at, in baud; 0 for one without a speed.
    int Baud = 0;
    // The sound of an image, as a WAV file to play into the CPC; none for a
    // medium without one.
    std::function<base::Result<std::vector<std::uint8_t>>(std::span<const std::uint8_t> image)>
        Sound;
};

// A disk of `format` in an Extended DSK image.
Medium DiskMedium(const disk::DiskFormat& format = disk::kCpcData);

// A tape at `speed` in a CDT image, for the CPC 464's cassette.
Medium TapeMedium(tape::TapeSpeed speed = tape::kDefaultSpeed);

// The medium whose Extension or OtherExtension ends `imageName` (in any
// case): a tape for "sounds.cdt" or "sounds.tzx", a disk for any other name.
// A tape is written at `speed`.
Medium MediumOfImageName(std::string_view imageName, tape::TapeSpeed speed = tape::kDefaultSpeed);

// The medium named `name` ("disk", "tape"); a disk for any other name.
Medium MediumNamed(std::string_view name, tape::TapeSpeed speed = tape::kDefaultSpeed);

}  // namespace cpcdigi::core
