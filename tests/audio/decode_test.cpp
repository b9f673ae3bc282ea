#include "audio/decode.hpp"
#include "support/decode_outcome.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "audio/convert.hpp"
#include "audio/loudness.hpp"
#include "audio/render.hpp"
#include "audio/trim.hpp"
#include "audio/wav.hpp"
#include "loader/player_routine.hpp"
#include "support/hex_dump.hpp"
#include "support/library_shortcuts.hpp"

// libsndfile 1.2.0 leaks the Vorbis header state when it refuses a stream's
// headers (vorbis_read_header returns without vorbis_info_clear), as for the
// Ogg Vorbis file cut in half below: the library's fault, so LeakSanitizer
// is told to pass over what libvorbis allocates there, and only that.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:vorbis_info_init\n";
}

namespace cpcdigi::audio {
namespace {

inline constexpr std::uint64_t kLongestSound = 104536;  // mode 1's limit, in 8 kHz samples

TEST(IsDecodedSoundName, ByExtensionInAnyCase) {
    const std::vector<std::pair<std::string_view, bool>> cases = {
        {"voice.wav", true},  {"VOICE.WAV", true}, {"a.Wave", true},     {"a.aif", true},
        {"a.AIFF", true},     {"a.aifc", true},    {"a.au", true},       {"a.caf", true},
        {"a.flac", true},     {"a.ogg", true},     {"a.oga", true},      {"a.Opus", true},
        {"dir/a.mp3", true},  {".wav", true},      {"voice.raw", false}, {"voice.snd", false},
        {"voice.bin", false}, {"voice", false},    {"wav", false},       {"a.wav.raw", false},
        {"a.wav/raw", false}, {"a.mp3 ", false},   {"a.mp", false},      {"a.xwav", false},
        {"a_wav", false},     {"", false},
    };
    for (const auto& [name, decoded] : cases) {
        EXPECT_EQ(IsDecodedSoundName(name), decoded) << "'" << name << "'";
    }
}

TEST(MemorySource, SeeksReadsAndTellsAsAFileDoes) {
    const std::vector<std::uint8_t> bytes = {10, 11, 12, 13, 14};
    MemorySourceState state{bytes};
    const ByteSource source = MemorySource(state);
    void* const context = source.Context;
    EXPECT_EQ(source.Size(context), 5);
    std::uint8_t read[8] = {};
    EXPECT_EQ(source.Read(read, 2, context), 2);
    EXPECT_EQ(read[0], 10);
    EXPECT_EQ(read[1], 11);
    EXPECT_EQ(source.Tell(context), 2);
    EXPECT_EQ(source.Seek(1, SEEK_CUR, context), 3);
    EXPECT_EQ(source.Read(read, 8, context), 2);  // only what is left
    EXPECT_EQ(read[0], 13);
    EXPECT_EQ(source.Read(read, 8, context), 0);
    EXPECT_EQ(source.Seek(-5, SEEK_END, context), 0);
    EXPECT_EQ(source.Seek(9, SEEK_SET, context), 9);  // past the end, as a file allows
    EXPECT_EQ(source.Read(read, 1, context), 0);
    EXPECT_EQ(source.Seek(-10, SEEK_END, context), -1);  // before the start: refused, kept
    EXPECT_EQ(source.Tell(context), 9);
    EXPECT_EQ(source.Seek(0, 12345, context), -1);
}

#if CPCDIGI_DECODE_ENABLED

std::vector<std::uint8_t> ReadFixture(const std::string& name) {
    std::ifstream in(std::string(CPCDIGI_FIXTURES) + "/decode/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

test::DecodeOutcome Decode(std::span<const std::uint8_t> file,
                           DecodeOptions options = {.MaxSamples = kLongestSound}) {
    MemorySourceState state{file};
    return test::Decode(MemorySource(state), options);
}

void PutLe16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutLe32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    PutLe16(out, at, value);
    PutLe16(out, at + 2, value >> 16);
}

// A 16-bit PCM WAV of `channels` interleaved channels: the renderer's mono
// header with the fields that count channels set.
std::vector<std::uint8_t> MakePcmWav(std::span<const std::int16_t> interleaved, std::uint32_t rate,
                                     std::uint16_t channels) {
    std::vector<std::uint8_t> file = wav::MakeWavFile(interleaved, rate);
    const std::uint32_t frameBytes = channels * wav::kBytesPerSample;
    PutLe16(file, wav::kChannelCountOffset, channels);
    PutLe32(file, wav::kByteRateOffset, rate * frameBytes);
    PutLe16(file, wav::kBlockAlignOffset, frameBytes);
    return file;
}

struct Tone {
    double Hertz;
    double Amplitude;  // of full scale
};

std::vector<std::int16_t> Tones(std::size_t frames, double rate,
                                std::initializer_list<Tone> tones) {
    std::vector<std::int16_t> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        double value = 0.0;
        for (const Tone& tone : tones) {
            value += tone.Amplitude * std::sin(2.0 * std::numbers::pi * tone.Hertz * i / rate);
        }
        samples[i] = static_cast<std::int16_t>(std::lround(value * 32767.0));
    }
    return samples;
}

std::vector<std::uint8_t> ToneWav(double seconds, std::uint32_t rate,
                                  std::initializer_list<Tone> tones) {
    return MakePcmWav(Tones(static_cast<std::size_t>(seconds * rate), rate, tones), rate, 1);
}

// Amplitude of the `hertz` component of `samples` (DC removed), Hann-windowed
// so that a strong tone does not leak into a weak one's bin.
template <typename Sample>
double ToneLevel(std::span<const Sample> samples, double hertz, double rate) {
    double mean = 0.0;
    for (const Sample s : samples) {
        mean += s;
    }
    mean /= static_cast<double>(samples.size());
    double re = 0.0;
    double im = 0.0;
    const double n = static_cast<double>(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n);
        const double phase = 2.0 * std::numbers::pi * hertz * i / rate;
        re += window * (samples[i] - mean) * std::cos(phase);
        im += window * (samples[i] - mean) * std::sin(phase);
    }
    return std::hypot(re, im);
}

template <typename Sample>
double DecibelsBelow(std::span<const Sample> samples, double weak, double strong, double rate) {
    return 20.0 * std::log10(ToneLevel(samples, strong, rate) / ToneLevel(samples, weak, rate));
}

TEST(DecodeSound, EveryFormatGivesTheSamplesOfTheSameToneAsWav) {
    // The fixtures hold one tone (0.05 s of 440 Hz at half scale, 16-bit
    // stereo at 44.1 kHz; Opus at 48 kHz, the nearest rate it has): the
    // lossless ones must give exactly the WAV's samples; the lossy codecs
    // differ from it by at most 3 levels in 255 (measured: Vorbis 3, Opus 3,
    // MP3 2), so 4 is allowed. MP3 and Opus trim their encoder delay, so
    // every sample lines up.
    const test::DecodeOutcome reference = Decode(ReadFixture("tone.wav"));
    ASSERT_EQ(reference.Error, "");
    ASSERT_EQ(reference.Sound.Samples.size(), 400u);  // 2,205 frames at 44.1 kHz
    EXPECT_EQ(*std::min_element(reference.Sound.Samples.begin(), reference.Sound.Samples.end()), 0);
    EXPECT_EQ(*std::max_element(reference.Sound.Samples.begin(), reference.Sound.Samples.end()),
              255);
    struct Case {
        const char* Name;
        int Tolerance;
        std::uint32_t Rate;
    };
    const Case cases[] = {
        {"tone.aiff", 0, 44100}, {"tone.au", 0, 44100},  {"tone.caf", 0, 44100},
        {"tone.flac", 0, 44100}, {"tone.ogg", 4, 44100}, {"tone.opus", 4, 48000},
        {"tone.mp3", 4, 44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const test::DecodeOutcome result = Decode(ReadFixture(c.Name));
        ASSERT_EQ(result.Error, "");
        EXPECT_FALSE(result.Sound.TooLong);
        EXPECT_EQ(result.Sound.SourceRate, c.Rate);
        EXPECT_EQ(result.Sound.SourceChannels, 2);
        const std::vector<std::uint8_t>& samples = result.Sound.Samples;
        ASSERT_EQ(samples.size(), reference.Sound.Samples.size());
        int worst = 0;
        std::size_t worstAt = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const int difference = std::abs(samples[i] - reference.Sound.Samples[i]);
            if (difference > worst) {
                worst = difference;
                worstAt = i;
            }
        }
        EXPECT_LE(worst, c.Tolerance) << "at sample " << worstAt;
    }
}

TEST(DecodeSound, EightBitMonoWavAtTheSoundRateGivesItsDataBytesExactly) {
    const std::vector<std::uint8_t> raw = ReadFixture("tone-u8.raw");
    ASSERT_EQ(raw.size(), 400u);
    for (const bool keepLevel : {false, true}) {
        const test::DecodeOutcome result =
            Decode(ReadFixture("tone-u8.wav"), {.MaxSamples = raw.size(), .KeepLevel = keepLevel});
        ASSERT_EQ(result.Error, "");
        EXPECT_TRUE(test::SameBytes(raw, result.Sound.Samples));
        EXPECT_EQ(result.Sound.SourceRate, kSoundRate);
        EXPECT_EQ(result.Sound.SourceChannels, 1);
    }
    const test::DecodeOutcome over =
        Decode(ReadFixture("tone-u8.wav"), {.MaxSamples = raw.size() - 1});
    EXPECT_TRUE(over.Sound.TooLong);
    EXPECT_TRUE(over.Sound.Samples.empty());
}

TEST(DecodeSound, LengthAndTimingFollowTheSourceRateExactly) {
    // Half a second of 440 Hz at half scale: the sound has the file's
    // duration rounded to the nearest 8 kHz sample, and away from the ends
    // (where the filters ring on the tone's abrupt start and stop) every
    // sample is within one level of the ideal tone's, so nothing is shifted.
    const std::uint32_t rates[] = {4000, 8000, 11025, 16000, 22050, 44100, 48000, 96000};
    for (const std::uint32_t rate : rates) {
        SCOPED_TRACE(rate);
        const std::size_t frames = rate / 2 + 1;  // an odd length, to round
        const auto file = MakePcmWav(Tones(frames, rate, {{440.0, 0.5}}), rate, 1);
        const test::DecodeOutcome result =
            Decode(file, {.MaxSamples = kLongestSound, .KeepLevel = true});
        ASSERT_EQ(result.Error, "");
        const std::vector<std::uint8_t>& samples = result.Sound.Samples;
        EXPECT_EQ(samples.size(), std::lround(frames * 8000.0 / rate));
        int worst = 0;
        for (std::size_t k = 400; k + 400 < samples.size(); ++k) {
            const double ideal =
                127.5 + 127.5 * 0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * k / 8000.0);
            worst = std::max(worst, std::abs(samples[k] - static_cast<int>(std::lround(ideal))));
        }
        EXPECT_LE(worst, 1);
    }
}

TEST(DecodeSound, NothingAboveTheCutoffComesBackAsAnAliasAfterTheFourBitConversion) {
    // 500 Hz and 3.1 kHz at equal amplitude, 1 s at 44.1 kHz. The 4-bit
    // conversion halves the rate to 4 kHz, where 3.1 kHz would fold to
    // 900 Hz; decoding must have removed it first. (3.1 kHz rather than
    // 3 kHz: the AY's logarithmic volume steps give the 500 Hz tone itself
    // a second harmonic at 1 kHz only about 10 dB down, which would hide the
    // alias of 3 kHz; 900 Hz is clear of every harmonic of 500 Hz.)
    const test::DecodeOutcome result = Decode(ToneWav(1.0, 44100, {{500.0, 0.45}, {3100.0, 0.45}}));
    ASSERT_EQ(result.Error, "");
    std::vector<std::uint8_t> sound = result.Sound.Samples;
    ASSERT_EQ(sound.size(), 8000u);
    const double decodedAt8k =
        DecibelsBelow(std::span<const std::uint8_t>(sound), 3100.0, 500.0, 8000.0);

    // The rendering plays 4 input samples in 505 us rather than 500 us.
    constexpr double kPlayed = 500.0 / 505.0;
    const auto aliasAfterConversion = [](std::vector<std::uint8_t> samples) {
        samples.resize(ConvertSound(samples));
        const std::vector<std::int16_t> rendered = RenderSound(samples, loader::kPlayerPace);
        // Past the high-pass filter's first 0.1 s.
        const auto settled =
            std::span<const std::int16_t>(rendered).subspan(kRenderSampleRate / 10);
        return DecibelsBelow(settled, 900.0 * kPlayed, 500.0 * kPlayed, kRenderSampleRate);
    };
    const double decoded = aliasAfterConversion(sound);

    // The same two tones as a raw sound, straight to the conversion.
    std::vector<std::uint8_t> raw(8000);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const double t = i / 8000.0;
        raw[i] = static_cast<std::uint8_t>(
            std::lround(127.5 + 63.5 * (std::sin(2.0 * std::numbers::pi * 500.0 * t) +
                                        std::sin(2.0 * std::numbers::pi * 3100.0 * t))));
    }
    const double rawFigure = aliasAfterConversion(raw);
    std::printf("3.1 kHz in the decoded 8 kHz samples: %.1f dB below 500 Hz\n", decodedAt8k);
    std::printf(
        "its 900 Hz alias after ConvertSound and RenderSound: %.1f dB below 500 Hz decoded, "
        "%.1f dB raw\n",
        decoded, rawFigure);
    EXPECT_GE(decodedAt8k, 60.0);
    EXPECT_GE(decoded, 30.0);
    EXPECT_LT(rawFigure, 20.0);  // the raw path does alias: the measure sees it
}

TEST(DecodeSound, EverythingAboveTheCutoffIsRemovedAndTheBandBelowKept) {
    // A tone at half scale, levels kept, spans about 64..191 when it passes
    // (the samples may fall a little short of its peaks: 800 Hz has 10 a
    // period, the highest at sin(72 degrees), 121 apart) and stays at 127 or
    // 128 when it is removed. The passband ends at 91% of
    // the cutoff, the stopband starts at it. Measured away from the ends,
    // where the tone's abrupt start and stop spread below the cutoff.
    struct Case {
        double Hertz;
        double Cutoff;
        bool Kept;
    };
    const Case cases[] = {
        {1700.0, kFourBitCutoffHertz, true},
        {2100.0, kFourBitCutoffHertz, false},
        {3000.0, kFourBitCutoffHertz, false},
        {3000.0, 3900.0, true},
        {3500.0, 3900.0, true},
        {800.0, 1000.0, true},
        {1100.0, 1000.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Hertz << " Hz, cutoff " << c.Cutoff << " Hz");
        const test::DecodeOutcome result =
            Decode(ToneWav(0.25, 44100, {{c.Hertz, 0.5}}),
                   {.MaxSamples = kLongestSound, .KeepLevel = true, .CutoffHertz = c.Cutoff});
        ASSERT_EQ(result.Error, "");
        ASSERT_EQ(result.Sound.Samples.size(), 2000u);
        const auto middle = std::span(result.Sound.Samples).subspan(400, 1200);
        const auto [low, high] = std::minmax_element(middle.begin(), middle.end());
        if (c.Kept) {
            EXPECT_GE(*high - *low, 118);
        } else {
            EXPECT_LE(*high - *low, 1);
        }
    }
}

TEST(DecodeSound, CutoffOutsideTheSoundRatesBandIsRefused) {
    const auto file = ToneWav(0.01, 44100, {{440.0, 0.5}});
    for (const double cutoff : {0.0, -1.0, 4000.5, std::nan("")}) {
        EXPECT_NE(Decode(file, {.MaxSamples = kLongestSound, .CutoffHertz = cutoff}).Error, "")
            << cutoff;
    }
    EXPECT_EQ(Decode(file, {.MaxSamples = kLongestSound, .CutoffHertz = 4000.0}).Error, "");
}

TEST(DecodeSound, ChannelsAreMixedToTheirMean) {
    // The tone on the left only: half its level with KeepLevel, and the same
    // samples as the mono tone once stretched to the peaks.
    const std::vector<std::int16_t> tone = Tones(4410, 44100, {{440.0, 0.5}});
    std::vector<std::int16_t> leftOnly;
    for (const std::int16_t sample : tone) {
        leftOnly.insert(leftOnly.end(), {sample, 0});
    }
    const auto stereo = MakePcmWav(leftOnly, 44100, 2);
    const auto mono = MakePcmWav(tone, 44100, 1);
    const test::DecodeOutcome mixed = Decode(stereo);
    ASSERT_EQ(mixed.Error, "");
    EXPECT_EQ(mixed.Sound.SourceChannels, 2);
    EXPECT_TRUE(test::SameBytes(Decode(mono).Sound.Samples, mixed.Sound.Samples));
    const test::DecodeOutcome kept =
        Decode(stereo, {.MaxSamples = kLongestSound, .KeepLevel = true});
    const auto [low, high] =
        std::minmax_element(kept.Sound.Samples.begin(), kept.Sound.Samples.end());
    EXPECT_NEAR(*low, 127.5 - 127.5 * 0.25, 2.0);
    EXPECT_NEAR(*high, 127.5 + 127.5 * 0.25, 2.0);
}

TEST(DecodeSound, KeepLevelMapsFullScaleTo0To255InsteadOfThePeaks) {
    // A tone at a quarter of full scale: 127.5 -/+ 31.9 with KeepLevel
    // (about 96..159), stretched to 0..255 without.
    const auto file = ToneWav(0.25, 44100, {{440.0, 0.25}});
    const test::DecodeOutcome kept = Decode(file, {.MaxSamples = kLongestSound, .KeepLevel = true});
    const test::DecodeOutcome stretched = Decode(file);
    ASSERT_EQ(kept.Error, "");
    ASSERT_EQ(stretched.Error, "");
    const auto [keptLow, keptHigh] =
        std::minmax_element(kept.Sound.Samples.begin(), kept.Sound.Samples.end());
    EXPECT_NEAR(*keptLow, 96, 1);
    EXPECT_NEAR(*keptHigh, 159, 1);
    const auto [low, high] =
        std::minmax_element(stretched.Sound.Samples.begin(), stretched.Sound.Samples.end());
    EXPECT_EQ(*low, 0);
    EXPECT_EQ(*high, 255);
    // Silence: no peaks to stretch, so the middle level.
    const test::DecodeOutcome silence = Decode(ToneWav(0.01, 8000, {}));
    ASSERT_EQ(silence.Error, "");
    EXPECT_EQ(silence.Sound.Samples, std::vector<std::uint8_t>(80, 128));
}

TEST(DecodeSound, BrokenFilesGiveLibsndfilesReason) {
    const std::vector<std::uint8_t> wav = ReadFixture("tone.wav");
    const std::vector<std::uint8_t> flac = ReadFixture("tone.flac");
    const std::vector<std::uint8_t> ogg = ReadFixture("tone.ogg");
    const std::vector<std::uint8_t> mp3 = ReadFixture("tone.mp3");
    // STREAMINFO's sample rate is the 20 bits from byte 18 (after "fLaC",
    // the block header and 10 bytes of block and frame sizes).
    std::vector<std::uint8_t> flacAtZeroHertz = flac;
    flacAtZeroHertz[18] = 0;
    flacAtZeroHertz[19] = 0;
    flacAtZeroHertz[20] &= 0x0F;
    const std::string text = "This is not a sound, whatever its name says.\n";
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> cases = {
        {"WAV cut inside its header", {wav.begin(), wav.begin() + 30}},
        {"FLAC at 0 Hz", flacAtZeroHertz},
        {"FLAC cut inside its frames", {flac.begin(), flac.begin() + 500}},
        {"text named .mp3", {text.begin(), text.end()}},
        {"empty .ogg", {}},
        {"Ogg Vorbis cut in half", {ogg.begin(), ogg.begin() + ogg.size() / 2}},
        {"MP3 cut in half", {mp3.begin(), mp3.begin() + mp3.size() / 2}},
    };
    for (const auto& [what, bytes] : cases) {
        const test::DecodeOutcome result = Decode(bytes);
        EXPECT_NE(result.Error, "") << what;
        EXPECT_TRUE(result.Sound.Samples.empty()) << what;
        std::printf("%s: %s\n", what.c_str(), result.Error.c_str());
    }
}

// A file made up as it is read: `Head`, then `Tile` over and over up to
// `Size` bytes. Nothing past the head is held in memory; the bytes read are
// counted.
struct MadeUpFile {
    std::vector<std::uint8_t> Head;
    std::vector<std::uint8_t> Tile;
    std::int64_t Size = 0;
    std::int64_t Position = 0;
    std::int64_t BytesRead = 0;

    std::uint8_t At(std::int64_t position) const {
        const auto at = static_cast<std::size_t>(position);
        return at < Head.size() ? Head[at] : Tile[(at - Head.size()) % Tile.size()];
    }
};

ByteSource MadeUpSource(MadeUpFile& file) {
    ByteSource source;
    source.Context = &file;
    source.Size = [](void* context) { return static_cast<MadeUpFile*>(context)->Size; };
    source.Seek = [](std::int64_t offset, int whence, void* context) -> std::int64_t {
        MadeUpFile& f = *static_cast<MadeUpFile*>(context);
        const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f.Position : f.Size;
        if (base + offset < 0) {
            return -1;
        }
        f.Position = base + offset;
        return f.Position;
    };
    source.Read = [](void* to, std::int64_t count, void* context) -> std::int64_t {
        MadeUpFile& f = *static_cast<MadeUpFile*>(context);
        const std::int64_t length = std::clamp<std::int64_t>(f.Size - f.Position, 0, count);
        auto* const bytes = static_cast<std::uint8_t*>(to);
        for (std::int64_t i = 0; i < length; ++i) {
            bytes[i] = f.At(f.Position + i);
        }
        f.Position += length;
        f.BytesRead += length;
        return length;
    };
    source.Tell = [](void* context) { return static_cast<MadeUpFile*>(context)->Position; };
    return source;
}

TEST(DecodeSound, HourLongWavIsRefusedOnceItPassesTheLimitWithoutBeingReadWhole) {
    // One hour of 48 kHz 16-bit stereo: 691 MB, none of it in memory.
    constexpr std::uint32_t kRate = 48000;
    constexpr std::uint32_t kDataSize = 3600u * kRate * 2 * 2;
    MadeUpFile file{.Head = MakePcmWav({}, kRate, 2), .Tile = {}, .Size = 0};
    PutLe32(file.Head, wav::kRiffSizeOffset, wav::kHeaderSize - 8 + kDataSize);
    PutLe32(file.Head, wav::kDataSizeOffset, kDataSize);
    file.Tile = MakePcmWav(Tones(4800, kRate, {{440.0, 0.5}, {1000.0, 0.3}}), kRate, 1);
    file.Tile.erase(file.Tile.begin(), file.Tile.begin() + wav::kHeaderSize);
    file.Size = static_cast<std::int64_t>(file.Head.size() + kDataSize);
    // Trimmed, what is kept is known only once resampled.
    for (const bool trim : {false, true}) {
        SCOPED_TRACE(trim ? "trimmed" : "whole");
        file.Position = 0;
        file.BytesRead = 0;
        const auto start = std::chrono::steady_clock::now();
        const test::DecodeOutcome result =
            test::Decode(MadeUpSource(file), {.MaxSamples = kLongestSound, .Trim = trim});
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(result.Error, "");
        EXPECT_TRUE(result.Sound.TooLong);
        EXPECT_TRUE(result.Sound.Samples.empty());
        EXPECT_EQ(result.Sound.SourceRate, kRate);
        // 104,855 samples at 8 kHz are 629,130 frames of 4 bytes (2.5 MB); one
        // block more is read (trimmed: the few blocks of the resamplers'
        // delay), and no more.
        EXPECT_LT(file.BytesRead, trim ? 2'700'000 : 2'600'000);
        std::printf("one-hour WAV refused (%s) after reading %lld bytes, in %.3f s\n",
                    trim ? "trimmed" : "whole", static_cast<long long>(file.BytesRead),
                    took.count());
    }
}

TEST(DecodeSound, LongMp3IsDecodedOnlyUntilItPassesTheLimit) {
    // The fixture's three audio frames (after its first, the Xing frame that
    // would give the length) over and over, 1 GB in all: libsndfile can only
    // estimate its length, and decoding stops on the way.
    const std::vector<std::uint8_t> mp3 = ReadFixture("tone.mp3");
    constexpr std::size_t kXingFrameSize = 417;  // 128 kbit/s at 44.1 kHz, no padding
    MadeUpFile file{.Head = {}, .Tile = {mp3.begin() + kXingFrameSize, mp3.end()}, .Size = 1 << 30};
    const test::DecodeOutcome result =
        test::Decode(MadeUpSource(file), {.MaxSamples = kLongestSound});
    EXPECT_EQ(result.Error, "");
    EXPECT_TRUE(result.Sound.TooLong);
    EXPECT_EQ(result.Sound.SourceRate, 44100u);
    // 13.1 s of frames that hold 78 ms in 1,252 bytes: about 210 kB.
    EXPECT_LT(file.BytesRead, 300'000);
}

TEST(DecodeSound, LimitIsTheSoundsExactLength) {
    // 0.1 s at 44.1 kHz is 800 samples at 8 kHz: 800 is within the limit, 799 is not.
    const auto file = ToneWav(0.1, 44100, {{440.0, 0.5}});
    const test::DecodeOutcome fits = Decode(file, {.MaxSamples = 800});
    ASSERT_EQ(fits.Error, "");
    EXPECT_FALSE(fits.Sound.TooLong);
    EXPECT_EQ(fits.Sound.Samples.size(), 800u);
    const test::DecodeOutcome over = Decode(file, {.MaxSamples = 799});
    EXPECT_EQ(over.Error, "");
    EXPECT_TRUE(over.Sound.TooLong);
    EXPECT_TRUE(over.Sound.Samples.empty());
}

TEST(DecodeSound, QuietSoundsGiveTheirPeakAndTheRaiseOfTheirScaling) {
    // 440 Hz at 0.004 of full scale (131 steps of 16 bits): -48 dBFS, raised
    // 48 dB to fill 0..255, unless the level is kept.
    const auto quiet = ToneWav(0.5, 44100, {{440.0, 0.004}});
    const test::DecodeOutcome stretched = Decode(quiet);
    ASSERT_EQ(stretched.Error, "");
    const Loudness& level = stretched.Sound.Level;
    EXPECT_EQ(WholeDecibels(level.PeakDbfs), -48);
    EXPECT_EQ(WholeDecibels(level.RaiseDecibels), 48);
    EXPECT_FALSE(level.Flat);
    const auto [low, high] =
        std::minmax_element(stretched.Sound.Samples.begin(), stretched.Sound.Samples.end());
    EXPECT_EQ(*low, 0);
    EXPECT_EQ(*high, 255);
    // The 4-bit conversion's means of pairs lose a little of a 440 Hz peak.
    const Loudness total = AfterDecoding(level, FourBitLoudness(stretched.Sound.Samples));
    EXPECT_GT(total.RaiseDecibels, level.RaiseDecibels);
    EXPECT_LT(total.RaiseDecibels, level.RaiseDecibels + 0.5);
    EXPECT_TRUE(IsVeryQuiet(total));

    const test::DecodeOutcome kept =
        Decode(quiet, {.MaxSamples = kLongestSound, .KeepLevel = true});
    EXPECT_EQ(kept.Sound.Level.PeakDbfs, level.PeakDbfs);
    EXPECT_EQ(kept.Sound.Level.RaiseDecibels, 0.0);

    // Digital silence: flat, stretched to silence, not raised.
    const test::DecodeOutcome silent =
        Decode(MakePcmWav(std::vector<std::int16_t>(4410), 44100, 1));
    ASSERT_EQ(silent.Error, "");
    EXPECT_TRUE(silent.Sound.Level.Flat);
    EXPECT_EQ(silent.Sound.Level.RaiseDecibels, 0.0);
    EXPECT_EQ(silent.Sound.Samples, std::vector<std::uint8_t>(800, 128));

    // An unsigned 8-bit mono 8 kHz WAV is taken as it is: its peak, no raise.
    const test::DecodeOutcome raw = Decode(ReadFixture("tone-u8.wav"));
    ASSERT_EQ(raw.Error, "");
    int peak = 0;
    for (const std::uint8_t s : ReadFixture("tone-u8.raw")) {
        peak = std::max(peak, std::abs(s - 128));
    }
    EXPECT_NEAR(raw.Sound.Level.PeakDbfs, 20 * std::log10(peak / 128.0), 1e-9);
    EXPECT_EQ(raw.Sound.Level.RaiseDecibels, 0.0);
}

// A tone of `toneSeconds` between `before` and `after` seconds of digital
// silence, 16-bit mono at `rate`; the tone fades in and out over 10 ms.
std::vector<std::uint8_t> ToneInSilence(double before, double toneSeconds, double after,
                                        std::uint32_t rate) {
    const auto frames = [rate](double seconds) {
        return static_cast<std::size_t>(std::lround(seconds * rate));
    };
    std::vector<std::int16_t> samples(frames(before));
    const std::vector<std::int16_t> tone = Tones(frames(toneSeconds), rate, {{440.0, 0.5}});
    const double fade = 0.01 * rate;
    for (std::size_t i = 0; i < tone.size(); ++i) {
        const double edge = std::min<double>(i, tone.size() - 1 - i);
        const double gain =
            edge >= fade ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * edge / fade);
        samples.push_back(static_cast<std::int16_t>(std::lround(tone[i] * gain)));
    }
    samples.resize(samples.size() + frames(after));
    return MakePcmWav(samples, rate, 1);
}

TEST(DecodeSound, TrimTakesTheSilenceAtEachEndOffBeforeTheScaling) {
    // 0.5 s of silence, 0.25 s of tone, 1 s of silence: the tone from sample
    // 4,000 to 6,000 at 8 kHz, kept with 80 samples (10 ms) on either side,
    // less the first and last samples of its fades (below -50 dBFS), give or
    // take what the resamplers spread past its ends.
    const auto file = ToneInSilence(0.5, 0.25, 1.0, 44100);
    const test::DecodeOutcome whole = Decode(file);
    const test::DecodeOutcome trimmed = Decode(file, {.MaxSamples = kLongestSound, .Trim = true});
    ASSERT_EQ(whole.Error, "");
    ASSERT_EQ(trimmed.Error, "");
    const std::size_t length = whole.Sound.Samples.size();
    ASSERT_EQ(length, 14000u);
    const Trimmed& off = trimmed.Sound.Trim;
    std::printf("trimmed %llu samples from the start, %llu from the end\n",
                static_cast<unsigned long long>(off.Start),
                static_cast<unsigned long long>(off.End));
    EXPECT_GE(off.Start, 4000u - 80u - 10u);
    EXPECT_LE(off.Start, 4000u - 80u + 10u);
    EXPECT_GE(off.End, 8000u - 80u - 10u);
    EXPECT_LE(off.End, 8000u - 80u + 10u);
    // What was taken off was below -50 dBFS, so the scaling, from the lowest
    // to the highest sample, is the same: the kept samples are exactly those
    // of the whole sound.
    const auto kept = test::KeptSamples<std::uint8_t>(whole.Sound.Samples, off);
    EXPECT_TRUE(test::SameBytes(std::vector<std::uint8_t>(kept.begin(), kept.end()),
                                trimmed.Sound.Samples));
    EXPECT_EQ(trimmed.Sound.Level.PeakDbfs, whole.Sound.Level.PeakDbfs);
    EXPECT_EQ(whole.Sound.Trim.Start + whole.Sound.Trim.End, 0u);  // not asked for
}

TEST(DecodeSound, TrimmedTheLimitCountsWhatIsKept) {
    // 0.25 s of tone (2,000 samples at 8 kHz) before a minute of silence, or
    // after one: 482,000 samples in all, far over a limit of 2 s, but the
    // kept sound is within it, and the limit is its exact length. The
    // silence after is made up as it is read, and never held.
    constexpr std::uint32_t kRate = 8000;
    const std::size_t minute = 60 * kRate;
    const auto toneFile = ToneInSilence(0.0, 0.25, 0.0, kRate);
    const std::vector<std::uint8_t> tone(toneFile.begin() + wav::kHeaderSize, toneFile.end());
    const auto dataSize = static_cast<std::uint32_t>(tone.size() + 2 * minute);
    for (const bool silenceFirst : {false, true}) {
        SCOPED_TRACE(silenceFirst ? "silence first" : "silence after");
        MadeUpFile file{.Head = MakePcmWav({}, kRate, 1), .Tile = {0, 0}, .Size = 0};
        PutLe32(file.Head, wav::kRiffSizeOffset, wav::kHeaderSize - 8 + dataSize);
        PutLe32(file.Head, wav::kDataSizeOffset, dataSize);
        if (silenceFirst) {
            file.Head.resize(file.Head.size() + 2 * minute, 0);
        }
        file.Head.insert(file.Head.end(), tone.begin(), tone.end());
        file.Size = static_cast<std::int64_t>(wav::kHeaderSize + dataSize);
        const auto decode = [&file](std::uint64_t maxSamples, bool trim) {
            file.Position = 0;
            return test::Decode(MadeUpSource(file), {.MaxSamples = maxSamples, .Trim = trim});
        };
        EXPECT_TRUE(decode(2 * kRate, false).Sound.TooLong);
        const test::DecodeOutcome fits = decode(2 * kRate, true);
        ASSERT_EQ(fits.Error, "");
        ASSERT_FALSE(fits.Sound.TooLong);
        const std::size_t kept = fits.Sound.Samples.size();
        // The tone and 80 samples on the silent side (the file ends on the
        // other), less the first and last of its fades, below -50 dBFS.
        EXPECT_GE(kept, 2000u + 80u - 20u);
        EXPECT_LE(kept, 2000u + 80u);
        EXPECT_EQ(fits.Sound.Trim.Start + kept + fits.Sound.Trim.End, 2000u + minute);
        EXPECT_FALSE(decode(kept, true).Sound.TooLong);
        EXPECT_TRUE(decode(kept - 1, true).Sound.TooLong);
    }
}

TEST(DecodeSound, TrimmedEightBitWavLosesOnlyItsSamplesOf128) {
    // The raw format in a WAV is taken as it is, silence being 128 exactly,
    // as in a raw sound: 1,000 samples of it, the tone, 2,000 more.
    const std::vector<std::uint8_t> tone = ReadFixture("tone-u8.raw");
    std::vector<std::uint8_t> file = ReadFixture("tone-u8.wav");
    file.resize(wav::kHeaderSize);
    file.insert(file.end(), 1000, 128);
    file.insert(file.end(), tone.begin(), tone.end());
    file.insert(file.end(), 2000, 128);
    const auto dataSize = static_cast<std::uint32_t>(file.size() - wav::kHeaderSize);
    PutLe32(file, wav::kRiffSizeOffset, wav::kHeaderSize - 8 + dataSize);
    PutLe32(file, wav::kDataSizeOffset, dataSize);
    // The tone's first and last samples heard.
    const auto heard = [](std::uint8_t s) { return s != 128; };
    const auto first =
        static_cast<std::size_t>(std::find_if(tone.begin(), tone.end(), heard) - tone.begin());
    const auto last =
        tone.size() - 1 -
        static_cast<std::size_t>(std::find_if(tone.rbegin(), tone.rend(), heard) - tone.rbegin());
    const std::size_t start = 1000 + first - 80;
    const std::size_t end = 1000 + last + 1 + 80;

    EXPECT_TRUE(Decode(file, {.MaxSamples = 1000}).Sound.TooLong);
    const test::DecodeOutcome trimmed = Decode(file, {.MaxSamples = end - start, .Trim = true});
    ASSERT_EQ(trimmed.Error, "");
    ASSERT_FALSE(trimmed.Sound.TooLong);
    EXPECT_EQ(trimmed.Sound.Trim.Start, start);
    EXPECT_EQ(trimmed.Sound.Trim.End, dataSize - end);
    EXPECT_TRUE(test::SameBytes(
        std::vector<std::uint8_t>(file.begin() + static_cast<long>(wav::kHeaderSize + start),
                                  file.begin() + static_cast<long>(wav::kHeaderSize + end)),
        trimmed.Sound.Samples));
    EXPECT_TRUE(Decode(file, {.MaxSamples = end - start - 1, .Trim = true}).Sound.TooLong);
}

TEST(DecodeSound, RatesAboveThoseOfRealRecordingsAreRefused) {
    const std::vector<std::int16_t> samples(7680, 1000);
    const test::DecodeOutcome highest = Decode(MakePcmWav(samples, 768000, 1));
    EXPECT_EQ(highest.Error, "");
    EXPECT_EQ(highest.Sound.Samples.size(), 80u);
    const test::DecodeOutcome above = Decode(MakePcmWav(samples, 768001, 1));
    EXPECT_EQ(above.Error,
              "its sample rate, 768001 Hz, is above the highest this tool reads, 768000 Hz");
}

TEST(DecodeSound, SourceWithoutFunctionsIsRefused) {
    EXPECT_NE(test::Decode(ByteSource{}, {.MaxSamples = kLongestSound}).Error, "");
}

#else

TEST(DecodeSound, BuildWithoutTheLibrariesReadsRawSoundsOnly) {
    const std::vector<std::uint8_t> bytes = {'R', 'I', 'F', 'F'};
    MemorySourceState state{bytes};
    const test::DecodeOutcome result =
        test::Decode(MemorySource(state), {.MaxSamples = kLongestSound});
    EXPECT_EQ(result.Error, "this build reads raw sounds only");
    EXPECT_TRUE(result.Sound.Samples.empty());
}

#endif

}  // namespace
}  // namespace cpcdigi::audio
