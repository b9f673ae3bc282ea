/*
 * Works out what a page shows of a run from its plan, its admission or an image's loader. GaugesOf
 * measures the target as files are added one sound at a time and splits each gauge among the
 * sounds. LimitInRefusedSound replays the admitted lengths to find the limit. PrintedLines scans
 * the loader's BASIC text for what its print statements show, in line-number order.
 */
#include "core/page_model.hpp"

#include <algorithm>
#include <array>

#include "disk/amsdos_header.hpp"
#include "loader/loader_text.hpp"
#include "loader/sound_layout.hpp"

namespace cpcdigi::core {
namespace {

// What the loader prints: the text of each `print "..."` statement.
inline constexpr std::string_view kPrintOpening = "print \"";
inline constexpr char kQuote = '"';
inline constexpr std::string_view kRemark = "rem";
inline constexpr std::string_view kElse = " else ";
inline constexpr int kDecimalBase = 10;

// `line` up to its first ELSE outside a string.
std::string_view BeforeElse(std::string_view line) {
    // A quote toggles the string state, so in `print "a else b" else goto 10` the cut falls only
    // before the second " else ".
    bool quoted = false;
    for (std::size_t at = 0; at < line.size(); ++at) {
        if (line[at] == kQuote) {
            quoted = !quoted;
        } else if (!quoted && line.substr(at).starts_with(kElse)) {
            return line.substr(0, at);
        }
    }
    return line;
}

}  // namespace

std::vector<Gauge> GaugesOf(const RunPlan& plan, const Medium& target) {
    const std::vector<FileShape> shapes = plan.Shapes();
    // Which sound each file is of (by its name, one of the sound's parts), or none.
    std::vector<std::size_t> soundOf(plan.Files.size(), plan.Sounds.size());
    // If two sounds share a part name, the later sound keeps the file; files of no sound keep
    // Sounds.size().
    for (std::size_t file = 0; file < plan.Files.size(); ++file) {
        for (std::size_t sound = 0; sound < plan.Sounds.size(); ++sound) {
            const auto& parts = plan.Sounds[sound].Parts;
            if (std::any_of(parts.begin(), parts.end(), [&](const loader::SoundPart& part) {
                    return part.Name11 == plan.Files[file].Name11;
                })) {
                soundOf[file] = sound;
            }
        }
    }
    // The files of no sound, then each sound's in turn: the gauges after each step.
    std::vector<FileShape> growing;
    // Appends the chosen sound's files to growing and measures all added so far, so each step's
    // usage is cumulative.
    const auto add = [&](std::size_t sound) {
        for (std::size_t file = 0; file < shapes.size(); ++file) {
            if (soundOf[file] == sound) {
                growing.push_back(shapes[file]);
            }
        }
        return target.Measure(growing);
    };
    // Step 0 holds the files of no sound (the player's and the loader), then one step follows per
    // sound.
    std::vector<std::vector<Usage>> steps = {add(plan.Sounds.size())};
    for (std::size_t sound = 0; sound < plan.Sounds.size(); ++sound) {
        steps.push_back(add(sound));
    }
    std::vector<Gauge> gauges;
    // Each gauge is the last step's, and its shares are the rises between steps: Used 2 after step
    // 0, 5 after sound 0 and 9 after sound 1 give shares 3 and 4. Gauge g must be the same gauge
    // in every step.
    for (std::size_t g = 0; g < steps.back().size(); ++g) {
        Gauge gauge{steps.back()[g], {}};
        for (std::size_t step = 1; step < steps.size(); ++step) {
            gauge.Shares.push_back(steps[step][g].Used - steps[step - 1][g].Used);
        }
        gauges.push_back(std::move(gauge));
    }
    return gauges;
}

std::optional<std::uint64_t> LimitInRefusedSound(const Admission& admission) {
    if (!admission.Refused) {
        return std::nullopt;
    }
    // Only the length refusals have a limit that falls inside the sound.
    switch (admission.Refused->Kind) {
        case base::ProblemKind::kTooLong:
        case base::ProblemKind::kMode1Total:
        case base::ProblemKind::kMode2Total:
            break;
        default:
            return std::nullopt;
    }
    // The budget as it stood before the refused sound was counted.
    SoundBudget before;
    before.RunMode = admission.Budget.RunMode;
    before.Kind = admission.Budget.Kind;
    // Lengths holds only the admitted sounds, so the refused one is not counted; each add's result
    // is ignored.
    for (const std::uint64_t length : admission.Budget.Lengths) {
        (void)AddToBudget(before, {}, length);
    }
    return SamplesBeforeRefusal(before);
}

SoundSizes SizesOf(std::uint64_t length, const loader::SoundKind& kind) {
    const std::array<std::int32_t, 1> stored = {
        static_cast<std::int32_t>(loader::StoredLength(kind, static_cast<std::size_t>(length)))};
    // The sound is laid out alone in mode 1, so Files counts the parts its own stored length
    // needs, and OnDisk adds one AMSDOS header per part.
    const auto layout = loader::LayOutSounds(kind, loader::Mode::kOneAtATime, stored);
    SoundSizes sizes;
    sizes.Stored = static_cast<std::size_t>(stored[0]);
    sizes.Files = layout[0].Parts.size();
    sizes.OnDisk = sizes.Stored + sizes.Files * disk::amsdos::kHeaderSize;
    return sizes;
}

std::vector<std::string> PrintedLines(std::string_view loaderText) {
    struct Printed {
        int LineNumber = 0;
        std::string Text;
    };
    std::vector<Printed> printed;
    while (!loaderText.empty()) {
        const std::size_t end = std::min(loaderText.find(loader::kLineEnd), loaderText.size());
        std::string_view line = loaderText.substr(0, end);
        loaderText.remove_prefix(std::min(end + loader::kLineEnd.size(), loaderText.size()));
        int lineNumber = 0;
        // A line without leading digits keeps number 0 and sorts before every numbered line.
        while (!line.empty() && line.front() >= '0' && line.front() <= '9') {
            lineNumber = lineNumber * kDecimalBase + (line.front() - '0');
            line.remove_prefix(1);
        }
        // A remark's text is not run, even where it reads like a statement.
        const std::size_t statement = std::min(line.find_first_not_of(' '), line.size());
        if (line.substr(statement).starts_with(kRemark)) {
            continue;
        }
        line = BeforeElse(line);
        for (std::size_t at = line.find(kPrintOpening); at != std::string_view::npos;
             at = line.find(kPrintOpening, at)) {
            at += kPrintOpening.size();
            // An unclosed string runs to the end of the line; the search resumes at the closing
            // quote.
            const std::size_t close = std::min(line.find(kQuote, at), line.size());
            printed.push_back({lineNumber, std::string(line.substr(at, close - at))});
            at = close;
        }
    }
    // Stable, so prints on one line, or on lines sharing a number, keep their order in the text.
    std::stable_sort(printed.begin(), printed.end(), [](const Printed& a, const Printed& b) {
        return a.LineNumber < b.LineNumber;
    });
    std::vector<std::string> lines;
    lines.reserve(printed.size());
    for (Printed& p : printed) {
        lines.push_back(std::move(p.Text));
    }
    return lines;
}

std::vector<std::string> LoaderScreen(const ImagePreview& image) {
    const auto loader = image.LoaderProgram();
    if (!loader) {
        return {};
    }
    return PrintedLines({reinterpret_cast<const char*>(loader->data()), loader->size()});
}

}  // namespace cpcdigi::core
