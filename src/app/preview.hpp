#pragma once

// The preview tool: `cpcdigi-preview [--force] [--loader] IMAGE.dsk [OUTDIR]`
// lists the files of a CPC DATA disk image and renders each sound on it as a
// WAV file, so that it can be heard without a CPC.

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disk/dsk_reader.hpp"

namespace cpcdigi {

inline constexpr std::string_view kPreviewToolName = "cpcdigi-preview";
inline constexpr std::string_view kWavExtension = ".wav";
inline constexpr std::string_view kUserSuffix = ".user";  // files of users 1 to 15
inline constexpr char kHostNameStandIn = '_';             // for characters a host name cannot hold

// One file the preview writes: its name in the output directory and its bytes.
struct PreviewOutput {
    std::string FileName;
    std::vector<std::uint8_t> Bytes;
    std::size_t SampleCount = 0;  // of a WAV file
};

// The listing: one line a file, "SOUND-01.SND   26213 bytes  load &4066", a
// blank line, then "3 files, 36K used, 142K free of 178K".
std::string FormatListing(const DiskContents& disk);

// "SOUND-01.SND", or "SOUND-01.SND.user3" for user 3; characters that are
// unsafe in a host file name become '_'.
std::string HostFileName(const DiskFile& file);

// A WAV file for each file with a valid AMSDOS header that is not BASIC.
std::vector<PreviewOutput> RenderSoundFiles(const DiskContents& disk);

// The loader program's text, up to its end-of-file mark, or an empty result
// with `error` set when the disk has no text loader.
std::vector<std::uint8_t> LoaderText(const DiskContents& disk, std::string& error);

// The whole tool: `args` as main receives them. The listing and the files
// written go to `out`, every refusal and failure to `err` as one line.
// Returns the exit status.
int RunPreview(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace cpcdigi
