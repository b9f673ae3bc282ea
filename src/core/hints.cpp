#include "core/hints.hpp"

#include "core/make_image.hpp"
#include "core/medium.hpp"
#include "loader/sound_kind.hpp"

namespace cpcdigi::core {
namespace {

// "13.40 s", or "more than 13.07 s" when decoding stopped at the limit.
std::string Length(std::uint64_t samples, bool atLeast) {
    return (atLeast ? "more than " : "") + loader::Seconds(samples, 2);
}

// ", or leave out --hifi (up to 13.07 s a sound)": the kinds that hold more
// than `kind`, as their records tell how to ask for them.
std::string LongerKinds(const loader::SoundKind& kind, std::string_view what) {
    std::string text;
    for (const loader::SoundKind* longer : loader::SoundKinds()) {
        if (longer->MaxSamples > kind.MaxSamples) {
            text += ", or ";
            text += longer->Request.HintHow;
            text += " (up to " + loader::Seconds(longer->MaxSamples, 2) + " ";
            text += what;
            text += ")";
        }
    }
    return text;
}

// ", or use --trim (it would then last 12.80 s)" when trimming the sounds'
// silent ends would bring them within the limit that refused them.
std::string WithTrim(const base::Problem& problem, const std::string& then) {
    return problem.TrimmedSamples == 0 ? "" : ", or use --trim (" + then + ")";
}

}  // namespace

std::optional<std::string> HintFor(const base::Problem& problem) {
    if (const Medium medium = MediumNamed(problem.Medium); medium.HintText) {
        if (auto own = medium.HintText(problem)) {
            return own;
        }
    }
    const loader::SoundKind& kind = loader::KindNamed(problem.SoundKind);
    const std::string name = "'" + problem.File + "'";
    switch (problem.Kind) {
        case base::ProblemKind::kTooLong: {
            std::string text = "hint: " + name + " ";
            if (problem.Decoded) {
                text += "lasts " + Length(problem.Size, problem.AtLeast);
            } else {
                text += "is " + std::to_string(problem.Size) + " bytes (" +
                        Length(problem.Size, false) + " at 8 kHz)";
            }
            return text + "; a " + std::string(kind.Name) + " sound lasts at most " +
                   loader::Seconds(kind.MaxSamples, 2) + " (" + std::to_string(kind.MaxSamples) +
                   " samples). Shorten it" +
                   WithTrim(problem,
                            "it would then last " + loader::Seconds(problem.TrimmedSamples, 2)) +
                   LongerKinds(kind, "a sound") + ".";
        }
        case base::ProblemKind::kMode2Total:
            return "hint: with " + name + " the sounds last " +
                   Length(problem.TotalSamples, problem.AtLeast) +
                   (problem.AtLeast ? ""
                                    : " (" + std::to_string(problem.TotalSamples) + " samples)") +
                   "; mode 2 holds " + loader::Seconds(kind.MaxSamples, 2) + " (" +
                   std::to_string(kind.MaxSamples) + " samples) in all. Use mode 1" +
                   WithTrim(problem, "they would then last " +
                                         loader::Seconds(problem.TrimmedSamples, 2) + " in all") +
                   ", or shorten the sounds" + LongerKinds(kind, "in all") + ".";
        case base::ProblemKind::kMode1Total:
            return "hint: with " + name + " the sounds come to " +
                   std::to_string(problem.TotalKilobytes) + " kB (" +
                   loader::Seconds(problem.TotalSamples, 2) + " at 8 kHz); a " +
                   std::string(problem.Medium) + " takes " +
                   std::to_string(core::kMaxMode1Kilobytes) +
                   " kB at most. Use fewer or shorter sounds" +
                   WithTrim(problem, "they would then come to " +
                                         std::to_string(problem.TrimmedKilobytes) + " kB") +
                   ", or make two " + std::string(problem.Medium) + "s.";
        case base::ProblemKind::kDoesNotFit:  // worded by the medium
            return problem.Hint.empty() ? std::nullopt : std::optional<std::string>(problem.Hint);
        default:
            return std::nullopt;
    }
}

std::optional<std::string> QuietWarning(std::string_view name, const audio::Loudness& level) {
    if (level.Silent) {
        return "warning: '" + std::string(name) + "' is silent";
    }
    if (!audio::IsVeryQuiet(level)) {
        return std::nullopt;
    }
    return "warning: '" + std::string(name) + "' is very quiet (peak " +
           std::to_string(audio::WholeDecibels(level.PeakDbfs)) + " dBFS): raised by " +
           std::to_string(audio::WholeDecibels(level.RaiseDecibels)) +
           " dB; --keep-level keeps it quiet";
}

std::vector<std::string> SoundWarnings(std::string_view name, const SoundNote& note) {
    std::vector<std::string> warnings;
    if (auto quiet = QuietWarning(name, note.Level)) {
        warnings.push_back(std::move(*quiet));
    }
    return warnings;
}

}  // namespace cpcdigi::core
