// Images written by cpcdigi, read back by cpmtools (with libdsk for the
// Extended DSK container): an independent reader of the CP/M file system.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "audio/hifi.hpp"
#include "core/make_image.hpp"
#include "disk/disk_format.hpp"
#include "loader/hifi_player.hpp"
#include "loader/long_hifi_player.hpp"
#include "support/convert_reference.hpp"
#include "support/expected_loader.hpp"
#include "support/expected_records.hpp"
#include "support/field_tools.hpp"
#include "support/hex_dump.hpp"
#include "support/run_tool.hpp"
#include "support/tool_messages.hpp"

namespace cpcdigi::app {
namespace {

namespace stdfs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

test::ToolResult CpmTool(const std::string& tool, std::vector<std::string> args,
                         const stdfs::path& dir) {
    args.insert(args.begin(), test::kCpcDataEdsk.begin(), test::kCpcDataEdsk.end());
    return test::RunFieldTool(tool, args, dir);
}

// A sound whose samples differ from byte to byte, so that misplaced data shows.
Bytes Sound(std::size_t length, unsigned seed) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * seed + i / 7 * 13) & 0xFF);
    }
    return bytes;
}

// What cpmcp copies out: every record of the file, the tail of the last one
// holding the disk's filler.
Bytes Records(Bytes bytes) {
    bytes.resize((bytes.size() + 127) / 128 * 128, 0xE5);
    return bytes;
}

// The sizes of the sounds, and the loader written for them by hand: a sound
// of n bytes packs to n / 4; in mode 1 every sound loads to &4066 (16,486), in
// mode 2 they load one behind the other from there.
struct Layout {
    int mode;
    std::vector<std::size_t> soundSizes;
    std::string loader;
};

void PrintTo(const Layout& layout, std::ostream* out) {
    *out << "mode " << layout.mode << ", " << layout.soundSizes.size() << " sound(s)";
}

class CpmTools : public ::testing::TestWithParam<Layout> {};

TEST_P(CpmTools, ReadTheImageCleanly) {
    const std::string missing = test::MissingTools({"fsck.cpm", "cpmls", "cpmcp"});
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const Layout& layout = GetParam();
    test::TempDir dir;
    std::vector<std::string> args = {std::to_string(layout.mode), "image.dsk"};
    std::vector<Bytes> sounds;
    for (std::size_t i = 0; i < layout.soundSizes.size(); ++i) {
        sounds.push_back(Sound(layout.soundSizes[i], static_cast<unsigned>(3 + 2 * i)));
        args.push_back("sound" + std::to_string(i) + ".raw");
        test::WriteBytes(dir.path / args.back(), sounds.back());
    }
    const auto run = test::RunCpcdigi(args, dir.path);
    ASSERT_EQ(run.exitStatus, test::kExitSuccess) << run.out << run.err;

    const auto fsck = CpmTool("fsck.cpm", {"-n", "image.dsk"}, dir.path);
    EXPECT_EQ(fsck.exitStatus, 0) << fsck.out << fsck.err;
    EXPECT_EQ(fsck.out.find("rror"), std::string::npos) << fsck.out;

    const int count = static_cast<int>(sounds.size());
    std::string listing;
    for (int number = 1; number <= count; ++number) {
        const auto name = test::ExpectedSoundName(number, count);
        listing += name.substr(0, 8) + " " + name.substr(8) + " : ";
    }
    listing += "LOADER   BAS";
    // cpmls -d lists the directory in its own order, four names to a line.
    const auto ls = CpmTool("cpmls", {"-d", "image.dsk"}, dir.path);
    std::string names;
    for (const char c : ls.out) {
        names += c == '\n' ? std::string(" : ") : std::string(1, c);
    }
    EXPECT_EQ(names, listing + " : ");

    std::uint16_t load = test::kFirstLoadAddress;
    for (int number = 1; number <= count; ++number) {
        const Bytes packed = test::reference::Convert(sounds[static_cast<std::size_t>(number - 1)]);
        const auto name11 = test::ExpectedSoundName(number, count);
        Bytes expected =
            test::ExpectedSoundHeader(name11, load, static_cast<std::uint16_t>(packed.size()));
        expected.insert(expected.end(), packed.begin(), packed.end());
        if (layout.mode == 2) {
            load = static_cast<std::uint16_t>(load + packed.size());
        }

        std::string dotted =
            name11.substr(0, name11.find(' ') == std::string::npos ? 8 : name11.find(' '));
        dotted = "0:" + dotted + "." + name11.substr(8);
        const auto cp = CpmTool("cpmcp", {"image.dsk", dotted, "out.bin"}, dir.path);
        ASSERT_EQ(cp.exitStatus, 0) << cp.err;
        EXPECT_TRUE(test::SameBytes(Records(expected), test::ReadBytes(dir.path / "out.bin")))
            << dotted;
        stdfs::remove(dir.path / "out.bin");
    }
    const auto cp = CpmTool("cpmcp", {"image.dsk", "0:LOADER.BAS", "loader.bas"}, dir.path);
    ASSERT_EQ(cp.exitStatus, 0) << cp.err;
    EXPECT_TRUE(test::SameBytes(Records(Bytes(layout.loader.begin(), layout.loader.end())),
                                test::ReadBytes(dir.path / "loader.bas")));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CpmTools,
    ::testing::Values(
        // 26,213 packed bytes.
        Layout{1,
               {104536},
               test::ExpectedLoaderText({"140 print \"Loading...\": load \"SOUND.SND\": print \"To "
                                         "play the sound, type: GOSUB 600\"",
                                         "600 call &bca7: call &4000,&4066,26134: return"})},
        // 1, 17,500, 1,024 and 16,384 packed bytes.
        Layout{1,
               {4, 70001, 4099, 65536},
               test::ExpectedLoaderText({"141print \"To load sound 1, type: GOSUB 601\"",
                                         "601 load \"SOUND-01.SND\",&4066: return",
                                         "142print \"To load sound 2, type: GOSUB 602\"",
                                         "602 load \"SOUND-02.SND\",&4066: return",
                                         "143print \"To load sound 3, type: GOSUB 603\"",
                                         "603 load \"SOUND-03.SND\",&4066: return",
                                         "144print \"To load sound 4, type: GOSUB 604\"",
                                         "604 load \"SOUND-04.SND\",&4066: return", "145print \"\"",
                                         "301print \"To play sound 1, type: GOSUB 701\"",
                                         "701 call &bca7: call &4000,&4066,1: return",
                                         "302print \"To play sound 2, type: GOSUB 702\"",
                                         "702 call &bca7: call &4000,&4066,17500: return",
                                         "303print \"To play sound 3, type: GOSUB 703\"",
                                         "703 call &bca7: call &4000,&4066,1024: return",
                                         "304print \"To play sound 4, type: GOSUB 704\"",
                                         "704 call &bca7: call &4000,&4066,16384: return"})},
        // 7,500, 12,500 and 6,213 packed bytes, loaded at 16,486, 23,986 and 36,486.
        Layout{2,
               {30000, 50001, 24535},
               test::ExpectedLoaderText({"140 print \"Loading sounds...\"",
                                         "141 load \"SOUND-01.SND\"", "142 load \"SOUND-02.SND\"",
                                         "143 load \"SOUND-03.SND\"",
                                         "301print \"To play sound 1, type: GOSUB 601\"",
                                         "601 call &bca7: call &4000,16486,7500: return",
                                         "302print \"To play sound 2, type: GOSUB 602\"",
                                         "602 call &bca7: call &4000,23986,12500: return",
                                         "303print \"To play sound 3, type: GOSUB 603\"",
                                         "603 call &bca7: call &4000,36486,6133: return"})}),
    [](const auto& info) {
        return "Mode" + std::to_string(info.param.mode) + "With" +
               std::to_string(info.param.soundSizes.size()) + "Sounds";
    });

// The golden hi-fi image (`cpcdigi --hifi 2 hifi.dsk low.raw mid.raw high.raw`):
// the sounds, the player's file, then the loader; the player copied out is its
// AMSDOS header for &3F00 and the 1,024 bytes of routine and tables; the loader
// loads it and plays the sounds of 1,000, 1,537 and 2,600 samples from &4300
// (17,152), 18,152 and 19,689.
TEST(CpmToolsHifi, ReadTheGoldenImageCleanly) {
    const std::string missing = test::MissingTools({"fsck.cpm", "cpmls", "cpmcp"});
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    test::TempDir dir;
    stdfs::copy_file(stdfs::path(CPCDIGI_FIXTURES) / "golden" / "hifi.dsk", dir.path / "hifi.dsk");

    const auto fsck = CpmTool("fsck.cpm", {"-n", "hifi.dsk"}, dir.path);
    EXPECT_EQ(fsck.exitStatus, 0) << fsck.out << fsck.err;
    EXPECT_EQ(fsck.out.find("rror"), std::string::npos) << fsck.out;
    const auto ls = CpmTool("cpmls", {"-d", "hifi.dsk"}, dir.path);
    EXPECT_EQ(ls.out, "SOUND-01 HFI : SOUND-02 HFI : SOUND-03 HFI : HIFI     BIN\nLOADER   BAS\n");

    const auto player = CpmTool("cpmcp", {"hifi.dsk", "0:HIFI.BIN", "hifi.bin"}, dir.path);
    ASSERT_EQ(player.exitStatus, 0) << player.err;
    const Bytes image = loader::HifiPlayerImage(audio::kHifiCentredTriples);
    Bytes expected = test::ExpectedSoundHeader("HIFI    BIN", 0x3F00, 1024);
    expected.insert(expected.end(), image.begin(), image.end());
    EXPECT_TRUE(test::SameBytes(Records(expected), test::ReadBytes(dir.path / "hifi.bin")));

    const auto loader = CpmTool("cpmcp", {"hifi.dsk", "0:LOADER.BAS", "loader.bas"}, dir.path);
    ASSERT_EQ(loader.exitStatus, 0) << loader.err;
    const std::string text = test::ExpectedHifiLoaderText({
        "140 print \"Loading sounds...\"",
        "141 load \"SOUND-01.HFI\"",
        "142 load \"SOUND-02.HFI\"",
        "143 load \"SOUND-03.HFI\"",
        "301print \"To play sound 1, type: GOSUB 601\"",
        "601 call &bca7: call &3F00,17152,1000: return",
        "302print \"To play sound 2, type: GOSUB 602\"",
        "602 call &bca7: call &3F00,18152,1537: return",
        "303print \"To play sound 3, type: GOSUB 603\"",
        "603 call &bca7: call &3F00,19689,2600: return",
    });
    EXPECT_TRUE(test::SameBytes(Records(Bytes(text.begin(), text.end())),
                                test::ReadBytes(dir.path / "loader.bas")));
}

// The CPC SYSTEM format (two reserved tracks, sectors &41 to &49), made in
// memory through the pipeline with the format's disk as its medium, and read
// by cpmtools with its own definition of the format (cpcsys).
TEST(CpmToolsSystem, ReadAnImageOfTheSystemFormatCleanly) {
    const std::string missing = test::MissingTools({"fsck.cpm", "cpmls", "cpmcp"});
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const Bytes first = Sound(30000, 3);
    const Bytes second = Sound(8000, 5);
    core::RunSettings settings;
    settings.RunMode = core::Mode::kAllAtOnce;
    settings.Target = core::DiskMedium(disk::kCpcSystem);
    const std::vector<core::SoundInput> inputs = {core::SoundInMemory("a", first, false),
                                                  core::SoundInMemory("b", second, false)};
    const auto made = core::MakeImage(settings, inputs);
    ASSERT_TRUE(made);
    test::TempDir dir;
    test::WriteBytes(dir.path / "system.dsk", made->Image);
    const std::vector<std::string> system = {"-f", "cpcsys", "-T", "edsk"};
    const auto tool = [&](const std::string& name, std::vector<std::string> args) {
        args.insert(args.begin(), system.begin(), system.end());
        return test::RunFieldTool(name, args, dir.path);
    };

    const auto fsck = tool("fsck.cpm", {"-n", "system.dsk"});
    EXPECT_EQ(fsck.exitStatus, 0) << fsck.out << fsck.err;
    EXPECT_EQ(fsck.out.find("rror"), std::string::npos) << fsck.out;
    EXPECT_EQ(tool("cpmls", {"-d", "system.dsk"}).out,
              "SOUND-01 SND : SOUND-02 SND : LOADER   BAS\n");

    std::uint16_t load = test::kFirstLoadAddress;
    for (const auto& [name, sound] :
         std::vector<std::pair<std::string, Bytes>>{{"SOUND-01", first}, {"SOUND-02", second}}) {
        const Bytes packed = test::reference::Convert(sound);
        Bytes expected = test::ExpectedSoundHeader(name + "SND", load,
                                                   static_cast<std::uint16_t>(packed.size()));
        expected.insert(expected.end(), packed.begin(), packed.end());
        load = static_cast<std::uint16_t>(load + packed.size());
        const auto cp = tool("cpmcp", {"system.dsk", "0:" + name + ".SND", "out.bin"});
        ASSERT_EQ(cp.exitStatus, 0) << cp.err;
        EXPECT_TRUE(test::SameBytes(Records(expected), test::ReadBytes(dir.path / "out.bin")))
            << name;
        stdfs::remove(dir.path / "out.bin");
    }
    const auto cp = tool("cpmcp", {"system.dsk", "0:LOADER.BAS", "loader.bas"});
    ASSERT_EQ(cp.exitStatus, 0) << cp.err;
    const Bytes loader(made->Plan.LoaderText.begin(), made->Plan.LoaderText.end());
    EXPECT_TRUE(test::SameBytes(Records(loader), test::ReadBytes(dir.path / "loader.bas")));
}

// A long hi-fi sound's files as cpmcp copies them out: each part's header
// (loaded where the part lies in its region) and its slice of the sound as
// the hi-fi converter makes it whole.
struct LongPart {
    std::string name;  // as cpmcp takes it: "0:SOUND-01.HF4"
    std::string name11;
    std::uint16_t load;
    std::size_t offset;
    std::size_t length;
};

void ExpectParts(const stdfs::path& dir, const std::string& image, const Bytes& sound,
                 const std::vector<LongPart>& parts) {
    Bytes stored(sound.size());
    audio::ConvertHifiSound(sound, stored, false, audio::kHifiCentredTriples,
                            loader::kLongHifiPlayerPace);
    std::size_t total = 0;
    for (const LongPart& part : parts) {
        const auto cp = CpmTool("cpmcp", {image, part.name, "part.bin"}, dir);
        ASSERT_EQ(cp.exitStatus, 0) << part.name << ": " << cp.err;
        Bytes expected = test::ExpectedSoundHeader(part.name11, part.load,
                                                   static_cast<std::uint16_t>(part.length));
        expected.insert(expected.end(), stored.begin() + static_cast<std::ptrdiff_t>(part.offset),
                        stored.begin() + static_cast<std::ptrdiff_t>(part.offset + part.length));
        EXPECT_TRUE(test::SameBytes(Records(expected), test::ReadBytes(dir / "part.bin")))
            << part.name;
        stdfs::remove(dir / "part.bin");
        total += part.length;
    }
    EXPECT_EQ(total, sound.size());
}

// The golden long hi-fi image (`cpcdigi --hifi --128k 2 hifi128k.dsk bank.raw
// span.raw low.raw`): the parts of the sounds of 20,000, 15,000 and 1,000
// samples, one behind the other from bank 4 (bank.raw: 16,384 in bank 4, 3,616
// in bank 5; span.raw from &4E20 of bank 5: 12,768 there, 2,232 in bank 6;
// low.raw from &48B8 of bank 6), the player's file for &3B00, the loader.
TEST(CpmToolsLongHifi, ReadTheGoldenImageCleanly) {
    const std::string missing = test::MissingTools({"fsck.cpm", "cpmls", "cpmcp"});
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    test::TempDir dir;
    const stdfs::path golden = stdfs::path(CPCDIGI_FIXTURES) / "golden";
    stdfs::copy_file(golden / "hifi128k.dsk", dir.path / "hifi128k.dsk");

    const auto fsck = CpmTool("fsck.cpm", {"-n", "hifi128k.dsk"}, dir.path);
    EXPECT_EQ(fsck.exitStatus, 0) << fsck.out << fsck.err;
    EXPECT_EQ(fsck.out.find("rror"), std::string::npos) << fsck.out;
    const auto ls = CpmTool("cpmls", {"-d", "hifi128k.dsk"}, dir.path);
    EXPECT_EQ(ls.out,
              "SOUND-01 HF4 : SOUND-01 HF5 : SOUND-02 HF5 : SOUND-02 HF6\n"
              "SOUND-03 HF6 : HIFI128  BIN : LOADER   BAS\n");

    ExpectParts(dir.path, "hifi128k.dsk", test::ReadBytes(golden / "bank.raw"),
                {{"0:SOUND-01.HF4", "SOUND-01HF4", 0x4000, 0, 16384},
                 {"0:SOUND-01.HF5", "SOUND-01HF5", 0x4000, 16384, 3616}});
    ExpectParts(dir.path, "hifi128k.dsk", test::ReadBytes(golden / "span.raw"),
                {{"0:SOUND-02.HF5", "SOUND-02HF5", 0x4E20, 0, 12768},
                 {"0:SOUND-02.HF6", "SOUND-02HF6", 0x4000, 12768, 2232}});
    ExpectParts(dir.path, "hifi128k.dsk", test::ReadBytes(golden / "low.raw"),
                {{"0:SOUND-03.HF6", "SOUND-03HF6", 0x48B8, 0, 1000}});

    const auto player = CpmTool("cpmcp", {"hifi128k.dsk", "0:HIFI128.BIN", "p.bin"}, dir.path);
    ASSERT_EQ(player.exitStatus, 0) << player.err;
    const Bytes image = loader::LongHifiPlayerImage(audio::kHifiCentredTriples);
    Bytes expected = test::ExpectedSoundHeader("HIFI128 BIN", 0x3B00, 1280);
    expected.insert(expected.end(), image.begin(), image.end());
    EXPECT_TRUE(test::SameBytes(Records(expected), test::ReadBytes(dir.path / "p.bin")));

    const auto loader = CpmTool("cpmcp", {"hifi128k.dsk", "0:LOADER.BAS", "loader.bas"}, dir.path);
    ASSERT_EQ(loader.exitStatus, 0) << loader.err;
    const std::string text = test::ExpectedLongHifiLoaderText({
        "140 print \"Loading sounds...\"",
        "141 out &7F00,&C4: load \"SOUND-01.HF4\": out &7F00,&C5: load \"SOUND-01.HF5\": out "
        "&7F00,&C0",
        "142 out &7F00,&C5: load \"SOUND-02.HF5\": out &7F00,&C6: load \"SOUND-02.HF6\": out "
        "&7F00,&C0",
        "143 out &7F00,&C6: load \"SOUND-03.HF6\": out &7F00,&C0",
        "301print \"To play sound 1, type: GOSUB 601\"",
        "601 call &bca7: call &3B00,0,0,1,3616: return",
        "302print \"To play sound 2, type: GOSUB 602\"",
        "602 call &bca7: call &3B00,1,3616,0,15000: return",
        "303print \"To play sound 3, type: GOSUB 603\"",
        "603 call &bca7: call &3B00,2,2232,0,1000: return",
    });
    EXPECT_TRUE(test::SameBytes(Records(Bytes(text.begin(), text.end())),
                                test::ReadBytes(dir.path / "loader.bas")));
}

// A mode 1 sound of 70,000 samples: the four banks whole and 4,464 samples of
// main memory, each part over 16 kB in two directory entries.
TEST(CpmToolsLongHifi, ReadASoundOfFivePartsCleanly) {
    const std::string missing = test::MissingTools({"fsck.cpm", "cpmcp"});
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    test::TempDir dir;
    const Bytes sound = Sound(70000, 5);
    test::WriteBytes(dir.path / "long.raw", sound);
    const auto run = test::RunCpcdigi({"--hifi", "--128k", "1", "image.dsk", "long.raw"}, dir.path);
    ASSERT_EQ(run.exitStatus, test::kExitSuccess) << run.out << run.err;
    const auto fsck = CpmTool("fsck.cpm", {"-n", "image.dsk"}, dir.path);
    EXPECT_EQ(fsck.exitStatus, 0) << fsck.out << fsck.err;
    EXPECT_EQ(fsck.out.find("rror"), std::string::npos) << fsck.out;
    ExpectParts(dir.path, "image.dsk", sound,
                {{"0:SOUND.HF4", "SOUND   HF4", 0x4000, 0, 16384},
                 {"0:SOUND.HF5", "SOUND   HF5", 0x4000, 16384, 16384},
                 {"0:SOUND.HF6", "SOUND   HF6", 0x4000, 32768, 16384},
                 {"0:SOUND.HF7", "SOUND   HF7", 0x4000, 49152, 16384},
                 {"0:SOUND.HFM", "SOUND   HFM", 0x4000, 65536, 4464}});
}

}  // namespace
}  // namespace cpcdigi::app
