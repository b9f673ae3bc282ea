#include "audio/sound_signature.hpp"

#include "audio/decode.hpp"

namespace cpcdigi::audio {
namespace {

// True when `bytes` holds `expected` at `at`.
bool HoldsAt(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view expected) {
    return at + expected.size() <= bytes.size() &&
           std::equal(expected.begin(), expected.end(), bytes.begin() + static_cast<long>(at),
                      [](char e, std::uint8_t b) { return static_cast<std::uint8_t>(e) == b; });
}

}  // namespace

Signature SniffSound(std::span<const std::uint8_t> firstBytes) {
    for (const SignatureRule& rule : kSignatureRules) {
        if (HoldsAt(firstBytes, rule.MagicAt, rule.Magic) &&
            (rule.Form.empty() || HoldsAt(firstBytes, rule.FormAt, rule.Form))) {
            return rule.Found;
        }
    }
    return {};
}

SoundReading ReadingOf(std::string_view name, const Signature& signature) {
    switch (signature.Container) {
        case SoundContainer::kUndecodable:
            return SoundReading::kRefused;
        case SoundContainer::kDecodable:
            return SoundReading::kDecoded;
        case SoundContainer::kNone:
            break;
    }
    return IsDecodedSoundName(name) ? SoundReading::kDecoded : SoundReading::kRaw;
}

std::string UndecodableReason(const Signature& signature) {
    return std::string(signature.Description) +
           ", which this tool cannot decode: convert it to WAV or FLAC first";
}

}  // namespace cpcdigi::audio
