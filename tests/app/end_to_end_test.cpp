// Runs the built executable in a temporary directory and checks what a user
// sees: standard output and error, exit status, and the files left behind.

#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/hex_dump.hpp"
#include "support/run_tool.hpp"
#include "support/tool_messages.hpp"

namespace cpcdigi::app {
namespace {

namespace stdfs = std::filesystem;
using test::Args;
using test::CannotWrite;
using test::DoesNotFit;
using test::kExitFailure;
using test::kExitRefused;
using test::kExitSuccess;
using test::Missing;
using test::ReadBytes;
using test::RunCpcdigi;
using test::SameBytes;
using test::WriteBytes;

constexpr std::size_t kImageSize = 194816;
constexpr std::size_t kLargest = 104536;

const std::string kUsage =
    "***************************************************\n"
    "* cpcdigi digital sound to CPC disk v" CPCDIGI_VERSION
    "        *\n"
    "* Website: https://cpcdigi.example.org            *\n"
    "* Videos: https://video.example.org/@cpcdigi      *\n"
    "***************************************************\n"
    "\n"
    "Usage: " CPCDIGI_EXE
    " Mode DiskName Sound1 [Sound2] [Sound3] ...\n"
    "- Mode = 1 (supports multiple sounds of up to 104,536 bytes each, but only one can be loaded "
    "into memory at a time)\n"
    "         2 (allows multiple sounds to be loaded in memory at once, provided their total size "
    "does not exceed 104,536 bytes)\n"
    "- DiskName = Name of output DSK file\n"
    "- Sound1 = a sound file (.wav .flac .ogg .mp3 ...), decoded; any other file is an 8-bit "
    "8-kHz raw sound (header-less)\n"
    "- Sound2 (optional)\n"
    "- Sound3 (optional)\n"
    "- ...\n";

// What --help prints, and a run with no argument at all.
const std::string kHelp =
    kUsage +
    "\n"
    "Options (anywhere before a \"--\"):\n"
    "  -v, --verbose  after writing, one line per sound and the disk space used\n"
    "  --keep-level   keep each sound's level instead of stretching it to full range\n"
    "  --trim         take leading and trailing silence (50 dB or more below the\n"
    "                 sound's peak, but for 10 ms at each end) off each sound before\n"
    "                 its length is checked\n"
    "  --force        replace an image that another tool made (a game's disk, say)\n"
    "  --hifi         hi-fi sounds: 8,000 samples a second on three channels, up to\n"
    "                 3.18 s a sound (mode 1) or for all sounds together (mode 2)\n"
    "  --128k         with --hifi: long hi-fi sounds for a CPC with 128 KB, up to\n"
    "                 11.38 s a sound (mode 1) or for all sounds together (mode 2)\n"
    "  --mono         with --hifi: channels A and C free of each other, for a mono\n"
    "                 output; without it they stay within a step, so that a stereo\n"
    "                 output stays centred\n"
    "  --baud N       a tape's speed: 2000 (the default) or 1000 baud, the slower for\n"
    "                 a worn cassette deck\n"
    "  --tape-wav F   with a tape image, also write the tape's sound as the new WAV\n"
    "                 file F, to play into a CPC's cassette socket\n"
    "  --help         this text\n"
    "  --version      the name and version\n"
    "A DiskName ending in .cdt or .tzx (in any case) makes a tape image for the CPC 464\n"
    "instead of a disk image: RUN\" loads it. A DiskName of - writes the image to\n"
    "standard output, and a sound of - is read from standard input.\n"
    "A DiskName ending in .asm or .h (in any case) writes the sounds and their player\n"
    "as Z80 assembler source or as a C header for SDCC, for your own program.\n"
    "A sound whose name ends in .wav .wave .aif .aiff .aifc .au .caf .flac .ogg .oga\n"
    ".opus or .mp3 (in any case), or whose first bytes are those of a sound file, is\n"
    "decoded, mixed to mono and resampled to 8 kHz; any other file is read as raw\n"
    "8-bit 8-kHz samples.\n";

std::string InvalidMode(const std::string& value) {
    return "Mode " + value +
           " is invalid!\n"
           "Use 1 for creating a disk where only long sound is loaded in memory at once.\n"
           "Use 2 for creating a disk where several short sounds are loaded in memory at once.\n";
}

std::string TooLarge(const std::string& name, std::size_t size) {
    return "Individual sound files cannot exceed 104536 bytes (~102 kB). File " + name + " is " +
           std::to_string(size) + " bytes.\n";
}

std::string TotalTooLarge(int kilobytes) {
    return "The total space needed by the sound files (" + std::to_string(kilobytes) +
           " kB) is too large for the disk (max 704 kB).\n";
}

std::string TooShort(const std::string& name, std::size_t size) {
    return "File '" + name + "' is too short (" + std::to_string(size) +
           " bytes): a sound needs at least 4 bytes.\n";
}

std::string NotADiskImage(const std::string& name) {
    return "The file '" + name + "' exists and is not a disk image: it is left as it is.\n";
}

// The first bytes of every image this tool writes: the Extended DSK
// signature and the creator field it names itself with.
const std::string kOurDiskInfo =
    std::string("EXTENDED CPC DSK File\r\nDisk-Info\r\n") + "Jix Tamberlo  ";

// An earlier image as an earlier run (or another tool, with another
// signature and creator) left it: a DSK file's first bytes, then anything.
std::vector<std::uint8_t> OldImage(std::size_t size, std::string_view start = kOurDiskInfo) {
    std::vector<std::uint8_t> image(size, 0x42);
    std::copy(start.begin(), start.end(), image.begin());
    return image;
}

const std::string kMode2TooLarge =
    "In mode 2, the sum of all files' sizes cannot exceed 104536 bytes in order to fit in the "
    "Amstrad's memory.\n";

std::string HifiTooLong(const std::string& name) {
    return "Hi-fi sounds cannot last longer than 3.18 s (25468 samples at 8 kHz). File " + name +
           " lasts longer.\n";
}

const std::string kHifiMode2TooLong =
    "In mode 2, hi-fi sounds together cannot last longer than 3.18 s (25468 samples at 8 kHz) in "
    "order to fit in the Amstrad's memory.\n";

std::string LongHifiTooLong(const std::string& name) {
    return "Long hi-fi sounds cannot last longer than 11.38 s (91016 samples at 8 kHz). File " +
           name + " lasts longer.\n";
}

const std::string kLongHifiMode2TooLong =
    "In mode 2, long hi-fi sounds together cannot last longer than 11.38 s (91016 samples at "
    "8 kHz) in order to fit in the Amstrad's memory.\n";

const std::string kDecodedTone = std::string(CPCDIGI_FIXTURES) + "/decode/tone.wav";

// A raw sound of `size` bytes that is heard (a digitally silent one, every
// sample the same, is written with a warning).
std::vector<std::uint8_t> Heard(std::size_t size) {
    std::vector<std::uint8_t> sound(size);
    for (std::size_t i = 0; i < size; ++i) {
        sound[i] = static_cast<std::uint8_t>(0x70 + i % 32);
    }
    return sound;
}

// Sound files are named by their size: "s<size>-<n>.raw".
struct Case {
    const char* name;
    std::vector<std::string> args;  // "@<size>" makes a sound file of that size
    std::string out;
    bool imageWritten;
    std::string err = {};  // the hint after a limit's refusal
};

class Run : public ::testing::TestWithParam<Case> {};

std::vector<std::string> MakeSounds(const std::vector<std::string>& args, const stdfs::path& dir) {
    std::vector<std::string> resolved;
    int n = 0;
    for (const auto& arg : args) {
        if (arg.starts_with("@")) {
            const std::size_t size = std::stoul(arg.substr(1));
            const std::string name =
                "s" + std::to_string(size) + "-" + std::to_string(++n) + ".raw";
            std::vector<std::uint8_t> sound(size);
            for (std::size_t i = 0; i < size; ++i) {  // heard: no "is silent" warning
                sound[i] = static_cast<std::uint8_t>(n * 17 + i * 37);
            }
            WriteBytes(dir / name, sound);
            resolved.push_back(name);
        } else {
            resolved.push_back(arg);
        }
    }
    return resolved;
}

TEST_P(Run, PrintsAndWritesWhatItShould) {
    const Case& c = GetParam();
    test::TempDir dir;
    const auto args = MakeSounds(c.args, dir.path);
    const auto result = RunCpcdigi(args, dir.path);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exitStatus, c.imageWritten ? kExitSuccess : kExitRefused);
    const bool written = stdfs::exists(dir.path / "out.dsk");
    EXPECT_EQ(written, c.imageWritten);
    if (written) {
        EXPECT_EQ(stdfs::file_size(dir.path / "out.dsk"), kImageSize);
    }
    // Nothing else appears: no temporary file, no image under another name.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : stdfs::directory_iterator(dir.path)) {
        ++entries;
    }
    const auto soundFiles = std::count_if(c.args.begin(), c.args.end(),
                                          [](const auto& arg) { return arg.starts_with("@"); });
    EXPECT_EQ(entries, static_cast<std::size_t>(soundFiles) + (written ? 1 : 0));
}

std::vector<std::string> Sizes(std::initializer_list<std::pair<std::size_t, int>> runs) {
    std::vector<std::string> args;
    for (const auto& [size, count] : runs) {
        for (int i = 0; i < count; ++i) {
            args.push_back("@" + std::to_string(size));
        }
    }
    return args;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, Run,
    ::testing::Values(
        Case{"NoArguments", {}, kHelp, false}, Case{"ModeOnly", {"1"}, kUsage, false},
        Case{"ModeAndDiskName", {"1", "out.dsk"}, kUsage, false},
        Case{"ModeZero", {"0", "out.dsk", "missing.raw"}, InvalidMode("0"), false},
        Case{"ModeThree", {"3", "out.dsk", "missing.raw"}, InvalidMode("3"), false},
        Case{"ModeMinusOne", {"-1", "out.dsk", "missing.raw"}, InvalidMode("-1"), false},
        Case{"ModeLetters", {"abc", "out.dsk", "missing.raw"}, InvalidMode("0"), false},
        Case{"ModeOverflows", {"99999999999", "out.dsk", "x"}, InvalidMode("2147483647"), false},
        Case{"ModeWithSuffix", {"2x", "out.dsk", "@100"}, "", true},
        Case{"ModeWithBlankAndSign", {" +1", "out.dsk", "@100"}, "", true},
        Case{"MissingStopsTheChecks",
             {"1", "out.dsk", "@10", "gone.raw", "also-gone.raw"},
             Missing("gone.raw"),
             false},
        // A sound packs four bytes to one: fewer would play 64 KB of memory.
        Case{"EmptySoundIsTooShort", {"1", "out.dsk", "@0"}, TooShort("s0-1.raw", 0), false},
        Case{"ThreeBytesAreTooShort",
             {"2", "out.dsk", "@100", "@3", "gone.raw"},
             TooShort("s3-2.raw", 3),
             false},
        Case{"FourBytesPlay", {"2", "out.dsk", "@4"}, "", true},
        Case{"MissingBeforeTooShort",
             {"1", "out.dsk", "gone.raw", "@3"},
             Missing("gone.raw"),
             false},
        Case{"TooShortBeforeTooLarge",
             {"1", "out.dsk", "@3", "@104537"},
             TooShort("s3-1.raw", 3),
             false},
        // A forgotten disk name: the first sound would be replaced.
        Case{"ForgottenDiskName", {"2", "@100", "@200"}, NotADiskImage("s100-1.raw"), false},
        Case{"VerboseSaysWhatWentWhere",
             {"-v", "1", "out.dsk", "@4000", "@8000"},
             "s4000-1.raw -> SOUND-01.SND: 1000 bytes, 0.51 s on the CPC, load GOSUB 601, play "
             "GOSUB 701\n"
             "s8000-2.raw -> SOUND-02.SND: 2000 bytes, 1.01 s on the CPC, load GOSUB 602, play "
             "GOSUB 702\n"
             "Disk: 3 of 64 directory entries, 7 kB used, 171 kB free of 178 kB\n",
             true},
        Case{"OptionsAnywhereBeforeDoubleDash",
             {"2", "--verbose", "out.dsk", "@4000"},
             "s4000-1.raw -> SOUND.SND: 1000 bytes, 0.51 s on the CPC, play GOSUB 600\n"
             "Disk: 2 of 64 directory entries, 4 kB used, 174 kB free of 178 kB\n",
             true},
        Case{"NoOptionAfterDoubleDash", {"1", "out.dsk", "--", "-v"}, Missing("-v"), false},
        Case{"LargestSoundPasses", {"1", "out.dsk", "@104536"}, "", true},
        Case{"OneByteTooLarge",
             {"1", "out.dsk", "@104537"},
             TooLarge("s104537-1.raw", 104537),
             false,
             "hint: 's104537-1.raw' is 104537 bytes (13.07 s at 8 kHz); a 4-bit sound lasts at "
             "most 13.07 s (104536 samples). Shorten it.\n"},
        Case{"TooLargeBeforeMissing",
             {"1", "out.dsk", "@104537", "gone.raw"},
             TooLarge("s104537-1.raw", 104537),
             false,
             "hint: 's104537-1.raw' is 104537 bytes (13.07 s at 8 kHz); a 4-bit sound lasts at "
             "most 13.07 s (104536 samples). Shorten it.\n"},
        // Six of the largest sounds are 618 kB; a seventh makes 721 kB.
        Case{"SixLargestFit", Args({"1", "out.dsk"}, Sizes({{kLargest, 6}})), "", true},
        Case{"SeventhLargestTooMuch",
             Args({"1", "out.dsk"}, Args(Sizes({{kLargest, 7}}), {"gone.raw"})), TotalTooLarge(721),
             false,
             "hint: with 's104536-7.raw' the sounds come to 721 kB (91.47 s at 8 kHz); a disk "
             "takes 704 kB at most. Use fewer or shorter sounds, or make two disks.\n"},
        // 618 kB + 86 kB is exactly 704 kB and passes the checks (the disk then
        // refuses it); one more byte is 705 kB.
        Case{"Exactly704Kilobytes", Args({"1", "out.dsk"}, Sizes({{kLargest, 6}, {88064, 1}})),
             DoesNotFit(15, 181), false,
             "hint: the files need 15 directory entries and 181 kB; the disk has 64 and 178 kB. "
             "Use fewer or shorter sounds, or make two disks.\n"},
        Case{"FourBytesRoundUpToAKilobyte",
             Args({"1", "out.dsk"}, Sizes({{kLargest, 6}, {88064, 1}, {4, 1}})), TotalTooLarge(705),
             false,
             "hint: with 's4-8.raw' the sounds come to 705 kB (89.41 s at 8 kHz); a disk takes 704 "
             "kB at most. Use fewer or shorter sounds, or make two disks.\n"},
        Case{"KilobyteIsOneKilobyte",
             Args({"1", "out.dsk"}, Sizes({{kLargest, 6}, {87040, 1}, {1024, 1}})),
             DoesNotFit(16, 182), false,
             "hint: the files need 16 directory entries and 182 kB; the disk has 64 and 178 kB. "
             "Use fewer or shorter sounds, or make two disks.\n"},
        Case{"KilobytePlusOneIsTwo",
             Args({"1", "out.dsk"}, Sizes({{kLargest, 6}, {87040, 1}, {1025, 1}})),
             TotalTooLarge(705), false,
             "hint: with 's1025-8.raw' the sounds come to 705 kB (89.41 s at 8 kHz); a disk takes "
             "704 kB at most. Use fewer or shorter sounds, or make two disks.\n"},
        Case{"Mode2SingleTooLarge",
             {"2", "out.dsk", "@104537"},
             kMode2TooLarge,
             false,
             "hint: with 's104537-1.raw' the sounds last 13.07 s (104537 samples); mode 2 holds "
             "13.07 s (104536 samples) in all. Use mode 1, or shorten the sounds.\n"},
        Case{"Mode2TotalExactlyFits", {"2", "out.dsk", "@54536", "@50000"}, "", true},
        Case{"Mode2TotalOneTooMany",
             {"2", "out.dsk", "@54536", "@50001", "gone.raw"},
             kMode2TooLarge,
             false,
             "hint: with 's50001-2.raw' the sounds last 13.07 s (104537 samples); mode 2 holds "
             "13.07 s (104536 samples) in all. Use mode 1, or shorten the sounds.\n"},
        // Sounds of 175 blocks and a loader of 3 fill the data area exactly.
        Case{"DataAreaExactlyFull", Args({"1", "out.dsk"}, Sizes({{kLargest, 6}, {77312, 1}})), "",
             true},
        // The sounds alone (176 blocks, 14 entries) fit; the loader does not.
        Case{"LoaderBlocksDoNotFit", Args({"1", "out.dsk"}, Sizes({{kLargest, 6}, {81408, 1}})),
             DoesNotFit(15, 179), false,
             "hint: the files need 15 directory entries and 179 kB; the disk has 64 and 178 kB. "
             "Use fewer or shorter sounds, or make two disks.\n"},
        // 63 sounds and the loader fill the directory; a 64th sound leaves no entry for the loader.
        Case{"DirectoryExactlyFull", Args({"2", "out.dsk"}, Sizes({{4, 63}})), "", true},
        Case{"LoaderEntryDoesNotFit", Args({"2", "out.dsk"}, Sizes({{4, 64}})), DoesNotFit(65, 73),
             false,
             "hint: the files need 65 directory entries and 73 kB; the disk has 64 and 178 kB. Use "
             "fewer or shorter sounds, or make two disks.\n"},
        // Hi-fi: one byte an 8 kHz sample, up to 3.18 s from &4300 to HIMEM.
        Case{"HifiLongestPasses", {"--hifi", "1", "out.dsk", "@25468", "@25468"}, "", true},
        Case{"HifiOneSampleTooLong",
             {"1", "out.dsk", "--hifi", "@100", "@25469", "gone.raw"},
             HifiTooLong("s25469-2.raw"),
             false,
             "hint: 's25469-2.raw' is 25469 bytes (3.18 s at 8 kHz); a hi-fi sound lasts at most "
             "3.18 s (25468 samples). Shorten it, or leave out --hifi (up to 13.07 s a sound), or "
             "use --hifi --128k on a 128 KB CPC (up to 11.38 s a sound).\n"},
        Case{"HifiStillFourSamples",
             {"--hifi", "2", "out.dsk", "@3"},
             TooShort("s3-1.raw", 3),
             false},
        Case{"HifiFourSamplesPlay", {"--hifi", "2", "out.dsk", "@4"}, "", true},
        Case{"HifiMode2TogetherExactly", {"--hifi", "2", "out.dsk", "@20000", "@5468"}, "", true},
        Case{"HifiMode2OneSampleOver",
             {"--hifi", "2", "out.dsk", "@20000", "@5469", "gone.raw"},
             kHifiMode2TooLong,
             false,
             "hint: with 's5469-2.raw' the sounds last 3.18 s (25469 samples); mode 2 holds 3.18 s "
             "(25468 samples) in all. Use mode 1, or shorten the sounds, or leave out --hifi (up "
             "to 13.07 "
             "s in all), or use --hifi --128k on a 128 KB CPC (up to 11.38 s in all).\n"},
        // 28 of the longest take 25 kB each, 700 kB; a 29th makes 725 kB.
        Case{"HifiMode1TotalKeepsItsText", Args({"--hifi", "1", "out.dsk"}, Sizes({{25468, 29}})),
             TotalTooLarge(725), false,
             "hint: with 's25468-29.raw' the sounds come to 725 kB (92.32 s at 8 kHz); a disk "
             "takes 704 kB at most. Use fewer or shorter sounds, or make two disks.\n"},
        // Sounds, the player (1,024 bytes and a header: 2 blocks) and the
        // loader, and how near each sound plays under each measured table.
        Case{"HifiVerbose",
             {"-v", "--hifi", "1", "out.dsk", "@4000", "@8000"},
             "s4000-1.raw -> SOUND-01.HFI: 4000 bytes, 0.50 s on the CPC, load GOSUB 601, play "
             "GOSUB 701, expected SNR 27.5 dB (ayumi), 29.2 dB (mame)\n"
             "s8000-2.raw -> SOUND-02.HFI: 8000 bytes, 1.00 s on the CPC, load GOSUB 602, play "
             "GOSUB 702, expected SNR 29.1 dB (ayumi), 30.5 dB (mame)\n"
             "Disk: 4 of 64 directory entries, 16 kB used, 162 kB free of 178 kB\n",
             true},
        // --mono frees channels A and C of hi-fi sounds; it means nothing else.
        Case{"MonoHifi", {"--mono", "--hifi", "1", "out.dsk", "@4000"}, "", true},
        Case{"MonoAloneIsAUsageError",
             {"--mono", "1", "out.dsk", "@100"},
             "",
             false,
             "cpcdigi: --mono needs --hifi\n" + kUsage},
        // Long hi-fi: --128k refines --hifi, and alone it is a mistake of usage.
        Case{"Hifi128kAloneIsAUsageError",
             {"--128k", "1", "out.dsk", "@100"},
             "",
             false,
             "cpcdigi: --128k needs --hifi\n" + kUsage},
        // Up to 11.38 s: the four extra banks and main memory up to the player.
        Case{"LongHifiLongestPasses", {"--hifi", "--128k", "1", "out.dsk", "@91016"}, "", true},
        Case{"LongHifiOneSampleTooLong",
             {"1", "out.dsk", "--128k", "--hifi", "@100", "@91017", "gone.raw"},
             LongHifiTooLong("s91017-2.raw"),
             false,
             "hint: 's91017-2.raw' is 91017 bytes (11.38 s at 8 kHz); a long hi-fi sound lasts at "
             "most 11.38 s (91016 samples). Shorten it, or leave out --hifi (up to 13.07 s a "
             "sound).\n"},
        Case{"LongHifiStillFourSamples",
             {"--hifi", "--128k", "2", "out.dsk", "@3"},
             TooShort("s3-1.raw", 3),
             false},
        Case{"LongHifiMode2TogetherExactly",
             {"--hifi", "--128k", "2", "out.dsk", "@65000", "@26016"},
             "",
             true},
        Case{"LongHifiMode2OneSampleOver",
             {"--hifi", "--128k", "2", "out.dsk", "@65000", "@26017", "gone.raw"},
             kLongHifiMode2TooLong,
             false,
             "hint: with 's26017-2.raw' the sounds last 11.38 s (91017 samples); mode 2 holds "
             "11.38 s (91016 samples) in all. Use mode 1, or shorten the sounds, or leave out "
             "--hifi (up to "
             "13.07 s in all).\n"},
        // Each of the longest takes 94 blocks (four bank parts of 17 and main
        // memory's of 26) and 10 entries: two do not fit on the disk.
        Case{"LongHifiTwoLongestDoNotFit",
             {"--hifi", "--128k", "1", "out.dsk", "@91016", "@91016"},
             DoesNotFit(22, 192),
             false,
             test::DoesNotFitHint(22, 192)},
        Case{"LongHifiVerbose",
             {"-v", "--hifi", "--128k", "2", "out.dsk", "@20000", "@15000"},
             "s20000-1.raw -> SOUND-01.HF4 + SOUND-01.HF5: 20000 bytes, 2.50 s on the CPC, play "
             "GOSUB 601, expected SNR 31.6 dB (ayumi), 32.5 dB (mame)\n"
             "s15000-2.raw -> SOUND-02.HF5 + SOUND-02.HF6: 15000 bytes, 1.88 s on the CPC, play "
             "GOSUB 602, expected SNR 30.8 dB (ayumi), 31.9 dB (mame)\n"
             "Disk: 7 of 64 directory entries, 40 kB used, 138 kB free of 178 kB\n",
             true},
        // 0.05 s of a 44.1 kHz tone: 400 samples at 8 kHz, one a byte, and
        // how near the CPC plays them under each measured table.
        Case{"HifiDecoded",
             {"--hifi", "-v", "2", "out.dsk", kDecodedTone},
             kDecodedTone +
                 " -> SOUND.HFI: 400 bytes, 0.05 s on the CPC, play GOSUB 600, expected SNR "
                 "22.5 dB (ayumi), 24.3 dB (mame)\n"
                 "Disk: 3 of 64 directory entries, 4 kB used, 174 kB free of 178 kB\n",
             true}),
    [](const auto& info) { return std::string(info.param.name); });

class EndToEnd : public ::testing::Test {
  protected:
    test::TempDir dir;
    stdfs::path Path(const std::string& name) const { return dir.path / name; }
    void Sound(const std::string& name, std::size_t size) { WriteBytes(Path(name), Heard(size)); }
};

TEST_F(EndToEnd, ReplacesAnExistingImageAndKeepsItsMode) {
    Sound("a.raw", 1000);
    WriteBytes(Path("out.dsk"), OldImage(5000));
    stdfs::permissions(Path("out.dsk"), stdfs::perms::owner_read | stdfs::perms::owner_write |
                                            stdfs::perms::group_read);
    const auto result = RunCpcdigi({"1", "out.dsk", "a.raw"}, dir.path);
    EXPECT_EQ(result.exitStatus, kExitSuccess);
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_EQ(stdfs::file_size(Path("out.dsk")), kImageSize);
    EXPECT_EQ(stdfs::status(Path("out.dsk")).permissions(),
              stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::group_read);
}

TEST_F(EndToEnd, NewImageGetsTheUmask) {
    Sound("a.raw", 1000);
    for (const mode_t mask : {022, 077}) {
        const auto result =
            RunCpcdigi({"1", "new.dsk", "a.raw"}, dir.path, [mask] { umask(mask); });
        ASSERT_EQ(result.exitStatus, kExitSuccess);
        struct stat info {};
        ASSERT_EQ(stat(Path("new.dsk").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
        stdfs::remove(Path("new.dsk"));
    }
}

TEST_F(EndToEnd, ALinkStaysALinkAndItsTargetIsReplaced) {
    Sound("a.raw", 1000);
    stdfs::create_directory(Path("images"));
    WriteBytes(Path("images/real.dsk"), OldImage(100));
    stdfs::create_symlink("images/real.dsk", Path("link.dsk"));
    const auto result = RunCpcdigi({"1", "link.dsk", "a.raw"}, dir.path);
    EXPECT_EQ(result.exitStatus, kExitSuccess);
    EXPECT_TRUE(stdfs::is_symlink(Path("link.dsk")));
    EXPECT_EQ(stdfs::file_size(Path("images/real.dsk")), kImageSize);
}

// Only an empty file or an image this tool made (an Extended DSK whose
// creator is this tool's) is replaced. Another tool's image, Extended or
// standard, is replaced only with --force: a mistyped image name must not
// destroy a game's disk. Any other file, such as a sound named where the
// image should be, never.
TEST_F(EndToEnd, ReplacesOnlyAnEmptyFileOrItsOwnImage) {
    Sound("a.raw", 1000);
    const auto text = [](std::string_view t) {
        return std::vector<std::uint8_t>(t.begin(), t.end());
    };
    const std::string others = "cpcdigi: 'old.dsk' is an image made by another tool";
    const std::string leftAsItIs = ": it is left as it is; --force replaces it\n";
    const std::string extended = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
    struct Existing {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string out;  // a refusal on standard output
        std::string err;  // another tool's image, on standard error
        bool force = false;
    };
    const std::vector<Existing> cases = {
        {"empty", {}, "", ""},
        {"its own image", OldImage(194816), "", ""},
        {"another tool's Extended DSK", OldImage(194816, extended + "CPCDiskXP v2.5"), "",
         others + " (creator 'CPCDiskXP v2.5')" + leftAsItIs},
        {"a creator padded with NULs and blanks",
         OldImage(194816, extended + std::string("DSK Tool \0\0\0\0\0", 14)), "",
         others + " (creator 'DSK Tool')" + leftAsItIs},
        {"a creator one letter off", OldImage(194816, extended + "Jix Tamberlo ."), "",
         others + " (creator 'Jix Tamberlo .')" + leftAsItIs},
        {"a standard DSK",
         OldImage(194816, "MV - CPCEMU Disk-File\r\nDisk-Info\r\n" +
                              std::string("CPCEMU\0\0\0\0\0\0\0\0", 14)),
         "", others + " (creator 'CPCEMU')" + leftAsItIs},
        {"no creator, the file ending before it", text("EXTENDED, short"), "", others + leftAsItIs},
        {"another tool's image, with --force", OldImage(194816, extended + "CPCDiskXP v2.5"), "",
         "", true},
        {"a sound", std::vector<std::uint8_t>(2000, 0x80), NotADiskImage("old.dsk"), ""},
        {"a sound, with --force", std::vector<std::uint8_t>(2000, 0x80), NotADiskImage("old.dsk"),
         "", true},
        {"one byte short of a signature", text("EXTENDE"), NotADiskImage("old.dsk"), ""},
        {"a signature in other case", text("extended cpc dsk file"), NotADiskImage("old.dsk"), ""},
        {"a signature further in", text(" EXTENDED"), NotADiskImage("old.dsk"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(Path("old.dsk"), c.bytes);
        const auto result =
            RunCpcdigi(c.force ? std::vector<std::string>{"--force", "1", "old.dsk", "a.raw"}
                               : std::vector<std::string>{"1", "old.dsk", "a.raw"},
                       dir.path);
        const bool replaced = c.out.empty() && c.err.empty();
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.exitStatus, replaced ? kExitSuccess : kExitRefused);
        EXPECT_EQ(ReadBytes(Path("old.dsk")).size(), replaced ? kImageSize : c.bytes.size());
    }
}

// --help and --version print the banner, the usage and the options, and exit 0.
TEST_F(EndToEnd, HelpAndVersionSucceed) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"--help", kHelp},
        {"--version", "cpcdigi " CPCDIGI_VERSION "\n"},
    };
    for (const auto& [option, text] : cases) {
        const auto result = RunCpcdigi({"1", "out.dsk", option}, dir.path);
        EXPECT_EQ(result.exitStatus, kExitSuccess);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, text);
        EXPECT_FALSE(stdfs::exists(Path("out.dsk")));
    }
}

// A mistyped option is named, with the usage, on standard error; a negative
// number is still a mode, and after "--" anything is an argument.
TEST_F(EndToEnd, UnknownOptionsAreNamed) {
    Sound("a.raw", 1000);
    for (const std::string option : {"--verbos", "-x", "-hifi", "--"}) {
        const std::string typed = option == "--" ? "---" : option;
        const auto result = RunCpcdigi({typed, "1", "out.dsk", "a.raw"}, dir.path);
        EXPECT_EQ(result.exitStatus, kExitRefused) << typed;
        EXPECT_EQ(result.out, "") << typed;
        EXPECT_EQ(result.err, "cpcdigi: unknown option '" + typed + "'\n" + kUsage) << typed;
        EXPECT_FALSE(stdfs::exists(Path("out.dsk")));
    }
    const auto negative = RunCpcdigi({"-1", "out.dsk", "a.raw"}, dir.path);
    EXPECT_EQ(negative.out, InvalidMode("-1"));
    EXPECT_EQ(negative.exitStatus, kExitRefused);
    Sound("-v.raw", 1000);
    const auto ended = RunCpcdigi({"--", "1", "out.dsk", "-v.raw"}, dir.path);
    EXPECT_EQ(ended.exitStatus, kExitSuccess) << ended.err;
    EXPECT_TRUE(stdfs::exists(Path("out.dsk")));
}

TEST_F(EndToEnd, RefusesToReplaceASound) {
    Sound("a.raw", 1000);
    Sound("b.raw", 2000);
    stdfs::create_directory(Path("dir"));
    stdfs::create_symlink("b.raw", Path("link.raw"));
    const auto before = ReadBytes(Path("b.raw"));
    for (const std::string diskName : {"b.raw", "./b.raw", "dir/../b.raw", "link.raw"}) {
        const auto result = RunCpcdigi({"1", diskName, "a.raw", "b.raw"}, dir.path);
        EXPECT_EQ(result.out, test::WouldReplace(diskName, "b.raw"));
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitStatus, kExitRefused);
        EXPECT_TRUE(SameBytes(before, ReadBytes(Path("b.raw"))));
    }
}

TEST_F(EndToEnd, WriteFailuresAreReportedAndLeaveNothingBehind) {
    Sound("a.raw", 1000);
    struct Failure {
        std::string diskName;
        std::string reason;
    };
    for (const auto& [diskName, reason] :
         {Failure{"nodir/out.dsk", "No such file or directory"}, Failure{".", "Is a directory"}}) {
        const auto result = RunCpcdigi({"1", diskName, "a.raw"}, dir.path);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, CannotWrite(diskName, reason));
        EXPECT_EQ(result.exitStatus, kExitFailure);
    }
    EXPECT_EQ(std::distance(stdfs::directory_iterator(dir.path), stdfs::directory_iterator()), 1);
}

// A sound that ends before the size it had when it was measured (a file still
// being written, a network folder, a file of /sys) must not go on the disk as
// zeros, or as the bytes of the sound read before it: the run fails, and
// writes nothing. The preloaded helper cuts the file between the check of its
// size and its read: when the build reads it whole, or, with --trim, when it
// is read in blocks as it is measured.
TEST_F(EndToEnd, ASoundThatEndsBeforeItsSizeIsNotRead) {
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--trim"}}) {
        SCOPED_TRACE(options.empty() ? "read whole" : "read in blocks");
        // Heard throughout, so that --trim keeps all of both.
        WriteBytes(Path("a.raw"), std::vector<std::uint8_t>(3000, 0x90));
        WriteBytes(Path("short.raw"), std::vector<std::uint8_t>(20000, 0x70));
        const auto result =
            RunCpcdigi(Args(options, {"2", "out.dsk", "a.raw", "short.raw"}), dir.path, [] {
                test::RequireInChild(setenv("LD_PRELOAD", CPCDIGI_SHORT_READ_SHIM, 1) == 0,
                                     "setenv");
                test::RequireInChild(setenv("CPCDIGI_SHORTEN", "short.raw=6000", 1) == 0, "setenv");
                // The sanitizers' runtime would rather come first.
                test::RequireInChild(setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1) == 0,
                                     "setenv");
            });
        EXPECT_EQ(stdfs::file_size(Path("short.raw")), 6000u) << "the helper cut nothing";
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, test::CannotRead("short.raw", "it ended before its size"));
        EXPECT_EQ(result.exitStatus, kExitFailure);
        EXPECT_FALSE(stdfs::exists(Path("out.dsk")));
    }
}

// The image is writable, so the checks pass; then the write fails, by a limit
// or a mode set in the run's own process just before the tool starts. The run
// is made as a user whom permissions stop, as they do not stop root.
TEST(FailedWrite, LeavesTheExistingImageAsItWasAndNoTemporaryFile) {
    struct Failure {
        const char* what;
        std::function<void()> inChild;
        std::string reason;
    };
    const std::vector<Failure> failures = {
        {"a file size limit, part way through the write",
         [] {
             test::RequireInChild(std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR, "signal");
             const rlimit limit{4096, 4096};
             test::RequireInChild(setrlimit(RLIMIT_FSIZE, &limit) == 0, "setrlimit");
         },
         "File too large"},
        {"the image's directory made read-only",
         [] { test::RequireInChild(chmod(".", 0555) == 0, "chmod"); }, "Permission denied"},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.what);
        test::TempDir dir;
        WriteBytes(dir.path / "a.raw", Heard(1000));
        const std::vector<std::uint8_t> old = OldImage(3000);
        WriteBytes(dir.path / "out.dsk", old);
        const auto result =
            test::RunCpcdigiUnprivileged({"1", "out.dsk", "a.raw"}, dir.path, failure.inChild);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, CannotWrite("out.dsk", failure.reason));
        EXPECT_EQ(result.exitStatus, kExitFailure);
        EXPECT_TRUE(SameBytes(old, ReadBytes(dir.path / "out.dsk")));
        std::set<std::string> names;
        for (const auto& entry : stdfs::directory_iterator(dir.path)) {
            names.insert(entry.path().filename().string());
        }
        EXPECT_EQ(names, (std::set<std::string>{"a.raw", "out.dsk"}));
    }
}

// The dynamic loader's account of the files it loads (LD_DEBUG=files): a run
// on raw sounds loads neither decoding library, a run on a WAV file loads
// both; the C++ runtime is linked in, so never loaded.
TEST(Loading, TheDecodingLibrariesOnlyForASoundFile) {
    if (!CPCDIGI_DECODE_DLOPEN_BUILD) {
        GTEST_SKIP() << "this build does not load the decoding libraries on demand";
    }
    test::TempDir dir;
    WriteBytes(dir.path / "a.raw", Heard(1000));
    struct Case {
        std::vector<std::string> args;
        bool decodes;
    };
    for (const Case& c : {Case{{"1", "raw.dsk", "a.raw"}, false},
                          Case{{"2", "wav.dsk", "a.raw", kDecodedTone}, true}}) {
        SCOPED_TRACE(c.args.back());
        const auto result = RunCpcdigi(c.args, dir.path, [] {
            test::RequireInChild(setenv("LD_DEBUG", "files", 1) == 0, "setenv");
        });
        EXPECT_EQ(result.exitStatus, kExitSuccess) << result.err;
        const auto loaded = [&](std::string_view library) {
            return result.err.find("file=" + std::string(library) + " ") != std::string::npos;
        };
        EXPECT_TRUE(loaded("libc.so.6")) << "no account of the loader in:\n" << result.err;
        EXPECT_EQ(loaded("libsndfile.so.1"), c.decodes);
        EXPECT_EQ(loaded("libsoxr.so.0"), c.decodes);
        if (CPCDIGI_STATIC_RUNTIME) {
            EXPECT_FALSE(loaded("libstdc++.so.6"));
        }
    }
}

TEST_F(EndToEnd, RefusalLeavesAnExistingImageUntouched) {
    const std::vector<std::uint8_t> old = OldImage(3000);
    WriteBytes(Path("out.dsk"), old);
    std::vector<std::string> args = {"2", "out.dsk"};
    for (int i = 0; i < 64; ++i) {
        const std::string name = "s" + std::to_string(i) + ".raw";
        Sound(name, 4);
        args.push_back(name);
    }
    const auto result = RunCpcdigi(args, dir.path);
    EXPECT_EQ(result.out, DoesNotFit(65, 73));
    EXPECT_EQ(result.exitStatus, kExitRefused);
    EXPECT_TRUE(SameBytes(old, ReadBytes(Path("out.dsk"))));
}

}  // namespace
}  // namespace cpcdigi::app
