#include "loader/loader_text.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <vector>

#include "support/expected_loader.hpp"
#include "support/library_shortcuts.hpp"

namespace cpcdigi::loader {
namespace {

// The loader for the mode numbered 1 or 2, as the command line gives it.
std::string BuildFor(int mode, std::span<const std::int32_t> lengths) {
    return test::LoaderTextFor(static_cast<Mode>(mode), lengths);
}

using test::Lines;

TEST(LoaderText, PrologueIsFixed) {
    const std::string prologue = test::ExpectedLoaderPrologue();
    EXPECT_EQ(prologue.size(), 1033u);
    for (const int mode : {1, 2}) {
        const std::vector<std::int32_t> lengths = {5, 6};
        EXPECT_EQ(BuildFor(mode, lengths).substr(0, prologue.size()), prologue);
    }
}

struct WorkedExample {
    int mode;
    std::vector<std::int32_t> lengths;
    std::string generated;
    std::size_t size;
};

class WorkedExamples : public ::testing::TestWithParam<WorkedExample> {};

TEST_P(WorkedExamples, WholeText) {
    const auto& c = GetParam();
    const std::string text = BuildFor(c.mode, c.lengths);
    EXPECT_EQ(text, test::ExpectedLoaderPrologue() + c.generated + "\x1A");
    EXPECT_EQ(text.size(), c.size);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, WorkedExamples,
    ::testing::Values(
        WorkedExample{
            2,
            {1000, 2000},
            Lines({"140 print \"Loading sounds...\"", "141 load \"SOUND-01.SND\"",
                   "142 load \"SOUND-02.SND\"", "301print \"To play sound 1, type: GOSUB 601\"",
                   "601 call &bca7: call &4000,16486,1000: return",
                   "302print \"To play sound 2, type: GOSUB 602\"",
                   "602 call &bca7: call &4000,17486,2000: return"}),
            1299},
        WorkedExample{1,
                      {1000, 2000},
                      Lines({"141print \"To load sound 1, type: GOSUB 601\"",
                             "601 load \"SOUND-01.SND\",&4066: return",
                             "142print \"To load sound 2, type: GOSUB 602\"",
                             "602 load \"SOUND-02.SND\",&4066: return", "143print \"\"",
                             "301print \"To play sound 1, type: GOSUB 701\"",
                             "701 call &bca7: call &4000,&4066,1000: return",
                             "302print \"To play sound 2, type: GOSUB 702\"",
                             "702 call &bca7: call &4000,&4066,2000: return"}),
                      1399},
        WorkedExample{1,
                      {1000},
                      Lines({"140 print \"Loading...\": load \"SOUND.SND\": print \"To play the "
                             "sound, type: GOSUB 600\"",
                             "600 call &bca7: call &4000,&4066,1000: return"}),
                      1167},
        WorkedExample{2,
                      {0},
                      Lines({"140 print \"Loading...\": load \"SOUND.SND\": print \"To play the "
                             "sound, type: GOSUB 600\"",
                             "600 call &bca7: call &4000,&4066,0: return"}),
                      1164}),
    [](const auto& info) {
        std::string name = "Mode" + std::to_string(info.param.mode);
        for (const auto length : info.param.lengths) {
            name += '_';
            name += std::to_string(length);
        }
        return name;
    });

// Line numbers in file order (the text before the first blank or letter).
std::vector<int> LineNumbers(const std::string& text) {
    std::vector<int> numbers;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] != '\x1A') {
            numbers.push_back(std::stoi(line));
        }
    }
    return numbers;
}

std::map<int, std::string> LinesByNumberAfterPrologue(const std::string& text) {
    std::map<int, std::string> lines;
    std::istringstream stream(text.substr(1033));
    std::string line;
    while (std::getline(stream, line) && line[0] != '\x1A') {
        line.pop_back();  // the CR
        lines[std::stoi(line)] = line;
    }
    return lines;
}

TEST(LoaderText, Line140AppearsTwiceOnlyInVariantsAAndC) {
    const std::vector<std::int32_t> one = {10};
    const std::vector<std::int32_t> two = {10, 20};
    const auto count140 = [](const std::string& text) {
        const auto numbers = LineNumbers(text);
        return std::count(numbers.begin(), numbers.end(), 140);
    };
    EXPECT_EQ(count140(BuildFor(1, one)), 2);
    EXPECT_EQ(count140(BuildFor(2, two)), 2);
    EXPECT_EQ(count140(BuildFor(1, two)), 1);
    EXPECT_EQ(BuildFor(1, one), BuildFor(2, one));
}

TEST(LoaderText, ManySoundsNumberTheirLinesAndNames) {
    const std::vector<std::int32_t> seven(7, 100);
    const auto mode1 = LinesByNumberAfterPrologue(BuildFor(1, seven));
    EXPECT_EQ(mode1.at(147), "147print \"To load sound 7, type: GOSUB 607\"");
    EXPECT_EQ(mode1.at(148), "148print \"\"");
    EXPECT_EQ(mode1.count(149), 0u);
    EXPECT_EQ(mode1.at(145), "145print \"To load sound 5, type: GOSUB 605\"");
    EXPECT_EQ(mode1.at(605), "605 load \"SOUND-05.SND\",&4066: return");
    EXPECT_EQ(mode1.at(305), "305print \"To play sound 5, type: GOSUB 705\"");
    EXPECT_EQ(mode1.at(705), "705 call &bca7: call &4000,&4066,100: return");

    std::vector<std::int32_t> twelve(12, 0);
    twelve[0] = 26213;
    const auto mode2 = LinesByNumberAfterPrologue(BuildFor(2, twelve));
    EXPECT_EQ(mode2.at(152), "152 load \"SOUND-12.SND\"");
    EXPECT_EQ(mode2.at(612), "612 call &bca7: call &4000,42699,0: return");
    EXPECT_EQ(mode2.at(602), "602 call &bca7: call &4000,42699,0: return");
    EXPECT_EQ(mode2.size(), 1u + 12u + 24u);
}

TEST(LoaderText, EndsWithLineEndAndOneEndOfFileByte) {
    const std::vector<std::int32_t> lengths = {3, 4, 5};
    for (const int mode : {1, 2}) {
        const std::string text = BuildFor(mode, lengths);
        ASSERT_GE(text.size(), 3u);
        EXPECT_EQ(text.substr(text.size() - 3), "\r\n\x1A");
        EXPECT_EQ(std::count(text.begin(), text.end(), '\x1A'), 1);
    }
}

TEST(SoundDiskName, OneSoundOrNumbered) {
    EXPECT_EQ(SoundDiskName(1, 1, kFourBitKind.Extension), "SOUND   SND");
    EXPECT_EQ(SoundDiskName(1, 3, kFourBitKind.Extension), "SOUND-01SND");
    EXPECT_EQ(SoundDiskName(10, 10, kFourBitKind.Extension), "SOUND-10SND");
    EXPECT_EQ(SoundDiskName(12, 63, kFourBitKind.Extension), "SOUND-12SND");
    EXPECT_EQ(SoundDiskName(1, 1, kHifiKind.Extension), "SOUND   HFI");
    EXPECT_EQ(SoundDiskName(12, 63, kHifiKind.Extension), "SOUND-12HFI");
}

// Hi-fi loaders load the player instead of poking the 4-bit routine, and the
// sounds go to &4300 (mode 2: 17,152, then 17,152 + 9,000 = 26,152).
TEST(LoaderText, HifiLoadsThePlayerAndPlaysFrom4300) {
    const std::vector<std::int32_t> one = {25468};
    EXPECT_EQ(test::LoaderTextFor(Mode::kAllAtOnce, one, kHifiKind),
              test::ExpectedHifiLoaderText(
                  {"140 print \"Loading...\": load \"SOUND.HFI\": print \"To play the sound, "
                   "type: GOSUB 600\"",
                   "600 call &bca7: call &3F00,&4300,25468: return"}));
    const std::vector<std::int32_t> two = {9000, 4};
    EXPECT_EQ(
        test::LoaderTextFor(Mode::kOneAtATime, two, kHifiKind),
        test::ExpectedHifiLoaderText({"141print \"To load sound 1, type: GOSUB 601\"",
                                      "601 load \"SOUND-01.HFI\",&4300: return",
                                      "142print \"To load sound 2, type: GOSUB 602\"",
                                      "602 load \"SOUND-02.HFI\",&4300: return", "143print \"\"",
                                      "301print \"To play sound 1, type: GOSUB 701\"",
                                      "701 call &bca7: call &3F00,&4300,9000: return",
                                      "302print \"To play sound 2, type: GOSUB 702\"",
                                      "702 call &bca7: call &3F00,&4300,4: return"}));
    EXPECT_EQ(test::LoaderTextFor(Mode::kAllAtOnce, two, kHifiKind),
              test::ExpectedHifiLoaderText(
                  {"140 print \"Loading sounds...\"", "141 load \"SOUND-01.HFI\"",
                   "142 load \"SOUND-02.HFI\"", "301print \"To play sound 1, type: GOSUB 601\"",
                   "601 call &bca7: call &3F00,17152,9000: return",
                   "302print \"To play sound 2, type: GOSUB 602\"",
                   "602 call &bca7: call &3F00,26152,4: return"}));
}

// Long hi-fi loaders test for 128 KB and load the player at &A388; each
// sound's files load with their bank selected (mode 1 to &4000, mode 2 to
// their headers' addresses), and the play lines give where the sound starts
// in the memory and its length, each as blocks of 16,384 and the rest.
TEST(LoaderText, LongHifiLoadsPartsInTheirBanks) {
    // 70,000 = 4 x 16,384 + 4,464: the four banks and 4,464 bytes of main memory.
    const std::vector<std::int32_t> one = {70000};
    EXPECT_EQ(test::LoaderTextFor(Mode::kOneAtATime, one, kLongHifiKind),
              test::ExpectedLongHifiLoaderText(
                  {"140 print \"Loading...\": out &7F00,&C4: load \"SOUND.HF4\": out &7F00,&C5: "
                   "load \"SOUND.HF5\": out &7F00,&C6: load \"SOUND.HF6\": out &7F00,&C7: load "
                   "\"SOUND.HF7\": out &7F00,&C0: load \"SOUND.HFM\": print \"To play the sound, "
                   "type: GOSUB 600\"",
                   "600 call &bca7: call &3B00,0,0,4,4464: return"}));
    // The longest, 91,016 = 5 x 16,384 + 9,096, and one of 16,385 that ends in bank 5.
    const std::vector<std::int32_t> two = {91016, 16385};
    EXPECT_EQ(test::LoaderTextFor(Mode::kOneAtATime, two, kLongHifiKind),
              test::ExpectedLongHifiLoaderText(
                  {"141print \"To load sound 1, type: GOSUB 601\"",
                   "601 out &7F00,&C4: load \"SOUND-01.HF4\",&4000: out &7F00,&C5: load "
                   "\"SOUND-01.HF5\",&4000: out &7F00,&C6: load \"SOUND-01.HF6\",&4000: out "
                   "&7F00,&C7: load \"SOUND-01.HF7\",&4000: out &7F00,&C0: load "
                   "\"SOUND-01.HFM\",&4000: return",
                   "142print \"To load sound 2, type: GOSUB 602\"",
                   "602 out &7F00,&C4: load \"SOUND-02.HF4\",&4000: out &7F00,&C5: load "
                   "\"SOUND-02.HF5\",&4000: out &7F00,&C0: return",
                   "143print \"\"", "301print \"To play sound 1, type: GOSUB 701\"",
                   "701 call &bca7: call &3B00,0,0,5,9096: return",
                   "302print \"To play sound 2, type: GOSUB 702\"",
                   "702 call &bca7: call &3B00,0,0,1,1: return"}));
    // 20,000 = 16,384 + 3,616; the second sound starts there, at &4E20 of
    // bank 5, and its 15,000 samples fill the 12,768 left in bank 5 and 2,232 of bank 6.
    const std::vector<std::int32_t> mode2 = {20000, 15000};
    EXPECT_EQ(test::LoaderTextFor(Mode::kAllAtOnce, mode2, kLongHifiKind),
              test::ExpectedLongHifiLoaderText(
                  {"140 print \"Loading sounds...\"",
                   "141 out &7F00,&C4: load \"SOUND-01.HF4\": out &7F00,&C5: load "
                   "\"SOUND-01.HF5\": out &7F00,&C0",
                   "142 out &7F00,&C5: load \"SOUND-02.HF5\": out &7F00,&C6: load "
                   "\"SOUND-02.HF6\": out &7F00,&C0",
                   "301print \"To play sound 1, type: GOSUB 601\"",
                   "601 call &bca7: call &3B00,0,0,1,3616: return",
                   "302print \"To play sound 2, type: GOSUB 602\"",
                   "602 call &bca7: call &3B00,1,3616,0,15000: return"}));
    // Together exactly the memory: the second from 65,000 = 3 x 16,384 +
    // 15,848, in bank 7, on into main memory to its end.
    const std::vector<std::int32_t> full = {65000, 26016};
    EXPECT_EQ(test::LoaderTextFor(Mode::kAllAtOnce, full, kLongHifiKind),
              test::ExpectedLongHifiLoaderText(
                  {"140 print \"Loading sounds...\"",
                   "141 out &7F00,&C4: load \"SOUND-01.HF4\": out &7F00,&C5: load "
                   "\"SOUND-01.HF5\": out &7F00,&C6: load \"SOUND-01.HF6\": out &7F00,&C7: load "
                   "\"SOUND-01.HF7\": out &7F00,&C0",
                   "142 out &7F00,&C7: load \"SOUND-02.HF7\": out &7F00,&C0: load "
                   "\"SOUND-02.HFM\"",
                   "301print \"To play sound 1, type: GOSUB 601\"",
                   "601 call &bca7: call &3B00,0,0,3,15848: return",
                   "302print \"To play sound 2, type: GOSUB 602\"",
                   "602 call &bca7: call &3B00,3,15848,1,9632: return"}));
}

// Locomotive BASIC reads no line longer than 255 characters: the longest
// lines, every part of the longest sound loaded by name (one sound) or with
// its address (several).
TEST(LoaderText, LongHifiLinesFitBasic) {
    for (const int count : {1, 2}) {
        const std::vector<std::int32_t> lengths(static_cast<std::size_t>(count), 91016);
        std::istringstream lines(test::LoaderTextFor(Mode::kOneAtATime, lengths, kLongHifiKind));
        std::string line;
        std::size_t longest = 0;
        while (std::getline(lines, line)) {
            longest = std::max(longest, line.size() - 1);  // the CR
        }
        EXPECT_LE(longest, 255u) << count << " sounds";
        EXPECT_GE(longest, 200u) << count << " sounds";  // the load lines were measured
    }
}

}  // namespace
}  // namespace cpcdigi::loader
