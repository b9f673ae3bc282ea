#include "core/disk_preview.hpp"

#include <algorithm>

#include "audio/hifi.hpp"
#include "audio/render.hpp"
#include "audio/wav.hpp"
#include "base/text.hpp"
#include "core/make_disk.hpp"
#include "disk/cpm_directory.hpp"
#include "loader/loader_text.hpp"
#include "loader/player_routine.hpp"

namespace cpcdigi::core {
namespace {

inline constexpr std::size_t kSizeColumnWidth = 6;  // the largest file on a DATA disk: 178K
inline constexpr std::string_view kUnsafeHostCharacters = "/\\:*?\"<>|.";

// "SOUND-01.SND" padded as the CPC lists it: "SOUND-01.SND", "LOADER  .BAS".
std::string PaddedName(std::string_view name11) {
    std::string name;
    for (std::size_t i = 0; i < name11.size(); ++i) {
        if (i == disk::cpm::kBaseNameSize) {
            name += '.';
        }
        const char c = name11[i];
        name += base::Shown(c);
    }
    return name;
}

// A hi-fi sound: a binary file with the extension HFI.
bool IsHifiSound(const disk::DiskFile& file) {
    return file.Header && disk::amsdos::IsBinaryFile(*file.Header) &&
           std::string_view(file.Name11).substr(disk::cpm::kBaseNameSize) == audio::kHifiExtension;
}

std::string Kilobytes(std::size_t blocks) {
    return std::to_string(blocks * disk::cpm::kBlockSize / kKilobyte) + "K";
}

std::string HostPart(std::string_view part) {
    std::string host;
    for (const char c : part.substr(0, part.find_last_not_of(' ') + 1)) {
        const bool safe = c != ' ' && base::IsPrintable(c) &&
                          kUnsafeHostCharacters.find(c) == std::string_view::npos;
        host += safe ? c : kHostNameStandIn;
    }
    return host;
}

}  // namespace

std::string FormatListing(const disk::DiskContents& disk) {
    std::string text;
    for (const disk::DiskFile& file : disk.Files) {
        const std::string size = std::to_string(disk::FileData(file).size());
        text += PaddedName(file.Name11);
        text += "  ";
        text += std::string(kSizeColumnWidth - std::min(kSizeColumnWidth, size.size()), ' ');
        text += size;
        text += " bytes";
        if (file.Header && disk::amsdos::IsBinaryFile(*file.Header)) {
            text += "  load ";
            text += base::CpcHex(file.Header->LoadAddress, 4);
        }
        if (file.User != 0) {
            text += "  user ";
            text += std::to_string(file.User);
        }
        if (IsHifiSound(file)) {
            text += kHifiMark;
        }
        text += '\n';
    }
    text += '\n';
    text += std::to_string(disk.Files.size());
    text += disk.Files.size() == 1 ? " file, " : " files, ";
    text += Kilobytes(disk.UsedBlocks);
    text += " used, ";
    text += Kilobytes(disk::cpm::kDataBlockCount - disk.UsedBlocks);
    text += " free of ";
    text += Kilobytes(disk::cpm::kDataBlockCount);
    text += '\n';
    return text;
}

std::string HostFileName(const disk::DiskFile& file) {
    const std::string_view name11 = file.Name11;
    std::string name = HostPart(name11.substr(0, disk::cpm::kBaseNameSize));
    if (name.empty()) {
        name += kHostNameStandIn;
    }
    const std::string extension = HostPart(name11.substr(disk::cpm::kBaseNameSize));
    if (!extension.empty()) {
        name += '.';
        name += extension;
    }
    if (file.User != 0) {
        name += kUserSuffix;
        name += std::to_string(file.User);
    }
    return name;
}

std::vector<PreviewOutput> RenderSoundFiles(const disk::DiskContents& disk) {
    std::vector<PreviewOutput> outputs;
    for (const disk::DiskFile& file : disk.Files) {
        // The hi-fi player's file is a routine and its tables, not a sound.
        if (!file.Header || disk::amsdos::IsBasicFile(*file.Header) ||
            file.Name11 == loader::kHifiPlayerDiskName) {
            continue;
        }
        const auto samples = IsHifiSound(file)
                                 ? audio::RenderHifiSound(disk::FileData(file))
                                 : audio::RenderSound(disk::FileData(file), loader::kPlayerPace);
        PreviewOutput output;
        output.FileName = HostFileName(file);
        output.FileName += kWavExtension;
        output.Bytes = audio::wav::MakeWavFile(samples, audio::kRenderSampleRate);
        output.SampleCount = samples.size();
        outputs.push_back(std::move(output));
    }
    return outputs;
}

std::vector<std::uint8_t> LoaderText(const disk::DiskContents& disk, std::string& error) {
    const auto loader = std::find_if(
        disk.Files.begin(), disk.Files.end(),
        [](const disk::DiskFile& f) { return f.User == 0 && f.Name11 == loader::kLoaderDiskName; });
    const std::string name = base::DisplayName(loader::kLoaderDiskName);
    if (loader == disk.Files.end()) {
        error = "the disk has no " + name;
        return {};
    }
    if (loader->Header) {
        error = name + " is not a text file: it has an AMSDOS header";
        return {};
    }
    const auto& contents = loader->Contents;
    const auto end =
        std::find(contents.begin(), contents.end(), static_cast<std::uint8_t>(loader::kEndOfFile));
    return {contents.begin(), end};
}

}  // namespace cpcdigi::core
