#include "audio/sound_signature.hpp"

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

std::string UndecodableReason(const Signature& signature) {
    return std::string(signature.Description) +
           ", which this tool cannot decode: convert it to WAV or FLAC first";
}

}  // namespace cpcdigi::audio
