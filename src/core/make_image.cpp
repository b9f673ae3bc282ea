#include "core/make_image.hpp"

#include <algorithm>
#include <cmath>

#include "loader/loader_text.hpp"

namespace cpcdigi::core {
namespace {

using base::Problem;
using base::ProblemKind;

std::uint64_t KilobytesRoundedUp(std::uint64_t size) {
    return static_cast<std::uint64_t>(std::ceil(static_cast<double>(size) / kKilobyte));
}

std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Problem Refusal(ProblemKind kind) {
    Problem problem;
    problem.Kind = kind;
    return problem;
}

Problem SoundRefusal(ProblemKind kind, std::string_view name, std::uint64_t length, bool decoded,
                     const loader::SoundKind& soundKind) {
    Problem problem = Refusal(kind);
    problem.File = std::string(name);
    problem.Size = length;
    problem.Decoded = decoded;
    problem.SoundKind = soundKind.Name;
    return problem;
}

Problem Mode2Total(const SoundBudget& budget, std::string_view name) {
    Problem problem = Refusal(ProblemKind::kMode2Total);
    problem.File = std::string(name);
    problem.Decoded = budget.AnyDecoded;
    problem.SoundKind = budget.Kind->Name;
    problem.TotalSamples = budget.TotalSamples;
    return problem;
}

}  // namespace

base::Result<Mode> ModeFromNumber(std::int64_t number) {
    if (number == static_cast<std::int64_t>(Mode::kOneAtATime) ||
        number == static_cast<std::int64_t>(Mode::kAllAtOnce)) {
        return static_cast<Mode>(number);
    }
    Problem problem = Refusal(ProblemKind::kInvalidMode);
    problem.Mode = number;
    return problem;
}

std::optional<Problem> AddToBudget(SoundBudget& budget, std::string_view name, std::uint64_t length,
                                   bool decoded) {
    const loader::SoundKind& kind = *budget.Kind;
    if (length < kMinSoundSamples) {
        return SoundRefusal(ProblemKind::kTooShort, name, length, decoded, kind);
    }
    budget.AnyDecoded = budget.AnyDecoded || decoded;
    if (budget.RunMode == Mode::kOneAtATime) {
        if (length > kind.MaxSamples) {
            return SoundRefusal(ProblemKind::kTooLong, name, length, decoded, kind);
        }
        budget.TotalKilobytes += KilobytesRoundedUp(length);
        budget.TotalSamples += length;
        if (budget.TotalKilobytes > kMaxMode1Kilobytes) {
            Problem problem = Refusal(ProblemKind::kMode1Total);
            problem.File = std::string(name);
            problem.TotalKilobytes = budget.TotalKilobytes;
            problem.TotalSamples = budget.TotalSamples;
            return problem;
        }
    } else {
        budget.TotalSamples += length;
        if (budget.TotalSamples > kind.MaxSamples) {
            return Mode2Total(budget, name);
        }
    }
    budget.Lengths.push_back(length);
    return std::nullopt;
}

std::uint64_t SamplesAllowed(const SoundBudget& budget) {
    const std::uint64_t most = budget.Kind->MaxSamples;
    if (budget.RunMode == Mode::kOneAtATime) {
        return most;
    }
    return most - std::min(budget.TotalSamples, most);
}

std::uint64_t SamplesBeforeRefusal(const SoundBudget& budget) {
    const std::uint64_t allowed = SamplesAllowed(budget);
    if (budget.RunMode == Mode::kAllAtOnce) {
        return allowed;
    }
    // Each sound counts in whole kB of samples towards the total.
    const std::uint64_t kilobytesLeft =
        kMaxMode1Kilobytes - std::min(budget.TotalKilobytes, kMaxMode1Kilobytes);
    return std::min(allowed, kilobytesLeft * kKilobyte);
}

Problem TooLongForBudget(const SoundBudget& budget, std::string_view name) {
    const std::uint64_t past = SamplesAllowed(budget) + 1;
    Problem problem = SoundRefusal(ProblemKind::kTooLong, name, past, true, *budget.Kind);
    if (budget.RunMode == Mode::kAllAtOnce) {
        SoundBudget over = budget;
        over.TotalSamples += past;
        over.AnyDecoded = true;
        problem = Mode2Total(over, name);
    }
    problem.AtLeast = true;
    return problem;
}

void NoteWhatTrimmingWouldDo(const RunSettings& settings, std::span<const SoundInput> inputs,
                             Admission& admission) {
    Problem& refused = *admission.Refused;
    if (refused.Kind != ProblemKind::kTooLong && refused.Kind != ProblemKind::kMode1Total &&
        refused.Kind != ProblemKind::kMode2Total) {
        return;
    }
    RunSettings trimming = settings;
    trimming.Trim = true;
    const Admission trimmed = AdmitSounds(trimming, inputs.first(admission.RefusedAt + 1));
    if (trimmed.Refused) {
        return;
    }
    refused.TrimmedSamples = refused.Kind == ProblemKind::kTooLong ? trimmed.Budget.Lengths.back()
                                                                   : trimmed.Budget.TotalSamples;
    refused.TrimmedKilobytes = trimmed.Budget.TotalKilobytes;
}

SoundInput SoundInMemory(std::string name, std::span<const std::uint8_t> samples, bool decoded) {
    SoundInput input;
    input.Name = std::move(name);
    input.Measure = [samples, decoded](const audio::DecodeOptions&) -> base::Result<Measured> {
        Measured measured;
        measured.Decoded = decoded;
        measured.Length = samples.size();
        return measured;
    };
    input.Read = [samples]() -> base::Result<std::span<const std::uint8_t>> { return samples; };
    return input;
}

Admission AdmitSounds(const RunSettings& settings, std::span<const SoundInput> inputs) {
    Admission admission;
    // Sounds that go together into one file are held together to the kind's
    // memory, in either mode.
    admission.Budget.RunMode = settings.Target.SoundsTogether ? Mode::kAllAtOnce : settings.RunMode;
    admission.Budget.Kind = settings.Kind;
    admission.Decoded.resize(inputs.size());
    admission.Scalings.resize(inputs.size());
    admission.Notes.resize(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const SoundInput& input = inputs[i];
        audio::DecodeOptions options;
        options.MaxSamples = SamplesAllowed(admission.Budget);
        options.KeepLevel = settings.KeepLevel;
        options.CutoffHertz = settings.Kind->DecodeCutoffHertz;
        options.Trim = settings.Trim;
        base::Result<Measured> measured = input.Measure(options);
        std::optional<Problem> problem;
        if (!measured) {
            problem = std::move(measured).Error();
        } else if (measured->TooLong) {
            // Past the limit: the refusal of the limit it passed, whatever
            // the other checks would say of the length read so far.
            problem = TooLongForBudget(admission.Budget, input.Name);
        } else {
            problem =
                AddToBudget(admission.Budget, input.Name, measured->Length, measured->Decoded);
            admission.Decoded[i] = std::move(measured->Samples);
            admission.Scalings[i] = measured->Scaling;
            admission.Notes[i].Trim = measured->Trim;
        }
        if (problem) {
            problem->Medium = settings.Target.Name;
            admission.Refused = std::move(problem);
            admission.RefusedAt = i;
            break;
        }
    }
    return admission;
}

std::vector<FileShape> RunPlan::Shapes() const {
    std::vector<FileShape> shapes;
    shapes.reserve(Files.size());
    for (const PlannedFile& file : Files) {
        shapes.push_back(file.Shape);
    }
    return shapes;
}

RunPlan LayOutRun(const SoundBudget& budget, const Medium& target) {
    RunPlan plan;
    plan.RunMode = budget.RunMode;
    plan.Kind = budget.Kind;
    const loader::SoundKind& kind = *budget.Kind;
    plan.StoredLengths.reserve(budget.Lengths.size());
    for (const std::uint64_t length : budget.Lengths) {
        plan.StoredLengths.push_back(static_cast<std::int32_t>(
            loader::StoredLength(kind, static_cast<std::size_t>(length))));
    }
    plan.Sounds = loader::LayOutSounds(kind, plan.RunMode, plan.StoredLengths);
    // The loader's length follows from the lengths, so it is built now and
    // counted with the sounds before anything is read or written.
    if (std::find(target.Order.begin(), target.Order.end(), RunFiles::kLoader) !=
        target.Order.end()) {
        plan.LoaderText = loader::BuildLoaderText(kind, plan.RunMode, plan.Sounds, target.Loading);
    }
    for (const RunFiles group : target.Order) {
        switch (group) {
            case RunFiles::kSounds:
                for (const loader::SoundLayout& sound : plan.Sounds) {
                    for (const loader::SoundPart& part : sound.Parts) {
                        plan.Files.push_back({part.Name11, {part.Length, true}});
                    }
                }
                break;
            case RunFiles::kPlayer:
                if (kind.Player != nullptr) {
                    plan.Files.push_back(
                        {std::string(kind.Player->Name11), {kind.Player->Size, true}});
                }
                break;
            case RunFiles::kLoader:
                plan.Files.push_back(
                    {std::string(loader::kLoaderDiskName), {plan.LoaderText.size(), false}});
                break;
        }
    }
    return plan;
}

std::optional<Problem> CheckPlan(const RunPlan& plan, const Medium& target) {
    if (auto unfit = target.CheckFit(plan.Shapes())) {
        unfit->Medium = target.Name;
        return unfit;
    }
    // A disk's directory holds fewer sounds than this; a tape has none.
    if (plan.Sounds.size() > static_cast<std::size_t>(loader::kMaxSounds)) {
        Problem problem = Refusal(ProblemKind::kTooManySounds);
        problem.Count = plan.Sounds.size();
        return problem;
    }
    return std::nullopt;
}

base::Result<RunPlan> PlanRun(const SoundBudget& budget, const Medium& target) {
    RunPlan plan = LayOutRun(budget, target);
    if (auto refused = CheckPlan(plan, target)) {
        return std::move(*refused);
    }
    return plan;
}

base::Result<BuiltImage> BuildImage(const RunSettings& settings, const RunPlan& plan,
                                    std::span<const SoundInput> inputs,
                                    std::span<const std::vector<std::uint8_t>> decoded) {
    const loader::SoundKind& kind = *plan.Kind;
    MediumWriter writer = settings.Target.Start({plan.Kind, settings.Target.ImageName, settings.Stereo});
    std::vector<audio::Loudness> converted(inputs.size());
    std::vector<std::optional<std::array<double, audio::kAyTables.size()>>> snr(inputs.size());
    const loader::ConvertOptions options{settings.KeepLevel, settings.Stereo};
    // Each sound converted when its turn comes, into one buffer that every
    // sound reuses, its files handed to the medium at once.
    const auto addSounds = [&]() -> base::Status {
        std::vector<std::uint8_t> stored;
        for (const loader::SoundLayout& sound : plan.Sounds) {
            const auto index = static_cast<std::size_t>(sound.Number - 1);
            std::span<const std::uint8_t> samples = decoded[index];
            if (samples.empty()) {
                auto read = inputs[index].Read();
                if (!read) {
                    return std::move(read).Error();
                }
                samples = *read;
            }
            if (loader::StoredLength(kind, samples.size()) != sound.StoredLength) {
                return base::CannotRead(inputs[index].Name, "it changed after it was checked");
            }
            converted[index] = kind.Convert(samples, stored, options);
            if (settings.MeasureQuality && kind.Snr != nullptr) {
                std::array<double, audio::kAyTables.size()> figures{};
                bool measured = true;
                for (std::size_t t = 0; t < audio::kAyTables.size(); ++t) {
                    const auto snrOf =
                        kind.Snr(samples, stored, settings.Stereo, audio::kAyTables[t]);
                    measured = measured && snrOf.has_value();
                    figures[t] = snrOf.value_or(0.0);
                }
                if (measured) {
                    snr[index] = figures;
                }
            }
            for (const loader::SoundPart& part : sound.Parts) {
                const base::CpcFile file{part.Name11,
                                         base::BinaryLoad{part.LoadAddress, part.LoadAddress},
                                         std::span(stored).subspan(part.Offset, part.Length)};
                if (auto added = writer.Add(file); !added) {
                    return added;
                }
            }
        }
        return base::Done{};
    };
    const auto addPlayer = [&]() -> base::Status {
        if (kind.Player == nullptr) {
            return base::Done{};
        }
        const std::vector<std::uint8_t> image = kind.Player->Image(settings.Stereo);
        return writer.Add({kind.Player->Name11,
                           base::BinaryLoad{kind.Player->LoadAddress, kind.Player->LoadAddress},
                           image});
    };
    for (const RunFiles group : settings.Target.Order) {
        base::Status added = base::Done{};
        switch (group) {
            case RunFiles::kSounds:
                added = addSounds();
                break;
            case RunFiles::kPlayer:
                added = addPlayer();
                break;
            case RunFiles::kLoader:
                added = writer.Add({loader::kLoaderDiskName, std::nullopt, Bytes(plan.LoaderText)});
                break;
        }
        if (!added) {
            return std::move(added).Error();
        }
    }
    return BuiltImage{writer.Finish(), std::move(converted), std::move(snr)};
}

base::Result<MadeImage> MakeImage(const RunSettings& settings, std::span<const SoundInput> inputs,
                                  const TargetCheck& checkTarget) {
    // A medium that cannot hold the kind refuses it before a sound is read.
    if (settings.Target.RefuseKind) {
        if (auto refused = settings.Target.RefuseKind(*settings.Kind)) {
            refused->Medium = settings.Target.Name;
            return std::move(*refused);
        }
    }
    Admission admission = AdmitSounds(settings, inputs);
    if (admission.Refused) {
        if (!settings.Trim) {
            NoteWhatTrimmingWouldDo(settings, inputs, admission);
        }
        return std::move(*admission.Refused);
    }
    if (checkTarget) {
        if (auto refused = checkTarget()) {
            return std::move(*refused);
        }
    }
    base::Result<RunPlan> plan = PlanRun(admission.Budget, settings.Target);
    if (!plan) {
        return std::move(plan).Error();
    }
    auto built = BuildImage(settings, *plan, inputs, admission.Decoded);
    if (!built) {
        return std::move(built).Error();
    }
    std::vector<SoundNote> notes = std::move(admission.Notes);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const auto& scaling = admission.Scalings[i];
        notes[i].Level = scaling ? audio::AfterDecoding(*scaling, built->Converted[i])
                                 : built->Converted[i];
        notes[i].Snr = built->Snr[i];
    }
    return MadeImage{std::move(built->Image), std::move(*plan), std::move(notes)};
}

}  // namespace cpcdigi::core
