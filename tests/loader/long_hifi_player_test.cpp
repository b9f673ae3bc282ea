// The long hi-fi player, as LongHifiPlayerImage() gives it, run on a Z80 with
// the CPC's timing, PPI, PSG and 128 kB of RAM; and the loader's test for the
// extra 64 kB.

#include "loader/long_hifi_player.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "audio/hifi.hpp"
#include "loader/cpc_z80.hpp"

namespace cpcdigi::loader {

void PrintTo(const LongHifiPart& part, std::ostream* out) {
    *out << "{&" << std::hex << int(part.RamConfiguration) << std::dec << ", " << part.First << ", "
         << part.Length << "}";
}

namespace {

using Bytes = std::vector<std::uint8_t>;
using test::Cpc;
using test::Playback;
using test::PsgWrite;

constexpr std::uint8_t kC0 = 0xC0, kC4 = 0xC4, kC5 = 0xC5, kC6 = 0xC6, kC7 = 0xC7;

// The sound the player must play for `samples`, read out of the memory as the
// map lays it out: 16 kB from &4000 of bank 4, 5, 6 and 7, then main memory
// from &4000.
Bytes SoundInMemory(Cpc& cpc, std::size_t samples) {
    Bytes sound;
    for (std::size_t i = 0; i < samples; ++i) {
        const std::size_t bank = 4 + i / 0x4000;
        sound.push_back(bank < 8 ? test::Bank(cpc, static_cast<int>(bank))[i % 0x4000]
                                 : cpc.memory[0x4000 + i - 0x10000]);
    }
    return sound;
}

// The mixer set once, then registers 8, 9 and 10 for every byte, as the hi-fi
// player writes them.
std::vector<PsgWrite> ExpectedWrites(const Bytes& sound) {
    std::vector<PsgWrite> writes = {{7, 0x3F}};
    for (const std::uint8_t byte : sound) {
        const auto [ac, b] = audio::kHifiTable[byte];
        writes.push_back({8, ac});
        writes.push_back({9, b});
        writes.push_back({10, ac});
    }
    return writes;
}

class LongHifiPlayer : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every byte of the 128 kB different from its neighbours' in no
        // pattern: a sample played twice, skipped or from the wrong bank shows.
        std::mt19937 random(6128);
        for (auto& byte : cpc.memory) {
            byte = static_cast<std::uint8_t>(random() >> 24);
        }
        const Bytes image = LongHifiPlayerImage();
        ASSERT_EQ(image.size(), kLongHifiPlayerImageSize);
        std::copy(image.begin(), image.end(), cpc.memory.begin() + kLongHifiPlayerAddress);
    }

    Playback Play(std::size_t samples) {
        const LongHifiCall call = LongHifiCallFor(samples);
        return test::Call(cpc, kLongHifiPlayerAddress, call.Blocks, call.Rest);
    }

    Cpc cpc;
};

struct LengthCase {
    const char* what;
    std::size_t samples;
    std::vector<std::uint8_t> configurations;  // written to the gate array, in order
};

void PrintTo(const LengthCase& c, std::ostream* out) {
    *out << c.what;
}

class LongHifiLengths : public LongHifiPlayer, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(LongHifiLengths, PlaysEverySampleInOrderEvery125Us) {
    const auto& c = GetParam();
    const auto playback = Play(c.samples);
    // Anything else the routine did (another port, register or gate array
    // function, a port read, a write with interrupts on, memory written outside
    // the stack) is a fault.
    EXPECT_EQ(playback.faults, std::vector<std::string>{});
    EXPECT_TRUE(playback.returned);
    EXPECT_TRUE(playback.interruptsOnAtReturn);
    EXPECT_EQ(playback.after, playback.before);  // IX, IY, the alternate registers
    EXPECT_EQ(playback.ramConfigurations, c.configurations);
    EXPECT_EQ(cpc.ramConfiguration, kC0);

    const auto expected = ExpectedWrites(SoundInMemory(cpc, c.samples));
    ASSERT_EQ(playback.psgWrites.size(), expected.size());
    const auto [got, want] =
        std::mismatch(playback.psgWrites.begin(), playback.psgWrites.end(), expected.begin());
    ASSERT_TRUE(got == playback.psgWrites.end())
        << "write " << got - playback.psgWrites.begin() << ": " << ::testing::PrintToString(*got)
        << ", not " << ::testing::PrintToString(*want);
    // 125 us from sample to sample, bank switches included; within a sample,
    // channel A, then B 28 us later, then C 28 us after that.
    for (const int reg : {8, 9, 10}) {
        const auto intervals = test::WriteIntervals(playback, reg);
        ASSERT_EQ(intervals.size(), c.samples - 1);
        const std::size_t off = static_cast<std::size_t>(
            std::find_if(intervals.begin(), intervals.end(),
                         [](std::uint64_t micros) { return micros != 125; }) -
            intervals.begin());
        EXPECT_EQ(off, intervals.size())
            << "register " << reg << ": " << intervals[off] << " us after sample " << off;
    }
    for (std::size_t i = 1; i < playback.psgWrites.size(); i += 3) {
        ASSERT_EQ(playback.psgWriteMicros[i + 1] - playback.psgWriteMicros[i], 28u) << i;
        ASSERT_EQ(playback.psgWriteMicros[i + 2] - playback.psgWriteMicros[i + 1], 28u) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sounds, LongHifiLengths,
    ::testing::Values(LengthCase{"OneSample", 1, {kC4, kC0}},
                      LengthCase{"OneBank", 0x4000, {kC4, kC0}},
                      LengthCase{"OnePastABank", 0x4001, {kC4, kC5, kC0}},
                      LengthCase{"EndsInBank7", 3 * 0x4000 + 77, {kC4, kC5, kC6, kC7, kC0}},
                      LengthCase{"FourBanks", 0x10000, {kC4, kC5, kC6, kC7, kC0}},
                      LengthCase{"OnePastTheBanks", 0x10001, {kC4, kC5, kC6, kC7, kC0, kC0}},
                      // All of main memory from &4000 up to the player, &A3B2.
                      LengthCase{"Longest", 91'059, {kC4, kC5, kC6, kC7, kC0, kC0}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(LongHifiPlayer, CountOfZeroReturnsAtOnce) {
    // CALL &A3B3,0,0: back before DI, with nothing written, pushed or switched.
    const auto playback = test::Call(cpc, kLongHifiPlayerAddress, 0, 0);
    EXPECT_TRUE(playback.returned);
    EXPECT_TRUE(playback.interruptsOnAtReturn);
    EXPECT_EQ(playback.faults, std::vector<std::string>{});
    EXPECT_EQ(playback.psgWrites, std::vector<PsgWrite>{});
    EXPECT_EQ(playback.ramConfigurations, Bytes{});
    EXPECT_EQ(playback.after, playback.before);
    EXPECT_LT(playback.micros, kLongHifiSampleMicros);
}

TEST(LongHifiCall, SplitsTheLengthInBlocksOf16384) {
    EXPECT_EQ(LongHifiCallFor(1).Blocks, 0);
    EXPECT_EQ(LongHifiCallFor(1).Rest, 1);
    EXPECT_EQ(LongHifiCallFor(16'384).Blocks, 1);
    EXPECT_EQ(LongHifiCallFor(16'384).Rest, 0);
    EXPECT_EQ(LongHifiCallFor(91'059).Blocks, 5);
    EXPECT_EQ(LongHifiCallFor(91'059).Rest, 9'139);  // 91,059 - 5 x 16,384
}

TEST(LongHifiParts, FollowTheMemoryMap) {
    using Parts = std::vector<LongHifiPart>;
    EXPECT_EQ(LongHifiParts(0), Parts{});
    EXPECT_EQ(LongHifiParts(1), (Parts{{kC4, 0, 1}}));
    EXPECT_EQ(LongHifiParts(16'384), (Parts{{kC4, 0, 16'384}}));
    EXPECT_EQ(LongHifiParts(16'385), (Parts{{kC4, 0, 16'384}, {kC5, 16'384, 1}}));
    EXPECT_EQ(LongHifiParts(91'059), (Parts{{kC4, 0, 16'384},
                                            {kC5, 16'384, 16'384},
                                            {kC6, 32'768, 16'384},
                                            {kC7, 49'152, 16'384},
                                            {kC0, 65'536, 25'523}}));
}

// The loader's BASIC test for 128 kB, translated statement by statement into
// Z80 instructions that do the same (OUT port,value; POKE address,value; then
// PEEK(address) into A), run on a CPC with and without the extra 64 kB. What
// this cannot show is BASIC's own OUT, POKE and PEEK, which run with
// interrupts on (the harness wants DI around port writes).
struct ExtraRamCheck {
    Bytes code;
    std::uint8_t present = 0;  // what PEEK gives with 128 kB
};

ExtraRamCheck TranslateExtraRamCheck() {
    ExtraRamCheck check{{0xF3}};  // DI
    const std::string statements(kExtraRamCheck);
    const std::regex statement(R"((out|poke) &([0-9A-F]{4}),&([0-9A-F]{2}))");
    int count = 0;
    for (auto it = std::sregex_iterator(statements.begin(), statements.end(), statement);
         it != std::sregex_iterator(); ++it, ++count) {
        const int where = std::stoi((*it)[2], nullptr, 16);
        const auto low = static_cast<std::uint8_t>(where);
        const auto high = static_cast<std::uint8_t>(where >> 8);
        const auto value = static_cast<std::uint8_t>(std::stoi((*it)[3], nullptr, 16));
        check.code.insert(check.code.end(), {0x3E, value});  // LD A,value
        if ((*it)[1] == "out") {
            check.code.insert(check.code.end(), {0x01, low, high, 0xED, 0x79});  // LD BC: OUT (C),A
        } else {
            check.code.insert(check.code.end(), {0x32, low, high});  // LD (address),A
        }
    }
    // Five statements and nothing else.
    EXPECT_EQ(count, 5);
    EXPECT_EQ(std::count(statements.begin(), statements.end(), ':'), count - 1);

    const std::string condition(kExtraRamPresent);
    std::smatch peek;
    EXPECT_TRUE(
        std::regex_match(condition, peek, std::regex(R"(peek\(&([0-9A-F]{4})\)=&([0-9A-F]{2}))")));
    const int where = std::stoi(peek[1], nullptr, 16);
    check.present = static_cast<std::uint8_t>(std::stoi(peek[2], nullptr, 16));
    check.code.insert(check.code.end(), {0x3A, static_cast<std::uint8_t>(where),
                                         static_cast<std::uint8_t>(where >> 8)});  // LD A,(address)
    check.code.insert(check.code.end(), {0xFB, 0xC9});                             // EI: RET
    return check;
}

TEST(ExtraRamCheck, TellsA128KbCpcFromA64KbOne) {
    const ExtraRamCheck check = TranslateExtraRamCheck();
    for (const bool extraRam : {true, false}) {
        SCOPED_TRACE(extraRam ? "128 kB" : "64 kB");
        Cpc cpc;
        cpc.extraRam = extraRam;
        cpc.writable = {{0x4000, 0x4000}};  // the POKEs
        std::copy(check.code.begin(), check.code.end(), cpc.memory.begin() + 0x9000);
        const auto playback = test::Call(cpc, 0x9000, 0, 0);
        ASSERT_TRUE(playback.returned);
        EXPECT_EQ(playback.faults, std::vector<std::string>{});
        EXPECT_EQ(playback.ramConfigurations, (Bytes{kC0, kC4, kC0}));
        EXPECT_EQ(cpc.ramConfiguration, kC0);
        // The condition holds with 128 kB only, where the second POKE went to
        // bank 4 and left main memory's byte alone.
        EXPECT_EQ(playback.aAtReturn == check.present, extraRam);
        EXPECT_EQ(test::Bank(cpc, 4)[0], extraRam ? 0x55 : 0x00);
    }
}

}  // namespace
}  // namespace cpcdigi::loader
