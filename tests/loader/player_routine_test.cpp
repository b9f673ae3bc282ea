// Runs the playback routine, as the loader on a golden image carries it in its
// DATA lines, on a Z80 emulator with a model of the CPC's PPI and PSG, and
// checks what reaches the sound chip.

#include <z80ex/z80ex.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/field_tools.hpp"
#include "support/run_tool.hpp"

namespace cpcdigi {
namespace {

namespace stdfs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kRoutineAddress = 0x4000;
constexpr std::uint16_t kParameterBlock = 0x0100;  // where BASIC points IX
constexpr std::uint16_t kReturnAddress = 0x0200;
constexpr std::uint16_t kStackTop = 0xBF00;
constexpr std::uint8_t kPpiPortA = 0xF4;  // PSG data bus
constexpr std::uint8_t kPpiPortC = 0xF6;  // PSG control in bits 7-6
constexpr std::uint8_t kPsgLatchAddress = 0xC0;
constexpr std::uint8_t kPsgWrite = 0x80;
constexpr std::uint8_t kPsgInactive = 0x00;

struct PsgWrite {
    int reg;
    std::uint8_t value;
    bool operator==(const PsgWrite&) const = default;
};

void PrintTo(const PsgWrite& write, std::ostream* out) {
    *out << "R" << write.reg << "=" << int(write.value);
}

// 64 kB of RAM, the PPI's port A and the PSG's control lines on port C.
struct Cpc {
    std::array<std::uint8_t, 0x10000> memory{};
    std::uint8_t dataBus = 0;
    int latchedRegister = -1;
    std::vector<PsgWrite> psgWrites;
    std::vector<std::string> faults;  // anything the routine must not do
    Z80EX_CONTEXT* cpu = nullptr;
};

Z80EX_BYTE ReadMemory(Z80EX_CONTEXT*, Z80EX_WORD address, int, void* user) {
    return static_cast<Cpc*>(user)->memory[address];
}

void WriteMemory(Z80EX_CONTEXT*, Z80EX_WORD address, Z80EX_BYTE value, void* user) {
    static_cast<Cpc*>(user)->memory[address] = value;
}

Z80EX_BYTE ReadPort(Z80EX_CONTEXT*, Z80EX_WORD port, void* user) {
    static_cast<Cpc*>(user)->faults.push_back("port read " + std::to_string(port));
    return 0xFF;
}

void WritePort(Z80EX_CONTEXT* cpu, Z80EX_WORD port, Z80EX_BYTE value, void* user) {
    auto& cpc = *static_cast<Cpc*>(user);
    if (z80ex_get_reg(cpu, regIFF1) != 0) {
        cpc.faults.push_back("port write with interrupts enabled");
    }
    const std::uint8_t select = port >> 8;
    if (select == kPpiPortA) {
        cpc.dataBus = value;
    } else if (select == kPpiPortC && value == kPsgLatchAddress) {
        cpc.latchedRegister = cpc.dataBus;
    } else if (select == kPpiPortC && value == kPsgWrite) {
        cpc.psgWrites.push_back({cpc.latchedRegister, cpc.dataBus});
    } else if (!(select == kPpiPortC && value == kPsgInactive)) {
        cpc.faults.push_back("write of " + std::to_string(value) + " to port " +
                             std::to_string(port));
    }
}

Z80EX_BYTE ReadInterruptVector(Z80EX_CONTEXT*, void*) {
    return 0xFF;
}

struct Playback {
    std::vector<PsgWrite> psgWrites;
    std::vector<std::string> faults;
    bool returned = false;
    bool interruptsOnAtReturn = false;
};

// CALL &4000,address,count as BASIC sets it up: the parameters in a block at
// IX, the last one first, and the return address on the stack.
void PrepareCall(Cpc& cpc, std::uint16_t address, std::uint16_t count) {
    cpc.memory[kParameterBlock + 0] = count & 0xFF;
    cpc.memory[kParameterBlock + 1] = count >> 8;
    cpc.memory[kParameterBlock + 2] = address & 0xFF;
    cpc.memory[kParameterBlock + 3] = address >> 8;
    cpc.memory[kStackTop - 2] = kReturnAddress & 0xFF;
    cpc.memory[kStackTop - 1] = kReturnAddress >> 8;
}

Playback RunToReturn(Cpc& cpc) {
    cpc.psgWrites.clear();
    cpc.faults.clear();
    const std::uint16_t sp = kStackTop - 2;

    std::unique_ptr<Z80EX_CONTEXT, decltype(&z80ex_destroy)> cpu(
        z80ex_create(ReadMemory, &cpc, WriteMemory, &cpc, ReadPort, &cpc, WritePort, &cpc,
                     ReadInterruptVector, &cpc),
        z80ex_destroy);
    z80ex_set_reg(cpu.get(), regIX, kParameterBlock);
    z80ex_set_reg(cpu.get(), regSP, sp);
    z80ex_set_reg(cpu.get(), regPC, kRoutineAddress);
    z80ex_set_reg(cpu.get(), regIFF1, 1);  // BASIC runs with interrupts on
    z80ex_set_reg(cpu.get(), regIFF2, 1);

    Playback playback;
    // Generous: a full 65,536-byte play takes about 220 steps a byte.
    for (long step = 0; step < 20'000'000; ++step) {
        z80ex_step(cpu.get());
        if (z80ex_last_op_type(cpu.get()) != 0) {
            continue;  // inside a prefixed instruction
        }
        if (z80ex_get_reg(cpu.get(), regPC) == kReturnAddress) {
            playback.returned = z80ex_get_reg(cpu.get(), regSP) == kStackTop;
            playback.interruptsOnAtReturn = z80ex_get_reg(cpu.get(), regIFF1) != 0;
            break;
        }
    }
    playback.psgWrites = std::move(cpc.psgWrites);
    playback.faults = std::move(cpc.faults);
    return playback;
}

Playback Call(Cpc& cpc, std::uint16_t address, std::uint16_t count) {
    PrepareCall(cpc, address, count);
    return RunToReturn(cpc);
}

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
    const std::regex playLine(R"((\d+) call &4000,(&4066|\d+),(\d+): return\r\n)");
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
    const std::uint16_t countSlot = kStackTop - 4;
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

}  // namespace
}  // namespace cpcdigi
