// The long hi-fi player, as LongHifiPlayerImage() gives it, run on a Z80 with
// the CPC's timing, PPI, PSG and 128 kB of RAM; and the loader's test for the
// extra 64 kB.

#include "loader/long_hifi_player.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <ostream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "audio/hifi.hpp"
#include "loader/cpc_z80.hpp"
#include "support/field_tools.hpp"
#include "support/run_tool.hpp"

namespace cpcdigi::loader {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::Cpc;
using test::Playback;
using test::PsgWrite;

constexpr std::uint8_t kC0 = 0xC0, kC4 = 0xC4, kC5 = 0xC5, kC6 = 0xC6, kC7 = 0xC7;
constexpr std::size_t kBank = 0x4000;
constexpr std::size_t kMain = 4 * kBank;  // the first sample in main memory

// The sound the player must play for the `samples` from sample `first`, read
// out of the memory as the map lays it out: 16 kB from &4000 of bank 4, 5, 6
// and 7, then main memory from &4000.
Bytes SoundInMemory(Cpc& cpc, std::size_t first, std::size_t samples) {
    Bytes sound;
    for (std::size_t i = first; i < first + samples; ++i) {
        sound.push_back(i < kMain ? test::Bank(cpc, static_cast<int>(4 + i / kBank))[i % kBank]
                                  : cpc.memory[0x4000 + i - kMain]);
    }
    return sound;
}

// A table whose three columns differ everywhere, so that a volume read from
// the wrong table, or for the wrong byte, shows.
audio::HifiTable FixtureTable() {
    audio::HifiTable table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = {static_cast<std::uint8_t>((i * 5 + 1) % 16), static_cast<std::uint8_t>(i / 16),
                    static_cast<std::uint8_t>(i % 16)};
    }
    return table;
}

// The mixer set once, then registers 8, 9 and 10 for every byte, as the hi-fi
// player writes them: the volumes of channels A, B and C of its table entry.
std::vector<PsgWrite> ExpectedWrites(const Bytes& sound,
                                     const audio::HifiTable& table = FixtureTable()) {
    std::vector<PsgWrite> writes = {{7, 0x3F}};
    for (const std::uint8_t byte : sound) {
        writes.push_back({8, table[byte].a});
        writes.push_back({9, table[byte].b});
        writes.push_back({10, table[byte].c});
    }
    return writes;
}

// What the player may write besides BASIC's stack: its own stack, up from
// &A388 to HIMEM, and the two operands the start sets in its code.
std::vector<test::AddressRange> PlayerWrites() {
    return {
        {kLongHifiStackAddress, static_cast<std::uint16_t>(kLongHifiStackTop - 1)},
        {kLongHifiDisplacementAddress, kLongHifiDisplacementAddress},
        {kLongHifiSavedStackAddress, static_cast<std::uint16_t>(kLongHifiSavedStackAddress + 1)}};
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
        const Bytes image = LongHifiPlayerImage(FixtureTable());
        ASSERT_EQ(image.size(), kLongHifiPlayerImageSize);
        std::copy(image.begin(), image.end(), cpc.memory.begin() + kLongHifiPlayerAddress);
        cpc.writable = PlayerWrites();
    }

    Playback Play(std::size_t first, std::size_t samples) {
        const LongHifiCall call = LongHifiCallFor(first, samples);
        const std::array<std::uint16_t, 4> parameters = {call.StartBlocks, call.StartRest,
                                                         call.Blocks, call.Rest};
        return test::Call(cpc, kLongHifiPlayerAddress, parameters);
    }

    Cpc cpc;
};

struct StretchCase {
    const char* what;
    std::size_t first;
    std::size_t samples;
    std::vector<std::uint8_t> configurations;  // written to the gate array, in order
};

void PrintTo(const StretchCase& c, std::ostream* out) {
    *out << c.what;
}

class LongHifiStretches : public LongHifiPlayer,
                          public ::testing::WithParamInterface<StretchCase> {};

TEST_P(LongHifiStretches, PlayEverySampleInOrderEvery125Us) {
    const auto& c = GetParam();
    const auto playback = Play(c.first, c.samples);
    // Anything else the routine did (another port, register or gate array
    // function, a port read, a write with interrupts on, memory written outside
    // the stack) is a fault.
    EXPECT_EQ(playback.faults, std::vector<std::string>{});
    EXPECT_TRUE(playback.returned);
    EXPECT_TRUE(playback.interruptsOnAtReturn);
    EXPECT_EQ(playback.after, playback.before);  // IX, IY, the alternate registers
    EXPECT_EQ(playback.ramConfigurations, c.configurations);
    EXPECT_EQ(cpc.ramConfiguration, kC0);

    const auto expected = ExpectedWrites(SoundInMemory(cpc, c.first, c.samples));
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

// From the start of the memory, as mode 1 plays every sound, and from inside
// it, as mode 2 plays the sounds after the first.
INSTANTIATE_TEST_SUITE_P(
    Sounds, LongHifiStretches,
    ::testing::Values(
        StretchCase{"OneSample", 0, 1, {kC4, kC0}}, StretchCase{"OneBank", 0, kBank, {kC4, kC0}},
        StretchCase{"OnePastABank", 0, kBank + 1, {kC4, kC5, kC0}},
        StretchCase{"EndsInBank7", 0, 3 * kBank + 77, {kC4, kC5, kC6, kC7, kC0}},
        StretchCase{"FourBanks", 0, kMain, {kC4, kC5, kC6, kC7, kC0}},
        StretchCase{"OnePastTheBanks", 0, kMain + 1, {kC4, kC5, kC6, kC7, kC0, kC0}},
        // All of main memory from &4000 up to the player, &A387.
        StretchCase{"Longest", 0, 91'016, {kC4, kC5, kC6, kC7, kC0, kC0}},
        StretchCase{"MidBank5IntoBank6", kBank + 5'000, kBank, {kC5, kC6, kC0}},
        StretchCase{"FromABankBoundary", 2 * kBank, kBank + 10, {kC6, kC7, kC0}},
        StretchCase{"ToABankBoundary", 100, kBank - 100, {kC4, kC0}},
        StretchCase{"MidBank4ToTheEnd", 3'000, 91'016 - 3'000, {kC4, kC5, kC6, kC7, kC0, kC0}},
        StretchCase{"MidBank7IntoMain", 3 * kBank + 16'000, 2'000, {kC7, kC0, kC0}},
        StretchCase{"FromMainMemorysStart", kMain, 700, {kC0, kC0}},
        StretchCase{"InMainMemory", kMain + 1'000, 3'000, {kC0, kC0}},
        // From &8000 up (startblocks 5): to the last sample, and the last alone.
        StretchCase{
            "InMainMemoryPast8000", kMain + kBank + 100, 91'016 - kMain - kBank - 100, {kC0, kC0}},
        StretchCase{"TheLastSample", 91'015, 1, {kC0, kC0}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(LongHifiPlayer, CountOfZeroReturnsAtOnce) {
    // CALL &A388,s,s,0,0: back before DI, with nothing written, pushed or
    // switched, wherever it would have started.
    for (const std::size_t first : {std::size_t{0}, kBank + 77, kMain + kBank}) {
        SCOPED_TRACE(first);
        const auto playback = Play(first, 0);
        EXPECT_TRUE(playback.returned);
        EXPECT_TRUE(playback.interruptsOnAtReturn);
        EXPECT_EQ(playback.faults, std::vector<std::string>{});
        EXPECT_EQ(playback.psgWrites, std::vector<PsgWrite>{});
        EXPECT_EQ(playback.ramConfigurations, Bytes{});
        EXPECT_EQ(playback.after, playback.before);
        EXPECT_LT(playback.micros, kLongHifiSampleMicros);
    }
}

TEST(LongHifiCall, SplitsStartAndLengthInBlocksOf16384) {
    EXPECT_EQ(LongHifiCallFor(0, 1), (LongHifiCall{0, 0, 0, 1}));
    EXPECT_EQ(LongHifiCallFor(0, 16'384), (LongHifiCall{0, 0, 1, 0}));
    EXPECT_EQ(LongHifiCallFor(16'384, 16'385), (LongHifiCall{1, 0, 1, 1}));
    EXPECT_EQ(LongHifiCallFor(21'384, 100), (LongHifiCall{1, 5'000, 0, 100}));
    // 91,016 = 5 x 16,384 + 9,096; 91,015 = 5 x 16,384 + 9,095.
    EXPECT_EQ(LongHifiCallFor(0, 91'016), (LongHifiCall{0, 0, 5, 9'096}));
    EXPECT_EQ(LongHifiCallFor(91'015, 1), (LongHifiCall{5, 9'095, 0, 1}));
}

// The golden long hi-fi image as the CPC runs it: the loader's lines load
// each file (copied out by cpmtools) with the RAM configuration they select,
// to the address in its header, and the player to where they load it; each
// play line's CALL then plays, from where its sound's first file lies and for
// as long as its files hold, exactly their bytes in order.
Bytes CopyOut(const std::filesystem::path& image, const std::string& name,
              const std::filesystem::path& dir) {
    std::vector<std::string> args = test::kCpcDataEdsk;
    args.insert(args.end(), {image.string(), "0:" + name, "file.out"});
    const auto result = test::RunFieldTool("cpmcp", args, dir);
    EXPECT_EQ(result.exitStatus, 0) << name << ": " << result.err;
    auto bytes = test::ReadBytes(dir / "file.out");
    std::filesystem::remove(dir / "file.out");
    return bytes;
}

TEST(LongHifiGoldenImage, PlaysEachSoundFromWhereTheLoaderPutIt) {
    const std::string missing = test::MissingTools({"cpmcp"});
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const auto image = std::filesystem::path(CPCDIGI_FIXTURES) / "golden" / "hifi128k.dsk";
    test::TempDir dir;
    const Bytes loaderBytes = CopyOut(image, "LOADER.BAS", dir.path);
    const std::string loader(loaderBytes.begin(), loaderBytes.end());

    Cpc cpc;
    const std::regex playerLine(R"re(\d+ load "(HIFI128\.BIN)",&([0-9A-F]{4})\r\n)re");
    std::smatch player;
    ASSERT_TRUE(std::regex_search(loader, player, playerLine));
    const Bytes playerFile = CopyOut(image, player[1], dir.path);
    ASSERT_GT(playerFile.size(), 128u);
    const int playerAddress = std::stoi(player[2], nullptr, 16);
    EXPECT_EQ(playerFile[21] | playerFile[22] << 8, playerAddress);  // the header's load address
    std::copy(playerFile.begin() + 128, playerFile.end(), cpc.memory.begin() + playerAddress);
    cpc.writable = PlayerWrites();
    const auto table =
        HifiTableInImage(std::span(playerFile).subspan(128),
                         static_cast<std::uint16_t>(playerAddress), kLongHifiVolumesPage);
    ASSERT_TRUE(table.has_value());

    // Each load line: its statements in turn, the gate array's configuration
    // and each file loaded under it, as (configuration, address, bytes).
    struct Loaded {
        std::uint8_t configuration;
        int address;
        Bytes data;
    };
    std::map<int, std::vector<Loaded>> soundFiles;  // by sound number
    const std::regex loadLine(R"((14(\d)) (out &7F00,&C[^\r]*)\r\n)");
    const std::regex statement(R"re(out &7F00,&(C[0-7])|load "([^"]+)")re");
    for (auto line = std::sregex_iterator(loader.begin(), loader.end(), loadLine);
         line != std::sregex_iterator(); ++line) {
        const std::string statements = (*line)[3];
        for (auto it = std::sregex_iterator(statements.begin(), statements.end(), statement);
             it != std::sregex_iterator(); ++it) {
            if ((*it)[1].matched) {
                cpc.ramConfiguration = static_cast<std::uint8_t>(std::stoi((*it)[1], nullptr, 16));
                continue;
            }
            const Bytes file = CopyOut(image, (*it)[2], dir.path);
            ASSERT_GE(file.size(), 128u);
            const int address = file[21] | file[22] << 8;
            const int length = file[64] | file[65] << 8;
            const Bytes data(file.begin() + 128, file.begin() + 128 + length);
            for (int i = 0; i < length; ++i) {
                test::At(cpc, static_cast<std::uint16_t>(address + i)) = data[i];
            }
            soundFiles[std::stoi((*line)[2])].push_back({cpc.ramConfiguration, address, data});
        }
        EXPECT_EQ(cpc.ramConfiguration, 0xC0) << "after line " << (*line)[1];
    }
    ASSERT_EQ(soundFiles.size(), 3u);

    const std::regex playLine(R"(60(\d) call &bca7: call &([0-9A-F]{4}),(\d+),(\d+),(\d+),(\d+): return)");
    int plays = 0;
    for (auto it = std::sregex_iterator(loader.begin(), loader.end(), playLine);
         it != std::sregex_iterator(); ++it, ++plays) {
        const int number = std::stoi((*it)[1]);
        SCOPED_TRACE("sound " + std::to_string(number));
        EXPECT_EQ(std::stoi((*it)[2], nullptr, 16), playerAddress);
        std::array<std::uint16_t, 4> parameters{};
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            parameters[i] = static_cast<std::uint16_t>(std::stoi((*it)[3 + i]));
        }
        // Where the CALL starts: the bank (or main memory) and address of
        // sample s, as the memory map lays the samples out.
        const std::size_t first = parameters[0] * kBank + parameters[1];
        const std::size_t samples = parameters[2] * kBank + parameters[3];
        const std::vector<Loaded>& files = soundFiles.at(number);
        EXPECT_EQ(files[0].configuration,
                  first < kMain ? static_cast<std::uint8_t>(kC4 + first / kBank) : kC0);
        EXPECT_EQ(files[0].address,
                  static_cast<int>(0x4000 + (first < kMain ? first % kBank : first - kMain)));
        Bytes sound;
        for (const Loaded& file : files) {
            sound.insert(sound.end(), file.data.begin(), file.data.end());
        }
        EXPECT_EQ(samples, sound.size());

        const auto playback =
            test::Call(cpc, static_cast<std::uint16_t>(playerAddress), parameters);
        EXPECT_TRUE(playback.returned);
        EXPECT_EQ(playback.faults, std::vector<std::string>{});
        EXPECT_TRUE(playback.psgWrites == ExpectedWrites(sound, *table));
    }
    EXPECT_EQ(plays, 3);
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
