// End-to-end tests of cpcdigi-preview: the built executable on images written
// by cpcdigi, by cpmtools with libdsk, and on broken images.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "disk/edsk.hpp"
#include "disk/placement.hpp"
#include "support/convert_reference.hpp"
#include "support/expected_loader.hpp"
#include "support/expected_records.hpp"
#include "support/field_tools.hpp"
#include "support/hex_dump.hpp"
#include "support/run_tool.hpp"
#include "support/tool_messages.hpp"
#include "support/tree_snapshot.hpp"
#include "support/wav_levels.hpp"

namespace cpcdigi {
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
                                                "600 call &4000,&4066,1000: return"})},
        // 1,000, 250 and 550 packed bytes, loaded at 16,486, 17,486 and 17,736.
        RoundTripCase{2,
                      {4000, 1000, 2202},
                      test::ExpectedLoaderText(
                          {"140 print \"Loading sounds...\"", "141 load \"SOUND-01.SND\"",
                           "142 load \"SOUND-02.SND\"", "143 load \"SOUND-03.SND\"",
                           "301print \"To play sound 1, type: GOSUB 601\"",
                           "601 call &4000,16486,1000: return",
                           "302print \"To play sound 2, type: GOSUB 602\"",
                           "602 call &4000,17486,250: return",
                           "303print \"To play sound 3, type: GOSUB 603\"",
                           "603 call &4000,17736,550: return"})},
        // 17,500 packed bytes: two extents; then 750.
        RoundTripCase{
            1,
            {70000, 3000},
            test::ExpectedLoaderText({"141print \"To load sound 1, type: GOSUB 601\"",
                                      "601 load \"SOUND-01.SND\",&4066: return",
                                      "142print \"To load sound 2, type: GOSUB 602\"",
                                      "602 load \"SOUND-02.SND\",&4066: return", "143print \"\"",
                                      "301print \"To play sound 1, type: GOSUB 701\"",
                                      "701 call &4000,&4066,17500: return",
                                      "302print \"To play sound 2, type: GOSUB 702\"",
                                      "702 call &4000,&4066,750: return"})}));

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

TEST(PreviewForeignImages, CpmtoolsImagesListAndRenderInBothContainers) {
    const std::string missing = test::MissingTools({"mkfs.cpm", "cpmcp", "dsktrans"});
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    TempDir dir;
    const auto run = [&](const std::string& tool, const std::vector<std::string>& args) {
        const ToolResult r = test::RunFieldTool(tool, args, dir.path);
        ASSERT_EQ(r.exitStatus, 0) << tool << ": " << r.out << r.err;
    };
    WriteBytes(dir.path / "raw.img", Bytes(40 * 9 * 512, 0xE5));
    run("mkfs.cpm", {"-f", "cpcdata", "raw.img"});

    Bytes sound(1000);
    for (std::size_t i = 0; i < sound.size(); ++i) {
        sound[i] = static_cast<std::uint8_t>((i * 5 % 16) << 4 | (i * 11 + 7) % 16);
    }
    const Bytes big(20000, 0x5A);
    WriteBytes(dir.path / "SOUND.BIN", AmsdosFile("SOUND   BIN", test::kBinaryFile, 0x8000, sound));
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
    run("cpmcp", {"-f", "cpcdata", "raw.img", "SOUND.BIN", "BIG.BIN", "TEXT.TXT", "PROG.BAS",
                  "BADSUM.BIN", "0:"});
    run("cpmcp", {"-f", "cpcdata", "raw.img", "USER.BIN", "3:"});
    run("dsktrans", {"-itype", "raw", "-otype", "edsk", "-format", "cpcdata", "raw.img", "e.dsk"});
    run("dsktrans", {"-itype", "raw", "-otype", "dsk", "-format", "cpcdata", "raw.img", "s.dsk"});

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
        "6 files, 26K used, 152K free of 178K\n";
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

// A small image as cpcdigi writes it: a 3,000-byte sound in blocks 2 to 5
// (track 0 sectors &C5 to &C9, track 1 &C1 to &C3) and a 900-byte loader,
// its end-of-file mark included, in block 6.
Bytes BaseImage() {
    Bytes image(edsk::kImageSize);
    const std::span<std::uint8_t, edsk::kImageSize> span(image.data(), edsk::kImageSize);
    edsk::CreateBlankDisk(span);
    Placement placement = StartPlacement(0x4066);
    const Bytes sound(3000, 0x9C);
    Bytes loader(899, 'A');
    loader.push_back(0x1A);
    EXPECT_EQ(AddFileToDisk(span, placement, sound, "SOUND   SND", true), PlaceResult::kPlaced);
    EXPECT_EQ(AddFileToDisk(span, placement, loader, "LOADER  BAS", false), PlaceResult::kPlaced);
    return image;
}

const std::string kBaseListing =
    "SOUND   .SND    3000 bytes  load &4066\n"
    "LOADER  .BAS    1024 bytes\n"
    "\n"
    "2 files, 5K used, 173K free of 178K\n";

// The same disk in a standard DSK container.
void MakeStandard(Bytes& image) {
    const std::string signature = "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
    std::copy(signature.begin(), signature.end(), image.begin());
    image[50] = 0x00, image[51] = 0x13;
    std::fill(image.begin() + 52, image.begin() + 256, 0);
}

struct Damage {
    const char* what;
    std::function<void(Bytes&)> apply;
    std::string reason;  // empty: the image still reads
};

void Set(Bytes& image, std::size_t at, std::uint8_t value) {
    image.at(at) = value;
}

constexpr std::size_t kTrack1 = 256 + 4864;           // its Track-Info block
constexpr std::size_t kTrack1Sector0 = kTrack1 + 24;  // first sector list entry: &C1
constexpr std::size_t kEntry1 = 512;                  // directory entry 1: SOUND.SND
constexpr std::size_t kEntry2 = 544;                  // directory entry 2: LOADER.BAS

TEST(PreviewMalformedImages, EachFaultIsRefusedInOneLine) {
    const std::string tableSum = "the track-size table adds up to 194816 bytes, but the file has ";
    const std::vector<Damage> damages = {
        // The file as a whole.
        {"empty", [](Bytes& i) { i.clear(); },
         "the file is shorter than a Disk-Info block (0 bytes)"},
        {"cut in the Disk-Info block", [](Bytes& i) { i.resize(255); },
         "the file is shorter than a Disk-Info block (255 bytes)"},
        {"one byte short", [](Bytes& i) { i.pop_back(); }, tableSum + "194815"},
        {"one byte over", [](Bytes& i) { i.push_back(0); }, tableSum + "194817"},
        {"cut after track 20", [](Bytes& i) { i.resize(256 + 21 * 4864); }, tableSum + "102400"},
        // Disk-Info block.
        {"signature", [](Bytes& i) { Set(i, 0, 'e'); },
         "bad signature: neither an Extended nor a standard DSK file"},
        {"signature's last byte", [](Bytes& i) { Set(i, 33, ' '); },
         "bad signature: neither an Extended nor a standard DSK file"},
        {"creator", [](Bytes& i) { std::fill_n(i.begin() + 34, 14, 'X'); }, ""},
        {"no tracks", [](Bytes& i) { Set(i, 48, 0); },
         "the Disk-Info block gives 0 tracks; a DATA disk has 40"},
        {"39 tracks", [](Bytes& i) { Set(i, 48, 39); },
         "the Disk-Info block gives 39 tracks; a DATA disk has 40"},
        {"41 tracks, the last unformatted", [](Bytes& i) { Set(i, 48, 41); }, ""},
        {"205 tracks", [](Bytes& i) { Set(i, 48, 205); },
         "the track-size table has room for 204 track blocks, not 205"},
        {"no sides", [](Bytes& i) { Set(i, 49, 0); }, "the Disk-Info block gives 0 sides"},
        {"three sides", [](Bytes& i) { Set(i, 49, 3); }, "the Disk-Info block gives 3 sides"},
        {"two sides", [](Bytes& i) { Set(i, 49, 2); },
         "track 0 side 1: its Track-Info block is for track 1"},
        {"track size, unused in Extended", [](Bytes& i) { Set(i, 50, 0x34), Set(i, 51, 0x12); },
         ""},
        {"a track size too large", [](Bytes& i) { Set(i, 57, 0x14); },
         "the track-size table adds up to 195072 bytes, but the file has 194816"},
        {"two track sizes traded", [](Bytes& i) { Set(i, 57, 0x12), Set(i, 58, 0x14); },
         "track 5: its Track-Info block and sectors take 4864 bytes, but the track-size table "
         "gives 4608"},
        {"an unused track unformatted",
         [](Bytes& i) { Set(i, 52 + 39, 0), i.resize(i.size() - 4864); }, ""},
        {"a used track unformatted",
         [](Bytes& i) {
             Set(i, 53, 0);
             i.erase(i.begin() + kTrack1, i.begin() + kTrack1 + 4864);
         },
         "track 1 is unformatted, but SOUND.SND needs it"},
        // Track-Info block of track 1.
        {"Track-Info signature", [](Bytes& i) { Set(i, kTrack1, 't'); },
         "track 1: no Track-Info block"},
        {"Track-Info signature's end", [](Bytes& i) { Set(i, kTrack1 + 11, 0); },
         "track 1: no Track-Info block"},
        {"track number", [](Bytes& i) { Set(i, kTrack1 + 16, 2); },
         "track 1: its Track-Info block is for track 2"},
        {"side", [](Bytes& i) { Set(i, kTrack1 + 17, 1); },
         "track 1: its Track-Info block is for side 1"},
        {"data rate and recording mode",
         [](Bytes& i) { Set(i, kTrack1 + 18, 1), Set(i, kTrack1 + 19, 2); }, ""},
        {"track's sector size, unused in Extended", [](Bytes& i) { Set(i, kTrack1 + 20, 3); }, ""},
        {"8 sectors", [](Bytes& i) { Set(i, kTrack1 + 21, 8); },
         "track 1: its Track-Info block and sectors take 4352 bytes, but the track-size table "
         "gives 4864"},
        {"a tenth sector, empty", [](Bytes& i) { Set(i, kTrack1 + 21, 10); }, ""},
        {"30 sectors", [](Bytes& i) { Set(i, kTrack1 + 21, 30); },
         "track 1: 30 sectors do not fit in the Track-Info block's list"},
        {"gap", [](Bytes& i) { Set(i, kTrack1 + 22, 0x2A); }, ""},
        {"filler", [](Bytes& i) { Set(i, kTrack1 + 23, 0); }, ""},
        {"sector's track", [](Bytes& i) { Set(i, kTrack1Sector0, 5); },
         "sector &C1 of track 1 is marked track 5 side 0"},
        {"sector's side", [](Bytes& i) { Set(i, kTrack1Sector0 + 1, 1); },
         "sector &C1 of track 1 is marked track 1 side 1"},
        {"sector's ID", [](Bytes& i) { Set(i, kTrack1Sector0 + 2, 0xC0); },
         "track 1 has no sector &C1, which SOUND.SND needs"},
        {"sector's size code", [](Bytes& i) { Set(i, kTrack1Sector0 + 3, 3); },
         "sector &C1 of track 1 has size code 3, not 2"},
        {"sector's error flags",
         [](Bytes& i) { Set(i, kTrack1Sector0 + 4, 0x20), Set(i, kTrack1Sector0 + 5, 0x20); }, ""},
        {"sector's stored length", [](Bytes& i) { Set(i, kTrack1Sector0 + 7, 1); },
         "track 1: its Track-Info block and sectors take 4608 bytes, but the track-size table "
         "gives 4864"},
        {"two stored lengths traded",
         [](Bytes& i) { Set(i, kTrack1Sector0 + 7, 1), Set(i, kTrack1Sector0 + 15, 3); },
         "sector &C1 of track 1 holds 256 bytes, not 512"},
        // Directory.
        {"a block past the disk", [](Bytes& i) { Set(i, kEntry1 + 16, 180); },
         "directory entry 1 (SOUND.SND) points to block 180, past the end of the disk (block 179)"},
        {"a block in the directory", [](Bytes& i) { Set(i, kEntry1 + 16, 1); },
         "directory entry 1 (SOUND.SND) points to block 1, inside the directory"},
        {"too many records", [](Bytes& i) { Set(i, kEntry1 + 15, 129); },
         "directory entry 1 (SOUND.SND) counts 129 records, more than 128"},
        {"a block used twice", [](Bytes& i) { Set(i, kEntry2 + 16, 2); },
         "block 2 is used by both directory entry 1 (SOUND.SND) and directory entry 2 "
         "(LOADER.BAS)"},
        {"first extent missing", [](Bytes& i) { Set(i, kEntry1 + 12, 1); },
         "SOUND.SND has no extent 0"},
        // The standard container.
        {"standard", MakeStandard, ""},
        {"standard, track size 4608", [](Bytes& i) { MakeStandard(i), Set(i, 51, 0x12); },
         "40 tracks of 4608 bytes make 184576 bytes, but the file has 194816"},
        {"standard, track size 128",
         [](Bytes& i) { MakeStandard(i), Set(i, 50, 128), Set(i, 51, 0); },
         "the track size of 128 bytes cannot hold a Track-Info block"},
        {"standard, 10 sectors", [](Bytes& i) { MakeStandard(i), Set(i, kTrack1 + 21, 10); },
         "track 1: its Track-Info block and sectors take 5376 bytes, more than the track size of "
         "4864"},
        {"standard, sector size code 3", [](Bytes& i) { MakeStandard(i), Set(i, kTrack1 + 20, 3); },
         "track 1: its Track-Info block and sectors take 9472 bytes, more than the track size of "
         "4864"},
        {"standard, sector size code 9", [](Bytes& i) { MakeStandard(i), Set(i, kTrack1 + 20, 9); },
         "track 1: sector size code 9 is out of range"},
    };
    const Bytes base = BaseImage();
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.what);
        TempDir dir;
        Bytes image = base;
        damage.apply(image);
        WriteBytes(dir.path / "bad.dsk", image);
        stdfs::create_directory(dir.path / "out");
        const ToolResult result = RunPreview({"bad.dsk", "out"}, dir.path);
        if (damage.reason.empty()) {
            EXPECT_EQ(result.exitStatus, 0) << result.err;
            EXPECT_EQ(result.out.substr(0, kBaseListing.size()), kBaseListing);
            EXPECT_EQ(Listing(dir.path / "out"), std::set<std::string>{"SOUND.SND.wav"});
        } else {
            EXPECT_EQ(result.exitStatus, 1);
            EXPECT_EQ(result.err, NotAnImage("bad.dsk", damage.reason));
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
        WriteBytes(dir.path / "disk.dsk", BaseImage());
        stdfs::create_directory(dir.path / "out");
        taken.make(dir.path / "out");
        const test::TreeSnapshot before = test::SnapshotTree(dir.path);

        const ToolResult refused = RunPreview({"disk.dsk", "out", "--loader"}, dir.path);
        EXPECT_EQ(refused.exitStatus, test::kExitRefused);
        EXPECT_EQ(refused.err,
                  "cpcdigi-preview: cannot write 'out/SOUND.SND.wav': it already exists (--force "
                  "replaces it)\n");
        EXPECT_EQ(refused.out, kBaseListing);
        EXPECT_EQ(test::DescribeChanges(before, test::SnapshotTree(dir.path)), "");
        EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(dir.path / "elsewhere.wav")));
    }
}

TEST(PreviewOutputs, ForceReplacesAnExistingFile) {
    TempDir dir;
    WriteBytes(dir.path / "disk.dsk", BaseImage());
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
    WriteBytes(dir.path / "disk.dsk", BaseImage());
    stdfs::create_directory(dir.path / "folder.dsk");
    WriteBytes(dir.path / "huge.dsk", {});
    stdfs::resize_file(dir.path / "huge.dsk", 40u << 20);  // sparse: never read
    const std::string usage = "Usage: cpcdigi-preview [-f|--force] [--loader] IMAGE.dsk [OUTDIR]\n";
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
        {{"none.dsk"},
         "cpcdigi-preview: cannot read 'none.dsk': not a readable regular file\n",
         test::kExitFailure},
        {{"folder.dsk"},
         "cpcdigi-preview: cannot read 'folder.dsk': not a readable regular file\n",
         test::kExitFailure},
        {{"huge.dsk"},
         NotAnImage("huge.dsk", "the file is larger than any DSK image (41943040 bytes)"),
         test::kExitFailure},
        {{"disk.dsk", "missing"},
         "cpcdigi-preview: cannot write 'missing/SOUND.SND.wav': No such file or directory\n",
         test::kExitFailure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        const ToolResult result = RunPreview(c.args, dir.path);
        EXPECT_EQ(result.exitStatus, c.status);
        EXPECT_EQ(result.err, c.err);
    }
    EXPECT_EQ(Listing(dir.path), (std::set<std::string>{"disk.dsk", "folder.dsk", "huge.dsk"}));

    // Without OUTDIR it lists and writes nothing; -f is --force.
    const ToolResult listed = RunPreview({"-f", "disk.dsk"}, dir.path);
    EXPECT_EQ(listed.exitStatus, test::kExitSuccess);
    EXPECT_EQ(listed.out, kBaseListing);
    EXPECT_EQ(listed.err, "");
    EXPECT_EQ(Listing(dir.path), (std::set<std::string>{"disk.dsk", "folder.dsk", "huge.dsk"}));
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
}  // namespace cpcdigi
