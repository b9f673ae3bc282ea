// cpcdigi on streams: "-" as the image is standard output and as a sound
// standard input, a FIFO is read as a sound or written as the image, and a
// link to a pipe (as /dev/stdout is) is written straight. A stream is read
// once, within the limits a file has; a terminal is never written an image
// nor read a sound.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_tool.hpp"
#include "support/tool_messages.hpp"

namespace cpcdigi::app {
namespace {

namespace stdfs = std::filesystem;
using test::kExitRefused;
using test::kExitSuccess;
using test::RunCpcdigi;
using test::RunCpcdigiPiped;

constexpr unsigned kRunSeconds = 20;  // a run that waits on a stream for ever is killed
const std::string kToneWav = std::string(CPCDIGI_FIXTURES) + "/decode/tone.wav";

std::string Tone(std::size_t length) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<char>(i * 37 % 251);
    }
    return bytes;
}

std::string AsString(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

void Put(const stdfs::path& path, const std::string& bytes) {
    test::WriteBytes(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

class Streams : public ::testing::Test {
  protected:
    void SetUp() override {
        Put(dir.path / "a.raw", Tone(3000));
        Put(dir.path / "b.raw", Tone(5000));
    }
    std::string Read(const std::string& name) { return AsString(test::ReadBytes(dir.path / name)); }
    test::TempDir dir;
};

// The image on standard output is the image a file would hold, and nothing
// else: -v's report and any refusal go to standard error, and a refusal
// writes nothing there.
TEST_F(Streams, TheImageGoesToStandardOutputAlone) {
    const test::ToolResult fileRun =
        RunCpcdigi({"-v", "2", "file.dsk", "a.raw", "b.raw"}, dir.path);
    ASSERT_EQ(fileRun.exitStatus, kExitSuccess);
    const test::ToolResult piped =
        RunCpcdigiPiped({"-v", "2", "-", "a.raw", "b.raw"}, dir.path, "");
    EXPECT_EQ(piped.exitStatus, kExitSuccess);
    EXPECT_EQ(piped.out, Read("file.dsk"));
    EXPECT_EQ(piped.err, fileRun.out);
    EXPECT_FALSE(stdfs::exists(dir.path / "-"));

    struct Refused {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Refused> refusals = {
        {{"3", "-", "a.raw"},
         "Mode 3 is invalid!\n"
         "Use 1 for creating a disk where only long sound is loaded in memory at once.\n"
         "Use 2 for creating a disk where several short sounds are loaded in memory at once.\n"},
        {{"1", "-", "gone.raw"}, test::Missing("gone.raw")},
    };
    for (const Refused& refused : refusals) {
        SCOPED_TRACE(refused.args.front());
        const test::ToolResult result = RunCpcdigiPiped(refused.args, dir.path, "");
        EXPECT_EQ(result.exitStatus, kExitRefused);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, refused.err);
    }
}

// A sound read from standard input gives the image the same bytes give as a
// file, raw or a sound file known by its first bytes; it is read within the
// same limit, and only once.
TEST_F(Streams, ASoundFromStandardInputIsReadAsAFileIs) {
    struct Case {
        const char* what;
        std::string input;
        std::vector<std::string> options;
    };
    const std::vector<Case> cases = {
        {"a raw sound", Tone(3000), {}},
        {"a raw sound of the most a sound may hold", Tone(104536), {}},
        {"a raw sound, trimmed", std::string(500, '\x80') + Tone(3000), {"--trim"}},
        {"a WAV file", AsString(test::ReadBytes(kToneWav)), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put(dir.path / "given", c.input);
        std::vector<std::string> args = c.options;
        for (const std::string arg : {"1", "file.dsk", "b.raw", "given"}) {
            args.push_back(arg);
        }
        const test::ToolResult fromFile = RunCpcdigi(args, dir.path);
        ASSERT_EQ(fromFile.exitStatus, kExitSuccess) << fromFile.out << fromFile.err;
        args[args.size() - 3] = "stdin.dsk";
        args.back() = "-";
        const test::ToolResult fromStdin = RunCpcdigiPiped(args, dir.path, c.input);
        EXPECT_EQ(fromStdin.exitStatus, kExitSuccess) << fromStdin.out << fromStdin.err;
        EXPECT_EQ(fromStdin.err, fromFile.err);
        EXPECT_EQ(Read("stdin.dsk"), Read("file.dsk"));
    }

    // One byte past the limit: refused as a sound whose reading stopped there.
    const test::ToolResult tooLong = RunCpcdigiPiped({"1", "x.dsk", "-"}, dir.path, Tone(104537));
    EXPECT_EQ(tooLong.exitStatus, kExitRefused);
    EXPECT_EQ(tooLong.out,
              "Individual sounds cannot last longer than 13.1 s (104536 samples at 8 kHz). File - "
              "lasts longer.\n");
    EXPECT_EQ(tooLong.err.rfind("hint: '-' lasts more than 13.07 s;", 0), 0u) << tooLong.err;
    EXPECT_FALSE(stdfs::exists(dir.path / "x.dsk"));

    const test::ToolResult twice = RunCpcdigiPiped({"2", "x.dsk", "-", "-"}, dir.path, Tone(3000));
    EXPECT_EQ(twice.exitStatus, kExitRefused);
    EXPECT_EQ(twice.out, "");
    EXPECT_EQ(twice.err.substr(0, twice.err.find('\n') + 1),
              "cpcdigi: '-' (standard input) can be one sound only.\n");
}

// A terminal is neither written an image nor read a sound: the run is
// refused before it reads anything.
TEST_F(Streams, ATerminalIsRefused) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    struct Case {
        int stream;
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {STDOUT_FILENO,
         {"1", "-", "a.raw"},
         "cpcdigi: '-' writes the image to standard output, which is a terminal: redirect it to a "
         "file or a pipe\n"},
        {STDIN_FILENO,
         {"1", "x.dsk", "-"},
         "cpcdigi: '-' reads a sound from standard input, which is a terminal: redirect it from a "
         "file or a pipe\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stream);
        const test::ToolResult result = RunCpcdigi(c.args, dir.path, [&] {
            alarm(kRunSeconds);
            const int opened = open(terminal.c_str(), O_RDWR | O_NOCTTY);
            test::RequireInChild(opened >= 0 && dup2(opened, c.stream) >= 0, "the terminal");
        });
        EXPECT_EQ(result.exitStatus, kExitRefused);
        EXPECT_EQ(result.err, c.err);
        EXPECT_FALSE(stdfs::exists(dir.path / "x.dsk"));
    }
    close(master);
}

// A FIFO is read as a sound, to its end; a FIFO named as the image, or a
// pipe reached through a link as /dev/stdout reaches one, is written the
// image straight, and stays what it was.
TEST_F(Streams, FifosAndPipesAreReadAndWrittenStraight) {
    ASSERT_EQ(RunCpcdigi({"2", "file.dsk", "a.raw", "b.raw"}, dir.path).exitStatus, kExitSuccess);
    const std::string image = Read("file.dsk");
    ASSERT_EQ(mkfifo((dir.path / "sound.fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((dir.path / "image.fifo").c_str(), 0644), 0);
    const auto limit = [] { alarm(kRunSeconds); };

    test::RunningProgram reading =
        test::StartProgram(CPCDIGI_EXE, {"2", "read.dsk", "a.raw", "sound.fifo"}, dir.path, limit);
    EXPECT_TRUE(test::FeedFifo(dir.path / "sound.fifo", Tone(5000), reading));
    const test::ToolResult read = test::WaitForProgram(reading);
    EXPECT_EQ(read.exitStatus, kExitSuccess) << read.out << read.err;
    EXPECT_EQ(Read("read.dsk"), image);

    test::RunningProgram writing =
        test::StartProgram(CPCDIGI_EXE, {"2", "image.fifo", "a.raw", "b.raw"}, dir.path, limit);
    const std::string drained = test::DrainFifo(dir.path / "image.fifo", writing);
    const test::ToolResult written = test::WaitForProgram(writing);
    EXPECT_EQ(written.exitStatus, kExitSuccess) << written.out << written.err;
    EXPECT_EQ(drained, image);
    EXPECT_TRUE(stdfs::is_fifo(dir.path / "image.fifo"));

    stdfs::create_symlink("/proc/self/fd/1", dir.path / "stdout.dsk");
    const test::ToolResult linked =
        RunCpcdigiPiped({"2", "stdout.dsk", "a.raw", "b.raw"}, dir.path, "");
    EXPECT_EQ(linked.exitStatus, kExitSuccess) << linked.err;
    EXPECT_EQ(linked.out, image);
    EXPECT_TRUE(stdfs::is_symlink(dir.path / "stdout.dsk"));
}

}  // namespace
}  // namespace cpcdigi::app
