// Images written by cpcdigi, read back by cpmtools (with libdsk for the
// Extended DSK container): an independent reader of the CP/M file system.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "audio/convert.hpp"
#include "loader/loader_text.hpp"
#include "support/expected_records.hpp"
#include "support/hex_dump.hpp"
#include "support/run_tool.hpp"

namespace cpcdigi {
namespace {

namespace stdfs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::string kCpmTools = "/usr/bin/";
const std::vector<std::string> kFormat = {"-f", "cpcdata", "-T", "edsk"};

test::ToolResult CpmTool(const std::string& tool, std::vector<std::string> args,
                         const stdfs::path& dir) {
    args.insert(args.begin(), kFormat.begin(), kFormat.end());
    return test::RunProgram(kCpmTools + tool, args, dir);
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

struct Layout {
    int mode;
    std::vector<std::size_t> soundSizes;
};

class CpmTools : public ::testing::TestWithParam<Layout> {};

TEST_P(CpmTools, ReadTheImageCleanly) {
    if (!stdfs::exists(kCpmTools + "cpmls")) {
        GTEST_SKIP() << "cpmtools is not installed (Debian package cpmtools)";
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
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;

    const auto fsck = CpmTool("fsck.cpm", {"-n", "image.dsk"}, dir.path);
    EXPECT_EQ(fsck.exitStatus, 0) << fsck.out << fsck.err;
    EXPECT_EQ(fsck.out.find("rror"), std::string::npos) << fsck.out;

    const int count = static_cast<int>(sounds.size());
    std::string listing;
    for (int number = 1; number <= count; ++number) {
        const auto name = loader::SoundDiskName(number, count);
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

    std::vector<std::int32_t> packedLengths;
    unsigned load = 0x4066;
    for (int number = 1; number <= count; ++number) {
        Bytes packed = sounds[static_cast<std::size_t>(number - 1)];
        packed.resize(audio::ConvertSound(packed));
        packedLengths.push_back(static_cast<std::int32_t>(packed.size()));
        const auto name11 = loader::SoundDiskName(number, count);
        Bytes expected = test::ExpectedHeader(name11, load, static_cast<unsigned>(packed.size()));
        expected.insert(expected.end(), packed.begin(), packed.end());
        load += static_cast<unsigned>(packed.size());

        std::string dotted =
            name11.substr(0, name11.find(' ') == std::string::npos ? 8 : name11.find(' '));
        dotted = "0:" + dotted + "." + name11.substr(8);
        const auto cp = CpmTool("cpmcp", {"image.dsk", dotted, "out.bin"}, dir.path);
        ASSERT_EQ(cp.exitStatus, 0) << cp.err;
        EXPECT_TRUE(test::SameBytes(Records(expected), test::ReadBytes(dir.path / "out.bin")))
            << dotted;
        stdfs::remove(dir.path / "out.bin");
    }
    const auto text =
        loader::BuildLoaderText(static_cast<loader::Mode>(layout.mode), packedLengths);
    const auto cp = CpmTool("cpmcp", {"image.dsk", "0:LOADER.BAS", "loader.bas"}, dir.path);
    ASSERT_EQ(cp.exitStatus, 0) << cp.err;
    EXPECT_TRUE(test::SameBytes(Records(Bytes(text.begin(), text.end())),
                                test::ReadBytes(dir.path / "loader.bas")));
}

INSTANTIATE_TEST_SUITE_P(Runs, CpmTools,
                         ::testing::Values(Layout{1, {104854}}, Layout{1, {3, 70001, 4099, 65536}},
                                           Layout{2, {30000, 50001, 24853}}),
                         [](const auto& info) {
                             return "Mode" + std::to_string(info.param.mode) + "With" +
                                    std::to_string(info.param.soundSizes.size()) + "Sounds";
                         });

}  // namespace
}  // namespace cpcdigi
