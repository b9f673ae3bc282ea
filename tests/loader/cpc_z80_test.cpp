// The harness's CPC timing against the instruction times CPC programmers
// count in (the "NOP" tables of the machine): each case runs a few
// instructions, then RET (3 us).

#include "loader/cpc_z80.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace cpcdigi::test {
namespace {

struct TimingCase {
    const char* what;
    std::vector<std::uint8_t> code;
    std::uint64_t micros;  // without the RET
};

void PrintTo(const TimingCase& c, std::ostream* out) {
    *out << c.what;
}

class CpcTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(CpcTiming, TakesTheCpcsMicroseconds) {
    const auto& c = GetParam();
    Cpc cpc;
    std::copy(c.code.begin(), c.code.end(), cpc.memory.begin() + 0x4000);
    cpc.memory[0x4000 + c.code.size()] = 0xC9;  // RET
    const auto playback = Call(cpc, 0x4000, 0x5000, 1);
    ASSERT_TRUE(playback.returned);
    EXPECT_EQ(playback.micros, c.micros + 3);
}

INSTANTIATE_TEST_SUITE_P(
    Instructions, CpcTiming,
    ::testing::Values(
        TimingCase{"NOP", {0x00}, 1}, TimingCase{"EXX", {0xD9}, 1},
        TimingCase{"LD_A_n", {0x3E, 0x12}, 2}, TimingCase{"LD_A_HL", {0x7E}, 2},
        TimingCase{"INC_HL", {0x23}, 2}, TimingCase{"LD_BC_nn", {0x01, 0x34, 0x12}, 3},
        TimingCase{"JR", {0x18, 0x00}, 3}, TimingCase{"PUSH_POP", {0xC5, 0xC1}, 4 + 3},
        TimingCase{"OUT_C_C", {0xED, 0x49}, 4}, TimingCase{"OUT_n_A", {0xD3, 0x00}, 3},
        TimingCase{"OUTI", {0xED, 0xA3}, 5}, TimingCase{"LD_A_IX", {0xDD, 0x7E, 0x00}, 5},
        TimingCase{"INC_IX", {0xDD, 0x23}, 3}, TimingCase{"LD_IX_n", {0xDD, 0x36, 0x00, 0x07}, 6},
        TimingCase{"DJNZ_not_taken", {0x06, 0x01, 0x10, 0x00}, 2 + 3},
        TimingCase{"DJNZ_taken_then_not", {0x06, 0x02, 0x10, 0xFE}, 2 + 4 + 3},
        TimingCase{"EX_SP_HL", {0xE3, 0xE3}, 6 + 6}, TimingCase{"LD_HL_nn", {0x2A, 0x00, 0x50}, 5}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(CpcTiming, TimesEachPsgWriteAtTheEndOfItsOut) {
    // Register 9 latched, then written twice, 5 us apart.
    Cpc cpc;
    const std::vector<std::uint8_t> code = {
        0xF3,              // DI
        0x01, 0x09, 0xF4,  // LD BC,&F409
        0xED, 0x49,        // OUT (C),C    port A = 9
        0x06, 0xF6,        // LD B,&F6
        0x3E, 0xC0,        // LD A,&C0
        0xED, 0x79,        // OUT (C),A    latch register 9
        0x3E, 0x80,        // LD A,&80
        0xED, 0x79,        // OUT (C),A    write: R9 = 9
        0x00,              // NOP
        0xED, 0x79,        // OUT (C),A    write again
    };
    std::copy(code.begin(), code.end(), cpc.memory.begin() + 0x4000);
    cpc.memory[0x4000 + code.size()] = 0xC9;
    const auto playback = Call(cpc, 0x4000, 0x5000, 1);
    ASSERT_TRUE(playback.returned);
    EXPECT_EQ(playback.faults, std::vector<std::string>{});
    EXPECT_EQ(playback.psgWrites, (std::vector<PsgWrite>{{9, 9}, {9, 9}}));
    // 1 + 3 + 4 + 2 + 2 + 4 + 2 + 4 = 22, then NOP and OUT: 27.
    EXPECT_EQ(playback.psgWriteMicros, (std::vector<std::uint64_t>{22, 27}));
}

TEST(CpcMemory, FollowsTheRamConfigurationWith128KbOnly) {
    // Code in main memory switches bank 6 in and calls &4000: bank 6's code
    // there with 128 kB, main memory's with 64 kB.
    for (const bool extraRam : {true, false}) {
        SCOPED_TRACE(extraRam ? "128 kB" : "64 kB");
        Cpc cpc;
        cpc.extraRam = extraRam;
        const std::vector<std::uint8_t> code = {
            0xF3,              // DI
            0x01, 0xC6, 0x7F,  // LD BC,&7FC6
            0xED, 0x49,        // OUT (C),C
            0xCD, 0x00, 0x40,  // CALL &4000
            0x0E, 0xC0,        // LD C,&C0
            0xED, 0x49,        // OUT (C),C
            0xFB,              // EI
            0xC9,              // RET
        };
        std::copy(code.begin(), code.end(), cpc.memory.begin() + 0x9000);
        const std::vector<std::uint8_t> bank1 = {0x3E, 0x11, 0xC9};  // LD A,&11: RET
        const std::vector<std::uint8_t> bank6 = {0x3E, 0x66, 0xC9};  // LD A,&66: RET
        std::copy(bank1.begin(), bank1.end(), cpc.memory.begin() + 0x4000);
        std::copy(bank6.begin(), bank6.end(), Bank(cpc, 6).begin());
        const auto playback = Call(cpc, 0x9000, 0, 0);
        ASSERT_TRUE(playback.returned);
        EXPECT_EQ(playback.faults, std::vector<std::string>{});
        EXPECT_EQ(playback.ramConfigurations, (std::vector<std::uint8_t>{0xC6, 0xC0}));
        EXPECT_EQ(playback.aAtReturn, extraRam ? 0x66 : 0x11);
    }
}

TEST(CpcMemory, TakesOtherGateArrayFunctionsForFaults) {
    Cpc cpc;
    const std::vector<std::uint8_t> code = {
        0xF3,              // DI
        0x01, 0x10, 0x7F,  // LD BC,&7F10
        0xED, 0x49,        // OUT (C),C    select the border's pen
        0xFB,              // EI
        0xC9,              // RET
    };
    std::copy(code.begin(), code.end(), cpc.memory.begin() + 0x9000);
    const auto playback = Call(cpc, 0x9000, 0, 0);
    ASSERT_TRUE(playback.returned);
    EXPECT_EQ(playback.faults, std::vector<std::string>{"write of &10 to port &7F10"});
    EXPECT_EQ(playback.ramConfigurations, std::vector<std::uint8_t>{});
}

}  // namespace
}  // namespace cpcdigi::test
