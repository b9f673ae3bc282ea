#include "app/run.hpp"

#include <filesystem>
#include <memory>
#include <system_error>
#include <variant>
#include <vector>

#include "app/cli.hpp"
#include "app/file_system.hpp"
#include "app/front_end.hpp"
#include "app/hints.hpp"
#include "audio/decode.hpp"
#include "base/identity.hpp"
#include "core/make_image.hpp"
#include "core/run_report.hpp"

namespace cpcdigi::app {
namespace {

base::Problem ImageProblem(base::ProblemKind kind, const std::string& image) {
    base::Problem problem;
    problem.Kind = kind;
    problem.File = image;
    return problem;
}

// A disk name that is one of the sounds: the write would destroy it.
std::optional<base::Problem> ImageOverSound(const RunOptions& options) {
    for (const auto& sound : options.SoundFiles) {
        if (fs::SameFile(options.DiskName, sound)) {
            base::Problem problem =
                ImageProblem(base::ProblemKind::kImageOverSound, options.DiskName);
            problem.OtherFile = sound;
            problem.Medium = options.Target.Name;
            return problem;
        }
    }
    return std::nullopt;
}

// True when something, even a dangling link, already has the name `path`.
bool PathTaken(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// The tape's WAV file never replaces a file, whatever it holds.
std::optional<base::Problem> TapeWavOverFile(const RunOptions& options) {
    if (options.TapeWav && PathTaken(*options.TapeWav)) {
        return ImageProblem(base::ProblemKind::kFileExists, *options.TapeWav);
    }
    return std::nullopt;
}

// An existing file that is neither empty nor an image of the medium, such as
// a sound named where the image should be: it is not replaced. One that
// cannot be read is left to the write, as are devices and FIFOs.
std::optional<base::Problem> ImageOverOtherFile(const RunOptions& options,
                                                const core::Medium& target) {
    const fs::ExistingFile existing = fs::InspectExisting(options.DiskName, target.SignatureSize);
    if (existing.Is == fs::ExistingFile::Kind::kRegular && existing.Readable && existing.Size > 0 &&
        !target.StartsLikeImage(existing.Prefix)) {
        base::Problem problem = ImageProblem(base::ProblemKind::kNotDiskImage, options.DiskName);
        problem.Medium = target.Name;
        return problem;
    }
    return std::nullopt;
}

// The sounds of the command line as the core asks for them: a raw sound by
// its size, a sound file (by its name) decoded within the core's limit, and
// a raw sound read when its turn comes into one buffer that every read reuses.
struct CommandLineSounds {
    std::vector<std::uint64_t> Sizes;
    std::vector<std::uint8_t> Buffer;
};

std::vector<core::SoundInput> SoundInputs(const RunOptions& options,
                                          const std::shared_ptr<CommandLineSounds>& sounds) {
    sounds->Sizes.assign(options.SoundFiles.size(), 0);
    std::vector<core::SoundInput> inputs;
    for (std::size_t i = 0; i < options.SoundFiles.size(); ++i) {
        core::SoundInput input;
        input.Name = options.SoundFiles[i];
        input.Measure = [sounds, i, name = input.Name](
                            const audio::DecodeOptions& decode) -> base::Result<core::Measured> {
            const auto size = fs::ReadableFileSize(name);
            if (!size) {
                return ImageProblem(base::ProblemKind::kMissingFile, name);
            }
            core::Measured measured;
            if (!audio::IsDecodedSoundName(name)) {
                sounds->Sizes[i] = *size;
                measured.Length = *size;
                return measured;
            }
            audio::DecodeResult decoded = fs::DecodeSoundFile(name, decode);
            if (!decoded.Error.empty()) {
                return base::CannotRead(name, decoded.Error);
            }
            measured.Decoded = true;
            measured.TooLong = decoded.Sound.TooLong;
            measured.Length = decoded.Sound.Samples.size();
            measured.Samples = std::move(decoded.Sound.Samples);
            return measured;
        };
        input.Read = [sounds, i,
                      name = input.Name]() -> base::Result<std::span<const std::uint8_t>> {
            fs::ReadResult read =
                fs::ReadWholeFile(name, sounds->Sizes[i], std::move(sounds->Buffer));
            if (!read.Ok()) {
                return base::CannotRead(name, read.Failure);
            }
            sounds->Buffer = std::move(read.Bytes);
            return std::span<const std::uint8_t>(sounds->Buffer);
        };
        inputs.push_back(std::move(input));
    }
    return inputs;
}

}  // namespace

int RunTool(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    const auto checked = CheckCommandLine(args, out, err);
    if (const int* status = std::get_if<int>(&checked)) {
        return *status;
    }
    const RunOptions& options = std::get<RunOptions>(checked);
    core::RunSettings settings;
    settings.RunMode = options.RunMode;
    settings.Kind = !options.Hifi      ? &loader::kFourBitKind
                    : options.Hifi128k ? &loader::kLongHifiKind
                                       : &loader::kHifiKind;
    settings.Target = options.Target;
    settings.KeepLevel = options.KeepLevel;

    const auto sounds = std::make_shared<CommandLineSounds>();
    const std::vector<core::SoundInput> inputs = SoundInputs(options, sounds);
    const auto made = core::MakeImage(settings, inputs, [&]() {
        auto refused = ImageOverSound(options);
        refused = refused ? refused : ImageOverOtherFile(options, settings.Target);
        return refused ? refused : TapeWavOverFile(options);
    });
    if (!made) {
        const int status = Report(out, err, base::kToolName, made.Error());
        if (const auto hint = HintFor(made.Error())) {
            err << *hint << std::endl;
        }
        return status;
    }
    // The tape's sound is made and written first, as a new file, then the
    // image; when the image cannot be written the sound is removed again, so
    // that a run leaves both files or neither.
    if (options.TapeWav) {
        auto wav = settings.Target.Sound(made->Image);
        if (!wav) {
            PrintFailure(err, base::kToolName, "write", *options.TapeWav, wav.Error().Reason);
            return kExitFailure;
        }
        if (auto taken = TapeWavOverFile(options)) {  // made while the sound was rendered
            return Report(out, err, base::kToolName, *taken);
        }
        if (const fs::WriteResult written = fs::WriteFileWhole(*options.TapeWav, *wav);
            !written.Ok()) {
            PrintFailure(err, base::kToolName, "write", *options.TapeWav, written.Failure);
            return kExitFailure;
        }
    }
    if (const fs::WriteResult written = fs::WriteFileWhole(options.DiskName, made->Image);
        !written.Ok()) {
        if (options.TapeWav) {
            std::error_code ignored;
            std::filesystem::remove(*options.TapeWav, ignored);
        }
        PrintFailure(err, base::kToolName, "write", options.DiskName, written.Failure);
        return kExitFailure;
    }
    if (options.Verbose) {
        out << core::DescribeRun(made->Plan, options.SoundFiles, settings.Target, made->Image)
            << std::flush;
    }
    return kExitSuccess;
}

}  // namespace cpcdigi::app
