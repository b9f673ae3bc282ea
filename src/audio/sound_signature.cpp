#include "audio/sound_signature.hpp"

#include <array>

#include "audio/decode.hpp"

namespace cpcdigi::audio {
namespace {

// MPEG audio header: 11 sync bits, then version (2), layer (2), no CRC (1);
// bitrate index (4), sampling frequency (2), padding (1), private (1); mode
// (2), mode extension (2), copyright (1), original (1), emphasis (2).
inline constexpr std::uint8_t kSyncByte = 0xFF;
inline constexpr std::uint8_t kMpegSyncMask = 0xE0;  // of the second byte
inline constexpr std::uint8_t kMpegVersion1 = 3;
inline constexpr std::uint8_t kMpegVersionReserved = 1;
inline constexpr std::uint8_t kMpegLayerReserved = 0;
inline constexpr std::uint8_t kMpegLayer3 = 1;
inline constexpr std::uint8_t kMpegLayer2 = 2;
inline constexpr std::uint8_t kMpegLayer1 = 3;
inline constexpr std::uint8_t kFreeBitrate = 0;
inline constexpr std::uint8_t kBadBitrate = 15;
inline constexpr std::uint8_t kReservedRate = 3;
inline constexpr std::uint8_t kReservedEmphasis = 2;
inline constexpr std::size_t kLayer1SlotBytes = 4;

// Kilobits a second by bitrate index (1 to 14).
using Bitrates = std::array<std::uint16_t, 15>;
inline constexpr Bitrates kVersion1Layer1 = {0,   32,  64,  96,  128, 160, 192, 224,
                                             256, 288, 320, 352, 384, 416, 448};
inline constexpr Bitrates kVersion1Layer2 = {0,   32,  48,  56,  64,  80,  96, 112,
                                             128, 160, 192, 224, 256, 320, 384};
inline constexpr Bitrates kVersion1Layer3 = {0,   32,  40,  48,  56,  64,  80, 96,
                                             112, 128, 160, 192, 224, 256, 320};
inline constexpr Bitrates kVersion2Layer1 = {0,   32,  48,  56,  64,  80,  96, 112,
                                             128, 144, 160, 176, 192, 224, 256};
inline constexpr Bitrates kVersion2Layers2And3 = {0,  8,  16, 24,  32,  40,  48, 56,
                                                  64, 80, 96, 112, 128, 144, 160};
// Samples a second by sampling frequency index, of MPEG 2.5, (reserved), 2 and 1.
inline constexpr std::array<std::array<std::uint32_t, 3>, 4> kMpegRates = {{
    {11025, 12000, 8000},
    {0, 0, 0},
    {22050, 24000, 16000},
    {44100, 48000, 32000},
}};

// ADTS header: 12 sync bits, then ID (1), layer (2, always 0), no CRC (1);
// profile (2), sampling frequency index (4), private (1), channels (3),
// original (1), home (1); copyright bits (2), frame length (13), buffer
// fullness (11), raw data blocks (2).
inline constexpr std::uint8_t kAdtsSyncMask = 0xF6;  // the sync's last 4 bits and the layer
inline constexpr std::uint8_t kAdtsSync = 0xF0;
inline constexpr std::uint8_t kAdtsNoCrc = 0x01;
inline constexpr std::size_t kAdtsCrcBytes = 2;
inline constexpr std::uint8_t kMaxAdtsRateIndex = 12;  // 13 and 14 reserved, 15 explicit
// The bits of the second to fourth bytes that every header of a stream
// shares (its fixed header): ID, layer and CRC flag; profile, sampling
// frequency, private bit, channels; original and home bits.
inline constexpr std::array<std::uint8_t, 3> kAdtsFixedMasks = {0x0F, 0xFF, 0xF0};

// The signature of a chain of at least kChainFrames frames from the start
// of `bytes`, each header read by `read` and of the stream of the first
// (`same`); nothing when there is none.
template <typename Frame, typename Read, typename Same>
std::optional<Frame> FirstOfAChain(std::span<const std::uint8_t> bytes, Read read, Same same) {
    const std::optional<Frame> first = read(bytes);
    std::size_t at = 0;
    for (std::size_t frame = 0; first && frame < kChainFrames; ++frame) {
        const std::optional<Frame> header = read(bytes.subspan(std::min(at, bytes.size())));
        if (!header || !same(*first, *header)) {
            return std::nullopt;
        }
        at += header->Length;
    }
    return first;
}

// True when `bytes` holds `expected` at `at`.
bool HoldsAt(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view expected) {
    return at + expected.size() <= bytes.size() &&
           std::equal(expected.begin(), expected.end(), bytes.begin() + static_cast<long>(at),
                      [](char e, std::uint8_t b) { return static_cast<std::uint8_t>(e) == b; });
}

}  // namespace

std::optional<MpegFrame> ReadMpegHeader(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kMpegHeaderBytes || bytes[0] != kSyncByte ||
        (bytes[1] & kMpegSyncMask) != kMpegSyncMask) {
        return std::nullopt;
    }
    MpegFrame frame;
    frame.Version = (bytes[1] >> 3) & 3;
    frame.Layer = (bytes[1] >> 1) & 3;
    const std::uint8_t bitrateIndex = bytes[2] >> 4;
    frame.Rate = (bytes[2] >> 2) & 3;
    const bool padded = ((bytes[2] >> 1) & 1) != 0;
    if (frame.Version == kMpegVersionReserved || frame.Layer == kMpegLayerReserved ||
        bitrateIndex == kFreeBitrate || bitrateIndex == kBadBitrate ||
        frame.Rate == kReservedRate || (bytes[3] & 3) == kReservedEmphasis) {
        return std::nullopt;
    }
    const bool version1 = frame.Version == kMpegVersion1;
    const Bitrates& bitrates = frame.Layer == kMpegLayer1
                                   ? (version1 ? kVersion1Layer1 : kVersion2Layer1)
                               : !version1                  ? kVersion2Layers2And3
                               : frame.Layer == kMpegLayer2 ? kVersion1Layer2
                                                            : kVersion1Layer3;
    const std::uint64_t bitsPerSecond = std::uint64_t{bitrates[bitrateIndex]} * 1000;
    const std::uint64_t rate = kMpegRates[frame.Version][frame.Rate];
    // A frame holds 384 samples (layer I), 1152 (layer II, and III of MPEG
    // 1) or 576 (layer III of MPEG 2 and 2.5): its bytes are samples / 8 x
    // bitrate / rate, in slots of 4 bytes in layer I, 1 otherwise, and the
    // padding adds a slot.
    if (frame.Layer == kMpegLayer1) {
        frame.Length = (12 * bitsPerSecond / rate + (padded ? 1 : 0)) * kLayer1SlotBytes;
    } else {
        const std::uint64_t perBitrate = frame.Layer == kMpegLayer3 && !version1 ? 72 : 144;
        frame.Length = perBitrate * bitsPerSecond / rate + (padded ? 1 : 0);
    }
    return frame;
}

std::optional<AdtsFrame> ReadAdtsHeader(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kAdtsHeaderBytes || bytes[0] != kSyncByte ||
        (bytes[1] & kAdtsSyncMask) != kAdtsSync || ((bytes[2] >> 2) & 0x0F) > kMaxAdtsRateIndex) {
        return std::nullopt;
    }
    AdtsFrame frame;
    frame.Length = static_cast<std::size_t>((bytes[3] & 3) << 11 | bytes[4] << 3 | bytes[5] >> 5);
    for (std::size_t i = 0; i < kAdtsFixedMasks.size(); ++i) {
        frame.Fixed[i] = bytes[1 + i] & kAdtsFixedMasks[i];
    }
    const std::size_t header =
        kAdtsHeaderBytes + ((bytes[1] & kAdtsNoCrc) != 0 ? 0 : kAdtsCrcBytes);
    if (frame.Length <= header) {
        return std::nullopt;
    }
    return frame;
}

Signature SniffSound(std::span<const std::uint8_t> firstBytes) {
    for (const SignatureRule& rule : kSignatureRules) {
        if (HoldsAt(firstBytes, rule.MagicAt, rule.Magic) &&
            (rule.Form.empty() || HoldsAt(firstBytes, rule.FormAt, rule.Form))) {
            return rule.Found;
        }
    }
    const auto mpeg = FirstOfAChain<MpegFrame>(
        firstBytes, ReadMpegHeader, [](const MpegFrame& a, const MpegFrame& b) {
            return a.Version == b.Version && a.Layer == b.Layer && a.Rate == b.Rate;
        });
    if (mpeg) {
        return mpeg->Layer == kMpegLayer3 ? kMpegLayer3Stream : kMpegStream;
    }
    const auto adts = FirstOfAChain<AdtsFrame>(
        firstBytes, ReadAdtsHeader,
        [](const AdtsFrame& a, const AdtsFrame& b) { return a.Fixed == b.Fixed; });
    return adts ? kAdtsStream : Signature{};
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
