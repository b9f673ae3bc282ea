#include "core/disk_preview.hpp"

#include <algorithm>
#include <optional>
#include <span>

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

// A file the preview renders: one with a valid header that is not BASIC, nor
// a kind's player.
bool IsRendered(const disk::DiskFile& file) {
    return file.Header && !disk::amsdos::IsBasicFile(*file.Header) &&
           !(disk::amsdos::IsBinaryFile(*file.Header) && !IsSound(file));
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

std::string HostFileName(const disk::DiskFile& file) {
    return HostFileName(file.Name11, file.User);
}

namespace {

// The bytes of the sound whose file is `files[at]`, and the name of its
// rendering: the file alone or, when it is a part, every part of its user and
// base name in its kind's region order, each marked in `taken` so that it is
// rendered once.
struct SoundToRender {
    std::string Name;
    std::vector<std::uint8_t> Joined;  // of a sound of parts
    std::span<const std::uint8_t> Data;
};

SoundToRender GatherSound(std::span<const SoundFile> files, std::size_t at,
                          const loader::SoundKind& kind, std::vector<bool>& taken) {
    const SoundFile& file = files[at];
    SoundToRender sound;
    if (!loader::IsPartExtension(kind, Extension(file.Name11))) {
        sound.Name = HostFileName(file.Name11, file.User);
        sound.Data = file.Data;
        return sound;
    }
    const std::string_view base = std::string_view(file.Name11).substr(0, disk::cpm::kBaseNameSize);
    for (const loader::MemoryRegion& region : kind.Memory) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            const SoundFile& part = files[i];
            if (!taken[i] && part.User == file.User &&
                Extension(part.Name11) == region.PartExtension && part.Name11.starts_with(base)) {
                sound.Joined.insert(sound.Joined.end(), part.Data.begin(), part.Data.end());
                taken[i] = true;
                break;
            }
        }
    }
    sound.Name = HostFileName(std::string(base) + std::string(kind.Extension), file.User);
    sound.Data = sound.Joined;
    return sound;
}

}  // namespace

std::vector<PreviewOutput> RenderSounds(std::span<const SoundFile> files,
                                        std::span<const SoundFile> players, audio::AyTable levels) {
    std::vector<PreviewOutput> outputs;
    std::vector<bool> taken(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Not a part rendered with the sound it belongs to.
        if (taken[i]) {
            continue;
        }
        const loader::SoundKind& kind = loader::KindOfExtension(Extension(files[i].Name11));
        const SoundToRender sound = GatherSound(files, i, kind, taken);
        std::span<const std::uint8_t> player;
        for (const SoundFile& file : players) {
            if (kind.Player != nullptr && file.Name11 == kind.Player->Name11) {
                player = file.Data;
            }
        }
        const auto samples = kind.Render(sound.Data, player, levels);
        PreviewOutput output;
        output.FileName = sound.Name;
        output.FileName += kWavExtension;
        output.Bytes = audio::wav::MakeWavFile(samples, audio::kRenderSampleRate);
        output.SampleCount = samples.size();
        outputs.push_back(std::move(output));
    }
    return outputs;
}

std::vector<PreviewOutput> RenderSoundFiles(const disk::DiskContents& disk, audio::AyTable levels) {
    std::vector<SoundFile> files;
    std::vector<SoundFile> players;
    for (const disk::DiskFile& file : disk.Files) {
        if (IsRendered(file)) {
            files.push_back({file.Name11, file.User, disk::FileData(file)});
        } else if (file.Header && IsPlayerFile(file.Name11)) {
            players.push_back({file.Name11, file.User, disk::FileData(file)});
        }
    }
    return RenderSounds(files, players, levels);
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
