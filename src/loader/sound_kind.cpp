#include "loader/sound_kind.hpp"

#include <algorithm>
#include <array>

#include "audio/decode.hpp"
#include "base/text.hpp"

namespace cpcdigi::loader {

std::span<const SoundKind* const> SoundKinds() {
    static constexpr std::array<const SoundKind*, 2> kKinds = {&kFourBitKind, &kHifiKind};
    return kKinds;
}

const SoundKind& KindOfExtension(std::string_view extension) {
    for (const SoundKind* kind : SoundKinds()) {
        const bool isPart =
            kind->Memory.size() > 1 &&
            std::any_of(kind->Memory.begin(), kind->Memory.end(),
                        [&](const MemoryRegion& r) { return r.PartExtension == extension; });
        if (kind->Extension == extension || isPart) {
            return *kind;
        }
    }
    return kFourBitKind;
}

const SoundKind& KindNamed(std::string_view name) {
    for (const SoundKind* kind : SoundKinds()) {
        if (kind->Name == name) {
            return *kind;
        }
    }
    return kFourBitKind;
}

std::string ProgramText(std::span<const std::string_view> lines) {
    std::string text;
    for (const std::string_view line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

std::string CallStatement(std::uint16_t routine, std::uint64_t address, std::int64_t length,
                          AddressStyle style) {
    std::string text = "call ";
    text += base::CpcHex(routine, 4);
    text += ',';
    text += style == AddressStyle::kHex ? base::CpcHex(static_cast<unsigned>(address), 4)
                                        : std::to_string(address);
    text += ',';
    text += std::to_string(length);
    return text;
}

std::string Seconds(std::uint64_t samples, int decimals) {
    std::uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i) {
        scale *= 10;
    }
    const std::uint64_t rate = audio::kSoundRate;
    const std::uint64_t scaled = (samples * scale * 2 + rate) / (2 * rate);  // half up
    std::string fraction = std::to_string(scaled % scale);
    fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
    return std::to_string(scaled / scale) + "." + fraction + " s";
}

std::string SecondsAndSamples(std::uint64_t samples, int decimals) {
    return Seconds(samples, decimals) + " (" + std::to_string(samples) + " samples at 8 kHz)";
}

}  // namespace cpcdigi::loader
