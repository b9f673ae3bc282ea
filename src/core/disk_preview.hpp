#pragma once

// What a disk image holds, as the preview shows it: the listing, each sound
// rendered as the CPC plays it (a WAV file), and the loader's text.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/ay_levels.hpp"
#include "base/result.hpp"
#include "disk/dsk_reader.hpp"

namespace cpcdigi::core {

inline constexpr std::string_view kWavExtension = ".wav";
inline constexpr std::string_view kUserSuffix = ".user";  // files of users 1 to 15
inline constexpr char kHostNameStandIn = '_';             // for characters a host name cannot hold

// One file the preview makes: its name and its bytes.
struct PreviewOutput {
    std::string FileName;
    std::vector<std::uint8_t> Bytes;
    std::size_t SampleCount = 0;  // of a WAV file
};

// The listing: one line a file, "SOUND-01.SND   26213 bytes  load &4066"
// (a sound's line ends with its kind's mark, "  hi-fi"), a blank line, then
// "3 files, 36K used, 142K free of 178K".
std::string FormatListing(const disk::DiskContents& disk);

// "SOUND-01.SND", or "SOUND-01.SND.user3" for user 3; characters that are
// unsafe in a host file name become '_'.
std::string HostFileName(const disk::DiskFile& file);
std::string HostFileName(std::string_view name11, std::uint8_t user);

// True when `name11` names a kind's player file, which holds no sound.
bool IsPlayerFile(std::string_view name11);

// A file holding a sound (or a part of one), from a disk or a tape.
struct SoundFile {
    std::string Name11;
    std::uint8_t User = 0;
    std::span<const std::uint8_t> Data;
};

// A WAV file "HOSTNAME.wav" for each sound of `files`, rendered as the kind
// its extension names plays it (the 4-bit routine for any extension no kind
// claims). The part files of a sound of a kind of several regions
// (SOUND-01.HF4, SOUND-01.HF5, ...) make one rendering, their bytes joined in
// the order of the kind's regions, named with the kind's extension:
// SOUND-01.HFL.wav. A sound plays through its kind's player among `players`
// (the tables of a hi-fi player), and sounds at the chip's `levels`. Disks
// and tapes alike.
std::vector<PreviewOutput> RenderSounds(std::span<const SoundFile> files,
                                        std::span<const SoundFile> players = {},
                                        audio::AyTable levels = audio::AyTable::kAyumi);

// A WAV file for each file with a valid AMSDOS header that is not BASIC nor a
// kind's player (see RenderSounds).
std::vector<PreviewOutput> RenderSoundFiles(const disk::DiskContents& disk,
                                            audio::AyTable levels = audio::AyTable::kAyumi);

// The loader program's text, up to its end-of-file mark, or the problem
// (kCannotWrite, naming LOADER.BAS) when the disk has no text loader.
base::Result<std::vector<std::uint8_t>> LoaderProgram(const disk::DiskContents& disk);

}  // namespace cpcdigi::core
