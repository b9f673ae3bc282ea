#include "app/run.hpp"

#include <algorithm>
#include <memory>
#include <string_view>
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

inline constexpr std::string_view kImageToTerminal =
    "'-' writes the image to standard output, which is a terminal: redirect it to a file or a pipe";
inline constexpr std::string_view kSoundFromTerminal =
    "'-' reads a sound from standard input, which is a terminal: redirect it from a file or a pipe";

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

// An existing file is replaced when it is empty or an image this tool made.
// One that is no image of the medium, such as a sound named where the image
// should be, is never replaced; another tool's image (a game disk, say) only
// with --force. One that cannot be read is left to the write, as are devices
// and FIFOs.
std::optional<base::Problem> ImageOverOtherFile(const RunOptions& options,
                                                const core::Medium& target) {
    const fs::ExistingFile existing = fs::InspectExisting(options.DiskName, target.SignatureSize);
    if (existing.Is != fs::Kind::kRegular || !existing.Readable || existing.Size == 0) {
        return std::nullopt;
    }
    const core::MadeBy made = target.MakerOf(existing.Prefix);
    switch (made.Maker) {
        case core::ImageMaker::kNone: {
            base::Problem problem =
                ImageProblem(base::ProblemKind::kNotDiskImage, options.DiskName);
            problem.Medium = target.Name;
            return problem;
        }
        case core::ImageMaker::kAnotherTool: {
            if (options.Force) {
                return std::nullopt;
            }
            base::Problem problem =
                ImageProblem(base::ProblemKind::kForeignImage, options.DiskName);
            problem.OtherFile = made.Creator;
            problem.Medium = target.Name;
            return problem;
        }
        case core::ImageMaker::kThisTool:
            break;
    }
    return std::nullopt;
}

// "cpcdigi: 'game.dsk' is an image made by another tool (creator 'XYZ'): it
// is left as it is; --force replaces it", the refusal of another tool's
// image (or file: a program's own source) in the command line's terms.
void PrintOtherToolsImage(std::ostream& err, const base::Problem& problem,
                          const core::Medium& target) {
    err << base::kToolName << ": '" << problem.File << "' is " << target.FileNoun
        << " made by another tool";
    if (!problem.OtherFile.empty()) {
        err << " (creator '" << problem.OtherFile << "')";
    }
    err << ": it is left as it is; --force replaces it" << std::endl;
}

// The sounds of the command line as the core asks for them: a raw sound by
// its size, a sound file (by its name) decoded within the core's limit, and
// a raw sound read when its turn comes into one buffer that every read reuses.
struct CommandLineSounds {
    std::vector<std::uint64_t> Sizes;
    std::vector<std::uint8_t> Buffer;
};

// The most a sound read from a stream may hold, to be decoded or trimmed: a
// stream is read into memory whole. Far more than 13 s of any recording
// (20 MB of 32-bit stereo at 192 kHz).
inline constexpr std::size_t kMaxStreamBytes = std::size_t{64} << 20;
inline constexpr std::string_view kStreamTooLarge =
    "it gives more than 64 MB, more than a sound read from a stream may: save it as a file first";

// What trimming as a raw sound was read kept of it.
core::Measured TrimmedRawMeasure(audio::TrimmedStream<std::uint8_t>& stream) {
    core::Measured measured;
    measured.Trim = audio::FinishTrimming(stream);
    measured.TooLong = stream.TooLong;
    measured.Length = stream.Kept.size();
    measured.Samples = std::move(stream.Kept);
    return measured;
}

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
    return TrimmedRawMeasure(stream);
}

// A sound file as the decoder gave it.
core::Measured DecodedMeasure(audio::DecodedSound&& decoded, bool trimmed) {
    core::Measured measured;
    measured.Decoded = true;
    measured.TooLong = decoded.TooLong;
    measured.Length = decoded.Samples.size();
    measured.Samples = std::move(decoded.Samples);
    measured.Scaling = decoded.Level;
    if (trimmed) {
        measured.Trim = decoded.Trim;
    }
    return measured;
}

// A sound from a stream (standard input, a FIFO, a pipe), read into memory
// within the same limits as a file: a raw sound up to one byte past the
// limit, or trimmed as it comes; a sound file up to kMaxStreamBytes, then
// decoded from memory.
base::Result<core::Measured> StreamSound(const std::string& name,
                                         const audio::DecodeOptions& decode) {
    auto opened = fs::OpenStream(name);
    if (!opened) {
        return std::move(opened).Error();
    }
    fs::Stream& stream = *opened;
    std::vector<std::uint8_t> bytes;
    if (auto read = fs::ReadStream(stream, bytes, audio::kSignatureBytes); !read) {
        return std::move(read).Error();
    }
    const audio::Signature signature = audio::SniffSound(bytes);
    switch (audio::ReadingOf(name, signature)) {
        case audio::SoundReading::kRefused:
            return base::CannotRead(name, audio::UndecodableReason(signature));
        case audio::SoundReading::kRaw: {
            if (decode.Trim) {
                audio::TrimmedStream<std::uint8_t> trimmed;
                trimmed.Limit = decode.MaxSamples;
                std::size_t taken = 0;
                for (;;) {
                    audio::TakeSamples<std::uint8_t>(trimmed, bytes);
                    taken += bytes.size();
                    if (trimmed.TooLong || stream.Ended) {
                        return TrimmedRawMeasure(trimmed);
                    }
                    if (taken > kMaxStreamBytes) {
                        return base::CannotRead(name, std::string(kStreamTooLarge));
                    }
                    bytes.clear();
                    if (auto read = fs::ReadStream(stream, bytes, fs::kReadBlockBytes); !read) {
                        return std::move(read).Error();
                    }
                }
            }
            // One byte past the limit tells a sound too long.
            const std::uint64_t most = std::min<std::uint64_t>(decode.MaxSamples, kMaxStreamBytes);
            if (auto read = fs::ReadStream(stream, bytes, static_cast<std::size_t>(most) + 1);
                !read) {
                return std::move(read).Error();
            }
            core::Measured measured;
            measured.TooLong = bytes.size() > most;
            if (!measured.TooLong) {
                measured.Length = bytes.size();
                measured.Samples = std::move(bytes);
            }
            return measured;
        }
        case audio::SoundReading::kDecoded:
            break;
    }
    if (auto read = fs::ReadStream(stream, bytes, kMaxStreamBytes + 1); !read) {
        return std::move(read).Error();
    }
    audio::MemorySourceState state{bytes};
    auto decoded = audio::DecodeSound(audio::MemorySource(state), decode);
    if (!decoded) {
        return base::CannotRead(name, decoded.Error().Reason);
    }
    // Cut at the bound, a sound file may still be known too long; otherwise
    // what it holds past the bound is unknown.
    if (!decoded->TooLong && bytes.size() > kMaxStreamBytes) {
        return base::CannotRead(name, std::string(kStreamTooLarge));
    }
    return DecodedMeasure(std::move(decoded).Value(), decode.Trim);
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
            if (fs::IsStream(name)) {
                return StreamSound(name, decode);
            }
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
            return DecodedMeasure(std::move(decoded).Value(), decode.Trim);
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
    // With the image on standard output, what the run has to say goes to
    // standard error, so that standard output holds the image alone.
    const bool toStandardOutput = options.DiskName == fs::kStandardStream;
    std::ostream& report = toStandardOutput ? err : out;
    if (toStandardOutput && fs::IsTerminal(fs::StandardOutput())) {
        err << base::kToolName << ": " << kImageToTerminal << std::endl;
        return kExitRefused;
    }
    if (std::ranges::count(options.SoundFiles, fs::kStandardStream) > 0 &&
        fs::IsTerminal(fs::StandardInput())) {
        err << base::kToolName << ": " << kSoundFromTerminal << std::endl;
        return kExitRefused;
    }
    core::RunSettings settings;
    settings.RunMode = options.RunMode;
    settings.Kind = options.Kind;
    settings.Target = options.Target;
    settings.KeepLevel = options.KeepLevel;
    settings.Trim = options.Trim;
    settings.Stereo = options.Mono ? audio::HifiStereo::kMono : audio::HifiStereo::kCentred;
    settings.MeasureQuality = options.Verbose;

    const auto sounds = std::make_shared<CommandLineSounds>();
    const std::vector<core::SoundInput> inputs = SoundInputs(options, sounds);
    const auto made = core::MakeImage(settings, inputs, [&]() -> std::optional<base::Problem> {
        if (toStandardOutput) {
            return std::nullopt;  // no file is replaced
        }
        auto refused = ImageOverSound(options);
        refused = refused ? refused : ImageOverOtherFile(options, settings.Target);
        return refused ? refused : TapeWavOverFile(options);
    });
    if (!made) {
        if (made.Error().Kind == base::ProblemKind::kForeignImage) {
            PrintOtherToolsImage(err, made.Error(), settings.Target);
            return kExitRefused;
        }
        const int status = Report(report, err, base::kToolName, made.Error());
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
            return Report(report, err, base::kToolName, *taken);
        }
        soundMark = fs::MarkForRemoval(*options.TapeWav);  // the name is free: checked above
        if (const auto written = fs::WriteFileWhole(*options.TapeWav, *wav); !written) {
            fs::Unmark(soundMark);
            return Report(report, err, base::kToolName, written.Error());
        }
    }
    const auto written = toStandardOutput ? fs::WriteStandardOutput(made->Image)
                                          : fs::WriteFileWhole(options.DiskName, made->Image);
    fs::Unmark(soundMark);
    if (!written) {
        if (options.TapeWav) {
            (void)fs::RemoveFile(*options.TapeWav);  // the image's failure is the one to tell
        }
        return Report(report, err, base::kToolName, written.Error());
    }
    for (std::size_t i = 0; i < made->Notes.size(); ++i) {
        for (const std::string& warning :
             core::SoundWarnings(options.SoundFiles[i], made->Notes[i])) {
            err << warning << std::endl;
        }
    }
    if (options.Verbose) {
        report << core::DescribeRun(made->Plan, options.SoundFiles, settings.Target, made->Image,
                                    made->Notes)
               << std::flush;
    }
    return kExitSuccess;
}

}  // namespace cpcdigi::app
