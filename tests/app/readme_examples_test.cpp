// The README's examples, run: every command it shows with what it prints is
// run as shown, and must print exactly that.
//
// An example is a fenced block whose first line begins "$ ". Each "$ " line
// in it is a command; the lines after it, up to the next "$ " line or the
// block's end, are what it prints (standard output, then standard error).
// The commands run in the README's order, all in one folder, so that a later
// example may read what an earlier one wrote. Only cpcdigi and
// cpcdigi-preview are run; another command (a player) is shown to the reader
// only, and may show nothing printed. The folder holds the examples' inputs:
// build/example.wav and build/example.raw (the build's example sound),
// jump.wav (a tone of 1.4 s: 11,200 samples at 8 kHz), jump.raw and
// shot.raw (raw sounds of 24,000 samples, 3 s), and the fixture
// tests/fixtures/others/custom_loader.cdt where the repository has it.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "audio/wav.hpp"
#include "support/run_tool.hpp"

namespace cpcdigi::app {
namespace {

namespace stdfs = std::filesystem;

struct Command {
    std::size_t Line = 0;  // in the README, from 1
    std::string Text;      // after "$ "
    std::string Prints;
};

inline constexpr std::string_view kFence = "```";
inline constexpr std::string_view kPrompt = "$ ";

std::string_view Trimmed(std::string_view line) {
    const std::size_t start = line.find_first_not_of(' ');
    return start == std::string_view::npos ? std::string_view() : line.substr(start);
}

// The commands of the README's examples, in order.
std::vector<Command> ReadmeCommands(const std::string& readme) {
    std::vector<Command> commands;
    std::istringstream lines(readme);
    std::vector<std::string> block;
    std::size_t blockStart = 0;
    std::size_t indent = 0;
    bool inBlock = false;
    std::size_t number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (Trimmed(line).starts_with(kFence)) {
            if (!inBlock) {
                inBlock = true;
                indent = line.size() - Trimmed(line).size();
                block.clear();
                blockStart = number + 1;
                continue;
            }
            inBlock = false;
            if (block.empty() || !block.front().starts_with(kPrompt)) {
                continue;
            }
            for (std::size_t i = 0; i < block.size(); ++i) {
                if (block[i].starts_with(kPrompt)) {
                    commands.push_back({blockStart + i, block[i].substr(kPrompt.size()), ""});
                } else {
                    commands.back().Prints += block[i] + "\n";
                }
            }
            continue;
        }
        if (inBlock) {
            block.push_back(line.substr(std::min(indent, line.size() - Trimmed(line).size())));
        }
    }
    return commands;
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

void WriteInputs(const stdfs::path& dir) {
    const stdfs::path build = stdfs::path(CPCDIGI_EXAMPLE_RAW).parent_path();
    stdfs::create_directory(dir / "build");
    stdfs::copy_file(build / "example.wav", dir / "build" / "example.wav");
    stdfs::copy_file(build / "example.raw", dir / "build" / "example.raw");

    constexpr std::size_t kJumpSamples = 11'200;
    constexpr std::uint32_t kRate = 8000;
    std::vector<std::uint8_t> jump = audio::wav::StartWavFile(kJumpSamples, kRate);
    for (std::size_t i = 0; i < kJumpSamples; ++i) {
        const double t = static_cast<double>(i) / kRate;
        audio::wav::PutWavSample(
            jump, i,
            static_cast<std::int16_t>(30000 * std::exp(-2 * t) *
                                      std::sin(2 * std::numbers::pi * 440 * t)));
    }
    test::WriteBytes(dir / "jump.wav", jump);
    constexpr std::size_t kRawSamples = 24'000;
    std::vector<std::uint8_t> sweep(kRawSamples);
    std::vector<std::uint8_t> noise(kRawSamples);
    std::uint32_t state = 6128;
    for (std::size_t i = 0; i < kRawSamples; ++i) {
        const double t = static_cast<double>(i) / kRate;
        sweep[i] = static_cast<std::uint8_t>(
            128 + 120 * std::sin(2 * std::numbers::pi * (200 + 100 * t) * t));
        state = state * 1'103'515'245 + 12'345;
        noise[i] = static_cast<std::uint8_t>(state >> 24);
    }
    test::WriteBytes(dir / "jump.raw", sweep);
    test::WriteBytes(dir / "shot.raw", noise);
    // Another tool's tape, where the repository has it.
    const stdfs::path others = stdfs::path("tests") / "fixtures" / "others";
    stdfs::create_directories(dir / others);
    stdfs::copy_file(stdfs::path(CPCDIGI_SOURCE_DIR) / others / "custom_loader.cdt",
                     dir / others / "custom_loader.cdt");
}

TEST(ReadmeExamples, PrintWhatTheReadmeShows) {
    std::ifstream file(stdfs::path(CPCDIGI_SOURCE_DIR) / "README.md");
    ASSERT_TRUE(file);
    const std::string readme((std::istreambuf_iterator<char>(file)), {});
    const std::vector<Command> commands = ReadmeCommands(readme);

    // Every command of the tools that the README shows after a prompt is in
    // an example, so that none goes unchecked.
    const std::regex prompted(R"(^ *\$ cpcdigi(-preview)? )");
    std::size_t shown = 0;
    std::istringstream lines(readme);
    for (std::string line; std::getline(lines, line);) {
        shown += std::regex_search(line, prompted) ? 1 : 0;
    }
    std::size_t run = 0;
    test::TempDir dir;
    WriteInputs(dir.path);
    for (const Command& command : commands) {
        SCOPED_TRACE("README.md line " + std::to_string(command.Line) + ": $ " + command.Text);
        ASSERT_EQ(command.Text.find_first_of("'\"\\|&;<>*?$()`~"), std::string::npos)
            << "an example the test runs has no shell syntax";
        std::vector<std::string> args = Words(command.Text);
        ASSERT_FALSE(args.empty());
        const std::string program = args.front();
        args.erase(args.begin());
        if (program != "cpcdigi" && program != "cpcdigi-preview") {
            EXPECT_EQ(command.Prints, "") << "a command not run shows nothing printed";
            continue;
        }
        ++run;
        const test::ToolResult result = test::RunProgram(
            program == "cpcdigi" ? CPCDIGI_EXE : CPCDIGI_PREVIEW_EXE, args, dir.path);
        EXPECT_EQ(result.out + result.err, command.Prints);
    }
    EXPECT_GT(run, 0u);
    EXPECT_EQ(run, shown) << "a prompted command outside an example";
}

}  // namespace
}  // namespace cpcdigi::app
