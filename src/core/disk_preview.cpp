#include "core/disk_preview.hpp"

#include <algorithm>

#include "audio/render.hpp"
#include "audio/wav.hpp"
#include "base/text.hpp"
#include "disk/cpm_directory.hpp"
#include "loader/loader_text.hpp"
#include "loader/sound_kind.hpp"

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

inline constexpr std::size_t kKilobyte = 1024;

std::string_view Extension(const disk::DiskFile& file) {
    return std::string_view(file.Name11).substr(disk::cpm::kBaseNameSize);
}

// A binary file with a valid header: a sound of the kind its extension names
// (4-bit for any other), unless it is a kind's player.
bool IsSound(const disk::DiskFile& file) {
    if (!file.Header || !disk::amsdos::IsBinaryFile(*file.Header)) {
        return false;
    }
    for (const loader::SoundKind* kind : loader::SoundKinds()) {
        if (kind->Player != nullptr && file.Name11 == kind->Player->Name11) {
            return false;
        }
    }
    return true;
}

std::string Kilobytes(const disk::DiskFormat& format, std::size_t blocks) {
    return std::to_string(blocks * format.BlockSize / kKilobyte) + "K";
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
        if (IsSound(file)) {
            text += loader::KindOfExtension(Extension(file)).ListingMark;
        }
        text += '\n';
    }
    text += '\n';
    text += std::to_string(disk.Files.size());
    text += disk.Files.size() == 1 ? " file, " : " files, ";
    const std::size_t dataBlocks = disk::DataBlockCount(disk.Format);
    text += Kilobytes(disk.Format, disk.UsedBlocks);
    text += " used, ";
    text += Kilobytes(disk.Format, dataBlocks - std::min(dataBlocks, disk.UsedBlocks));
    text += " free of ";
    text += Kilobytes(disk.Format, dataBlocks);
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
        // Not BASIC, nor a player's routine and tables.
        if (!file.Header || disk::amsdos::IsBasicFile(*file.Header) ||
            (disk::amsdos::IsBinaryFile(*file.Header) && !IsSound(file))) {
            continue;
        }
        const auto samples = loader::KindOfExtension(Extension(file)).Render(disk::FileData(file));
        PreviewOutput output;
        output.FileName = HostFileName(file);
        output.FileName += kWavExtension;
        output.Bytes = audio::wav::MakeWavFile(samples, audio::kRenderSampleRate);
        output.SampleCount = samples.size();
        outputs.push_back(std::move(output));
    }
    return outputs;
}

base::Result<std::vector<std::uint8_t>> LoaderProgram(const disk::DiskContents& disk) {
    const auto loader = std::find_if(
        disk.Files.begin(), disk.Files.end(),
        [](const disk::DiskFile& f) { return f.User == 0 && f.Name11 == loader::kLoaderDiskName; });
    const std::string name = base::DisplayName(loader::kLoaderDiskName);
    if (loader == disk.Files.end()) {
        return base::CannotWrite(name, "the disk has no " + name);
    }
    if (loader->Header) {
        return base::CannotWrite(name, name + " is not a text file: it has an AMSDOS header");
    }
    const auto& contents = loader->Contents;
    const auto end =
        std::find(contents.begin(), contents.end(), static_cast<std::uint8_t>(loader::kEndOfFile));
    return std::vector<std::uint8_t>(contents.begin(), end);
}

}  // namespace cpcdigi::core
