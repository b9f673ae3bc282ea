// The tape as a medium: files one after another as the CPC's cassette manager
// writes them, in a CDT image, for a CPC 464 (or a 664 or 6128 after |TAPE).

#include <array>
#include <memory>

#include "audio/wav.hpp"
#include "core/medium.hpp"
#include "core/tape_preview.hpp"
#include "tape/tape_image.hpp"
#include "tape/tape_reader.hpp"
#include "tape/tzx.hpp"

namespace cpcdigi::core {
namespace {

inline constexpr std::string_view kTapeName = "tape";  // as messages name the image
inline constexpr std::uint64_t kMicrosPerSecond = 1'000'000;
inline constexpr std::uint64_t kSecondsPerMinute = 60;

// What mode 1's loader says of a tape: it runs forward only, so a GOSUB
// finds its sound further on, and an earlier one is found again by rewinding.
inline constexpr std::array<std::string_view, 2> kTapeNotes = {
    "The tape runs forward: each GOSUB finds its sound further along it.",
    "To load an earlier sound again, rewind the tape, then type its GOSUB.",
};
static_assert(kTapeNotes.size() <= loader::kMaxNotes);

// The loader first, so that RUN" finds it at the tape's start.
inline constexpr std::array<RunFiles, 3> kLoaderFirst = {RunFiles::kLoader, RunFiles::kPlayer,
                                                         RunFiles::kSounds};

// LOAD "!NAME": the cassette manager then shows no "Press PLAY then any key"
// and no "Loading NAME block 1", which would stop or clutter the loader.
inline constexpr loader::LoaderMedium kTapeLoading{"!", kTapeNotes};

// The tape's speed, and its sound as a WAV file.
inline constexpr std::array<std::string_view, 2> kTapeOptions = {"--baud", "--tape-wav"};

// The longest the tape of files of these shapes can play: the lead-in, then
// each file with every bit a one.
std::uint64_t MostTStates(tape::TapeSpeed speed, std::span<const FileShape> files) {
    std::uint64_t most = tape::LeadInTStates(speed);
    for (const FileShape& file : files) {
        most += tape::MostFileTStates(speed, file.Length);
    }
    return most;
}

std::uint64_t SecondsRoundedUp(std::uint64_t microseconds) {
    return (microseconds + kMicrosPerSecond - 1) / kMicrosPerSecond;
}

}  // namespace

Medium TapeMedium(tape::TapeSpeed speed) {
    Medium medium;
    medium.Name = kTapeName;
    medium.Extension = ".cdt";
    medium.OtherExtension = ".tzx";  // a CDT is a TZX file
    // A tape has no directory and no set size; what bounds it is its length.
    // No tape is longer than both sides of a C90 cassette, the limit beyond
    // which this tool's reader and the tape's sound refuse a tape too: the
    // files fit when, every bit counted as a one, they play no longer.
    medium.CheckFit = [speed](std::span<const FileShape> files) -> std::optional<base::Problem> {
        const std::uint64_t most = MostTStates(speed, files);
        if (most <= tape::tzx::kMaxTapeTStates) {
            return std::nullopt;
        }
        base::Problem problem;
        problem.Kind = base::ProblemKind::kDoesNotFit;
        problem.Medium = kTapeName;
        problem.Reason = "The files do not fit on a tape: they could play for up to " +
                         tape::TapeLengthText(tape::tzx::Microseconds(most)) +
                         ", longer than a C90 cassette (" +
                         std::to_string(tape::tzx::kMaxTapeMinutes) + " min).\n";
        return problem;
    };
    medium.Measure = [speed](std::span<const FileShape> files) {
        return std::vector<Usage>{
            {"length", "Tape length, at most",
             SecondsRoundedUp(tape::tzx::Microseconds(MostTStates(speed, files))),
             tape::tzx::kMaxTapeMinutes * kSecondsPerMinute, "s"},
        };
    };
    medium.Summary = [speed](std::span<const FileShape> files,
                             std::span<const std::uint8_t> image) {
        std::string text =
            "Tape: " + std::to_string(files.size()) + (files.size() == 1 ? " file, " : " files, ");
        // The length depends on the bytes written (a one bit lasts twice a zero).
        if (const auto length = tape::PlayingTStates(image)) {
            text += tape::TapeLengthText(tape::tzx::Microseconds(*length));
        } else {
            text +=
                "up to " + tape::TapeLengthText(tape::tzx::Microseconds(MostTStates(speed, files)));
        }
        return text + " at " + std::to_string(speed.Baud) + " baud\n";
    };
    medium.Start = [speed](const WriteStart&) {
        auto writing = std::make_shared<tape::TapeImage>(tape::StartTape(speed));
        MediumWriter writer;
        writer.Add = [writing](const base::CpcFile& file) -> base::Status {
            tape::AddFileToTape(*writing, file);
            return base::Done{};
        };
        writer.Finish = [writing]() { return std::move(writing->Bytes); };
        return writer;
    };
    medium.MakerOf = [](std::span<const std::uint8_t> bytes) -> MadeBy {
        if (!tape::StartsLikeTape(bytes)) {
            return {};
        }
        if (tape::WrittenByThisTool(bytes)) {
            return {ImageMaker::kThisTool, {}};
        }
        return {ImageMaker::kAnotherTool, tape::CreatorOf(bytes)};
    };
    medium.SignatureSize = tape::kCreatorEnd;
    medium.Order = kLoaderFirst;
    medium.Options = kTapeOptions;
    medium.Loading = kTapeLoading;
    // The samples go straight into the WAV file's bytes: a long tape's
    // sound (80 MB for 15 minutes) is held once.
    medium.Sound =
        [](std::span<const std::uint8_t> image) -> base::Result<std::vector<std::uint8_t>> {
        std::vector<std::uint8_t> wav;
        std::size_t next = 0;
        tape::TapeSoundSink sink;
        sink.Start = [&](std::size_t count) {
            wav = audio::wav::StartWavFile(count, tape::kTapeSoundRate);
        };
        sink.Run = [&](std::size_t count, std::int16_t level) {
            for (const std::size_t end = next + count; next < end; ++next) {
                audio::wav::PutWavSample(wav, next, level);
            }
        };
        if (auto rendered = tape::RenderTapeSound(image, sink); !rendered) {
            return std::move(rendered).Error();
        }
        return wav;
    };
    medium.StartsLike = [](std::span<const std::uint8_t> bytes) {
        return tape::StartsLikeTape(bytes);
    };
    medium.Open = [](std::span<const std::uint8_t> bytes) -> base::Result<ImagePreview> {
        auto read = tape::ReadTape(bytes);
        if (!read) {
            return std::move(read).Error();
        }
        const auto tape = std::make_shared<const tape::TapeContents>(std::move(*read));
        ImagePreview preview;
        preview.Listing = tape::FormatTapeListing(*tape);
        preview.RenderSounds = [tape](audio::AyTable levels) {
            return RenderTapeSoundFiles(*tape, levels);
        };
        preview.LoaderProgram = [tape]() { return TapeLoaderProgram(*tape); };
        return preview;
    };
    medium.Type = []() {
        return ImageType{"CPC tape image", tape::kMaxTapeImageSize, "any CDT image read here"};
    };
    return medium;
}

}  // namespace cpcdigi::core
