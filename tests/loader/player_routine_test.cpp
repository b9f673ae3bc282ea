// Runs the playback routine, as the loader on a golden image carries it in its
// DATA lines, on a Z80 emulator with a model of the CPC's PPI and PSG, and
// checks what reaches the sound chip.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "audio/render.hpp"
#include "loader/cpc_z80.hpp"
#include "loader/player_routine.hpp"
#include "support/field_tools.hpp"
#include "support/run_tool.hpp"

namespace cpcdigi {
namespace {

namespace stdfs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::Cpc;
using test::Playback;
using test::PsgWrite;

constexpr std::uint16_t kRoutineAddress = 0x4000;

Playback Call(Cpc& cpc, std::uint16_t address, std::uint16_t count) {
    return test::Call(cpc, kRoutineAddress, address, count);
}

Playback RunToReturn(Cpc& cpc) {
    return test::RunToReturn(cpc, kRoutineAddress);
}

using test::PrepareCall;

// Register 9 receives the high, then the low nibble of every byte played.
std::vector<PsgWrite> ExpectedWrites(const Cpc& cpc, std::uint16_t address, std::size_t count) {
    std::vector<PsgWrite> writes;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = cpc.memory[static_cast<std::uint16_t>(address + i)];
        writes.push_back({9, static_cast<std::uint8_t>(byte >> 4)});
        writes.push_back({9, static_cast<std::uint8_t>(byte & 0x0F)});
    }
    return writes;
}

// The routine's bytes, parsed back out of the loader's DATA lines.
Bytes RoutineFromDataLines(const std::string& loader) {
    Bytes routine;
    const std::regex dataLine(R"((\d+) data ([^\r]*)\r\n)");
    for (auto it = std::sregex_iterator(loader.begin(), loader.end(), dataLine);
         it != std::sregex_iterator(); ++it) {
        std::string fields = (*it)[2];
        std::size_t start = 0;
        while (start <= fields.size()) {
            const std::size_t comma = std::min(fields.find(',', start), fields.size());
            const std::string field = fields.substr(start, comma - start);
            if (field == "End") {
                return routine;
            }
            routine.push_back(static_cast<std::uint8_t>(std::stoi(field, nullptr, 16)));
            start = comma + 1;
        }
    }
    return routine;
}

// A file copied out of an image by cpmtools.
Bytes CopyOut(const stdfs::path& image, const std::string& name, const stdfs::path& dir) {
    std::vector<std::string> args = test::kCpcDataEdsk;
    args.insert(args.end(), {image.string(), "0:" + name, "file.out"});
    const auto result = test::RunFieldTool("cpmcp", args, dir);
    EXPECT_EQ(result.exitStatus, 0) << name << ": " << result.err;
    auto bytes = test::ReadBytes(dir / "file.out");
    stdfs::remove(dir / "file.out");
    return bytes;
}

struct Golden {
    const char* image;
    int soundCount;
};

class GoldenImagePlays : public ::testing::TestWithParam<Golden> {};

TEST_P(GoldenImagePlays, EverySoundThroughPsgRegister9) {
    const std::string missing = test::MissingTools({"cpmcp"});
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const auto& golden = GetParam();
    const stdfs::path image = stdfs::path(CPCDIGI_FIXTURES) / "golden" / golden.image;
    test::TempDir dir;
    const Bytes loaderBytes = CopyOut(image, "LOADER.BAS", dir.path);
    const std::string loader(loaderBytes.begin(), loaderBytes.end());

    Cpc cpc;
    const Bytes routine = RoutineFromDataLines(loader);
    ASSERT_EQ(routine.size(), 102u);
    std::copy(routine.begin(), routine.end(), cpc.memory.begin() + kRoutineAddress);

    // Each play line: its GOSUB number, the address and the count it calls with.
    const std::regex playLine(R"((\d+) call &bca7: call &4000,(&4066|\d+),(\d+): return\r\n)");
    std::map<int, std::pair<int, int>> plays;
    for (auto it = std::sregex_iterator(loader.begin(), loader.end(), playLine);
         it != std::sregex_iterator(); ++it) {
        const int address = (*it)[2] == "&4066" ? 0x4066 : std::stoi((*it)[2]);
        plays[std::stoi((*it)[1])] = {address, std::stoi((*it)[3])};
    }
    ASSERT_EQ(plays.size(), static_cast<std::size_t>(golden.soundCount));
    const bool oneAtATime = loader.find(",&4066: return") != std::string::npos;

    int number = 0;
    for (const auto& [line, call] : plays) {
        ++number;
        const auto [address, count] = call;
        std::string name = "SOUND.SND";
        if (golden.soundCount > 1) {
            name = "SOUND-0" + std::to_string(number) + ".SND";
        }
        SCOPED_TRACE(name);
        const Bytes file = CopyOut(image, name, dir.path);
        ASSERT_GE(file.size(), 128u);
        const int headerLoad = file[21] | file[22] << 8;
        const int headerLength = file[64] | file[65] << 8;
        // Mode 1 loads every sound to &4066; otherwise it goes to its header's address.
        const int loadAddress = oneAtATime ? 0x4066 : headerLoad;
        EXPECT_EQ(address, loadAddress);
        EXPECT_EQ(count, headerLength);
        std::copy_n(file.begin() + 128, headerLength, cpc.memory.begin() + loadAddress);

        const auto playback =
            Call(cpc, static_cast<std::uint16_t>(address), static_cast<std::uint16_t>(count));
        EXPECT_TRUE(playback.returned);
        EXPECT_TRUE(playback.interruptsOnAtReturn);
        EXPECT_EQ(playback.faults, std::vector<std::string>{});
        EXPECT_EQ(playback.psgWrites, ExpectedWrites(cpc, static_cast<std::uint16_t>(address),
                                                     static_cast<std::size_t>(count)));
    }
}

INSTANTIATE_TEST_SUITE_P(Images, GoldenImagePlays,
                         ::testing::Values(Golden{"single.dsk", 1}, Golden{"mode1.dsk", 3},
                                           Golden{"mode2.dsk", 3}),
                         [](const auto& info) {
                             std::string name = info.param.image;
                             return name.substr(0, name.find('.'));
                         });

class Routine : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto text = test::ReadBytes(stdfs::path(CPCDIGI_FIXTURES) / "golden" / "single.dsk");
        // The loader text is the last file: find its DATA lines in the image.
        const std::string image(text.begin(), text.end());
        const Bytes routine = RoutineFromDataLines(image);
        ASSERT_EQ(routine.size(), 102u);
        std::copy(routine.begin(), routine.end(), cpc.memory.begin() + kRoutineAddress);
        for (std::size_t i = 0; i < cpc.memory.size(); ++i) {
            if (i < kRoutineAddress || i >= kRoutineAddress + 102) {
                cpc.memory[i] = static_cast<std::uint8_t>(i * 37 + (i >> 8));
            }
        }
    }
    Cpc cpc;
};

TEST_F(Routine, CountOfOnePlaysTwoSamples) {
    const auto playback = Call(cpc, 0x5000, 1);
    EXPECT_TRUE(playback.returned);
    EXPECT_EQ(playback.psgWrites, ExpectedWrites(cpc, 0x5000, 1));
    EXPECT_EQ(playback.psgWrites.size(), 2u);
}

TEST_F(Routine, CountOfZeroPlays65536Bytes) {
    PrepareCall(cpc, 0x4066, 0);
    const Cpc before = cpc;
    const auto playback = RunToReturn(cpc);
    EXPECT_TRUE(playback.returned);
    EXPECT_TRUE(playback.interruptsOnAtReturn);
    EXPECT_EQ(playback.faults, std::vector<std::string>{});
    // All of memory is played, the stack slot where the routine saves its
    // count included: those two bytes change as it plays.
    const auto expected = ExpectedWrites(before, 0x4066, 65536);
    ASSERT_EQ(playback.psgWrites.size(), expected.size());
    const std::uint16_t countSlot = test::kStackTop - 4;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto address = static_cast<std::uint16_t>(0x4066 + i / 2);
        if (address != countSlot && address != countSlot + 1) {
            ASSERT_EQ(playback.psgWrites[i], expected[i]) << "byte at " << address;
        }
    }
}

TEST_F(Routine, AddressPlusCountPastFFFFWrapsToZero) {
    const auto playback = Call(cpc, 0xFFF0, 0x20);
    EXPECT_TRUE(playback.returned);
    const auto expected = ExpectedWrites(cpc, 0xFFF0, 0x20);
    EXPECT_EQ(playback.psgWrites, expected);
    // The 17th byte played is the one at &0000.
    EXPECT_EQ(expected[32].value, cpc.memory[0] >> 4);
}

// The routine's pace, measured on the CPC's timing: the time between the
// writes of consecutive nibbles to register 9 over a play of `count` bytes.
std::vector<std::uint64_t> NibbleIntervals(std::span<const std::uint8_t> routine,
                                           std::uint16_t count) {
    Cpc cpc;
    std::copy(routine.begin(), routine.end(), cpc.memory.begin() + kRoutineAddress);
    for (std::uint16_t i = 0; i < count; ++i) {
        cpc.memory[0x5000 + i] = static_cast<std::uint8_t>(0x3C + 0x51 * i);
    }
    const auto playback = Call(cpc, 0x5000, count);
    EXPECT_TRUE(playback.returned);
    EXPECT_EQ(playback.faults, std::vector<std::string>{});
    EXPECT_EQ(playback.psgWrites.size(), 2u * count);
    return test::WriteIntervals(playback, 9);
}

// 252 us from a high nibble to its low one, 253 from there to the next byte's
// high nibble, as the comment on the constants works them out.
std::vector<std::uint64_t> AlternatingPace(std::size_t intervals) {
    std::vector<std::uint64_t> pace;
    for (std::size_t i = 0; i < intervals; ++i) {
        pace.push_back(i % 2 == 0 ? 252 : 253);
    }
    return pace;
}

TEST(RoutinePace, IsThePaceTheRendererPlaysAt) {
    const auto intervals = NibbleIntervals(loader::kPlayerRoutine, 12);
    EXPECT_EQ(intervals, AlternatingPace(23));
    ASSERT_GE(intervals.size(), 2u);
    // The pace the preview's renderer is given for this routine.
    EXPECT_EQ(intervals[0], loader::kPlayerPace.HighMicros);
    EXPECT_EQ(intervals[1], loader::kPlayerPace.LowMicros);
    EXPECT_EQ(intervals[0] + intervals[1], loader::kPlayerPace.ByteMicros());
}

TEST(RoutinePace, ChangesWithOneDelayPassMore) {
    // LD E,&34 starts the first delay: 53 passes hold the high nibble 4 us longer.
    Bytes routine(loader::kPlayerRoutine.begin(), loader::kPlayerRoutine.end());
    const std::array<std::uint8_t, 2> firstDelay = {0x1E, 0x34};
    const auto at =
        std::search(routine.begin(), routine.end(), firstDelay.begin(), firstDelay.end());
    ASSERT_NE(at, routine.end());
    ++at[1];
    auto expected = AlternatingPace(23);
    for (std::size_t i = 0; i < expected.size(); i += 2) {
        expected[i] += 4;
    }
    EXPECT_EQ(NibbleIntervals(routine, 12), expected);
}

}  // namespace
}  // namespace cpcdigi
