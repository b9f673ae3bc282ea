// cpcdigi writing a program's source, run as the user runs it: an image name
// ending in .asm or .h, the sounds' total held to the kind's memory in both
// modes, the kinds a form refuses, and which existing files it replaces. What
// the source holds, and that it assembles and plays, the loader's tests show
// of loader::AssemblerSource and loader::CHeader: the file written here must
// be exactly their text.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "loader/program_source.hpp"
#include "loader/sound_kind.hpp"
#include "support/field_tools.hpp"
#include "support/run_tool.hpp"

namespace cpcdigi::app {
namespace {

namespace stdfs = std::filesystem;
using test::ReadBytes;
using test::RunCpcdigi;
using test::TempDir;
using test::ToolResult;
using test::WriteBytes;
using Bytes = std::vector<std::uint8_t>;

// A raw sound of `length` bytes whose neighbours differ.
Bytes RawSound(std::size_t length, std::uint8_t seed) {
    Bytes raw(length);
    for (std::size_t i = 0; i < length; ++i) {
        raw[i] = static_cast<std::uint8_t>(seed + i * 37 + (i >> 3) * 11);
    }
    return raw;
}

std::string Text(const Bytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Two raw sounds, a.raw and b.raw, in a folder of their own.
struct Workspace {
    Workspace() {
        WriteBytes(dir.path / "a.raw", a);
        WriteBytes(dir.path / "b.raw", b);
    }
    // The stored bytes of each sound, as `kind` converts a raw sound.
    std::vector<Bytes> Stored(const loader::SoundKind& kind, std::size_t count,
                              audio::HifiStereo stereo = audio::HifiStereo::kCentred) const {
        std::vector<Bytes> stored;
        for (const Bytes* raw : {&a, &b}) {
            if (stored.size() < count) {
                kind.Convert(*raw, stored.emplace_back(), {.Stereo = stereo});
            }
        }
        return stored;
    }
    Bytes a = RawSound(3001, 7);
    Bytes b = RawSound(2002, 91);
    TempDir dir;
};

// The name's ending, in any case, chooses the form; both modes write the same
// text, which is the loader's own for the kind and the name's stem.
TEST(ProgramCommandLine, AnAsmOrHNameWritesTheLoadersTextInEitherMode) {
    struct Case {
        std::vector<std::string> args;
        std::string image;
        const loader::SoundKind* kind;
        bool header;
        std::size_t sounds;
        audio::HifiStereo stereo = audio::HifiStereo::kCentred;
    };
    const std::vector<Case> cases = {
        {{"2", "sfx.asm", "a.raw", "b.raw"}, "sfx.asm", &loader::kFourBitKind, false, 2},
        {{"1", "SFX.ASM", "a.raw", "b.raw"}, "SFX.ASM", &loader::kFourBitKind, false, 2},
        {{"--hifi", "2", "Hi.Asm", "a.raw"}, "Hi.Asm", &loader::kHifiKind, false, 1},
        {{"1", "sfx.h", "a.raw"}, "sfx.h", &loader::kFourBitKind, true, 1},
        {{"2", "My Sounds.H", "a.raw", "b.raw"}, "My Sounds.H", &loader::kFourBitKind, true, 2},
        {{"--hifi", "2", "sfx.h", "a.raw"}, "sfx.h", &loader::kHifiKind, true, 1},
        {{"--hifi", "--mono", "1", "mono.h", "a.raw", "b.raw"},
         "mono.h",
         &loader::kHifiKind,
         true,
         2,
         audio::HifiStereo::kMono},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        const Workspace work;
        const ToolResult run = RunCpcdigi(c.args, work.dir.path);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        const std::vector<Bytes> stored = work.Stored(*c.kind, c.sounds, c.stereo);
        const auto expected = c.header ? loader::CHeader(c.image, *c.kind, stored, c.stereo)
                                       : loader::AssemblerSource(c.image, *c.kind, stored, c.stereo);
        ASSERT_TRUE(expected);
        EXPECT_EQ(Text(ReadBytes(work.dir.path / c.image)), *expected);
    }
}

TEST(ProgramCommandLine, VerboseNamesEachSoundsLabel) {
    const Workspace work;
    const ToolResult run = RunCpcdigi({"-v", "1", "1-up.asm", "a.raw", "b.raw"}, work.dir.path);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const auto size = stdfs::file_size(work.dir.path / "1-up.asm");
    EXPECT_EQ(run.out, "a.raw -> snd1_up_sound1: 750 bytes, 0.38 s on the CPC\n"
                       "b.raw -> snd1_up_sound2: 500 bytes, 0.25 s on the CPC\n"
                       "Assembler source: 2 sounds, 1250 bytes of sound, " +
                           std::to_string(size) + " bytes of text\n");
}

// Refused before anything is written, with exit 2: a kind the form cannot
// hold, sounds that together pass the kind's memory (in mode 1 too: a
// program holds them all at once), and an option of another medium.
TEST(ProgramCommandLine, RefusesBeforeWritingAnything) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Bytes big = RawSound(loader::kFourBitKind.MaxSamples - 2000, 3);
    const std::vector<Case> cases = {
        {{"--hifi", "--128k", "1", "out.asm", "a.raw"},
         "Long hi-fi sounds cannot go into a program's source: they lie in the extra 64 KB of "
         "a 128 KB CPC, whose banks the program must own and switch itself.\n"},
        {{"1", "out.asm", "big.raw", "a.raw"},
         "The sounds in one assembler source cannot last longer than 13.07 s (104536 samples "
         "at 8 kHz) together: a program holds them all in memory at once.\n"
         "hint: with 'a.raw' the sounds last 13.19 s (105537 samples); one assembler source "
         "holds 13.07 s (104536 samples at 8 kHz) in all, in either mode. Shorten the sounds, "
         "or make two files.\n"},
        {{"2", "out.h", "big.raw", "b.raw"},
         "The sounds in one C header cannot last longer than 13.07 s (104536 samples at 8 kHz) "
         "together: a program holds them all in memory at once.\n"
         "hint: with 'b.raw' the sounds last 13.07 s (104538 samples); one C header holds "
         "13.07 s (104536 samples at 8 kHz) in all, in either mode. Shorten the sounds, or make "
         "two files.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[c.args.size() - 2]);
        const Workspace work;
        WriteBytes(work.dir.path / "big.raw", big);
        const ToolResult run = RunCpcdigi(c.args, work.dir.path);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out + run.err, c.err);
        EXPECT_FALSE(stdfs::exists(work.dir.path / "out.asm"));
        EXPECT_FALSE(stdfs::exists(work.dir.path / "out.h"));
    }
    const Workspace work;
    // A sound named as the file: the sound is kept.
    WriteBytes(work.dir.path / "in.h", work.a);
    const ToolResult over = RunCpcdigi({"1", "in.h", "in.h"}, work.dir.path);
    EXPECT_EQ(over.exitStatus, 2);
    EXPECT_EQ(over.out + over.err, "The C header 'in.h' would replace the sound file 'in.h'!\n");
    EXPECT_EQ(ReadBytes(work.dir.path / "in.h"), work.a);
    const ToolResult baud = RunCpcdigi({"--baud", "1000", "1", "out.asm", "a.raw"}, work.dir.path);
    EXPECT_EQ(baud.exitStatus, 2);
    EXPECT_TRUE(baud.err.starts_with("cpcdigi: --baud is for a tape image")) << baud.err;
    EXPECT_FALSE(stdfs::exists(work.dir.path / "out.asm"));
}

// A run replaces a program file this tool wrote, or an empty one; any other
// (the developer's own code) only with --force.
TEST(ProgramCommandLine, ReplacesOnlyItsOwnFilesUnlessForced) {
    for (const char* image : {"sfx.asm", "sfx.h"}) {
        SCOPED_TRACE(image);
        const Workspace work;
        const stdfs::path path = work.dir.path / image;
        ASSERT_EQ(RunCpcdigi({"2", image, "a.raw", "b.raw"}, work.dir.path).exitStatus, 0);
        const ToolResult again = RunCpcdigi({"1", image, "b.raw"}, work.dir.path);
        EXPECT_EQ(again.exitStatus, 0) << again.err;
        const Bytes own = ReadBytes(path);
        EXPECT_NE(Text(own).find("1 sound of the 4-bit kind"), std::string::npos);

        // The same comment without the tool's name is not this tool's.
        std::string forged = Text(own);
        forged.replace(forged.find("cpcdigi"), 7, "another");
        const Bytes forgedBytes(forged.begin(), forged.end());
        for (const Bytes& mine : {Bytes{'o', 'r', 'g', ' ', '0', '\n'}, forgedBytes}) {
            WriteBytes(path, mine);
            const ToolResult refused = RunCpcdigi({"1", image, "a.raw"}, work.dir.path);
            EXPECT_EQ(refused.exitStatus, 2);
            EXPECT_EQ(refused.err, std::string("cpcdigi: '") + image +
                                       "' is a file made by another tool: it is left as it is; "
                                       "--force replaces it\n");
            EXPECT_EQ(ReadBytes(path), mine);
        }
        const ToolResult forced = RunCpcdigi({"--force", "1", image, "a.raw"}, work.dir.path);
        EXPECT_EQ(forced.exitStatus, 0) << forced.err;
        WriteBytes(path, {});
        EXPECT_EQ(RunCpcdigi({"1", image, "a.raw"}, work.dir.path).exitStatus, 0);
        EXPECT_GT(stdfs::file_size(path), 0u);
    }
}

// The examples build from the file the command line writes, with the
// assemblers of two dialects.
TEST(ProgramCommandLine, TheAssemblerExampleBuildsFromTheFileWritten) {
    for (const char* assembler : {"pasmo", "z80asm"}) {
        SCOPED_TRACE(assembler);
        if (!test::MissingTools({assembler}).empty()) {
            continue;
        }
        const Workspace work;
        ASSERT_EQ(RunCpcdigi({"2", "sfx.asm", "a.raw", "b.raw"}, work.dir.path).exitStatus, 0);
        stdfs::copy_file(stdfs::path(CPCDIGI_SOURCE_DIR) / "examples" / "asm" / "play.asm",
                         work.dir.path / "play.asm");
        const std::vector<std::string> args =
            std::string(assembler) == "pasmo"
                ? std::vector<std::string>{"--bin", "play.asm", "play.bin"}
                : std::vector<std::string>{"-o", "play.bin", "play.asm"};
        const ToolResult built = test::RunFieldTool(assembler, args, work.dir.path);
        EXPECT_EQ(built.exitStatus, 0) << built.err;
        EXPECT_EQ(built.out + built.err, "");
        EXPECT_GT(stdfs::file_size(work.dir.path / "play.bin"),
                  work.Stored(loader::kFourBitKind, 2)[0].size());
    }
}

}  // namespace
}  // namespace cpcdigi::app
