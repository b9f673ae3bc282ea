#include "app/run.hpp"

#include <memory>
#include <system_error>
#include <variant>
#include <vector>

#include "app/cli.hpp"
#include "app/files.hpp"
#include "app/front_end.hpp"
#include "audio/decode.hpp"
#include "audio/sound_signature.hpp"
#include "audio/trim.hpp"
#include "base/identity.hpp"
#include "core/hints.hpp"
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

// The tape's WAV file never replaces a file, whatever it holds.
std::optional<base::Problem> TapeWavOverFile(const RunOptions& options) {
    if (options.TapeWav && fs::NameTaken(*options.TapeWav)) {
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
    if (existing.Is == fs::Kind::kRegular && existing.Readable && existing.Size > 0 &&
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

// A raw sound trimmed as it is read, block by block, against the limit:
// what is kept is held for the build, and reading stops once it is too long.
base::Result<core::Measured> TrimmedRawSound(const std::string& name, std::uint64_t size,
                                             std::uint64_t maxSamples) {
    audio::TrimmedStream<std::uint8_t> stream;
    stream.Limit = maxSamples;
    const auto read = fs::ReadInBlocks(name, size, [&](std::span<const std::uint8_t> block) {
        audio::TakeSamples(stream, block);
        return !stream.TooLong;
    });
    if (!read) {
        return read.Error();
    }
    core::Measured measured;
    measured.Trim = audio::FinishTrimming(stream);
    measured.TooLong = stream.TooLong;
    measured.Length = stream.Kept.size();
    measured.Samples = std::move(stream.Kept);
    return measured;
}

std::vector<core::SoundInput> SoundInputs(const RunOptions& options,
                                          const std::shared_ptr<CommandLineSounds>& sounds) {
    sounds->Sizes.assign(options.SoundFiles.size(), 0);
    std::vector<core::SoundInput> inputs;
    for (std::size_t i = 0; i < options.SoundFiles.size(); ++i) {
        core::SoundInput input;
        input.Name = options.SoundFiles[i];
        input.Measure = [sounds, i, name = input.Name](
                            const audio::DecodeOptions& decode) -> base::Result<core::Measured> {
            // No file to read is missing; a folder or a file that cannot be
            // opened cannot be read.
            auto start = fs::ReadableFileStart(name, audio::kSignatureBytes);
            if (!start) {
                return std::move(start).Error();
            }
            const std::uint64_t size = start->Size;
            // A sound file is known by its first bytes, whatever its name;
            // without a signature, by its name.
            const audio::Signature signature = audio::SniffSound(start->Start);
            const audio::SoundReading reading = audio::ReadingOf(name, signature);
            if (reading == audio::SoundReading::kRefused) {
                return base::CannotRead(name, audio::UndecodableReason(signature));
            }
            if (reading == audio::SoundReading::kRaw) {
                sounds->Sizes[i] = size;
                if (decode.Trim) {
                    return TrimmedRawSound(name, size, decode.MaxSamples);
                }
                core::Measured measured;
                measured.Length = size;
                return measured;
            }
            auto decoded = fs::DecodeSoundFile(name, decode);
            if (!decoded) {
                return std::move(decoded).Error();
            }
            core::Measured measured;
            measured.Decoded = true;
            measured.TooLong = decoded->TooLong;
            measured.Length = decoded->Samples.size();
            measured.Samples = std::move(decoded->Samples);
            measured.Scaling = decoded->Level;
            if (decode.Trim) {
                measured.Trim = decoded->Trim;
            }
            return measured;
        };
        input.Read = [sounds, i,
                      name = input.Name]() -> base::Result<std::span<const std::uint8_t>> {
            auto read = fs::ReadWholeFile(name, sounds->Sizes[i], std::move(sounds->Buffer));
            if (!read) {
                return std::move(read).Error();
            }
            sounds->Buffer = std::move(read).Value();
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
    settings.Kind = options.Kind;
    settings.Target = options.Target;
    settings.KeepLevel = options.KeepLevel;
    settings.Trim = options.Trim;

    const auto sounds = std::make_shared<CommandLineSounds>();
    const std::vector<core::SoundInput> inputs = SoundInputs(options, sounds);
    const auto made = core::MakeImage(settings, inputs, [&]() {
        auto refused = ImageOverSound(options);
        refused = refused ? refused : ImageOverOtherFile(options, settings.Target);
        return refused ? refused : TapeWavOverFile(options);
    });
    if (!made) {
        const int status = Report(out, err, base::kToolName, made.Error());
        if (const auto hint = core::HintFor(made.Error())) {
            err << *hint << std::endl;
        }
        return status;
    }
    // The tape's sound is made and written first, as a new file, then the
    // image; when the image cannot be written, or the run is interrupted
    // before it is, the sound is removed again, so that a run leaves both
    // files or neither.
    fs::Mark soundMark = fs::kNoMark;
    if (options.TapeWav) {
        auto wav = settings.Target.Sound(made->Image);
        if (!wav) {
            PrintFailure(err, base::kToolName, "write", *options.TapeWav, wav.Error().Reason);
            return kExitFailure;
        }
        if (auto taken = TapeWavOverFile(options)) {  // made while the sound was rendered
            return Report(out, err, base::kToolName, *taken);
        }
        soundMark = fs::MarkForRemoval(*options.TapeWav);  // the name is free: checked above
        if (const auto written = fs::WriteFileWhole(*options.TapeWav, *wav); !written) {
            fs::Unmark(soundMark);
            return Report(out, err, base::kToolName, written.Error());
        }
    }
    const auto written = fs::WriteFileWhole(options.DiskName, made->Image);
    fs::Unmark(soundMark);
    if (!written) {
        if (options.TapeWav) {
            (void)fs::RemoveFile(*options.TapeWav);  // the image's failure is the one to tell
        }
        return Report(out, err, base::kToolName, written.Error());
    }
    for (std::size_t i = 0; i < made->Notes.size(); ++i) {
        for (const std::string& warning :
             core::SoundWarnings(options.SoundFiles[i], made->Notes[i])) {
            err << warning << std::endl;
        }
    }
    if (options.Verbose) {
        out << core::DescribeRun(made->Plan, options.SoundFiles, settings.Target, made->Image,
                                 made->Notes)
            << std::flush;
    }
    return kExitSuccess;
}

}  // namespace cpcdigi::app
