#pragma once

// What a disk image holds, as the preview shows it: the listing, each sound
// rendered as the CPC plays it (a WAV file), and the loader's text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// A WAV file for each file with a valid AMSDOS header that is not BASIC nor a
// kind's player, rendered as the kind its extension names plays it (the
// 4-bit routine for any extension no kind claims).
std::vector<PreviewOutput> RenderSoundFiles(const disk::DiskContents& disk);

// The loader program's text, up to its end-of-file mark, or the problem
// (kCannotWrite, naming LOADER.BAS) when the disk has no text loader.
base::Result<std::vector<std::uint8_t>> LoaderProgram(const disk::DiskContents& disk);

}  // namespace cpcdigi::core
