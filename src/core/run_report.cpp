#include "core/run_report.hpp"

#include <cstdio>

#include "base/text.hpp"
#include "loader/loader_text.hpp"

namespace cpcdigi::core {
namespace {

inline constexpr double kMicrosPerSecond = 1e6;

std::string PlayingSeconds(const loader::SoundKind& kind, std::size_t storedLength) {
    char text[32];
    std::snprintf(
        text, sizeof text, "%.2f s",
        static_cast<double>(loader::PlayingMicros(kind, storedLength)) / kMicrosPerSecond);
    return text;
}

// "27.4 dB": to a tenth.
std::string Decibels(double decibels) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dB", decibels);
    return text;
}

}  // namespace

std::string DescribeRun(const RunPlan& plan, std::span<const std::string> inputNames,
                        const Medium& target, std::span<const std::uint8_t> image,
                        std::span<const SoundNote> notes) {
    std::string text;
    const int count = static_cast<int>(plan.Sounds.size());
    for (const loader::SoundLayout& sound : plan.Sounds) {
        const loader::SoundGosubs gosubs = loader::GosubsOf(plan.RunMode, sound.Number, count);
        text += inputNames[static_cast<std::size_t>(sound.Number - 1)];
        text += " -> ";
        if (target.SoundLabel) {
            text += target.SoundLabel(sound.Number, target.ImageName);
        }
        for (std::size_t i = 0; i < sound.Parts.size() && !target.SoundLabel; ++i) {
            text += i == 0 ? "" : " + ";
            text += base::DottedName(sound.Parts[i].Name11);
        }
        text += ": " + std::to_string(sound.StoredLength) + " bytes, " +
                PlayingSeconds(*plan.Kind, sound.StoredLength) + " on the CPC";
        // A program plays its sounds itself; the loader's GOSUBs do otherwise.
        if (!target.SoundLabel) {
            if (gosubs.Load) {
                text += ", load GOSUB " + std::to_string(*gosubs.Load);
            }
            text += ", play GOSUB " + std::to_string(gosubs.Play);
        }
        const auto index = static_cast<std::size_t>(sound.Number - 1);
        if (index < notes.size() && notes[index].Trim) {
            const audio::Trimmed& trimmed = *notes[index].Trim;
            text += ", trimmed " + loader::Seconds(trimmed.Start, 2) + " at the start and " +
                    loader::Seconds(trimmed.End, 2) + " at the end";
        }
        if (index < notes.size() && notes[index].Snr) {
            for (std::size_t t = 0; t < audio::kAyTables.size(); ++t) {
                text += t == 0 ? ", expected SNR " : ", ";
                text += Decibels((*notes[index].Snr)[t]) + " (" +
                        std::string(audio::AyTableName(audio::kAyTables[t])) + ")";
            }
        }
        text += "\n";
    }
    text += target.Summary(plan.Shapes(), image);
    return text;
}

}  // namespace cpcdigi::core
