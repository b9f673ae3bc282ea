// cpcdigi interrupted while it writes (Ctrl-C, kill, a terminal closing), run
// as the user runs it: it removes what it has written of the run and ends with
// 128 + the signal's number, as a shell reports a program the signal ended.

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/run_tool.hpp"

namespace cpcdigi::app {
namespace {

namespace stdfs = std::filesystem;
using test::TempDir;

struct SignalCase {
    int signal;
    const char* name;
};
const SignalCase kSignals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};

// In the child: the signals as a shell leaves them for a program it runs in
// the foreground, whatever the tests inherited (a background job's SIGINT is
// ignored, and a program keeps a signal ignored).
void DefaultSignals() {
    for (const SignalCase& c : kSignals) {
        test::RequireInChild(signal(c.signal, SIG_DFL) != SIG_ERR, "signal");
    }
}

std::set<std::string> Names(const stdfs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The name in `dir` that begins with `prefix`, or "".
std::string NameStarting(const stdfs::path& dir, const std::string& prefix) {
    for (const std::string& name : Names(dir)) {
        if (name.starts_with(prefix)) {
            return name;
        }
    }
    return "";
}

// Polls until `holds` or a minute has passed.
bool WaitFor(const std::function<bool()>& holds) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!holds()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// A sound of the longest kind, which at 1000 baud makes a tape of 5 min 43 s
// whose sound (30 MB) takes a while to write.
void WriteLongSound(const stdfs::path& path) {
    std::vector<std::uint8_t> sound(104'536);
    for (std::size_t i = 0; i < sound.size(); ++i) {
        sound[i] = static_cast<std::uint8_t>(128 + (i % 64) * ((i / 64) % 2 == 0 ? 1 : -1));
    }
    test::WriteBytes(path, sound);
}

// The signal arrives while the tape's sound is being written to its
// temporary file beside k.wav (the program is stopped there, so that the
// signal finds it mid-write): nothing of the run is left.
TEST(InterruptedRun, RemovesTheTemporaryFileOfALongWrite) {
    for (const SignalCase& c : kSignals) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteLongSound(dir.path / "long.raw");
        bool caught = false;
        // A fast disk may finish the write before it is seen: a few tries.
        for (int attempt = 0; attempt < 3 && !caught; ++attempt) {
            auto running = test::StartProgram(
                CPCDIGI_EXE, {"--baud", "1000", "--tape-wav", "k.wav", "2", "k.cdt", "long.raw"},
                dir.path, DefaultSignals);
            ASSERT_TRUE(WaitFor([&] {
                return !NameStarting(dir.path, ".k.wav.").empty() ||
                       stdfs::exists(dir.path / "k.wav");
            }));
            ASSERT_EQ(kill(running.pid, SIGSTOP), 0);
            caught = !NameStarting(dir.path, ".k.wav.").empty();
            if (caught) {
                ASSERT_EQ(kill(running.pid, c.signal), 0);
            }
            ASSERT_EQ(kill(running.pid, SIGCONT), 0);
            const test::ToolResult result = test::WaitForProgram(running);
            if (caught) {
                EXPECT_EQ(result.exitStatus, 128 + c.signal);
                EXPECT_EQ(result.signal, 0) << "ended by the signal, not by its handler";
                EXPECT_EQ(result.out + result.err, "");
            } else {
                ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
                stdfs::remove(dir.path / "k.wav");
                stdfs::remove(dir.path / "k.cdt");
            }
        }
        ASSERT_TRUE(caught) << "the sound was written before the test could stop the program";
        EXPECT_EQ(Names(dir.path), std::set<std::string>{"long.raw"});
    }
}

// The tape's sound is written whole, then the image, here a FIFO that no
// one reads, whose opening waits: interrupted there, the run removes the
// sound again, so that it leaves both files or neither. The FIFO, which it
// did not make, stays.
TEST(InterruptedRun, RemovesTheTapesSoundWhenTheImageIsNotWritten) {
    TempDir dir;
    test::WriteBytes(dir.path / "short.raw", std::vector<std::uint8_t>(4000, 0x80));
    ASSERT_EQ(mkfifo((dir.path / "k.cdt").c_str(), 0600), 0);
    auto running = test::StartProgram(
        CPCDIGI_EXE, {"--tape-wav", "k.wav", "1", "k.cdt", "short.raw"}, dir.path, DefaultSignals);
    ASSERT_TRUE(WaitFor([&] { return stdfs::exists(dir.path / "k.wav"); }));
    ASSERT_EQ(kill(running.pid, SIGHUP), 0);
    const test::ToolResult result = test::WaitForProgram(running);
    EXPECT_EQ(result.exitStatus, 128 + SIGHUP);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(Names(dir.path), (std::set<std::string>{"k.cdt", "short.raw"}));
    EXPECT_TRUE(stdfs::is_fifo(dir.path / "k.cdt"));
}

// A signal ignored when the program starts (nohup, a background job's
// SIGINT) stays ignored: the run, held at the opening of a FIFO as above,
// goes on once someone reads it.
TEST(InterruptedRun, KeepsASignalIgnoredWhenItStarts) {
    TempDir dir;
    test::WriteBytes(dir.path / "short.raw", std::vector<std::uint8_t>(4000, 0x80));
    ASSERT_EQ(mkfifo((dir.path / "k.cdt").c_str(), 0600), 0);
    auto running = test::StartProgram(
        CPCDIGI_EXE, {"--tape-wav", "k.wav", "1", "k.cdt", "short.raw"}, dir.path,
        [] { test::RequireInChild(signal(SIGHUP, SIG_IGN) != SIG_ERR, "signal"); });
    ASSERT_TRUE(WaitFor([&] { return stdfs::exists(dir.path / "k.wav"); }));
    ASSERT_EQ(kill(running.pid, SIGHUP), 0);
    const std::vector<std::uint8_t> image = test::ReadBytes(dir.path / "k.cdt");
    const test::ToolResult result = test::WaitForProgram(running);
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_EQ(std::string(image.begin(), image.begin() + std::min<std::size_t>(image.size(), 8)),
              "ZXTape!\x1A");
    EXPECT_EQ(Names(dir.path), (std::set<std::string>{"k.cdt", "k.wav", "short.raw"}));
}

}  // namespace
}  // namespace cpcdigi::app
