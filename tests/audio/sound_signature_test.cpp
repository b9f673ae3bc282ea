#include "audio/sound_signature.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "audio/decode.hpp"
#include "support/decode_outcome.hpp"
#include "support/run_tool.hpp"

namespace cpcdigi::audio {
namespace {

using namespace std::string_view_literals;
using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

struct SniffCase {
    std::string_view What;
    std::string_view FirstBytes;
    SoundContainer Container;
    std::string_view Description;
};

// The first bytes of each container, written out from its format's layout
// (sizes and fields after the signature as a real file has them).
constexpr SniffCase kSniffCases[] = {
    {"WAV", "RIFF\x24\x08\x00\x00WAVEfmt \x10\x00\x00\x00"sv, SoundContainer::kDecodable,
     "a WAV file"},
    {"big-endian WAV", "RIFX\x00\x00\x08\x24WAVEfmt \x00\x00\x00\x10"sv, SoundContainer::kDecodable,
     "a WAV file"},
    {"RF64", "RF64\xFF\xFF\xFF\xFFWAVEds64\x1C\x00\x00\x00"sv, SoundContainer::kDecodable,
     "an RF64 (WAV) file"},
    {"Wave64", "riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00\xDC\x22\x00\x00"sv,
     SoundContainer::kDecodable, "a Wave64 file"},
    {"AIFF",
     "FORM\x00\x00\x22\xA2"
     "AIFFCOMM\x00\x00\x00\x12"sv,
     SoundContainer::kDecodable, "an AIFF file"},
    {"AIFF-C",
     "FORM\x00\x00\x22\xC0"
     "AIFCFVER\x00\x00\x00\x04"sv,
     SoundContainer::kDecodable, "an AIFF file"},
    {"8SVX",
     "FORM\x00\x00\x09\x01"
     "8SVXVHDR\x00\x00\x00\x14"sv,
     SoundContainer::kDecodable, "an 8SVX file"},
    {"16SV",
     "FORM\x00\x00\x11\x9E"
     "16SVVHDR\x00\x00\x00\x14"sv,
     SoundContainer::kDecodable, "an 8SVX file"},
    {"AU", ".snd\x00\x00\x00\x18\x00\x00\x22\x74\x00\x00\x00\x03"sv, SoundContainer::kDecodable,
     "an AU file"},
    {"little-endian AU", "dns.\x18\x00\x00\x00\x74\x22\x00\x00"sv, SoundContainer::kDecodable,
     "an AU file"},
    {"CAF",
     "caff\x00\x01\x00\x00"
     "desc"sv,
     SoundContainer::kDecodable, "a CAF file"},
    {"FLAC", "fLaC\x00\x00\x00\x22\x10\x00\x10\x00"sv, SoundContainer::kDecodable, "a FLAC file"},
    {"Ogg", "OggS\x00\x02\x00\x00\x00\x00\x00\x00"sv, SoundContainer::kDecodable, "an Ogg file"},
    {"NIST SPHERE", "NIST_1A\n   1024\n", SoundContainer::kDecodable, "a NIST SPHERE file"},
    {"VOC", "Creative Voice File\x1A\x1A\x00"sv, SoundContainer::kDecodable, "a VOC file"},
    {"ID3v2.2", "ID3\x02\x00\x00\x00\x00\x00\x00"sv, SoundContainer::kDecodable, "an MP3 file"},
    {"ID3v2.3", "ID3\x03\x00\x00\x00\x00\x07\x76"sv, SoundContainer::kDecodable, "an MP3 file"},
    {"ID3v2.4", "ID3\x04\x00\x80\x00\x00\x01\x00"sv, SoundContainer::kDecodable, "an MP3 file"},

    {"M4A",
     "\x00\x00\x00\x20"
     "ftypM4A \x00\x00\x00\x00"sv,
     SoundContainer::kUndecodable, "an M4A (AAC) file"},
    {"M4B",
     "\x00\x00\x00\x20"
     "ftypM4B \x00\x00\x02\x00"sv,
     SoundContainer::kUndecodable, "an M4B (AAC) audiobook"},
    {"3GP",
     "\x00\x00\x00\x18"
     "ftyp3gp4\x00\x00\x02\x00"sv,
     SoundContainer::kUndecodable, "a 3GP file"},
    {"3GPP2",
     "\x00\x00\x00\x14"
     "ftyp3g2a\x00\x00\x00\x00"sv,
     SoundContainer::kUndecodable, "a 3GP file"},
    {"QuickTime",
     "\x00\x00\x00\x14"
     "ftypqt  \x20\x05\x03\x00"sv,
     SoundContainer::kUndecodable, "a QuickTime (MOV) file"},
    {"MP4",
     "\x00\x00\x00\x18"
     "ftypisom\x00\x00\x02\x00"sv,
     SoundContainer::kUndecodable, "an MP4 file"},
    {"MP4 v2",
     "\x00\x00\x00\x1C"
     "ftypmp42\x00\x00\x00\x00"sv,
     SoundContainer::kUndecodable, "an MP4 file"},
    {"WMA", "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C\x9A\x13"sv,
     SoundContainer::kUndecodable, "a WMA (ASF) file"},
    {"WebM", "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01"sv, SoundContainer::kUndecodable,
     "a WebM or Matroska file"},
    {"AMR", "#!AMR\n\x3C\x91", SoundContainer::kUndecodable, "an AMR file"},
    {"AMR-WB", "#!AMR-WB\n\x04", SoundContainer::kUndecodable, "an AMR file"},
    {"MIDI", "MThd\x00\x00\x00\x06\x00\x01"sv, SoundContainer::kUndecodable, "a MIDI file"},
    {"RIFF MIDI", "RIFF\x9A\x10\x00\x00RMIDdata"sv, SoundContainer::kUndecodable, "a MIDI file"},
    {"AVI",
     "RIFF\x00\x10\x00\x00"
     "AVI LIST"sv,
     SoundContainer::kUndecodable, "an AVI file"},
    {"WavPack", "wvpk\x24\x10\x00\x00\x10\x04"sv, SoundContainer::kUndecodable, "a WavPack file"},
    {"Monkey's Audio", "MAC \x96\x0F\x00\x00"sv, SoundContainer::kUndecodable,
     "a Monkey's Audio (APE) file"},
    {"TTA", "TTA1\x01\x00\x02\x00"sv, SoundContainer::kUndecodable, "a TTA file"},
    {"Musepack", "MPCKSH", SoundContainer::kUndecodable, "a Musepack file"},
    {"DSDIFF",
     "FRM8\x00\x00\x00\x00\x00\x01\x00\x00"
     "DSD "sv,
     SoundContainer::kUndecodable, "a DSDIFF (DSD) file"},
    {"DSF", "DSD \x1C\x00\x00\x00\x00\x00\x00\x00"sv, SoundContainer::kUndecodable,
     "a DSF (DSD) file"},
    {"ADIF", "ADIF\x00\x00\x00"sv, SoundContainer::kUndecodable, "an AAC (ADIF) file"},
    {"RealAudio", ".ra\xFD\x00\x04"sv, SoundContainer::kUndecodable, "a RealAudio file"},
    {"RealMedia", ".RMF\x00\x00\x00\x12"sv, SoundContainer::kUndecodable, "a RealMedia file"},
    {"other RIFF",
     "RIFF\x00\x10\x00\x00"
     "CDXAfmt "sv,
     SoundContainer::kUndecodable, "a RIFF file that is not WAV"},
    {"other IFF",
     "FORM\x00\x00\x10\x00"
     "MAUDMHDR"sv,
     SoundContainer::kUndecodable, "an IFF file that is not AIFF"},

    // Near misses: no signature. One frame header is no chain.
    {"nothing", "", SoundContainer::kNone, ""},
    {"MP3 frame sync", "\xFF\xFB\x90\x64\x00\x00\x00\x00"sv, SoundContainer::kNone, ""},
    {"AAC ADTS sync", "\xFF\xF1\x50\x80\x02\x1F\xFC"sv, SoundContainer::kNone, ""},
    {"ID3 of no version", "ID3\x05\x00\x00\x00\x00\x00\x00"sv, SoundContainer::kNone, ""},
    {"ID3 alone", "ID3", SoundContainer::kNone, ""},
    {"ftyp at the start", "ftypM4A \x00\x00\x00\x00"sv, SoundContainer::kNone, ""},
    {"WAVE at the start", "WAVEfmt ", SoundContainer::kNone, ""},
    {"Wave64 of another GUID", "riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x01"sv,
     SoundContainer::kNone, ""},
    {"cut short", "RIF", SoundContainer::kNone, ""},
    {"AMR cut short", "#!AM", SoundContainer::kNone, ""},
    {"lower case", "oggs\x00\x02", SoundContainer::kNone, ""},
};

TEST(SniffSound, EachContainerByItsFirstBytes) {
    for (const SniffCase& c : kSniffCases) {
        SCOPED_TRACE(c.What);
        const Signature found = SniffSound(ToBytes(c.FirstBytes));
        EXPECT_EQ(found.Container, c.Container);
        EXPECT_EQ(found.Description, c.Description);
    }
}

// A stream of frames: each header (4 bytes of MPEG audio, 7 of ADTS) behind
// the frames before it, each frame `length` bytes, the rest zeros.
struct Frame {
    std::string_view Header;
    std::size_t Length;
};

Bytes FrameStream(const std::vector<Frame>& frames) {
    Bytes stream;
    for (const Frame& frame : frames) {
        const std::size_t at = stream.size();
        stream.resize(at + frame.Length, 0x00);
        std::copy(frame.Header.begin(), frame.Header.end(), stream.begin() + static_cast<long>(at));
    }
    return stream;
}

// MPEG audio and ADTS are known by three headers in a row, each where the
// frame before it ends, by the lengths their fields give, worked out by hand:
// layer III of MPEG 1, 144 x bitrate / rate (+ 1 padded), of MPEG 2 and 2.5,
// 72 x; layer II, 144 x; layer I, 12 x bitrate / rate slots of 4 bytes; ADTS,
// its 13-bit frame length.
TEST(SniffSound, FrameStreamsByAChainOfThreeHeaders) {
    // MPEG 1 layer III, 128 kbit/s at 44.1 kHz: 417.96, so 417, or 418 padded.
    const Frame mp3{"\xFF\xFB\x90\x00"sv, 417};
    const Frame mp3Padded{"\xFF\xFB\x92\x00"sv, 418};
    // MPEG 2 layer III, 64 kbit/s at 22.05 kHz: 208.98.
    const Frame mpeg2{"\xFF\xF3\x80\x00"sv, 208};
    // MPEG 2.5 layer III, 8 kbit/s at 8 kHz: 72.
    const Frame mpeg25{"\xFF\xE3\x18\x00"sv, 72};
    // MPEG 1 layer II, 192 kbit/s at 48 kHz: 576; layer I, 384 kbit/s at 32 kHz: 144 slots.
    const Frame layer2{"\xFF\xFD\xA4\x00"sv, 576};
    const Frame layer1{"\xFF\xFF\xC8\x00"sv, 576};
    // ADTS: MPEG-4 AAC LC at 44.1 kHz, two channels, no CRC, frames of 300 and 371 bytes.
    const Frame adts{"\xFF\xF1\x50\x80\x25\x9F\xFC"sv, 300};
    const Frame adts371{"\xFF\xF1\x50\x80\x2E\x7F\xFC"sv, 371};
    const Signature none{};
    struct Case {
        std::string_view What;
        Bytes Stream;
        Signature Expected;
    };
    Bytes offByOne = FrameStream({mp3, mp3, mp3});
    offByOne.insert(offByOne.begin() + 417, 0x00);
    Bytes cutShort = FrameStream({mp3, mp3, mp3});
    cutShort.resize(2 * 417 + 3);
    const std::vector<Case> cases = {
        {"MPEG 1 layer III, padded or not", FrameStream({mp3, mp3Padded, mp3}), kMpegLayer3Stream},
        {"MPEG 2 layer III", FrameStream({mpeg2, mpeg2, mpeg2}), kMpegLayer3Stream},
        {"MPEG 2.5 layer III", FrameStream({mpeg25, mpeg25, mpeg25}), kMpegLayer3Stream},
        {"MPEG 1 layer II", FrameStream({layer2, layer2, layer2}), kMpegStream},
        {"MPEG 1 layer I", FrameStream({layer1, layer1, layer1}), kMpegStream},
        {"ADTS", FrameStream({adts, adts371, adts}), kAdtsStream},
        {"two frames", FrameStream({mp3, mp3}), none},
        {"the third header cut short", cutShort, none},
        {"a frame one byte longer than its header says", offByOne, none},
        {"another sample rate in the third header",
         FrameStream({mp3, mp3, {"\xFF\xFB\x94\x00"sv, 384}}), none},
        {"another layer in the second header", FrameStream({mp3, {"\xFF\xFD\x90\x00"sv, 417}, mp3}),
         none},
        {"free format, of no known length", FrameStream({{"\xFF\xFB\x00\x00"sv, 417}, mp3, mp3}),
         none},
        {"a reserved version", FrameStream({{"\xFF\xEB\x90\x00"sv, 417}, mp3, mp3}), none},
        {"a reserved emphasis", FrameStream({{"\xFF\xFB\x90\x02"sv, 417}, mp3, mp3}), none},
        {"ADTS of another channel count in the third header",
         FrameStream({adts, adts, {"\xFF\xF1\x50\x40\x25\x9F\xFC"sv, 300}}), none},
        {"ADTS frames shorter than their header with its CRC",
         FrameStream({{"\xFF\xF0\x50\x80\x01\x1F\xFC"sv, 8},
                      {"\xFF\xF0\x50\x80\x01\x1F\xFC"sv, 8},
                      {"\xFF\xF0\x50\x80\x01\x1F\xFC"sv, 8}}),
         none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const Signature found = SniffSound(c.Stream);
        EXPECT_EQ(found.Container, c.Expected.Container);
        EXPECT_EQ(found.Description, c.Expected.Description);
    }
    // The longest ADTS frames: the third header within the bytes sniffed.
    const Frame longest{"\xFF\xF1\x50\x83\xFF\xFF\xFC"sv, 8191};
    const Bytes three = FrameStream({longest, longest, longest});
    EXPECT_EQ(SniffSound(std::span(three).first(kSignatureBytes)).Container,
              SoundContainer::kUndecodable);
}

TEST(SniffSound, TheUndecodableAreRefusedWithWhatTheyAre) {
    EXPECT_EQ(UndecodableReason(SniffSound(ToBytes("\x00\x00\x00\x20"
                                                   "ftypM4A "sv))),
              "an M4A (AAC) file, which this tool cannot decode: convert it to WAV or FLAC first");
    EXPECT_EQ(UndecodableReason(SniffSound(ToBytes("#!AMR\n"))),
              "an AMR file, which this tool cannot decode: convert it to WAV or FLAC first");
}

// Sniffs `sound` as if it began at each of its bytes in turn: raw sound, wherever
// it starts, has no signature. Returns the first offset that does, or npos.
std::size_t FirstSignatureAt(const Bytes& sound) {
    for (std::size_t at = 0; at < sound.size(); ++at) {
        const auto window =
            std::span(sound).subspan(at, std::min(kSignatureBytes, sound.size() - at));
        if (SniffSound(window).Container != SoundContainer::kNone) {
            return at;
        }
    }
    return std::string::npos;
}

// The signature decides, whatever the name; without one, the name does.
TEST(ReadingOf, TheSignatureFirstThenTheName) {
    const Bytes wav = ToBytes("RIFF\x24\x00\x00\x00WAVEfmt "sv);
    const Bytes m4a = ToBytes("\x00\x00\x00\x20" "ftypM4A \x00\x00\x00\x00"sv);
    const Bytes raw(kSignatureBytes, 0x80);
    const std::vector<std::tuple<std::string_view, Bytes, SoundReading>> cases = {
        {"a.raw", wav, SoundReading::kDecoded},  {"a.wav", wav, SoundReading::kDecoded},
        {"a.wav", m4a, SoundReading::kRefused},  {"a.m4a", m4a, SoundReading::kRefused},
        {"a.MP3", raw, SoundReading::kDecoded},  {"a.raw", raw, SoundReading::kRaw},
        {"noname", raw, SoundReading::kRaw},     {"a.m4a", raw, SoundReading::kRaw},
    };
    for (const auto& [name, bytes, reading] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadingOf(name, SniffSound(bytes)), reading);
    }
}

TEST(SniffSound, RawSoundIsNeverAContainer) {
    std::vector<std::pair<std::string, Bytes>> sounds;
    const std::filesystem::path fixtures = CPCDIGI_FIXTURES;
    for (const char* name : {"golden/beep.raw", "golden/high.raw", "golden/low.raw",
                             "golden/mid.raw", "speech/testing.raw", "decode/tone-u8.raw"}) {
        sounds.emplace_back(name, test::ReadBytes(fixtures / name));
    }
    if (std::filesystem::exists(CPCDIGI_EXAMPLE_RAW)) {
        sounds.emplace_back("example.raw", test::ReadBytes(CPCDIGI_EXAMPLE_RAW));
    }
    sounds.emplace_back("silence", Bytes(4096, 0x80));
    // Full-scale squares of every period from 2 to 64 samples; every phase
    // is one of the offsets sniffed.
    for (std::size_t period = 2; period <= 64; ++period) {
        Bytes square(4 * period + kSignatureBytes);
        for (std::size_t i = 0; i < square.size(); ++i) {
            square[i] = i % period < period / 2 ? 0xFF : 0x00;
        }
        sounds.emplace_back("square of " + std::to_string(period), square);
    }
    // Sines from quiet to clipped, and ramps up and down through every value.
    for (const double amplitude : {2.0, 20.0, 127.0, 400.0}) {
        Bytes sine(8000);
        for (std::size_t i = 0; i < sine.size(); ++i) {
            const double value =
                128.0 + amplitude * std::sin(2.0 * std::numbers::pi * 441.0 * i / 8000.0);
            sine[i] = static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 255.0)));
        }
        sounds.emplace_back("sine of " + std::to_string(amplitude), sine);
    }
    Bytes ramps;
    for (int step : {1, 2, 3, 5, -1, -2, -3, -5}) {
        for (int i = 0; i < 512; ++i) {
            ramps.push_back(static_cast<std::uint8_t>(step * i));
        }
    }
    sounds.emplace_back("ramps", ramps);
    for (unsigned seed = 1; seed <= 16; ++seed) {
        std::mt19937 random(seed);
        Bytes noise(65536);
        for (auto& sample : noise) {
            sample = static_cast<std::uint8_t>(random());
        }
        sounds.emplace_back("noise of seed " + std::to_string(seed), noise);
    }
    for (const auto& [name, sound] : sounds) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(sound.empty());
        EXPECT_EQ(FirstSignatureAt(sound), std::string::npos);
    }
}

#if CPCDIGI_DECODE_ENABLED

Bytes ReadDecodeFixture(const std::string& name) {
    return test::ReadBytes(std::filesystem::path(CPCDIGI_FIXTURES) / "decode" / name);
}

test::DecodeOutcome Decode(std::span<const std::uint8_t> file) {
    MemorySourceState state{file};
    return test::Decode(MemorySource(state), {.MaxSamples = 8000});
}

// The largest difference between two decoded sounds, which must be as long.
int Difference(const Bytes& a, const Bytes& b) {
    EXPECT_EQ(a.size(), b.size());
    int worst = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        worst = std::max(worst, std::abs(a[i] - b[i]));
    }
    return worst;
}

TEST(SniffSound, WhatItCallsDecodableTheDecoderReads) {
    // Every fixture (the same tone) known by its first bytes as what it is,
    // and decoded to the WAV's samples, within what the codec loses (lossy
    // ones up to 4 levels, as the decoding tests measure; 8SVX holds 8 bits).
    const test::DecodeOutcome reference = Decode(ReadDecodeFixture("tone.wav"));
    ASSERT_EQ(reference.Error, "");
    struct Fixture {
        const char* Name;
        std::string_view Description;
        std::optional<int> Tolerance;  // none: another tone, made for the raw format
    };
    const Fixture fixtures[] = {
        {"tone.wav", "a WAV file", 0},      {"tone-u8.wav", "a WAV file", {}},
        {"tone-rifx.wav", "a WAV file", 0}, {"tone.rf64", "an RF64 (WAV) file", 0},
        {"tone.w64", "a Wave64 file", 0},   {"tone.aiff", "an AIFF file", 0},
        {"tone.8svx", "an 8SVX file", 2},   {"tone.au", "an AU file", 0},
        {"tone-le.au", "an AU file", 0},    {"tone.caf", "a CAF file", 0},
        {"tone.flac", "a FLAC file", 0},    {"tone.ogg", "an Ogg file", 4},
        {"tone.opus", "an Ogg file", 4},    {"tone.sph", "a NIST SPHERE file", 0},
        {"tone.voc", "a VOC file", 0},
    };
    for (const Fixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.Name);
        const Bytes file = ReadDecodeFixture(fixture.Name);
        const Signature signature = SniffSound(std::span(file).first(kSignatureBytes));
        EXPECT_EQ(signature.Container, SoundContainer::kDecodable);
        EXPECT_EQ(signature.Description, fixture.Description);
        const test::DecodeOutcome decoded = Decode(file);
        ASSERT_EQ(decoded.Error, "");
        EXPECT_FALSE(decoded.Sound.Samples.empty());
        if (fixture.Tolerance) {
            EXPECT_LE(Difference(decoded.Sound.Samples, reference.Sound.Samples),
                      *fixture.Tolerance);
        }
    }

    // An MP3 begins with a frame's sync, no signature: it is known by the
    // chain of its frames, as is MPEG layer II; behind an ID3v2.3 tag (its
    // 10-byte header, whose size is syncsafe, then one title frame) it is
    // known by the tag, and decodes the same.
    for (const auto& [name, description] :
         {std::pair{"tone.mp3", "an MP3 file"}, std::pair{"tone.mp2", "an MPEG audio file"}}) {
        SCOPED_TRACE(name);
        const Bytes file = ReadDecodeFixture(name);
        const Signature signature =
            SniffSound(std::span(file).first(std::min(file.size(), kSignatureBytes)));
        EXPECT_EQ(signature.Container, SoundContainer::kDecodable);
        EXPECT_EQ(signature.Description, description);
        const test::DecodeOutcome decoded = Decode(file);
        ASSERT_EQ(decoded.Error, "");
        EXPECT_FALSE(decoded.Sound.Samples.empty());
    }
    // AAC in ADTS frames is known too, and refused: the decoder reads no AAC.
    const Signature aac = SniffSound(ReadDecodeFixture("tone.aac"));
    EXPECT_EQ(aac.Container, SoundContainer::kUndecodable);
    EXPECT_EQ(aac.Description, "an AAC (ADTS) file");
    const Bytes mp3 = ReadDecodeFixture("tone.mp3");
    Bytes tagged = ToBytes(
        "ID3\x03\x00\x00\x00\x00\x00\x0F"
        "TIT2\x00\x00\x00\x05\x00\x00\x00tone"sv);
    tagged.insert(tagged.end(), mp3.begin(), mp3.end());
    EXPECT_EQ(SniffSound(tagged).Container, SoundContainer::kDecodable);
    const test::DecodeOutcome plain = Decode(mp3);
    const test::DecodeOutcome behindTag = Decode(tagged);
    ASSERT_EQ(plain.Error, "");
    ASSERT_EQ(behindTag.Error, "");
    EXPECT_EQ(behindTag.Sound.Samples, plain.Sound.Samples);
}

#endif

}  // namespace
}  // namespace cpcdigi::audio
