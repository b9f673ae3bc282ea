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

    // Near misses: no signature.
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

    // An MP3 begins with a frame's sync, no signature; behind an ID3v2.3 tag
    // (its 10-byte header, whose size is syncsafe, then one title frame) it
    // is known, and decodes the same.
    const Bytes mp3 = ReadDecodeFixture("tone.mp3");
    EXPECT_EQ(SniffSound(mp3).Container, SoundContainer::kNone);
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
