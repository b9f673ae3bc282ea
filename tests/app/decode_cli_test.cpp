// Sound files given to the executable: known by their content, decoded,
// checked by their 8 kHz length, refused in seconds, a file that cannot be
// decoded reported as one that cannot be read, with nothing written; a very
// quiet sound warned of, and near-silence trimmed on request.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "support/hex_dump.hpp"
#include "support/image_check.hpp"
#include "support/run_tool.hpp"
#include "support/tool_messages.hpp"

namespace cpcdigi::app {
namespace {

namespace stdfs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const stdfs::path kFixtures = stdfs::path(CPCDIGI_FIXTURES) / "decode";

void PutLe(Bytes& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// A PCM WAV file of 16-bit stereo frames at `rate`: a tone of `amplitude` (of
// full scale) on the left channel only, silence on the right.
Bytes ToneWav(std::uint32_t rate, double seconds, double amplitude, double hertz = 440.0) {
    const auto frames = static_cast<std::uint32_t>(std::lround(seconds * rate));
    Bytes wav = {'R', 'I', 'F', 'F'};
    PutLe(wav, 36 + frames * 4, 4);
    for (const char c : std::string("WAVEfmt ")) {
        wav.push_back(static_cast<std::uint8_t>(c));
    }
    PutLe(wav, 16, 4);
    PutLe(wav, 1, 2);  // PCM
    PutLe(wav, 2, 2);  // channels
    PutLe(wav, rate, 4);
    PutLe(wav, rate * 4, 4);
    PutLe(wav, 4, 2);
    PutLe(wav, 16, 2);
    for (const char c : std::string("data")) {
        wav.push_back(static_cast<std::uint8_t>(c));
    }
    PutLe(wav, frames * 4, 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const auto left = static_cast<std::int16_t>(
            std::lround(amplitude * 32767.0 * std::sin(2 * std::numbers::pi * hertz * t)));
        PutLe(wav, static_cast<std::uint16_t>(left), 2);
        PutLe(wav, 0, 2);
    }
    return wav;
}

// The highest 4-bit level in the sound of a one-sound image.
int HighestLevel(const Bytes& image) {
    const test::ImageCheck check = test::CheckImage(image);
    EXPECT_EQ(check.fault, "");
    int level = 0;
    for (const std::uint8_t b : check.files.at(0).data) {
        level = std::max({level, b >> 4, b & 0x0F});
    }
    return level;
}

TEST(DecodedSounds, EveryFormatMakesADisk) {
    test::TempDir dir;
    for (const std::string name : {"tone.wav", "tone.aiff", "tone.au", "tone.caf", "tone.flac",
                                   "tone.ogg", "tone.opus", "tone.mp3"}) {
        SCOPED_TRACE(name);
        const auto result =
            test::RunCpcdigi({"-v", "1", (dir.path / "d.dsk").string(), name}, kFixtures);
        ASSERT_EQ(result.exitStatus, test::kExitSuccess) << result.err;
        EXPECT_EQ(result.err, "");
        // 0.05 s is 400 samples at 8 kHz, 100 packed bytes.
        EXPECT_EQ(result.out.substr(0, result.out.find('\n')),
                  name + " -> SOUND.SND: 100 bytes, 0.05 s on the CPC, play GOSUB 600");
        const test::ImageCheck check = test::CheckImage(test::ReadBytes(dir.path / "d.dsk"));
        EXPECT_EQ(check.fault, "");
        ASSERT_EQ(check.files.size(), 2u);
        EXPECT_EQ(HighestLevel(test::ReadBytes(dir.path / "d.dsk")), 15);
    }
}

// A WAV of unsigned 8-bit mono 8 kHz samples is its data, sample for sample.
TEST(DecodedSounds, AnEightBitWavGivesTheDiskOfItsRawTwin) {
    test::TempDir dir;
    const auto wav =
        test::RunCpcdigi({"2", (dir.path / "wav.dsk").string(), "tone-u8.wav"}, kFixtures);
    const auto raw =
        test::RunCpcdigi({"2", (dir.path / "raw.dsk").string(), "tone-u8.raw"}, kFixtures);
    ASSERT_EQ(wav.exitStatus, test::kExitSuccess) << wav.err;
    ASSERT_EQ(raw.exitStatus, test::kExitSuccess) << raw.err;
    EXPECT_TRUE(test::SameBytes(test::ReadBytes(dir.path / "raw.dsk"),
                                test::ReadBytes(dir.path / "wav.dsk")));
}

// A WAV of unsigned 8-bit mono samples at `rate`.
Bytes EightBitWav(std::uint32_t rate, const Bytes& samples) {
    Bytes wav = {'R', 'I', 'F', 'F'};
    PutLe(wav, 36 + static_cast<std::uint32_t>(samples.size()), 4);
    for (const char c : std::string("WAVEfmt ")) {
        wav.push_back(static_cast<std::uint8_t>(c));
    }
    PutLe(wav, 16, 4);
    PutLe(wav, 1, 2);  // PCM
    PutLe(wav, 1, 2);  // mono
    PutLe(wav, rate, 4);
    PutLe(wav, rate, 4);
    PutLe(wav, 1, 2);
    PutLe(wav, 8, 2);
    for (const char c : std::string("data")) {
        wav.push_back(static_cast<std::uint8_t>(c));
    }
    PutLe(wav, static_cast<std::uint32_t>(samples.size()), 4);
    wav.insert(wav.end(), samples.begin(), samples.end());
    return wav;
}

Bytes Ramp(std::size_t length) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i % 200 + 28);
    }
    return bytes;
}

// Only an 8-bit mono WAV at 8 kHz is taken as it is: at 11,025 Hz its second
// of sound is resampled to 8,000 samples (2,000 packed bytes), not taken as
// 11,025. And one taken as it is is measured whole: 90,000 samples after
// 22,616 bytes pass mode 2's 104,536, even though what is left, 81,920, is
// a whole number of the blocks it is read in.
TEST(DecodedSounds, EightBitWavsAreResampledOrTakenWhole) {
    test::TempDir dir;
    test::WriteBytes(dir.path / "cd.wav", EightBitWav(11025, Ramp(11025)));
    const auto resampled = test::RunCpcdigi({"-v", "1", "out.dsk", "cd.wav"}, dir.path);
    ASSERT_EQ(resampled.exitStatus, test::kExitSuccess) << resampled.err;
    EXPECT_EQ(resampled.out.substr(0, resampled.out.find('\n')),
              "cd.wav -> SOUND.SND: 2000 bytes, 1.01 s on the CPC, play GOSUB 600");

    test::WriteBytes(dir.path / "first.raw", Ramp(22616));
    test::WriteBytes(dir.path / "long.wav", EightBitWav(8000, Ramp(90000)));
    stdfs::remove(dir.path / "out.dsk");
    const auto whole = test::RunCpcdigi({"2", "out.dsk", "first.raw", "long.wav"}, dir.path);
    EXPECT_EQ(whole.exitStatus, test::kExitRefused);
    EXPECT_EQ(whole.out,
              "In mode 2, sounds together cannot last longer than 13.1 s (104536 samples at 8 "
              "kHz) in order to fit in the Amstrad's memory.\n");
    EXPECT_FALSE(stdfs::exists(dir.path / "out.dsk"));
}

TEST(DecodedSounds, TheChecksUseTheLengthAt8Kilohertz) {
    test::TempDir dir;
    // 1.4 s at 48 kHz is a large file but a short sound; a tone on the left
    // channel alone still plays.
    test::WriteBytes(dir.path / "theme.wav", ToneWav(48000, 1.4, 0.9));
    test::WriteBytes(dir.path / "long.wav", ToneWav(22050, 13.2, 0.5));
    test::WriteBytes(dir.path / "half.wav", ToneWav(22050, 7.0, 0.5));
    test::WriteBytes(dir.path / "blip.wav", ToneWav(44100, 0.0003, 0.5));
    test::WriteBytes(dir.path / "word.wav", ToneWav(22050, 3.2, 0.5));  // 25,600 samples
    test::WriteBytes(dir.path / "shout.wav", ToneWav(22050, 1.6, 0.5));
    // The whole memory of mode 2 and 0 to 3 samples less: no room is left for
    // a sound, and the next is refused by the memory's limit, never as too short.
    for (const std::size_t left : {0, 1, 3}) {
        test::WriteBytes(dir.path / ("full" + std::to_string(left) + ".raw"),
                         std::vector<std::uint8_t>(104536 - left, 0x80));
    }
    // The longest long hi-fi sound, 91,016 samples at 8 kHz, and one more.
    test::WriteBytes(dir.path / "longest.wav", ToneWav(8000, 91016 / 8000.0, 0.5));
    test::WriteBytes(dir.path / "over.wav", ToneWav(8000, 91017 / 8000.0, 0.5));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string out;
        int status;
        std::string err = {};  // the hint: decoding stopped at the limit, so "more than"
    };
    const std::vector<Case> cases = {
        {"1.4 s fits", {"1", "out.dsk", "theme.wav"}, "", test::kExitSuccess},
        {"13.2 s is too long in mode 1",
         {"1", "out.dsk", "theme.wav", "long.wav", "gone.raw"},
         "Individual sounds cannot last longer than 13.1 s (104536 samples at 8 kHz). File "
         "long.wav lasts longer.\n",
         test::kExitRefused,
         "hint: 'long.wav' lasts more than 13.07 s; a 4-bit sound lasts at most 13.07 s (104536 "
         "samples). Shorten it.\n"},
        {"two of 7 s pass the memory of mode 2",
         {"2", "out.dsk", "half.wav", "half.wav"},
         "In mode 2, sounds together cannot last longer than 13.1 s (104536 samples at 8 kHz) "
         "in order to fit in the Amstrad's memory.\n",
         test::kExitRefused,
         "hint: with 'half.wav' the sounds last more than 13.07 s; mode 2 holds 13.07 s "
         "(104536 samples) in all. Use mode 1, or shorten the sounds.\n"},
        // A raw sound after a sound file is counted with it in samples: the
        // refusal speaks of lengths, not of files' sizes.
        {"a raw sound after a sound file passes the memory of mode 2",
         {"2", "out.dsk", "theme.wav", "full3.raw"},
         "In mode 2, sounds together cannot last longer than 13.1 s (104536 samples at 8 kHz) "
         "in order to fit in the Amstrad's memory.\n",
         test::kExitRefused,
         "hint: with 'full3.raw' the sounds last 14.47 s (115733 samples); mode 2 holds 13.07 s "
         "(104536 samples) in all. Use mode 1, or shorten the sounds.\n"},
        {"0.3 ms is 2 samples at 8 kHz",
         {"1", "out.dsk", "blip.wav"},
         "File 'blip.wav' is too short (2 samples at 8 kHz): a sound needs at least 4 samples "
         "(0.5 ms).\n",
         test::kExitRefused},
        {"3.2 s is too long for hi-fi in mode 1",
         {"--hifi", "1", "out.dsk", "shout.wav", "word.wav", "gone.raw"},
         "Hi-fi sounds cannot last longer than 3.18 s (25468 samples at 8 kHz). File word.wav "
         "lasts longer.\n",
         test::kExitRefused,
         "hint: 'word.wav' lasts more than 3.18 s; a hi-fi sound lasts at most 3.18 s (25468 "
         "samples). Shorten it, or leave out --hifi (up to 13.07 s a sound), or use --hifi "
         "--128k on a 128 KB CPC (up to 11.38 s a sound).\n"},
        {"3.2 s in all passes the hi-fi memory of mode 2",
         {"--hifi", "2", "out.dsk", "shout.wav", "shout.wav"},
         "In mode 2, hi-fi sounds together cannot last longer than 3.18 s (25468 samples at "
         "8 kHz) in order to fit in the Amstrad's memory.\n",
         test::kExitRefused,
         "hint: with 'shout.wav' the sounds last more than 3.18 s; mode 2 holds 3.18 s (25468 "
         "samples) "
         "in all. Use mode 1, or shorten the sounds, or leave out --hifi (up to 13.07 s in "
         "all), or use --hifi --128k on a 128 KB CPC (up to 11.38 s in all).\n"},
        {"a sound file after the whole memory of mode 2",
         {"2", "out.dsk", "full0.raw", "theme.wav"},
         "In mode 2, sounds together cannot last longer than 13.1 s (104536 samples at 8 kHz) "
         "in order to fit in the Amstrad's memory.\n",
         test::kExitRefused,
         "hint: with 'theme.wav' the sounds last more than 13.07 s; mode 2 holds 13.07 s "
         "(104536 samples) in all. Use mode 1, or shorten the sounds.\n"},
        {"a sound file after the memory of mode 2 less a sample",
         {"2", "out.dsk", "full1.raw", "theme.wav"},
         "In mode 2, sounds together cannot last longer than 13.1 s (104536 samples at 8 kHz) "
         "in order to fit in the Amstrad's memory.\n",
         test::kExitRefused,
         "hint: with 'theme.wav' the sounds last more than 13.07 s; mode 2 holds 13.07 s "
         "(104536 samples) in all. Use mode 1, or shorten the sounds.\n"},
        {"a sound file after the memory of mode 2 less 3 samples",
         {"2", "out.dsk", "full3.raw", "theme.wav"},
         "In mode 2, sounds together cannot last longer than 13.1 s (104536 samples at 8 kHz) "
         "in order to fit in the Amstrad's memory.\n",
         test::kExitRefused,
         "hint: with 'theme.wav' the sounds last more than 13.07 s; mode 2 holds 13.07 s "
         "(104536 samples) in all. Use mode 1, or shorten the sounds.\n"},
        {"1.6 s is hi-fi in mode 2",
         {"--hifi", "2", "out.dsk", "shout.wav"},
         "",
         test::kExitSuccess},
        {"91,016 samples are the longest long hi-fi sound",
         {"--hifi", "--128k", "1", "out.dsk", "longest.wav"},
         "",
         test::kExitSuccess},
        {"91,017 samples are too long for long hi-fi in mode 1",
         {"--hifi", "--128k", "1", "out.dsk", "word.wav", "over.wav", "gone.raw"},
         "Long hi-fi sounds cannot last longer than 11.38 s (91016 samples at 8 kHz). File "
         "over.wav lasts longer.\n",
         test::kExitRefused,
         "hint: 'over.wav' lasts more than 11.38 s; a long hi-fi sound lasts at most 11.38 s "
         "(91016 samples). Shorten it, or leave out --hifi (up to 13.07 s a sound).\n"},
        {"7 s is long hi-fi in mode 2",
         {"--128k", "--hifi", "2", "out.dsk", "half.wav"},
         "",
         test::kExitSuccess},
        {"14 s in all passes the long hi-fi memory of mode 2",
         {"--hifi", "--128k", "2", "out.dsk", "half.wav", "half.wav"},
         "In mode 2, long hi-fi sounds together cannot last longer than 11.38 s (91016 samples at "
         "8 kHz) in order to fit in the Amstrad's memory.\n",
         test::kExitRefused,
         "hint: with 'half.wav' the sounds last more than 11.38 s; mode 2 holds 11.38 s (91016 "
         "samples) "
         "in all. Use mode 1, or shorten the sounds, or leave out --hifi (up to 13.07 s in "
         "all).\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stdfs::remove(dir.path / "out.dsk");
        const auto result = test::RunCpcdigi(c.args, dir.path);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.exitStatus, c.status);
        EXPECT_EQ(stdfs::exists(dir.path / "out.dsk"), c.status == test::kExitSuccess);
    }
}

// Hi-fi plays every 8 kHz sample, so its sound files keep what lies between
// 2 and 4 kHz: a 3 kHz tone, 0.45 of full scale once mixed to mono, spans 98
// of the 256 levels with --keep-level; band-limited below 2 kHz as for 4-bit
// sounds, only its edges are left, 15 levels.
TEST(DecodedSounds, HifiKeepsTonesUpTo4Kilohertz) {
    test::TempDir dir;
    test::WriteBytes(dir.path / "whistle.wav", ToneWav(44100, 0.2, 0.9, 3000.0));
    const auto result =
        test::RunCpcdigi({"--hifi", "--keep-level", "1", "out.dsk", "whistle.wav"}, dir.path);
    ASSERT_EQ(result.exitStatus, test::kExitSuccess) << result.out << result.err;
    const test::ImageCheck check = test::CheckImage(test::ReadBytes(dir.path / "out.dsk"));
    ASSERT_EQ(check.fault, "");
    const Bytes& sound = check.files.at(0).data;
    ASSERT_EQ(sound.size(), 1600u);
    const auto [lowest, highest] = std::minmax_element(sound.begin(), sound.end());
    EXPECT_GT(*highest - *lowest, 60);
}

TEST(DecodedSounds, KeepLevelLeavesAQuietSoundQuiet) {
    test::TempDir dir;
    test::WriteBytes(dir.path / "quiet.wav", ToneWav(44100, 0.5, 0.25));
    for (const bool keep : {false, true}) {
        std::vector<std::string> args = {"1", "out.dsk", "quiet.wav"};
        if (keep) {
            args.insert(args.begin(), "--keep-level");
        }
        const auto result = test::RunCpcdigi(args, dir.path);
        ASSERT_EQ(result.exitStatus, test::kExitSuccess) << result.err;
        const int highest = HighestLevel(test::ReadBytes(dir.path / "out.dsk"));
        if (keep) {
            EXPECT_LE(highest, 11);  // a quarter of full scale, as it was
        } else {
            EXPECT_EQ(highest, 15);  // stretched to the full range
        }
    }
}

TEST(DecodedSounds, AFileThatCannotBeDecodedIsOneThatCannotBeRead) {
    test::TempDir dir;
    Bytes wav = test::ReadBytes(kFixtures / "tone.wav");
    wav.resize(30);  // cut inside its header
    test::WriteBytes(dir.path / "cut.wav", wav);
    Bytes flac = test::ReadBytes(kFixtures / "tone.flac");
    flac[5] ^= 0xFF;  // inside the STREAMINFO block's header
    flac[6] ^= 0xFF;
    test::WriteBytes(dir.path / "bad.flac", flac);
    const std::string text = "This is not a sound, only words.\n";
    test::WriteBytes(dir.path / "words.mp3", Bytes(text.begin(), text.end()));
    test::WriteBytes(dir.path / "empty.ogg", {});
    test::WriteBytes(dir.path / "beep.raw", Bytes(2000, 0x80));
    for (const std::string name : {"cut.wav", "bad.flac", "words.mp3", "empty.ogg"}) {
        SCOPED_TRACE(name);
        const auto result = test::RunCpcdigi({"1", "out.dsk", "beep.raw", name}, dir.path);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("cpcdigi: cannot read '" + name + "': ", 0), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
        EXPECT_EQ(result.exitStatus, test::kExitFailure);
        EXPECT_FALSE(stdfs::exists(dir.path / "out.dsk"));
    }
}

// A file's first bytes say what it is, whatever its name: a WAV named .raw
// is decoded, a container the decoder cannot read is refused by what it is,
// and raw sound that begins like an MP3 frame is still raw sound.
TEST(SoundContent, IsKnownByItsFirstBytes) {
    test::TempDir dir;
    const Bytes wav = test::ReadBytes(kFixtures / "tone.wav");
    test::WriteBytes(dir.path / "tone.wav", wav);
    test::WriteBytes(dir.path / "take1.raw", wav);
    test::WriteBytes(dir.path / "take2", test::ReadBytes(kFixtures / "tone.flac"));
    const auto named = test::RunCpcdigi({"1", "named.dsk", "tone.wav"}, dir.path);
    ASSERT_EQ(named.exitStatus, test::kExitSuccess) << named.err;
    for (const std::string name : {"take1.raw", "take2"}) {
        SCOPED_TRACE(name);
        const auto sniffed = test::RunCpcdigi({"1", "sniffed.dsk", name}, dir.path);
        ASSERT_EQ(sniffed.exitStatus, test::kExitSuccess) << sniffed.err;
        EXPECT_EQ(sniffed.err, "");
        // The same 0.05 s tone: the same sound file, the same loader.
        EXPECT_TRUE(test::SameBytes(test::ReadBytes(dir.path / "named.dsk"),
                                    test::ReadBytes(dir.path / "sniffed.dsk")));
    }
    // An MP3 without an ID3 tag, known by its frames whatever its name.
    const Bytes mp3 = test::ReadBytes(kFixtures / "tone.mp3");
    test::WriteBytes(dir.path / "tone.mp3", mp3);
    test::WriteBytes(dir.path / "voice.mpga", mp3);
    test::WriteBytes(dir.path / "voice", mp3);
    ASSERT_EQ(test::RunCpcdigi({"1", "mp3.dsk", "tone.mp3"}, dir.path).exitStatus,
              test::kExitSuccess);
    for (const std::string name : {"voice.mpga", "voice"}) {
        SCOPED_TRACE(name);
        const auto sniffed = test::RunCpcdigi({"1", "sniffed.dsk", name}, dir.path);
        ASSERT_EQ(sniffed.exitStatus, test::kExitSuccess) << sniffed.err;
        EXPECT_TRUE(test::SameBytes(test::ReadBytes(dir.path / "mp3.dsk"),
                                    test::ReadBytes(dir.path / "sniffed.dsk")));
    }

    Bytes m4a = {0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'M', '4', 'A', ' ', 0, 0, 0, 0};
    m4a.resize(4000, 0x55);
    test::WriteBytes(dir.path / "song.m4a", m4a);
    test::WriteBytes(dir.path / "song.raw", m4a);
    Bytes midi = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 96};
    midi.resize(4000, 0x80);
    test::WriteBytes(dir.path / "tune.mid", midi);
    test::WriteBytes(dir.path / "voice.aac", test::ReadBytes(kFixtures / "tone.aac"));
    test::WriteBytes(dir.path / "voice-aac", test::ReadBytes(kFixtures / "tone.aac"));
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"song.m4a", "an M4A (AAC) file"},   {"song.raw", "an M4A (AAC) file"},
        {"tune.mid", "a MIDI file"},         {"voice.aac", "an AAC (ADTS) file"},
        {"voice-aac", "an AAC (ADTS) file"},
    };
    for (const auto& [name, what] : refused) {
        SCOPED_TRACE(name);
        const auto result = test::RunCpcdigi({"1", "out.dsk", "take1.raw", name}, dir.path);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "cpcdigi: cannot read '" + name + "': " + what +
                                  ", which this tool cannot decode: convert it to WAV or FLAC "
                                  "first\n");
        EXPECT_EQ(result.exitStatus, test::kExitFailure);
        EXPECT_FALSE(stdfs::exists(dir.path / "out.dsk"));
    }

    // 0xFF 0xFB is an MP3 frame's sync, and loud raw sound too: one header
    // is no chain of frames.
    Bytes loud = Ramp(4000);
    loud[0] = 0xFF;
    loud[1] = 0xFB;
    loud[2] = 0x90;
    loud[3] = 0x64;
    test::WriteBytes(dir.path / "loud.raw", loud);
    const auto raw = test::RunCpcdigi({"-v", "1", "raw.dsk", "loud.raw"}, dir.path);
    ASSERT_EQ(raw.exitStatus, test::kExitSuccess) << raw.err;
    EXPECT_EQ(raw.out.substr(0, raw.out.find('\n')),
              "loud.raw -> SOUND.SND: 1000 bytes, 0.51 s on the CPC, play GOSUB 600");
}

// Samples 127, 127, 129, 129 over and over: one step from silence, a peak of
// 1/128 (-42 dBFS). Both conversions stretch a range of 2 (the 4-bit one the
// means of pairs, 127 and 129; hi-fi the samples) to 255: 42 dB. A sound of
// digital silence is said to be silent.
TEST(QuietSounds, AreWarnedOfAndStillMade) {
    test::TempDir dir;
    Bytes hum(8000);
    for (std::size_t i = 0; i < hum.size(); ++i) {
        hum[i] = i % 4 < 2 ? 127 : 129;
    }
    test::WriteBytes(dir.path / "hum.raw", hum);
    test::WriteBytes(dir.path / "hum.wav", EightBitWav(8000, hum));  // taken as it is
    test::WriteBytes(dir.path / "loud.raw", Ramp(8000));
    // Digital silence: every sample the same, raw (of any value) or decoded.
    test::WriteBytes(dir.path / "blank.raw", Bytes(8000, 128));
    test::WriteBytes(dir.path / "dc.raw", Bytes(8000, 200));
    test::WriteBytes(dir.path / "blank.wav", ToneWav(44100, 0.5, 0.0));
    const auto warning = [](const std::string& name) {
        return "warning: '" + name +
               "' is very quiet (peak -42 dBFS): raised by 42 dB; --keep-level keeps it quiet\n";
    };
    const auto silent = [](const std::string& name) {
        return "warning: '" + name + "' is silent\n";
    };
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"1", "out.dsk", "loud.raw", "hum.raw"}, warning("hum.raw")},
        {{"2", "out.dsk", "hum.wav", "loud.raw", "hum.raw"},
         warning("hum.wav") + warning("hum.raw")},
        {{"--hifi", "1", "out.dsk", "hum.raw"}, warning("hum.raw")},
        {{"--hifi", "--128k", "1", "out.dsk", "hum.raw"}, warning("hum.raw")},
        {{"--keep-level", "1", "out.dsk", "hum.raw", "hum.wav"}, ""},
        {{"1", "out.dsk", "loud.raw"}, ""},
        {{"1", "out.dsk", "blank.wav", "loud.raw", "blank.raw", "dc.raw"},
         silent("blank.wav") + silent("blank.raw") + silent("dc.raw")},
        {{"--hifi", "2", "out.dsk", "blank.raw", "hum.raw"},
         silent("blank.raw") + warning("hum.raw")},
        // Kept at its level, silence is still silence.
        {{"--keep-level", "1", "out.dsk", "blank.wav", "dc.raw"},
         silent("blank.wav") + silent("dc.raw")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        stdfs::remove(dir.path / "out.dsk");
        const auto result = test::RunCpcdigi(c.args, dir.path);
        EXPECT_EQ(result.exitStatus, test::kExitSuccess);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
        EXPECT_TRUE(stdfs::exists(dir.path / "out.dsk"));
    }
}

// A decoded tone of 0.002 of full scale (0.004 on the left channel, mixed
// with the silent right) is stretched by its decoding: -54 dBFS, raised 54 dB.
TEST(QuietSounds, ADecodedSoundCountsItsDecodingsRaise) {
    test::TempDir dir;
    test::WriteBytes(dir.path / "faint.wav", ToneWav(44100, 0.5, 0.004));
    const auto result = test::RunCpcdigi({"1", "out.dsk", "faint.wav"}, dir.path);
    ASSERT_EQ(result.exitStatus, test::kExitSuccess);
    EXPECT_EQ(result.err.rfind("warning: 'faint.wav' is very quiet (peak -54 dBFS): raised by ", 0),
              0u)
        << result.err;
    EXPECT_TRUE(result.err.ends_with(" dB; --keep-level keeps it quiet\n")) << result.err;
}

// Near-silence at either end, trimmed: all but 10 ms (80 samples) of it. A
// sound of 1,680 silent samples, 8,000 heard, then 2,480 silent keeps 8,160
// samples (2,040 packed bytes, played in 1.03 s), 1,600 trimmed at the start
// and 2,400 at the end.
TEST(Trim, TakesNearSilenceOffBothEndsAndShowsIt) {
    test::TempDir dir;
    Bytes padded(1680, 128);
    const Bytes heard = Ramp(8000);
    padded.insert(padded.end(), heard.begin(), heard.end());
    padded.resize(padded.size() + 2480, 128);
    ASSERT_NE(heard.front(), 128);
    ASSERT_NE(heard.back(), 128);
    test::WriteBytes(dir.path / "padded.raw", padded);
    test::WriteBytes(dir.path / "padded.wav", EightBitWav(8000, padded));
    for (const std::string name : {"padded.raw", "padded.wav"}) {
        SCOPED_TRACE(name);
        stdfs::remove(dir.path / "out.dsk");
        const auto result = test::RunCpcdigi({"--trim", "-v", "1", "out.dsk", name}, dir.path);
        ASSERT_EQ(result.exitStatus, test::kExitSuccess) << result.err;
        EXPECT_EQ(result.out.substr(0, result.out.find('\n')),
                  name +
                      " -> SOUND.SND: 2040 bytes, 1.03 s on the CPC, play GOSUB 600, trimmed 0.20 "
                      "s at the "
                      "start and 0.30 s at the end");
        const test::ImageCheck check = test::CheckImage(test::ReadBytes(dir.path / "out.dsk"));
        ASSERT_EQ(check.fault, "");
        EXPECT_EQ(check.files.at(0).data.size(), 2040u);
    }
    const auto untrimmed = test::RunCpcdigi({"-v", "1", "out.dsk", "padded.raw"}, dir.path);
    EXPECT_EQ(untrimmed.out.substr(0, untrimmed.out.find('\n')),
              "padded.raw -> SOUND.SND: 3040 bytes, 1.54 s on the CPC, play GOSUB 600");
}

// The limits count what is heard: a sound the longest 4-bit sound long, after
// 5,000 samples of silence, fits once trimmed; one heard past the limit is
// still refused, and a silent one keeps nothing. Without --trim, a refusal
// of a limit that trimming would pass says so in its hint, and how long the
// sounds would then be.
TEST(Trim, TheLimitsCountWhatIsHeard) {
    test::TempDir dir;
    Bytes late(5000, 128);
    const Bytes longest = Ramp(104536 - 2 * 80);
    late.insert(late.end(), longest.begin(), longest.end());
    late.resize(late.size() + 80, 128);
    test::WriteBytes(dir.path / "late.raw", late);
    Bytes over = Ramp(104537);
    test::WriteBytes(dir.path / "over.raw", over);
    test::WriteBytes(dir.path / "silent.raw", Bytes(9000, 128));
    // 7 s of tone between 4 s of digital silence at each end (32,000 frames
    // of 4 bytes): 15 s, or 7.02 s trimmed; after 5 s, 12.02 s in all.
    Bytes padded = ToneWav(8000, 15.0, 0.5);
    std::fill(padded.begin() + 44, padded.begin() + 44 + 4 * 32000, 0);
    std::fill(padded.end() - 4 * 32000, padded.end(), 0);
    test::WriteBytes(dir.path / "padded.wav", padded);
    test::WriteBytes(dir.path / "half.raw", Ramp(40000));
    // 14 s of hum 64 dB below the tone of its last second: the hum is
    // silence, though no sound is heard all the way to the limit (trimmed
    // in two passes, the second once the peak is known).
    Bytes hum = ToneWav(8000, 15.0, 0.5);
    for (std::size_t at = 44; at < 44 + 4 * 112000; at += 4) {
        const auto value = static_cast<std::int16_t>(hum[at] | hum[at + 1] << 8);
        const auto quiet =
            static_cast<std::int16_t>(std::lround(value * std::pow(10.0, -64.0 / 20)));
        hum[at] = static_cast<std::uint8_t>(quiet);
        hum[at + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(quiet) >> 8);
    }
    test::WriteBytes(dir.path / "hum.wav", hum);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string out;
        int status;
        std::string err = {};
    };
    const std::vector<Case> cases = {
        {"untrimmed, too long",
         {"1", "out.dsk", "late.raw"},
         "Individual sound files cannot exceed 104536 bytes (~102 kB). File late.raw is 109456 "
         "bytes.\n",
         test::kExitRefused,
         "hint: 'late.raw' is 109456 bytes (13.68 s at 8 kHz); a 4-bit sound lasts at most "
         "13.07 s (104536 samples). Shorten it, or use --trim (it would then last 13.07 s).\n"},
        {"trimmed, the longest", {"--trim", "1", "out.dsk", "late.raw"}, "", test::kExitSuccess},
        {"trimmed, the whole memory of mode 2",
         {"--trim", "2", "out.dsk", "late.raw"},
         "",
         test::kExitSuccess},
        {"heard past the limit",
         {"--trim", "1", "out.dsk", "over.raw"},
         "Individual sounds cannot last longer than 13.1 s (104536 samples at 8 kHz). File "
         "over.raw lasts longer.\n",
         test::kExitRefused,
         "hint: 'over.raw' lasts more than 13.07 s; a 4-bit sound lasts at most 13.07 s (104536 "
         "samples). Shorten it.\n"},
        {"untrimmed, too long, and so it would be trimmed",
         {"1", "out.dsk", "over.raw"},
         "Individual sound files cannot exceed 104536 bytes (~102 kB). File over.raw is 104537 "
         "bytes.\n",
         test::kExitRefused,
         "hint: 'over.raw' is 104537 bytes (13.07 s at 8 kHz); a 4-bit sound lasts at most "
         "13.07 s (104536 samples). Shorten it.\n"},
        {"a sound file whose silence passes mode 2's memory",
         {"2", "out.dsk", "half.raw", "padded.wav"},
         "In mode 2, sounds together cannot last longer than 13.1 s (104536 samples at 8 kHz) "
         "in order to fit in the Amstrad's memory.\n",
         test::kExitRefused,
         "hint: with 'padded.wav' the sounds last more than 13.07 s; mode 2 holds 13.07 s "
         "(104536 samples) in all. Use mode 1, or use --trim (they would then last 12.02 s in "
         "all), or shorten the sounds.\n"},
        {"a long hum before the peak",
         {"--trim", "1", "out.dsk", "hum.wav"},
         "",
         test::kExitSuccess},
        {"nothing heard",
         {"--trim", "1", "out.dsk", "silent.raw"},
         "File 'silent.raw' is too short (0 bytes): a sound needs at least 4 bytes.\n",
         test::kExitRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stdfs::remove(dir.path / "out.dsk");
        const auto result = test::RunCpcdigi(c.args, dir.path);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.exitStatus, c.status) << result.err;
        EXPECT_EQ(stdfs::exists(dir.path / "out.dsk"), c.status == test::kExitSuccess);
    }
}

// A quiet recording keeps what is heard in it: spoken words with their peak
// at -55 dBFS, between half a second of digital silence at each end, lose
// the silence and keep the words (their dither, 40 dB below their peak,
// included), where a threshold fixed at -50 dBFS kept nothing.
TEST(Trim, AQuietRecordingKeepsWhatIsHeardInIt) {
    const Bytes speech = test::ReadBytes(stdfs::path(CPCDIGI_FIXTURES) / "speech" / "testing.raw");
    int peak = 0;
    for (const std::uint8_t sample : speech) {
        peak = std::max(peak, std::abs(sample - 128));
    }
    const double scale = std::pow(10.0, -55.0 / 20.0) * 32767.0 / peak;
    Bytes samples(2 * 4000, 0);  // 16-bit, mono
    for (const std::uint8_t sample : speech) {
        PutLe(samples, static_cast<std::uint16_t>(std::lround((sample - 128) * scale)), 2);
    }
    samples.resize(samples.size() + 2 * 4000, 0);
    Bytes wav = {'R', 'I', 'F', 'F'};
    PutLe(wav, static_cast<std::uint32_t>(36 + samples.size()), 4);
    for (const char c : std::string("WAVEfmt ")) {
        wav.push_back(static_cast<std::uint8_t>(c));
    }
    for (const auto& [value, bytes] : std::vector<std::pair<std::uint32_t, int>>{
             {16, 4}, {1, 2}, {1, 2}, {8000, 4}, {16000, 4}, {2, 2}, {16, 2}}) {
        PutLe(wav, value, bytes);
    }
    for (const char c : std::string("data")) {
        wav.push_back(static_cast<std::uint8_t>(c));
    }
    PutLe(wav, static_cast<std::uint32_t>(samples.size()), 4);
    wav.insert(wav.end(), samples.begin(), samples.end());
    test::TempDir dir;
    test::WriteBytes(dir.path / "quiet.wav", wav);

    const auto result = test::RunCpcdigi({"--trim", "-v", "1", "out.dsk", "quiet.wav"}, dir.path);
    ASSERT_EQ(result.exitStatus, test::kExitSuccess) << result.out << result.err;
    // Band-limited to 2 kHz, the words peak a little higher.
    EXPECT_EQ(result.err.rfind("warning: 'quiet.wav' is very quiet (peak -54 dBFS)", 0), 0u)
        << result.err;
    // The words and two margins, 24,995 samples, four to a byte.
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')),
              "quiet.wav -> SOUND.SND: 6248 bytes, 3.16 s on the CPC, play GOSUB 600, trimmed "
              "0.49 s at the start and 0.49 s at the end");
}

}  // namespace
}  // namespace cpcdigi::app
