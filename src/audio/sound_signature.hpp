#pragma once

// Sound files known by their first bytes, whatever their name: the containers
// the decoder reads, and the common ones it cannot, which would otherwise be
// taken as raw 8-bit sound and played as loud noise.
//
// Every signature is 4 or more fixed bytes, so that raw sound is never taken
// for a container. A stream of MPEG audio (MP3) or ADTS (AAC) frames has no
// such bytes: a frame's sync (11 or 12 bits) is no signature. It is known by
// a chain of frames instead: at least kChainFrames valid headers in a row,
// each where the frame before it ends, all of one stream.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cpcdigi::audio {

enum class SoundContainer {
    kNone,         // no signature: raw sound, or a file named for what it is
    kDecodable,    // a container the decoder reads (libsndfile 1.2)
    kUndecodable,  // a container it cannot read
};

struct Signature {
    SoundContainer Container = SoundContainer::kNone;
    std::string_view Description;  // "an M4A (AAC) file"; empty for kNone
};

// A signature: `Magic` at `MagicAt`, and, when `Form` is not empty, `Form` at
// `FormAt` too (the form type of a RIFF or IFF file, an MP4 file's brand,
// whose first bytes are enough when it is shorter than 4).
struct SignatureRule {
    std::size_t MagicAt = 0;
    std::string_view Magic;
    std::size_t FormAt = 0;
    std::string_view Form;
    Signature Found;
};

namespace signature {
// The bytes of a literal, zeros included, without its terminating one.
template <std::size_t N>
constexpr std::string_view Fixed(const char (&bytes)[N]) {
    return {bytes, N - 1};
}
inline constexpr std::size_t kMinMagicBytes = 4;
inline constexpr auto kDecodable = SoundContainer::kDecodable;
inline constexpr auto kUndecodable = SoundContainer::kUndecodable;
inline constexpr std::size_t kRiffFormAt = 8;    // "RIFF", the size, then the form type
inline constexpr std::size_t kMp4BoxTypeAt = 4;  // the first box: its size, then "ftyp"
inline constexpr std::size_t kMp4BrandAt = 8;    // then the major brand
// "riff", then the rest of Wave64's RIFF GUID.
inline constexpr std::string_view kWave64Riff =
    Fixed("riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00");
// The GUID of ASF's header object, the first in the file.
inline constexpr std::string_view kAsfHeader =
    Fixed("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C");
static_assert(kWave64Riff.size() == 16 && kAsfHeader.size() == 16);
}  // namespace signature

// In order: the first that matches is the file's; a bare RIFF, IFF or MP4
// signature comes after the forms it has.
inline constexpr auto kSignatureRules = [] {
    using namespace signature;
    return std::to_array<SignatureRule>({
        // What libsndfile 1.2 reads (a few of its rarer formats, with binary
        // magic numbers, are left out).
        {0, "RIFF", kRiffFormAt, "WAVE", {kDecodable, "a WAV file"}},
        {0, "RIFX", kRiffFormAt, "WAVE", {kDecodable, "a WAV file"}},
        {0, "RF64", kRiffFormAt, "WAVE", {kDecodable, "an RF64 (WAV) file"}},
        {0, kWave64Riff, 0, {}, {kDecodable, "a Wave64 file"}},
        {0, "FORM", kRiffFormAt, "AIFF", {kDecodable, "an AIFF file"}},
        {0, "FORM", kRiffFormAt, "AIFC", {kDecodable, "an AIFF file"}},
        {0, "FORM", kRiffFormAt, "8SVX", {kDecodable, "an 8SVX file"}},
        {0, "FORM", kRiffFormAt, "16SV", {kDecodable, "an 8SVX file"}},
        {0, ".snd", 0, {}, {kDecodable, "an AU file"}},
        {0, "dns.", 0, {}, {kDecodable, "an AU file"}},
        {0, "caff", 0, {}, {kDecodable, "a CAF file"}},
        {0, "fLaC", 0, {}, {kDecodable, "a FLAC file"}},
        {0, "OggS", 0, {}, {kDecodable, "an Ogg file"}},
        {0, "NIST_1A\n", 0, {}, {kDecodable, "a NIST SPHERE file"}},
        {0, "Creative Voice File\x1A", 0, {}, {kDecodable, "a VOC file"}},
        // An ID3v2 tag, version 2.2 to 2.4 (revision 0), before MP3 frames.
        {0, Fixed("ID3\x02\x00"), 0, {}, {kDecodable, "an MP3 file"}},
        {0, Fixed("ID3\x03\x00"), 0, {}, {kDecodable, "an MP3 file"}},
        {0, Fixed("ID3\x04\x00"), 0, {}, {kDecodable, "an MP3 file"}},
        // What it cannot.
        {kMp4BoxTypeAt, "ftyp", kMp4BrandAt, "M4A ", {kUndecodable, "an M4A (AAC) file"}},
        {kMp4BoxTypeAt, "ftyp", kMp4BrandAt, "M4B ", {kUndecodable, "an M4B (AAC) audiobook"}},
        {kMp4BoxTypeAt, "ftyp", kMp4BrandAt, "3gp", {kUndecodable, "a 3GP file"}},
        {kMp4BoxTypeAt, "ftyp", kMp4BrandAt, "3g2", {kUndecodable, "a 3GP file"}},
        {kMp4BoxTypeAt, "ftyp", kMp4BrandAt, "qt  ", {kUndecodable, "a QuickTime (MOV) file"}},
        {kMp4BoxTypeAt, "ftyp", 0, {}, {kUndecodable, "an MP4 file"}},
        {0, kAsfHeader, 0, {}, {kUndecodable, "a WMA (ASF) file"}},
        {0, "\x1A\x45\xDF\xA3", 0, {}, {kUndecodable, "a WebM or Matroska file"}},
        {0, "#!AMR", 0, {}, {kUndecodable, "an AMR file"}},
        {0, "MThd", 0, {}, {kUndecodable, "a MIDI file"}},
        {0, "RIFF", kRiffFormAt, "RMID", {kUndecodable, "a MIDI file"}},
        {0, "RIFF", kRiffFormAt, "AVI ", {kUndecodable, "an AVI file"}},
        {0, "wvpk", 0, {}, {kUndecodable, "a WavPack file"}},
        {0, "MAC ", 0, {}, {kUndecodable, "a Monkey's Audio (APE) file"}},
        {0, "TTA1", 0, {}, {kUndecodable, "a TTA file"}},
        {0, "MPCK", 0, {}, {kUndecodable, "a Musepack file"}},
        {0, "FRM8", 0, {}, {kUndecodable, "a DSDIFF (DSD) file"}},
        {0, "DSD ", 0, {}, {kUndecodable, "a DSF (DSD) file"}},
        {0, "ADIF", 0, {}, {kUndecodable, "an AAC (ADIF) file"}},
        {0, ".ra\xFD", 0, {}, {kUndecodable, "a RealAudio file"}},
        {0, ".RMF", 0, {}, {kUndecodable, "a RealMedia file"}},
        {0, "RIFF", 0, {}, {kUndecodable, "a RIFF file that is not WAV"}},
        {0, "FORM", 0, {}, {kUndecodable, "an IFF file that is not AIFF"}},
    });
}();

static_assert(std::all_of(kSignatureRules.begin(), kSignatureRules.end(), [](const auto& rule) {
    return rule.Magic.size() >= signature::kMinMagicBytes && !rule.Found.Description.empty() &&
           rule.Found.Container != SoundContainer::kNone;
}));

// ---- Frames of MPEG audio (ISO/IEC 11172-3, 13818-3) and ADTS (13818-7) ----
inline constexpr std::size_t kChainFrames = 3;
inline constexpr std::size_t kMpegHeaderBytes = 4;
inline constexpr std::size_t kAdtsHeaderBytes = 7;  // 9 with its CRC, which the length counts
inline constexpr std::size_t kMaxAdtsFrameBytes = (1 << 13) - 1;  // a 13-bit frame length
inline constexpr Signature kMpegLayer3Stream{SoundContainer::kDecodable, "an MP3 file"};
inline constexpr Signature kMpegStream{SoundContainer::kDecodable, "an MPEG audio file"};
inline constexpr Signature kAdtsStream{SoundContainer::kUndecodable, "an AAC (ADTS) file"};

// The MPEG audio frame whose header `bytes` begin with: its length, and the
// fields every frame of its stream shares; nothing when they are no valid
// header of a known length (a free-format frame has none).
struct MpegFrame {
    std::size_t Length = 0;
    std::uint8_t Version = 0;  // the header's two version bits
    std::uint8_t Layer = 0;    // its two layer bits: 1 for layer III
    std::uint8_t Rate = 0;     // its sampling frequency index
};
std::optional<MpegFrame> ReadMpegHeader(std::span<const std::uint8_t> bytes);

// The same of an ADTS header: its frame's length, header included.
struct AdtsFrame {
    std::size_t Length = 0;
    std::array<std::uint8_t, 3> Fixed{};  // the bits every header of one stream shares
};
std::optional<AdtsFrame> ReadAdtsHeader(std::span<const std::uint8_t> bytes);

// How many first bytes SniffSound needs to tell every signature: those of
// the fixed signatures, and two frames of the longest and a header for a
// chain of three.
inline constexpr std::size_t kSignatureBytes = [] {
    std::size_t bytes = (kChainFrames - 1) * kMaxAdtsFrameBytes + kAdtsHeaderBytes;
    for (const SignatureRule& rule : kSignatureRules) {
        bytes = std::max({bytes, rule.MagicAt + rule.Magic.size(), rule.FormAt + rule.Form.size()});
    }
    return bytes;
}();
static_assert(kSignatureBytes == 16389);

// The signature that `firstBytes` (the file's first kSignatureBytes, or all of
// a shorter file) begins with; kNone when none does.
Signature SniffSound(std::span<const std::uint8_t> firstBytes);

// How a sound is read: decoded, taken as raw 8-bit samples, or refused.
enum class SoundReading { kRaw, kDecoded, kRefused };

// How the sound named `name`, whose first bytes have `signature`, is read: by
// its signature, and without one by its name (IsDecodedSoundName).
SoundReading ReadingOf(std::string_view name, const Signature& signature);

// Why a file of an undecodable container is refused:
// "an M4A (AAC) file, which this tool cannot decode: convert it to WAV or FLAC first".
std::string UndecodableReason(const Signature& signature);

}  // namespace cpcdigi::audio
