#include "core/make_disk.hpp"

#include <algorithm>
#include <cmath>

#include "audio/convert.hpp"
#include "audio/hifi.hpp"
#include "disk/edsk.hpp"
#include "loader/hifi_player.hpp"
#include "loader/memory_map.hpp"

namespace cpcdigi::core {
namespace {

std::uint64_t KilobytesRoundedUp(std::uint64_t size) {
    return static_cast<std::uint64_t>(std::ceil(static_cast<double>(size) / kKilobyte));
}

std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::optional<Mode> ModeFromNumber(std::int32_t number) {
    if (number == static_cast<std::int32_t>(Mode::kOneAtATime) ||
        number == static_cast<std::int32_t>(Mode::kAllAtOnce)) {
        return static_cast<Mode>(number);
    }
    return std::nullopt;
}

std::optional<Refusal> AddToBudget(SoundBudget& budget, std::string_view name, std::uint64_t size,
                                   bool decoded) {
    if (size < kMinSoundSize) {
        return Refusal{RefusalKind::kTooShort,
                       std::string(name),
                       {},
                       static_cast<std::int64_t>(size),
                       {},
                       decoded};
    }
    const bool hifi = budget.Kind == SoundKind::kHifi;
    if (budget.RunMode == Mode::kOneAtATime) {
        if (hifi && size > loader::kHifiMaxSoundLength) {
            return Refusal{RefusalKind::kHifiTooLong,
                           std::string(name),
                           {},
                           static_cast<std::int64_t>(size),
                           {},
                           decoded};
        }
        if (size > kMaxSoundSize) {
            return Refusal{RefusalKind::kTooLarge,
                           std::string(name),
                           {},
                           static_cast<std::int64_t>(size),
                           {},
                           decoded};
        }
        budget.Total += KilobytesRoundedUp(size);
        if (budget.Total > kMaxMode1Kilobytes) {
            return Refusal{
                RefusalKind::kMode1Total, {}, {}, static_cast<std::int64_t>(budget.Total), {}};
        }
    } else {
        budget.Total += size;
        if (hifi && budget.Total > loader::kHifiMaxSoundLength) {
            return Refusal{RefusalKind::kHifiMode2Total, {}, {}, 0, {}};
        }
        if (budget.Total > kMaxMode2TotalSize) {
            return Refusal{RefusalKind::kMode2Total, {}, {}, 0, {}};
        }
    }
    budget.Sizes.push_back(size);
    return std::nullopt;
}

std::uint64_t SamplesAllowed(const SoundBudget& budget) {
    const std::uint64_t most =
        budget.Kind == SoundKind::kHifi ? loader::kHifiMaxSoundLength : kMaxSoundSize;
    if (budget.RunMode == Mode::kOneAtATime) {
        return most;
    }
    return most - std::min(budget.Total, most);
}

std::variant<DiskPlan, Refusal> PlanDisk(const SoundBudget& budget) {
    DiskPlan plan;
    plan.RunMode = budget.RunMode;
    plan.Kind = budget.Kind;
    const bool hifi = budget.Kind == SoundKind::kHifi;
    plan.PackedLengths.reserve(budget.Sizes.size());
    for (const std::uint64_t size : budget.Sizes) {
        const auto packed = static_cast<std::int32_t>(hifi ? size : audio::PackedLength(size));
        plan.PackedLengths.push_back(packed);
        plan.Need += disk::FileFootprint(static_cast<std::size_t>(packed), true);
    }
    if (hifi) {
        plan.Need += disk::FileFootprint(loader::kHifiPlayerImageSize, true);
    }
    // The loader's length follows from the packed lengths, so it is built now
    // and counted with the sounds before anything is read or written.
    plan.LoaderText = loader::BuildLoaderText(plan.RunMode, plan.PackedLengths, plan.Kind);
    plan.Need += disk::FileFootprint(plan.LoaderText.size(), false);
    if (!disk::FitsOnBlankDisk(plan.Need)) {
        return Refusal{RefusalKind::kDoesNotFit, {}, {}, 0, plan.Need};
    }
    return plan;
}

std::vector<std::uint8_t> BuildDisk(const DiskPlan& plan, bool keepLevel,
                                    const SoundSource& source) {
    std::vector<std::uint8_t> imageBuffer(disk::edsk::kImageSize);
    const std::span<std::uint8_t, disk::edsk::kImageSize> image(imageBuffer.data(),
                                                                disk::edsk::kImageSize);
    disk::edsk::CreateBlankDisk(image);
    const bool hifi = plan.Kind == SoundKind::kHifi;
    const std::int32_t soundAddress = hifi ? loader::kHifiSoundAddress : loader::kSoundDataAddress;
    disk::Placement placement = disk::StartPlacement(soundAddress);
    const int count = static_cast<int>(plan.PackedLengths.size());
    std::vector<std::uint8_t> packed;
    for (int number = 1; number <= count; ++number) {
        const auto index = static_cast<std::size_t>(number - 1);
        const auto samples = source(index);
        if (!samples) {
            return {};
        }
        // A hi-fi sound keeps a byte a sample; the 4-bit conversion packs four into one.
        packed.resize(hifi ? samples->size() : audio::PackedLength(samples->size()));
        if (packed.size() != static_cast<std::size_t>(plan.PackedLengths[index])) {
            return {};
        }
        if (hifi) {
            audio::ConvertHifiSound(*samples, packed, keepLevel);
        } else {
            audio::ConvertSound(*samples, packed, keepLevel);
        }
        // In mode 1 the loader loads every sound to the same place, and each
        // header says so; in mode 2 they follow one another from there.
        if (plan.RunMode == Mode::kOneAtATime) {
            placement.LoadAddress = soundAddress;
        }
        // The plan fitted, so every file does.
        if (disk::AddFileToDisk(image, placement, packed,
                                loader::SoundDiskName(number, count, plan.Kind),
                                true) != disk::PlaceResult::kPlaced) {
            return {};
        }
    }
    if (hifi) {
        placement.LoadAddress = loader::kHifiPlayerAddress;
        if (disk::AddFileToDisk(image, placement, loader::HifiPlayerImage(),
                                loader::kHifiPlayerDiskName, true) != disk::PlaceResult::kPlaced) {
            return {};
        }
    }
    if (disk::AddFileToDisk(image, placement, Bytes(plan.LoaderText), loader::kLoaderDiskName,
                            false) != disk::PlaceResult::kPlaced) {
        return {};
    }
    return imageBuffer;
}

MadeDisk MakeDisk(const DiskOptions& options, std::span<const Sound> sounds) {
    SoundBudget budget{
        options.RunMode, 0, {}, options.Hifi ? SoundKind::kHifi : SoundKind::kFourBit};
    for (const Sound& sound : sounds) {
        if (auto refused = AddToBudget(budget, sound.Name, sound.Samples.size(), sound.Decoded)) {
            return {{}, std::move(refused)};
        }
    }
    auto plan = PlanDisk(budget);
    if (auto* refused = std::get_if<Refusal>(&plan)) {
        return {{}, std::move(*refused)};
    }
    const DiskPlan& fitted = std::get<DiskPlan>(plan);
    std::vector<std::uint8_t> image =
        BuildDisk(fitted, options.KeepLevel,
                  [&](std::size_t index) -> std::optional<std::span<const std::uint8_t>> {
                      return sounds[index].Samples;
                  });
    if (image.empty()) {
        return {{}, Refusal{RefusalKind::kDoesNotFit, {}, {}, 0, fitted.Need}};
    }
    return {std::move(image), std::nullopt};
}

}  // namespace cpcdigi::core
