// End-to-end tests of cpcdigi-preview: the built executable on images written
// by cpcdigi, by cpmtools with libdsk, and on broken images.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/base_image.hpp"
#include "support/convert_reference.hpp"
#include "support/expected_loader.hpp"
#include "support/expected_records.hpp"
#include "support/field_tools.hpp"
#include "support/hex_dump.hpp"
#include "support/run_tool.hpp"
#include "support/tool_messages.hpp"
#include "support/tree_snapshot.hpp"
#include "support/wav_levels.hpp"

namespace cpcdigi::app {
namespace {

namespace stdfs = std::filesystem;
using test::ReadBytes;
using test::RunCpcdigi;
using test::RunProgram;
using test::SameBytes;
using test::TempDir;
using test::ToolResult;
using test::WriteBytes;
using Bytes = std::vector<std::uint8_t>;

ToolResult RunPreview(const std::vector<std::string>& args, const stdfs::path& directory) {
    return RunProgram(CPCDIGI_PREVIEW_EXE, args, directory);
}

std::string NotAnImage(const std::string& image, const std::string& reason) {
    return "cpcdigi-preview: '" + image + "' is not a valid CPC DATA disk image: " + reason + "\n";
}

// The file names in `directory`, sorted.
std::set<std::string> Listing(const stdfs::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::string SizeColumn(std::size_t size) {
    std::string text = std::to_string(size);
    return std::string(6 - std::min<std::size_t>(6, text.size()), ' ') + text;
}

std::string Hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "&%04X", value & 0xFFFF);
    return text;
}

// Checks a WAV file of a sound of `packed` bytes whose levels, in playing
// order, begin with `levels`.
void ExpectWav(const stdfs::path& path, std::size_t packed, const std::vector<int>& levels) {
    SCOPED_TRACE(path.string());
    const Bytes file = ReadBytes(path);
    ASSERT_GE(file.size(), 44u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(file[22] | file[23] << 8, 1);  // mono
    EXPECT_EQ(file[24] | file[25] << 8 | file[26] << 16 | file[27] << 24, 44100);
    EXPECT_EQ(file[34], 16);  // bits
    const std::size_t dataSize = file[40] | file[41] << 8 | file[42] << 16 | file[43] << 24;
    EXPECT_EQ(dataSize, file.size() - 44);
    // Each packed byte lasts 252 + 253 us.
    const double expectedSamples = static_cast<double>(packed) * 505e-6 * 44100.0;
    EXPECT_LE(std::abs(static_cast<double>(dataSize / 2) - expectedSamples), 1.0)
        << dataSize / 2 << " samples for " << packed << " bytes";
    const std::size_t checked = std::min<std::size_t>(levels.size(), 400);
    const std::vector<int> head(levels.begin(), levels.begin() + static_cast<long>(checked));
    EXPECT_EQ(test::RecoverLevels(test::WavSamples(file), checked), head);
}

// A deterministic 8-bit sound: a wobbling ramp that reaches every level.
Bytes RawSound(std::size_t length, int seed) {
    Bytes sound(length);
    for (std::size_t i = 0; i < length; ++i) {
        const double phase = static_cast<double>(i) * (0.01 + 0.003 * seed);
        sound[i] = static_cast<std::uint8_t>(std::lround(127.5 + 127.5 * std::sin(phase)));
    }
    return sound;
}

// The sizes of the raw sounds, and the loader written for them by hand: a
// sound of n bytes packs to n / 4, and the sounds load one behind the other
// from &4066 (16,486).
struct RoundTripCase {
    int mode;
    std::vector<std::size_t> rawSizes;
    std::string loader;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << "mode " << c.mode << ", " << c.rawSizes.size() << " sound(s)";
}

class PreviewRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(PreviewRoundTrip, ListsEveryFileAndRendersEverySound) {
    const auto& c = GetParam();
    TempDir dir;
    std::vector<std::string> args = {std::to_string(c.mode), "disk.dsk"};
    std::vector<Bytes> packedSounds;
    for (std::size_t i = 0; i < c.rawSizes.size(); ++i) {
        Bytes sound = RawSound(c.rawSizes[i], static_cast<int>(i));
        const std::string name = "sound" + std::to_string(i) + ".raw";
        WriteBytes(dir.path / name, sound);
        args.push_back(name);
        packedSounds.push_back(test::reference::Convert(sound));
    }
    const ToolResult made = RunCpcdigi(args, dir.path);
    ASSERT_EQ(made.exitStatus, 0) << made.out << made.err;
    stdfs::create_directory(dir.path / "out");

    const ToolResult result = RunPreview({"--loader", "disk.dsk", "out"}, dir.path);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");

    // The listing, worked out from the sizes: each sound is its header and
    // packed bytes, loaded one after the other from &4066.
    const std::size_t count = packedSounds.size();
    std::string expected;
    std::set<std::string> expectedFiles = {"LOADER.BAS"};
    unsigned load = 0x4066;
    std::size_t blocks = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t packed = packedSounds[i].size();
        const std::string base = count == 1 ? "SOUND   " : "SOUND-0" + std::to_string(i + 1);
        expected += base + ".SND  " + SizeColumn(packed) + " bytes  load " + Hex4(load) + "\n";
        expectedFiles.insert(count == 1 ? "SOUND.SND.wav" : base + ".SND.wav");
        if (c.mode == 2) {
            load += static_cast<unsigned>(packed);  // mode 1 loads every sound to &4066
        }
        blocks += (packed + 128 + 1023) / 1024;
    }
    const std::string& loaderText = c.loader;
    expected += "LOADER  .BAS  " + SizeColumn((loaderText.size() + 127) / 128 * 128) + " bytes\n";
    blocks += (loaderText.size() + 1023) / 1024;
    expected += "\n" + std::to_string(count + 1) + " files, " + std::to_string(blocks) +
                "K used, " + std::to_string(178 - blocks) + "K free of 178K\n";
    EXPECT_EQ(result.out.substr(0, expected.size()), expected);
    EXPECT_EQ(Listing(dir.path / "out"), expectedFiles);

    for (std::size_t i = 0; i < count; ++i) {
        const std::string name =
            count == 1 ? "SOUND.SND.wav" : "SOUND-0" + std::to_string(i + 1) + ".SND.wav";
        EXPECT_NE(result.out.find("Wrote out/" + name + " ("), std::string::npos) << name;
        ExpectWav(dir.path / "out" / name, packedSounds[i].size(),
                  test::PackedLevels(packedSounds[i]));
    }
    // The loader as text: everything before its end-of-file mark.
    const Bytes text(loaderText.begin(), loaderText.end() - 1);
    EXPECT_TRUE(SameBytes(text, ReadBytes(dir.path / "out" / "LOADER.BAS")));
}

INSTANTIATE_TEST_SUITE_P(
    Images, PreviewRoundTrip,
    ::testing::Values(
        // 1,000 packed bytes.
        RoundTripCase{1,
                      {4000},
                      test::ExpectedLoaderText({"140 print \"Loading...\": load \"SOUND.SND\": "
                                                "print \"To play the sound, type: GOSUB 600\"",
                                                "600 call &bca7: call &4000,&4066,1000: return"})},
        // 1,000, 250 and 550 packed bytes, loaded at 16,486, 17,486 and 17,736.
        RoundTripCase{2,
                      {4000, 1000, 2202},
                      test::ExpectedLoaderText(
                          {"140 print \"Loading sounds...\"", "141 load \"SOUND-01.SND\"",
                           "142 load \"SOUND-02.SND\"", "143 load \"SOUND-03.SND\"",
                           "301print \"To play sound 1, type: GOSUB 601\"",
                           "601 call &bca7: call &4000,16486,1000: return",
                           "302print \"To play sound 2, type: GOSUB 602\"",
                           "602 call &bca7: call &4000,17486,250: return",
                           "303print \"To play sound 3, type: GOSUB 603\"",
                           "603 call &bca7: call &4000,17736,550: return"})},
        // 17,500 packed bytes: two extents; then 750.
        RoundTripCase{
            1,
            {70000, 3000},
            test::ExpectedLoaderText({"141print \"To load sound 1, type: GOSUB 601\"",
                                      "601 load \"SOUND-01.SND\",&4066: return",
                                      "142print \"To load sound 2, type: GOSUB 602\"",
                                      "602 load \"SOUND-02.SND\",&4066: return", "143print \"\"",
                                      "301print \"To play sound 1, type: GOSUB 701\"",
                                      "701 call &bca7: call &4000,&4066,17500: return",
                                      "302print \"To play sound 2, type: GOSUB 702\"",
                                      "702 call &bca7: call &4000,&4066,750: return"})}));

// The golden hi-fi image: its sounds marked and written, 1,000, 1,537 and 2,600
// samples of 125 us (0.125, 0.192 and 0.325 s); the player's file listed but
// not written as a sound.
TEST(PreviewHifi, MarksAndRendersTheSoundsButNotThePlayer) {
    TempDir dir;
    stdfs::copy_file(stdfs::path(CPCDIGI_FIXTURES) / "golden" / "hifi.dsk", dir.path / "hifi.dsk");
    stdfs::create_directory(dir.path / "out");
    const ToolResult result = RunPreview({"hifi.dsk", "out"}, dir.path);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              "SOUND-01.HFI    1000 bytes  load &4300  hi-fi\n"
              "SOUND-02.HFI    1537 bytes  load &46E8  hi-fi\n"
              "SOUND-03.HFI    2600 bytes  load &4CE9  hi-fi\n"
              "HIFI    .BIN    1024 bytes  load &3F00\n"
              "LOADER  .BAS     896 bytes\n"
              "\n"
              "5 files, 10K used, 168K free of 178K\n"
              "Wrote out/SOUND-01.HFI.wav (0.13 s)\n"
              "Wrote out/SOUND-02.HFI.wav (0.19 s)\n"
              "Wrote out/SOUND-03.HFI.wav (0.33 s)\n");
    EXPECT_EQ(Listing(dir.path / "out"),
              (std::set<std::string>{"SOUND-01.HFI.wav", "SOUND-02.HFI.wav", "SOUND-03.HFI.wav"}));
}

// --ay-table names the levels the sounds are rendered at: ayumi's (the
// default) or MAME's, which make other files of the same length.
TEST(PreviewHifi, RendersAtTheLevelsAsked) {
    TempDir dir;
    stdfs::copy_file(stdfs::path(CPCDIGI_FIXTURES) / "golden" / "hifi.dsk", dir.path / "hifi.dsk");
    const std::vector<std::vector<std::string>> runs = {
        {"hifi.dsk", "default"},
        {"--ay-table=ayumi", "hifi.dsk", "ayumi"},
        {"--ay-table", "mame", "hifi.dsk", "mame"},
    };
    for (const auto& args : runs) {
        const ToolResult result = RunPreview(args, dir.path);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
    }
    const auto read = [&](const std::string& folder) {
        return test::ReadBytes(dir.path / folder / "SOUND-01.HFI.wav");
    };
    EXPECT_EQ(read("ayumi"), read("default"));
    EXPECT_NE(read("mame"), read("default"));
    EXPECT_EQ(read("mame").size(), read("default").size());
}

// The golden long hi-fi image: each part listed and marked, each sound written
// once, its parts joined: 20,000, 15,000 and 1,000 samples of 125 us.
TEST(PreviewLongHifi, ListsThePartsAndWritesEachSoundOnce) {
    TempDir dir;
    stdfs::copy_file(stdfs::path(CPCDIGI_FIXTURES) / "golden" / "hifi128k.dsk",
                     dir.path / "hifi128k.dsk");
    stdfs::create_directory(dir.path / "out");
    const ToolResult result = RunPreview({"hifi128k.dsk", "out"}, dir.path);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              "SOUND-01.HF4   16384 bytes  load &4000  long hi-fi\n"
              "SOUND-01.HF5    3616 bytes  load &4000  long hi-fi\n"
              "SOUND-02.HF5   12768 bytes  load &4E20  long hi-fi\n"
              "SOUND-02.HF6    2232 bytes  load &4000  long hi-fi\n"
              "SOUND-03.HF6    1000 bytes  load &48B8  long hi-fi\n"
              "HIFI128 .BIN    1280 bytes  load &3B00\n"
              "LOADER  .BAS    1280 bytes\n"
              "\n"
              "7 files, 43K used, 135K free of 178K\n"
              "Wrote out/SOUND-01.HFL.wav (2.50 s)\n"
              "Wrote out/SOUND-02.HFL.wav (1.88 s)\n"
              "Wrote out/SOUND-03.HFL.wav (0.13 s)\n");
    EXPECT_EQ(Listing(dir.path / "out"),
              (std::set<std::string>{"SOUND-01.HFL.wav", "SOUND-02.HFL.wav", "SOUND-03.HFL.wav"}));
}

// A file of `data` behind an AMSDOS header naming it `name11`.
Bytes AmsdosFile(std::string_view name11, std::uint8_t type, std::uint16_t load,
                 const Bytes& data) {
    Bytes file = test::ExpectedHeader({.name11 = name11,
                                       .fileType = type,
                                       .loadAddress = load,
                                       .fileLength = static_cast<std::uint32_t>(data.size())});
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// Disks of both the CPC's formats as cpmtools and libdsk make them: DATA
// (178K of blocks) and SYSTEM (two tracks reserved, sectors &41 to &49:
// 169K), the format found from the sector IDs of track 0.
TEST(PreviewForeignImages, CpmtoolsImagesListAndRenderInBothContainers) {
    const std::string missing = test::MissingTools({"mkfs.cpm", "cpmcp", "dsktrans"});
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    for (const auto& [format, capacity] :
         {std::pair{"cpcdata", "152K free of 178K"}, std::pair{"cpcsys", "143K free of 169K"}}) {
        SCOPED_TRACE(format);
        TempDir dir;
        const auto run = [&](const std::string& tool, const std::vector<std::string>& args) {
            const ToolResult r = test::RunFieldTool(tool, args, dir.path);
            ASSERT_EQ(r.exitStatus, 0) << tool << ": " << r.out << r.err;
        };
        WriteBytes(dir.path / "raw.img", Bytes(40 * 9 * 512, 0xE5));
        run("mkfs.cpm", {"-f", format, "raw.img"});

        Bytes sound(1000);
        for (std::size_t i = 0; i < sound.size(); ++i) {
            sound[i] = static_cast<std::uint8_t>((i * 5 % 16) << 4 | (i * 11 + 7) % 16);
        }
        const Bytes big(20000, 0x5A);
        WriteBytes(dir.path / "SOUND.BIN",
                   AmsdosFile("SOUND   BIN", test::kBinaryFile, 0x8000, sound));
        // Two extents.
        WriteBytes(dir.path / "BIG.BIN", AmsdosFile("BIG     BIN", test::kBinaryFile, 0x1234, big));
        const std::string hello = "HELLO, CPC\r\n";
        WriteBytes(dir.path / "TEXT.TXT", Bytes(hello.begin(), hello.end()));
        WriteBytes(dir.path / "PROG.BAS",
                   AmsdosFile("PROG    BAS", test::kBasicFile, 0x0170, Bytes(100, 0x20)));
        Bytes badSum = AmsdosFile("BADSUM  BIN", test::kBinaryFile, 0x4000, Bytes(50, 1));
        ++badSum[test::kHeaderChecksumAt];
        WriteBytes(dir.path / "BADSUM.BIN", badSum);
        WriteBytes(dir.path / "USER.BIN",
                   AmsdosFile("USER    BIN", test::kBinaryFile, 0xC000, Bytes(300, 0x77)));
        run("cpmcp", {"-f", format, "raw.img", "SOUND.BIN", "BIG.BIN", "TEXT.TXT", "PROG.BAS",
                      "BADSUM.BIN", "0:"});
        run("cpmcp", {"-f", format, "raw.img", "USER.BIN", "3:"});
        run("dsktrans", {"-itype", "raw", "-otype", "edsk", "-format", format, "raw.img", "e.dsk"});
        run("dsktrans", {"-itype", "raw", "-otype", "dsk", "-format", format, "raw.img", "s.dsk"});

        // Sizes from valid headers, else from the records and the last record's
        // byte count cpmtools keeps; only binary files have a load address;
        // blocks: 2 + 20 + 1 + 1 + 1 + 1.
        const std::string listing =
            "SOUND   .BIN    1000 bytes  load &8000\n"
            "BIG     .BIN   20000 bytes  load &1234\n"
            "TEXT    .TXT      12 bytes\n"
            "PROG    .BAS     100 bytes\n"
            "BADSUM  .BIN     178 bytes\n"
            "USER    .BIN     300 bytes  load &C000  user 3\n"
            "\n"
            "6 files, 26K used, " +
            std::string(capacity) + "\n";
        const std::set<std::string> wavs = {"SOUND.BIN.wav", "BIG.BIN.wav", "USER.BIN.user3.wav"};
        std::vector<ToolResult> results;
        for (const std::string image : {"e.dsk", "s.dsk"}) {
            SCOPED_TRACE(image);
            const stdfs::path out = dir.path / (image + ".out");
            stdfs::create_directory(out);
            const ToolResult result = RunPreview({"../" + image, "."}, out);
            EXPECT_EQ(result.exitStatus, 0);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.out.substr(0, listing.size()), listing);
            EXPECT_EQ(Listing(out), wavs);
            ExpectWav(out / "SOUND.BIN.wav", sound.size(), test::PackedLevels(sound));
            results.push_back(result);
        }
        // The standard twin reads exactly as the Extended image.
        EXPECT_EQ(results[0].out, results[1].out);
        for (const auto& wav : wavs) {
            EXPECT_TRUE(SameBytes(ReadBytes(dir.path / "e.dsk.out" / wav),
                                  ReadBytes(dir.path / "s.dsk.out" / wav)))
                << wav;
        }

        // No loader on this disk: --loader refuses and nothing is written.
        stdfs::create_directory(dir.path / "none");
        const ToolResult noLoader = RunPreview({"--loader", "e.dsk", "none"}, dir.path);
        EXPECT_EQ(noLoader.exitStatus, 1);
        EXPECT_EQ(noLoader.err,
                  "cpcdigi-preview: cannot write 'none/LOADER.BAS': the disk has no LOADER.BAS\n");
        EXPECT_TRUE(Listing(dir.path / "none").empty());
    }
}

// The reader's faults are checked in process (tests/core/disk_preview_test);
// here, the wording and the exit status the user sees, for one broken image
// and one whose unread fields are damaged.
TEST(PreviewMalformedImages, ABrokenImageIsRefusedInOneLine) {
    struct Row {
        const char* what;
        std::size_t at;
        std::uint8_t value;
        std::string reason;  // empty: the image still reads
    };
    const std::size_t track1 = 256 + 4864;  // its Track-Info block
    for (const Row& row : {Row{"Track-Info signature", track1, 't', "track 1: no Track-Info block"},
                           Row{"gap", track1 + 22, 0x2A, ""}}) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        Bytes image = test::BaseImage();
        image.at(row.at) = row.value;
        WriteBytes(dir.path / "bad.dsk", image);
        stdfs::create_directory(dir.path / "out");
        const ToolResult result = RunPreview({"bad.dsk", "out"}, dir.path);
        if (row.reason.empty()) {
            EXPECT_EQ(result.exitStatus, test::kExitSuccess) << result.err;
            EXPECT_EQ(result.out.substr(0, test::kBaseListing.size()), test::kBaseListing);
            EXPECT_EQ(Listing(dir.path / "out"), std::set<std::string>{"SOUND.SND.wav"});
        } else {
            EXPECT_EQ(result.exitStatus, test::kExitFailure);
            EXPECT_EQ(result.err, NotAnImage("bad.dsk", row.reason));
            EXPECT_EQ(result.out, "");
            EXPECT_TRUE(Listing(dir.path / "out").empty());
        }
    }
}

// A name taken in OUTDIR, by a file or by a link, even one whose target is
// missing, is refused as it is: nothing is written, there or behind a link.
TEST(PreviewOutputs, NothingIsReplacedWithoutForce) {
    struct Taken {
        const char* what;
        std::function<void(const stdfs::path& out)> make;
    };
    const std::vector<Taken> cases = {
        {"a file", [](const stdfs::path& out) { WriteBytes(out / "SOUND.SND.wav", {'k'}); }},
        {"a dangling link",
         [](const stdfs::path& out) {
             stdfs::create_symlink("../elsewhere.wav", out / "SOUND.SND.wav");
         }},
    };
    for (const auto& taken : cases) {
        SCOPED_TRACE(taken.what);
        TempDir dir;
        WriteBytes(dir.path / "disk.dsk", test::BaseImage());
        stdfs::create_directory(dir.path / "out");
        taken.make(dir.path / "out");
        const test::TreeSnapshot before = test::SnapshotTree(dir.path);

        const ToolResult refused = RunPreview({"disk.dsk", "out", "--loader"}, dir.path);
        EXPECT_EQ(refused.exitStatus, test::kExitRefused);
        EXPECT_EQ(refused.err,
                  "cpcdigi-preview: cannot write 'out/SOUND.SND.wav': it already exists (--force "
                  "replaces it)\n");
        EXPECT_EQ(refused.out, test::kBaseListing);
        EXPECT_EQ(test::DescribeChanges(before, test::SnapshotTree(dir.path)), "");
        EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(dir.path / "elsewhere.wav")));
    }
}

TEST(PreviewOutputs, ForceReplacesAnExistingFile) {
    TempDir dir;
    WriteBytes(dir.path / "disk.dsk", test::BaseImage());
    stdfs::create_directory(dir.path / "out");
    WriteBytes(dir.path / "out" / "SOUND.SND.wav", {'k', 'e', 'e', 'p'});

    const ToolResult forced = RunPreview({"--force", "--loader", "disk.dsk", "out"}, dir.path);
    EXPECT_EQ(forced.exitStatus, 0) << forced.err;
    EXPECT_EQ(Listing(dir.path / "out"), (std::set<std::string>{"LOADER.BAS", "SOUND.SND.wav"}));
    ExpectWav(dir.path / "out" / "SOUND.SND.wav", 3000, test::PackedLevels(Bytes(3000, 0x9C)));
    EXPECT_EQ(ReadBytes(dir.path / "out" / "LOADER.BAS"), Bytes(899, 'A'));
}

TEST(PreviewCommandLine, RefusalsAndFailures) {
    TempDir dir;
    WriteBytes(dir.path / "disk.dsk", test::BaseImage());
    stdfs::create_directory(dir.path / "folder.dsk");
    ASSERT_EQ(mkfifo((dir.path / "fifo.dsk").c_str(), 0644), 0);
    WriteBytes(dir.path / "huge.dsk", {});
    stdfs::resize_file(dir.path / "huge.dsk", 40u << 20);  // sparse: never read
    const std::string usage =
        "Usage: cpcdigi-preview [-f|--force] [--loader] [--ay-table ayumi|mame] "
        "IMAGE.dsk|IMAGE.cdt "
        "[OUTDIR]\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
        int status;
    };
    const std::vector<Case> cases = {
        {{}, usage, test::kExitRefused},
        {{"disk.dsk", "out", "more"}, usage, test::kExitRefused},
        {{"--bogus", "disk.dsk"},
         "cpcdigi-preview: unknown option '--bogus'\n" + usage,
         test::kExitRefused},
        {{"--loader", "disk.dsk"},
         "cpcdigi-preview: --loader needs OUTDIR\n" + usage,
         test::kExitRefused},
        {{"--ay-table", "ym", "disk.dsk"},
         "cpcdigi-preview: --ay-table takes ayumi or mame.\n" + usage,
         test::kExitRefused},
        {{"disk.dsk", "--ay-table"},
         "cpcdigi-preview: --ay-table takes ayumi or mame.\n" + usage,
         test::kExitRefused},
        {{"none.dsk"},
         "cpcdigi-preview: cannot read 'none.dsk': No such file or directory\n",
         test::kExitFailure},
        {{"folder.dsk"},
         "cpcdigi-preview: cannot read 'folder.dsk': Is a directory\n",
         test::kExitFailure},
        {{"fifo.dsk"},
         "cpcdigi-preview: cannot read 'fifo.dsk': not a regular file\n",
         test::kExitFailure},
        {{"huge.dsk"},
         NotAnImage("huge.dsk", "the file is larger than any DSK image (41943040 bytes)"),
         test::kExitFailure},
        // A missing OUTDIR is made, one level: a mistyped parent is not.
        {{"disk.dsk", "made"}, "", test::kExitSuccess},
        {{"disk.dsk", "no/such"},
         "cpcdigi-preview: cannot write 'no/such': No such file or directory\n",
         test::kExitFailure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        const ToolResult result = RunPreview(c.args, dir.path);
        EXPECT_EQ(result.exitStatus, c.status);
        EXPECT_EQ(result.err, c.err);
    }
    const std::set<std::string> files = {"disk.dsk", "fifo.dsk", "folder.dsk", "huge.dsk", "made"};
    EXPECT_EQ(Listing(dir.path), files);
    EXPECT_EQ(Listing(dir.path / "made"), std::set<std::string>{"SOUND.SND.wav"});

    // Without OUTDIR it lists and writes nothing; -f is --force.
    const ToolResult listed = RunPreview({"-f", "disk.dsk"}, dir.path);
    EXPECT_EQ(listed.exitStatus, test::kExitSuccess);
    EXPECT_EQ(listed.out, test::kBaseListing);
    EXPECT_EQ(listed.err, "");
    EXPECT_EQ(Listing(dir.path), files);
    stdfs::create_directory(dir.path / "out");
    WriteBytes(dir.path / "out" / "SOUND.SND.wav", {'k'});
    const ToolResult forced = RunPreview({"disk.dsk", "-f", "out"}, dir.path);
    EXPECT_EQ(forced.exitStatus, test::kExitSuccess) << forced.err;
    EXPECT_GT(stdfs::file_size(dir.path / "out" / "SOUND.SND.wav"), 44u);

    // --help and --version: the banner with the version, then the usage.
    for (const std::string option : {"--help", "--version"}) {
        const ToolResult help = RunPreview({option, "disk.dsk"}, dir.path);
        EXPECT_EQ(help.exitStatus, test::kExitSuccess);
        EXPECT_NE(help.out.find("v" CPCDIGI_VERSION " "), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("\n\n" + usage), std::string::npos) << help.out;
    }
}

}  // namespace
}  // namespace cpcdigi::app
