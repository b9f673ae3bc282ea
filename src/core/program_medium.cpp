// A program's source as a medium: the sounds of a run and their kind's
// player written as Z80 assembler source or as a C header for SDCC, for a
// developer to build into a program. It holds no loader and no player file
// (the player is part of the text), and no preview reads it back: an
// assembler does.

#include <array>
#include <memory>

#include "core/medium.hpp"
#include "loader/program_source.hpp"
#include "loader/sound_kind.hpp"

namespace cpcdigi::core {
namespace {

// The sounds alone: the text holds its own player, and no loader loads it.
inline constexpr std::array<RunFiles, 1> kSoundsAlone = {RunFiles::kSounds};

// Each of the forms, as the record and its texts name it.
struct ProgramForm {
    loader::ProgramForm Form;
    std::string_view Name;  // as messages name the file
    std::string_view Extension;
    std::string_view Summary;  // the start of -v's last line
};

inline constexpr ProgramForm kAssemblerSource{loader::ProgramForm::kAssemblerSource,
                                              "assembler source", ".asm", "Assembler source"};
inline constexpr ProgramForm kCHeader{loader::ProgramForm::kCHeader, "C header", ".h", "C header"};

// The sounds handed to the writer, one file each (a kind a program plays
// keeps each sound in one memory region), made into the text at the end.
struct ProgramWriting {
    const loader::SoundKind* Kind = nullptr;
    std::string ImageName;
    audio::HifiStereo Stereo = audio::HifiStereo::kCentred;
    std::vector<std::vector<std::uint8_t>> Sounds;
};

base::Problem KindRefused(std::string reason) {
    base::Problem problem;
    problem.Kind = base::ProblemKind::kKindRefused;
    problem.Reason = std::move(reason);
    return problem;
}

std::uint64_t SoundBytes(std::span<const FileShape> files) {
    std::uint64_t total = 0;
    for (const FileShape& file : files) {
        total += file.Length;
    }
    return total;
}

// What the sounds together may last in one program file, as a refusal or
// its hint names it: the kind's memory, in either mode.
std::string MostTogether(const loader::SoundKind& kind) {
    return loader::Seconds(kind.MaxSamples, 2) + " (" + std::to_string(kind.MaxSamples) +
           " samples at 8 kHz)";
}

std::optional<std::string> ProgramRefusalText(const ProgramForm& form,
                                               const base::Problem& problem) {
    switch (problem.Kind) {
        case base::ProblemKind::kMode2Total:
            return "The sounds in one " + std::string(form.Name) +
                   " cannot last longer than " +
                   MostTogether(loader::KindNamed(problem.SoundKind)) +
                   " together: a program holds them all in memory at once.\n";
        case base::ProblemKind::kImageOverSound:
            return "The " + std::string(form.Name) + " '" + problem.File +
                   "' would replace the sound file '" + problem.OtherFile + "'!\n";
        default:
            return std::nullopt;
    }
}

std::optional<std::string> ProgramHintText(const ProgramForm& form, const base::Problem& problem) {
    if (problem.Kind != base::ProblemKind::kMode2Total) {
        return std::nullopt;
    }
    const std::string total = loader::Seconds(problem.TotalSamples, 2);
    std::string text = "hint: with '" + problem.File + "' the sounds last " +
                       (problem.AtLeast ? "more than " + total
                                        : total + " (" + std::to_string(problem.TotalSamples) +
                                              " samples)") +
                       "; one " + std::string(form.Name) + " holds " +
                       MostTogether(loader::KindNamed(problem.SoundKind)) +
                       " in all, in either mode. Shorten the sounds";
    if (problem.TrimmedSamples != 0) {
        text += ", use --trim (they would then last " +
                loader::Seconds(problem.TrimmedSamples, 2) + " in all)";
    }
    return text + ", or make two files.";
}

Medium ProgramMedium(const ProgramForm& form) {
    Medium medium;
    medium.Name = form.Name;
    medium.Extension = form.Extension;
    medium.FileNoun = "a file";
    // One text holds everything: no directory and no length bound it; the
    // sounds' total is held to the kind's memory (SoundsTogether).
    medium.CheckFit = [](std::span<const FileShape>) -> std::optional<base::Problem> {
        return std::nullopt;
    };
    medium.Measure = [](std::span<const FileShape>) { return std::vector<Usage>{}; };
    medium.Summary = [form](std::span<const FileShape> files, std::span<const std::uint8_t> text) {
        return std::string(form.Summary) + ": " + std::to_string(files.size()) +
               (files.size() == 1 ? " sound, " : " sounds, ") +
               std::to_string(SoundBytes(files)) + " bytes of sound, " +
               std::to_string(text.size()) + " bytes of text\n";
    };
    medium.Start = [form](const WriteStart& start) {
        auto writing = std::make_shared<ProgramWriting>();
        writing->Kind = start.Kind;
        writing->ImageName = std::string(start.ImageName);
        writing->Stereo = start.Stereo;
        MediumWriter writer;
        writer.Add = [writing, form](const base::CpcFile& file) -> base::Status {
            if (auto refused = loader::ProgramRefusal(*writing->Kind, form.Form)) {
                return KindRefused(std::move(*refused));
            }
            writing->Sounds.emplace_back(file.Data.begin(), file.Data.end());
            return base::Done{};
        };
        writer.Finish = [writing, form]() {
            const auto text =
                form.Form == loader::ProgramForm::kAssemblerSource
                    ? loader::AssemblerSource(writing->ImageName, *writing->Kind, writing->Sounds,
                                              writing->Stereo)
                    : loader::CHeader(writing->ImageName, *writing->Kind, writing->Sounds,
                                      writing->Stereo);
            // Add refused a kind the text cannot hold: a text is made.
            return std::vector<std::uint8_t>(text->begin(), text->end());
        };
        return writer;
    };
    // A program file is this tool's when it opens with this tool's comment;
    // any other (the developer's own code, say) is another's, replaced only
    // with --force.
    medium.MakerOf = [form](std::span<const std::uint8_t> bytes) -> MadeBy {
        if (loader::ProgramWrittenByThisTool(bytes, form.Form)) {
            return {ImageMaker::kThisTool, {}};
        }
        return {ImageMaker::kAnotherTool, {}};
    };
    medium.SignatureSize = loader::kProgramSignatureSize;
    medium.Order = kSoundsAlone;
    medium.SoundsTogether = true;
    medium.RefuseKind = [form](const loader::SoundKind& kind) -> std::optional<base::Problem> {
        if (auto refused = loader::ProgramRefusal(kind, form.Form)) {
            return KindRefused(std::move(*refused));
        }
        return std::nullopt;
    };
    medium.RefusalText = [form](const base::Problem& problem) {
        return ProgramRefusalText(form, problem);
    };
    medium.HintText = [form](const base::Problem& problem) {
        return ProgramHintText(form, problem);
    };
    medium.SoundLabel = [](int number, std::string_view imageName) {
        return loader::ProgramSoundLabel(imageName, static_cast<std::size_t>(number));
    };
    return medium;
}

}  // namespace

Medium AssemblerSourceMedium() {
    return ProgramMedium(kAssemblerSource);
}

Medium CHeaderMedium() {
    return ProgramMedium(kCHeader);
}

}  // namespace cpcdigi::core
