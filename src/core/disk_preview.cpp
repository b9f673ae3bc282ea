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

std::string_view Extension(std::string_view name11) {
    return name11.substr(std::min(name11.size(), disk::cpm::kBaseNameSize));
}

// A binary file with a valid header: a sound of the kind its extension names
// (4-bit for any other), unless it is a kind's player.
bool IsSound(const disk::DiskFile& file) {
    return file.Header && disk::amsdos::IsBinaryFile(*file.Header) && !IsPlayerFile(file.Name11);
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
            text += loader::KindOfExtension(Extension(file.Name11)).ListingMark;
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

bool IsPlayerFile(std::string_view name11) {
    const auto kinds = loader::SoundKinds();
    return std::any_of(kinds.begin(), kinds.end(), [&](const loader::SoundKind* kind) {
        return kind->Player != nullptr && name11 == kind->Player->Name11;
    });
}

std::string HostFileName(const disk::DiskFile& file) {
    return HostFileName(file.Name11, file.User);
}

std::string HostFileName(std::string_view name11, std::uint8_t user) {
    std::string name = HostPart(name11.substr(0, disk::cpm::kBaseNameSize));
    if (name.empty()) {
        name += kHostNameStandIn;
    }
    const std::string extension = HostPart(Extension(name11));
    if (!extension.empty()) {
        name += '.';
        name += extension;
    }
    if (user != 0) {
        name += kUserSuffix;
        name += std::to_string(user);
    }
    return name;
}

PreviewOutput RenderSound(std::string_view name11, std::span<const std::uint8_t> data,
                          std::string hostName) {
    const auto samples = loader::KindOfExtension(Extension(name11)).Render(data);
    PreviewOutput output;
    output.FileName = std::move(hostName);
    output.FileName += kWavExtension;
    output.Bytes = audio::wav::MakeWavFile(samples, audio::kRenderSampleRate);
    output.SampleCount = samples.size();
    return output;
}

std::vector<PreviewOutput> RenderSoundFiles(const disk::DiskContents& disk) {
    std::vector<PreviewOutput> outputs;
    for (const disk::DiskFile& file : disk.Files) {
        // Not BASIC, nor a player's routine and tables.
        if (!file.Header || disk::amsdos::IsBasicFile(*file.Header) ||
            (disk::amsdos::IsBinaryFile(*file.Header) && !IsSound(file))) {
            continue;
        }
        outputs.push_back(RenderSound(file.Name11, disk::FileData(file), HostFileName(file)));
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
