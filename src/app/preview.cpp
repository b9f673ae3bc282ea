#include "app/preview.hpp"

#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <optional>
#include <set>
#include <sstream>

#include "app/cli.hpp"
#include "app/file_system.hpp"
#include "app/run.hpp"
#include "audio/render.hpp"
#include "audio/wav.hpp"
#include "disk/text.hpp"
#include "loader/loader_text.hpp"

namespace cpcdigi {
namespace {

inline constexpr std::string_view kForceOption = "--force";
inline constexpr std::string_view kLoaderOption = "--loader";
inline constexpr std::string_view kHelpOption = "--help";
inline constexpr std::size_t kSizeColumnWidth = 6;  // the largest file on a DATA disk: 178K
inline constexpr std::string_view kUnsafeHostCharacters = "/\\:*?\"<>|.";

struct PreviewOptions {
    std::string Image;
    std::string OutDir;  // empty: the current directory
    bool Force = false;
    bool Loader = false;
};

void PrintUsage(std::ostream& stream) {
    stream << "Usage: " << kPreviewToolName << " [--force] [--loader] IMAGE.dsk [OUTDIR]"
           << std::endl;
}

void PrintUsageHelp(std::ostream& stream) {
    PrintUsage(stream);
    stream << "Lists the files of a CPC DATA disk image and writes each sound on it as"
           << std::endl;
    stream << "OUTDIR/NAME.EXT.wav (OUTDIR: the current directory when not given)." << std::endl;
    stream << "  --loader  also write the BASIC loader as OUTDIR/LOADER.BAS" << std::endl;
    stream << "  --force   replace files that already exist" << std::endl;
}

// Reads the command line; on a mistake prints it and the usage on `err`.
std::optional<PreviewOptions> ReadOptions(std::span<const std::string> args, std::ostream& err) {
    PreviewOptions options;
    std::vector<std::string> positional;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == kForceOption) {
            options.Force = true;
        } else if (arg == kLoaderOption) {
            options.Loader = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            err << kPreviewToolName << ": unknown option '" << arg << "'" << std::endl;
            PrintUsage(err);
            return std::nullopt;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.empty() || positional.size() > 2) {
        PrintUsage(err);
        return std::nullopt;
    }
    options.Image = positional[0];
    if (positional.size() == 2) {
        options.OutDir = positional[1];
    }
    return options;
}

// "SOUND-01.SND" padded as the CPC lists it: "SOUND-01.SND", "LOADER  .BAS".
std::string PaddedName(std::string_view name11) {
    std::string name;
    for (std::size_t i = 0; i < name11.size(); ++i) {
        if (i == cpm::kBaseNameSize) {
            name += '.';
        }
        const char c = name11[i];
        name += text::Shown(c);
    }
    return name;
}

std::string HexWord(std::uint16_t value) {
    std::string hex = "&";
    text::AppendHex(hex, value, 4);
    return hex;
}

std::string Kilobytes(std::size_t blocks) {
    return std::to_string(blocks * cpm::kBlockSize / kKilobyte) + "K";
}

std::string HostPart(std::string_view part) {
    std::string host;
    for (const char c : part.substr(0, part.find_last_not_of(' ') + 1)) {
        const bool safe = c != ' ' && text::IsPrintable(c) &&
                          kUnsafeHostCharacters.find(c) == std::string_view::npos;
        host += safe ? c : kHostNameStandIn;
    }
    return host;
}

std::string OutputPath(const PreviewOptions& options, const std::string& fileName) {
    if (options.OutDir.empty()) {
        return fileName;
    }
    return (std::filesystem::path(options.OutDir) / fileName).string();
}

// True when something, even a dangling link, already has the name `path`.
bool PathTaken(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

std::string Seconds(std::size_t samples) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(2)
         << static_cast<double>(samples) / audio::kRenderSampleRate << " s";
    return text.str();
}

void PrintNotImage(std::ostream& err, const std::string& image, const std::string& reason) {
    err << kPreviewToolName << ": '" << image << "' is not a valid CPC DATA disk image: " << reason
        << std::endl;
}

}  // namespace

std::string FormatListing(const DiskContents& disk) {
    std::string text;
    for (const DiskFile& file : disk.Files) {
        const std::string size = std::to_string(FileData(file).size());
        text += PaddedName(file.Name11);
        text += "  ";
        text += std::string(kSizeColumnWidth - std::min(kSizeColumnWidth, size.size()), ' ');
        text += size;
        text += " bytes";
        if (file.Header && IsBinaryFile(*file.Header)) {
            text += "  load ";
            text += HexWord(file.Header->LoadAddress);
        }
        if (file.User != 0) {
            text += "  user ";
            text += std::to_string(file.User);
        }
        text += '\n';
    }
    text += '\n';
    text += std::to_string(disk.Files.size());
    text += disk.Files.size() == 1 ? " file, " : " files, ";
    text += Kilobytes(disk.UsedBlocks);
    text += " used, ";
    text += Kilobytes(cpm::kDataBlockCount - disk.UsedBlocks);
    text += " free of ";
    text += Kilobytes(cpm::kDataBlockCount);
    text += '\n';
    return text;
}

std::string HostFileName(const DiskFile& file) {
    const std::string_view name11 = file.Name11;
    std::string name = HostPart(name11.substr(0, cpm::kBaseNameSize));
    if (name.empty()) {
        name += kHostNameStandIn;
    }
    const std::string extension = HostPart(name11.substr(cpm::kBaseNameSize));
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

std::vector<PreviewOutput> RenderSoundFiles(const DiskContents& disk) {
    std::vector<PreviewOutput> outputs;
    for (const DiskFile& file : disk.Files) {
        if (!file.Header || IsBasicFile(*file.Header)) {
            continue;
        }
        const auto samples = audio::RenderSound(FileData(file));
        PreviewOutput output;
        output.FileName = HostFileName(file);
        output.FileName += kWavExtension;
        output.Bytes = wav::MakeWavFile(samples, audio::kRenderSampleRate);
        output.SampleCount = samples.size();
        outputs.push_back(std::move(output));
    }
    return outputs;
}

std::vector<std::uint8_t> LoaderText(const DiskContents& disk, std::string& error) {
    const auto loader = std::find_if(disk.Files.begin(), disk.Files.end(), [](const DiskFile& f) {
        return f.User == 0 && f.Name11 == loader::kLoaderDiskName;
    });
    const std::string name = DisplayName(loader::kLoaderDiskName);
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

int RunPreview(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    const auto arguments = args.empty() ? args : args.subspan(1);
    if (std::find(arguments.begin(), arguments.end(), kHelpOption) != arguments.end()) {
        PrintUsageHelp(out);
        return kExitSuccess;
    }
    const auto options = ReadOptions(args, err);
    if (!options) {
        return kExitFailure;
    }

    // The size is checked first: no file larger than any image is read.
    const auto size = fs::ReadableFileSize(options->Image);
    if (!size) {
        PrintFailure(err, kPreviewToolName, "read", options->Image, "not a readable regular file");
        return kExitFailure;
    }
    if (*size > edsk::kMaxImageSize) {
        PrintNotImage(
            err, options->Image,
            "the file is larger than any DSK image (" + std::to_string(*size) + " bytes)");
        return kExitFailure;
    }
    std::vector<std::uint8_t> image;
    std::string reason;
    if (!fs::ReadWholeFile(options->Image, *size, image, reason)) {
        PrintFailure(err, kPreviewToolName, "read", options->Image, reason);
        return kExitFailure;
    }
    const DiskReadResult read = ReadDiskImage(image);
    image = {};
    if (!read.Error.empty()) {
        PrintNotImage(err, options->Image, read.Error);
        return kExitFailure;
    }
    out << FormatListing(read.Contents) << std::flush;

    std::vector<PreviewOutput> outputs = RenderSoundFiles(read.Contents);
    if (options->Loader) {
        PreviewOutput loader;
        loader.FileName = DisplayName(loader::kLoaderDiskName);
        loader.Bytes = LoaderText(read.Contents, reason);
        if (!reason.empty()) {
            PrintFailure(err, kPreviewToolName, "write", OutputPath(*options, loader.FileName),
                         reason);
            return kExitFailure;
        }
        outputs.push_back(std::move(loader));
    }

    // Nothing is written unless every file can be: none replaces another
    // without --force, and no two files of the disk share a host name.
    bool refused = false;
    std::set<std::string> names;
    for (const PreviewOutput& output : outputs) {
        const std::string path = OutputPath(*options, output.FileName);
        if (!names.insert(output.FileName).second) {
            PrintFailure(err, kPreviewToolName, "write", path,
                         "two files of the disk have this name");
            refused = true;
        } else if (!options->Force && PathTaken(path)) {
            PrintFailure(err, kPreviewToolName, "write", path,
                         "it already exists (--force replaces it)");
            refused = true;
        }
    }
    if (refused) {
        return kExitFailure;
    }
    for (const PreviewOutput& output : outputs) {
        const std::string path = OutputPath(*options, output.FileName);
        if (!fs::WriteFileWhole(path, output.Bytes, reason)) {
            PrintFailure(err, kPreviewToolName, "write", path, reason);
            return kExitFailure;
        }
        out << "Wrote " << path;
        if (output.SampleCount > 0) {
            out << " (" << Seconds(output.SampleCount) << ")";
        }
        out << std::endl;
    }
    return kExitSuccess;
}

}  // namespace cpcdigi
