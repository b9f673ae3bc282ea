#pragma once

// A medium is one record: what the pipeline asks of a disk, a tape, a
// program's source (and any other medium) to store the files of a run, and
// what the preview asks of it to read an image back. A medium is given files,
// each a name, an optional binary header and bytes, in the order it asks for
// them; a program medium writes its sounds' bytes as text with their player.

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
#include "core/image_preview.hpp"
#include "disk/disk_format.hpp"
#include "loader/loader_medium.hpp"
#include "loader/sound_kind.hpp"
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

// The loader last, as on a disk: the default order.
inline constexpr std::array<RunFiles, 3> kLoaderLast = {RunFiles::kSounds, RunFiles::kPlayer,
                                                        RunFiles::kLoader};

// What a medium's writer is told as a run starts: the sounds' kind, and the
// image's name as the user gave it ("sfx.asm", whose stem names a program's labels).
struct WriteStart {
    const loader::SoundKind* Kind = &loader::kFourBitKind;
    std::string_view ImageName;
    audio::HifiStereo Stereo = audio::HifiStereo::kCentred;  // the hi-fi players' table
};

struct Medium {
    std::string_view Name;       // "disk": as messages name the image
    // The image's name as the user gave it, when the medium was found by it
    // (MediumOfImageName): a program medium names its labels from it.
    std::string ImageName;
    std::string_view Extension;  // ".dsk": an image name ending so (in any case) is of this medium
    std::string_view OtherExtension;  // ".tzx": another such ending, or none
    // The problem when files of these shapes do not fit (kDoesNotFit, worded
    // by the medium with its own figures), or nothing.
    std::function<std::optional<base::Problem>(std::span<const FileShape>)> CheckFit;
    // What files of these shapes take, gauge by gauge.
    std::function<std::vector<Usage>(std::span<const FileShape>)> Measure;
    // The last line of -v's report on files of these shapes written as
    // `image`: "Disk: 3 of 64 directory entries, ...".
    std::function<std::string(std::span<const FileShape>, std::span<const std::uint8_t> image)>
        Summary;
    std::function<MediumWriter(const WriteStart&)> Start;
    // Who made an existing file, from its first SignatureSize bytes (or all
    // of a shorter file): a run replaces only its own images.
    std::function<MadeBy(std::span<const std::uint8_t>)> MakerOf;
    std::size_t SignatureSize = 0;
    // What a file of the medium is called in the refusal to replace another's:
    // "an image", or "a file" for a program's text.
    std::string_view FileNoun = "an image";
    // The order the files go on the medium: the loader first on a tape, so
    // that RUN" finds it; the loader last on a disk; a program medium takes
    // the sounds alone (the player is part of its text, and it has no loader).
    std::span<const RunFiles> Order = kLoaderLast;
    // All the sounds go into one file that a program holds in memory at once:
    // their total is held to the kind's memory in either mode, as in mode 2.
    bool SoundsTogether = false;
    // Why the medium cannot hold sounds of a kind (kKindRefused), or nothing;
    // empty for a medium that holds every kind.
    std::function<std::optional<base::Problem>(const loader::SoundKind&)> RefuseKind;
    // The medium's own words for a refusal (ended with a newline) and for
    // its hint (a line), where they are its own: a program's total; nothing
    // where every medium's words serve. (CheckFit words its own refusal.)
    std::function<std::optional<std::string>(const base::Problem&)> RefusalText;
    std::function<std::optional<std::string>(const base::Problem&)> HintText;
    // How -v names sound `number` (1-based): a program's label; empty for a
    // medium whose sounds are files that the loader's GOSUBs load and play.
    std::function<std::string(int number, std::string_view imageName)> SoundLabel;
    // The command line's options that this medium takes and no other
    // ("--baud", "--tape-wav"); the command line refuses them for another.
    std::span<const std::string_view> Options;
    // How the loader loads from this medium.
    loader::LoaderMedium Loading;
    // The sound of an image, as a WAV file to play into the CPC; none for a
    // medium without one.
    std::function<base::Result<std::vector<std::uint8_t>>(std::span<const std::uint8_t> image)>
        Sound;

    // Reading an image back, for the preview; none of it for a medium the
    // preview does not read (a program's text, which an assembler reads).
    // True when the first kImageSignatureSize bytes (or all of a shorter
    // file) are those of the medium's images.
    std::function<bool(std::span<const std::uint8_t>)> StartsLike;
    // The image read back, or the kMalformed problem naming its first fault.
    std::function<base::Result<ImagePreview>(std::span<const std::uint8_t>)> Open;
    // How messages name what the preview took a file for.
    std::function<ImageType()> Type;
};

// Every medium, the disk first (the one a name or bytes no other claims
// get), a tape written at `speed`.
std::vector<Medium> Media(tape::TapeSpeed speed = tape::kDefaultSpeed);

// A disk of `format` in an Extended DSK image.
Medium DiskMedium(const disk::DiskFormat& format = disk::kCpcData);

// A tape at `speed` in a CDT image, for the CPC 464's cassette.
Medium TapeMedium(tape::TapeSpeed speed = tape::kDefaultSpeed);

// Z80 assembler source (".asm") or a C header for SDCC (".h"): the sounds as
// data and their kind's player, for a developer's own program.
Medium AssemblerSourceMedium();
Medium CHeaderMedium();

// The medium whose Extension or OtherExtension ends `imageName` (in any
// case): a tape for "sounds.cdt" or "sounds.tzx", assembler source for
// "sfx.asm", a C header for "sfx.h", a disk for any other name.
// A tape is written at `speed`.
Medium MediumOfImageName(std::string_view imageName, tape::TapeSpeed speed = tape::kDefaultSpeed);

// The medium named `name` ("disk", "tape"); a disk for any other name.
Medium MediumNamed(std::string_view name, tape::TapeSpeed speed = tape::kDefaultSpeed);

// The first medium whose Options hold `option`, or nothing.
std::optional<Medium> MediumTakingOption(std::string_view option);

}  // namespace cpcdigi::core
