#include "app/preview.hpp"

#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <optional>
#include <set>
#include <sstream>

#include "app/files.hpp"
#include "app/front_end.hpp"
#include "audio/render.hpp"
#include "base/identity.hpp"
#include "base/text.hpp"
#include "core/disk_preview.hpp"
#include "core/image_preview.hpp"
#include "loader/loader_text.hpp"

namespace cpcdigi::app {
namespace {

inline constexpr std::string_view kForceOption = "--force";
inline constexpr std::string_view kForceShort = "-f";
inline constexpr std::string_view kLoaderOption = "--loader";
inline constexpr std::string_view kAyTableOption = "--ay-table";
inline constexpr std::string_view kHelpOption = "--help";
inline constexpr std::string_view kVersionOption = "--version";

struct PreviewOptions {
    std::string Image;
    std::optional<std::string> OutDir;  // none: only the listing
    bool Force = false;
    bool Loader = false;
    audio::AyTable Levels = audio::AyTable::kAyumi;  // --ay-table
};

void PrintUsage(std::ostream& stream) {
    stream << "Usage: " << kPreviewToolName
           << " [-f|--force] [--loader] [--ay-table ayumi|mame] IMAGE.dsk|IMAGE.cdt [OUTDIR]"
           << std::endl;
}

void PrintUsageHelp(std::ostream& stream) {
    for (const auto& line : base::BannerLines()) {
        stream << line << std::endl;
    }
    stream << std::endl;
    PrintUsage(stream);
    stream << "Lists the files of a CPC DATA or SYSTEM disk image or a CPC tape image (CDT),"
           << std::endl;
    stream << "checking every CRC of a tape; with OUTDIR, also writes each sound on it as"
           << std::endl;
    stream << "OUTDIR/NAME.EXT.wav, as the CPC plays it." << std::endl;
    stream << "  --loader    also write the BASIC loader as OUTDIR/LOADER.BAS" << std::endl;
    stream << "  -f, --force replace files that already exist" << std::endl;
    stream << "  --ay-table T  render with the AY's volume levels as measured for the ayumi"
           << std::endl;
    stream << "              emulator (ayumi, the default) or as MAME's CPC 6128 plays them"
           << std::endl;
    stream << "              (mame): chips differ about as much as these two" << std::endl;
}

// The table --ay-table names, "--ay-table mame" or "--ay-table=mame".
std::optional<audio::AyTable> AyTableNamed(std::string_view name) {
    for (const audio::AyTable table : audio::kAyTables) {
        if (name == audio::AyTableName(table)) {
            return table;
        }
    }
    return std::nullopt;
}

// Reads the command line; on a mistake prints it and the usage on `err`.
std::optional<PreviewOptions> ReadOptions(std::span<const std::string> args, std::ostream& err) {
    PreviewOptions options;
    std::vector<std::string> positional;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == kForceOption || arg == kForceShort) {
            options.Force = true;
        } else if (arg == kLoaderOption) {
            options.Loader = true;
        } else if (arg == kAyTableOption || arg.starts_with(std::string(kAyTableOption) + "=")) {
            const bool joined = arg != kAyTableOption;
            const std::optional<audio::AyTable> levels =
                joined ? AyTableNamed(std::string_view(arg).substr(kAyTableOption.size() + 1))
                : i + 1 < args.size() ? AyTableNamed(args[++i])
                                      : std::nullopt;
            if (!levels) {
                err << kPreviewToolName << ": --ay-table takes ayumi or mame." << std::endl;
                PrintUsage(err);
                return std::nullopt;
            }
            options.Levels = *levels;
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
    } else if (options.Loader) {
        err << kPreviewToolName << ": --loader needs OUTDIR" << std::endl;
        PrintUsage(err);
        return std::nullopt;
    }
    return options;
}

std::string OutputPath(const PreviewOptions& options, const std::string& fileName) {
    return (std::filesystem::path(*options.OutDir) / fileName).string();
}

std::string Seconds(std::size_t samples) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(2)
         << static_cast<double>(samples) / audio::kRenderSampleRate << " s";
    return text.str();
}

void PrintNotImage(std::ostream& err, const std::string& image, const core::ImageType& type,
                   const std::string& reason) {
    err << kPreviewToolName << ": '" << image << "' is not a valid " << type.Description << ": "
        << reason << std::endl;
}

}  // namespace

int RunPreview(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    const auto arguments = args.empty() ? args : args.subspan(1);
    if (std::find_if(arguments.begin(), arguments.end(), [](const std::string& arg) {
            return arg == kHelpOption || arg == kVersionOption;
        }) != arguments.end()) {
        PrintUsageHelp(out);
        return kExitSuccess;
    }
    const auto options = ReadOptions(args, err);
    if (!options) {
        return kExitRefused;
    }

    // The size is checked first, against the largest image of the type the
    // first bytes give (a disk or a tape): no larger file is read.
    const auto size = fs::ReadableFileSize(options->Image);
    if (!size) {
        PrintFailure(err, kPreviewToolName, "read", options->Image, size.Error().Reason);
        return kExitFailure;
    }
    const core::ImageType type =
        core::TypeOfImage(fs::InspectExisting(options->Image, core::kImageSignatureSize).Prefix);
    if (*size > type.MaxSize) {
        PrintNotImage(
            err, options->Image, type,
            "the file is larger than " + type.Largest + " (" + std::to_string(*size) + " bytes)");
        return kExitFailure;
    }
    auto image = fs::ReadWholeFile(options->Image, *size);
    if (!image) {
        PrintFailure(err, kPreviewToolName, "read", options->Image, image.Error().Reason);
        return kExitFailure;
    }
    const auto read = core::OpenImage(*image);
    if (!read) {
        PrintNotImage(err, options->Image, core::TypeOfImage(*image), read.Error().Reason);
        return kExitFailure;
    }
    image = std::vector<std::uint8_t>();
    const core::ImagePreview& opened = *read;
    out << opened.Listing << std::flush;
    if (!options->OutDir) {
        return kExitSuccess;
    }

    std::vector<core::PreviewOutput> outputs = opened.RenderSounds(options->Levels);
    if (options->Loader) {
        core::PreviewOutput loader;
        loader.FileName = base::DisplayName(loader::kLoaderDiskName);
        auto program = opened.LoaderProgram();
        if (!program) {
            PrintFailure(err, kPreviewToolName, "write", OutputPath(*options, loader.FileName),
                         program.Error().Reason);
            return kExitFailure;
        }
        loader.Bytes = std::move(*program);
        outputs.push_back(std::move(loader));
    }

    // Nothing is written unless every file can be: none replaces another
    // without --force, and no two files of the image share a host name.
    bool taken = false;
    bool shared = false;
    std::set<std::string> names;
    for (const core::PreviewOutput& output : outputs) {
        const std::string path = OutputPath(*options, output.FileName);
        if (!names.insert(output.FileName).second) {
            PrintFailure(err, kPreviewToolName, "write", path,
                         "two files of the image have this name");
            shared = true;
        } else if (!options->Force && fs::NameTaken(path)) {
            PrintFailure(err, kPreviewToolName, "write", path,
                         "it already exists (--force replaces it)");
            taken = true;
        }
    }
    // A name the disk gives twice cannot be written; one already taken is
    // the user's to free, or to replace with --force.
    if (shared) {
        return kExitFailure;
    }
    if (taken) {
        return kExitRefused;
    }
    if (const auto made = fs::MakeMissingDirectory(*options->OutDir); !made) {
        PrintFailure(err, kPreviewToolName, "write", *options->OutDir, made.Error().Reason);
        return kExitFailure;
    }
    for (const core::PreviewOutput& output : outputs) {
        const std::string path = OutputPath(*options, output.FileName);
        if (const auto written = fs::WriteFileWhole(path, output.Bytes); !written) {
            PrintFailure(err, kPreviewToolName, "write", path, written.Error().Reason);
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

}  // namespace cpcdigi::app
