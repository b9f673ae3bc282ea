#include "loader/cpc_z80.hpp"

#include <z80ex/z80ex.h>

#include <algorithm>
#include <array>
#include <memory>

namespace cpcdigi::test {
namespace {

constexpr long kMaxSteps = 40'000'000;
constexpr int kTStatesPerMicro = 4;
constexpr std::uint8_t kPrefixCb = 0xCB;
constexpr std::uint8_t kPrefixEd = 0xED;
constexpr std::uint8_t kPrefixIx = 0xDD;
constexpr std::uint8_t kPrefixIy = 0xFD;

// Distinct values in the registers a routine must keep, as the firmware would
// leave them (B' holds the gate array's port).
constexpr std::uint16_t kCallerIy = 0x5A17;
constexpr std::uint16_t kCallerBcAlternate = 0x7F89;
constexpr std::uint16_t kCallerDeAlternate = 0x1D2E;
constexpr std::uint16_t kCallerHlAlternate = 0xB0C4;

std::string Hex(unsigned value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text = "&";
    for (int shift = value > 0xFF ? 12 : 4; shift >= 0; shift -= 4) {
        text += kDigits[(value >> shift) & 0xF];
    }
    return text;
}

// The bank in each 16 kB quarter of the address space, for each RAM
// configuration: 1 and 3 map bank 7 at &C000 (3 bank 3 at &4000 too), 2 maps
// the extra 64 kB over all of it, 4 to 7 put bank 4 to 7 at &4000.
// clang-format off
constexpr std::array<std::array<int, 4>, 8> kConfigurationBanks = {{
    {0, 1, 2, 3}, {0, 1, 2, 7}, {4, 5, 6, 7}, {0, 3, 2, 7},
    {0, 4, 2, 3}, {0, 5, 2, 3}, {0, 6, 2, 3}, {0, 7, 2, 3},
}};
// clang-format on
constexpr int kQuarterShift = 14;
static_assert(std::size_t{1} << kQuarterShift == kBankSize);

Z80EX_BYTE ReadMemory(Z80EX_CONTEXT*, Z80EX_WORD address, int, void* user) {
    return At(*static_cast<Cpc*>(user), address);
}

bool Writable(const Cpc& cpc, std::uint16_t address) {
    if (address < kStackTop && address >= kStackTop - kStackDepth) {
        return true;
    }
    return std::any_of(cpc.writable.begin(), cpc.writable.end(), [&](const AddressRange& range) {
        return address >= range.first && address <= range.last;
    });
}

void WriteMemory(Z80EX_CONTEXT*, Z80EX_WORD address, Z80EX_BYTE value, void* user) {
    auto& cpc = *static_cast<Cpc*>(user);
    if (!Writable(cpc, address)) {
        cpc.faults.push_back("memory write to " + Hex(address));
    }
    At(cpc, address) = value;
}

Z80EX_BYTE ReadPort(Z80EX_CONTEXT*, Z80EX_WORD port, void* user) {
    static_cast<Cpc*>(user)->faults.push_back("port read " + Hex(port));
    return 0xFF;
}

void WritePort(Z80EX_CONTEXT* cpu, Z80EX_WORD port, Z80EX_BYTE value, void* user) {
    auto& cpc = *static_cast<Cpc*>(user);
    if (z80ex_get_reg(cpu, regIFF1) != 0) {
        cpc.faults.push_back("port write with interrupts enabled");
    }
    const std::uint8_t select = port >> 8;
    if (select == kGateArrayPort) {
        if ((value & kGateArrayFunctionMask) != kRamConfigurationFunction) {
            cpc.faults.push_back("write of " + Hex(value) + " to port " + Hex(port));
            return;
        }
        cpc.ramConfigurations.push_back(value);
        if (cpc.extraRam) {
            cpc.ramConfiguration = value;
        }
    } else if (select == kPpiPortA) {
        cpc.dataBus = value;
        if (cpc.psgFunction == kPsgLatchAddress) {
            cpc.latchedRegister = value;
        } else if (cpc.psgFunction == kPsgWrite) {
            cpc.psgWrites.push_back({cpc.latchedRegister, value});
        }
    } else if (select == kPpiPortC) {
        // Bits 5-0 select a keyboard row and drive the cassette: a player leaves them 0.
        if ((value & ~kPsgFunctionMask) != 0 || (value & kPsgFunctionMask) == kPsgRead) {
            cpc.faults.push_back("write of " + Hex(value) + " to port " + Hex(port));
        }
        cpc.psgFunction = value & kPsgFunctionMask;
        if (cpc.psgFunction == kPsgLatchAddress) {
            cpc.latchedRegister = cpc.dataBus;
        } else if (cpc.psgFunction == kPsgWrite) {
            cpc.psgWrites.push_back({cpc.latchedRegister, cpc.dataBus});
        }
    } else {
        cpc.faults.push_back("write of " + Hex(value) + " to port " + Hex(port));
    }
}

Z80EX_BYTE ReadInterruptVector(Z80EX_CONTEXT*, void*) {
    return 0xFF;
}

KeptRegisters Kept(Z80EX_CONTEXT* cpu) {
    return {static_cast<std::uint16_t>(z80ex_get_reg(cpu, regIX)),
            static_cast<std::uint16_t>(z80ex_get_reg(cpu, regIY)),
            static_cast<std::uint16_t>(z80ex_get_reg(cpu, regBC_)),
            static_cast<std::uint16_t>(z80ex_get_reg(cpu, regDE_)),
            static_cast<std::uint16_t>(z80ex_get_reg(cpu, regHL_))};
}

// The instructions whose bus accesses fall out of step with the microsecond,
// and their CPC time worked out from their machine cycles (opcode fetches and
// memory accesses start a microsecond, I/O accesses start its last T-state).
struct OutOfStep {
    std::uint8_t prefix;
    bool indexedBit;
    std::uint8_t mask;
    std::uint8_t opcode;  // opcode & mask
    int tStates;          // 0: any
    int micros;
};

// clang-format off
constexpr std::array<OutOfStep, 16> kOutOfStep = {{
    {0,         false, 0xFF, 0x10, 8,  3},  // DJNZ, not taken
    {0,         false, 0xF7, 0x22, 0,  5},  // LD (nn),HL; LD HL,(nn)
    {0,         false, 0xCF, 0xC5, 0,  4},  // PUSH rr
    {0,         false, 0xC7, 0xC7, 0,  4},  // RST n
    {0,         false, 0xC7, 0xC0, 11, 4},  // RET cc, taken
    {0,         false, 0xFF, 0xE3, 0,  6},  // EX (SP),HL
    {kPrefixEd, false, 0xC6, 0x40, 0,  4},  // IN r,(C); OUT (C),r
    {kPrefixEd, false, 0xC7, 0x43, 0,  6},  // LD (nn),rr; LD rr,(nn)
    {kPrefixEd, false, 0xE7, 0xA0, 16, 5},  // LDI, LDD; last pass of LDIR, LDDR
    {kPrefixEd, false, 0xE6, 0xA2, 16, 5},  // INI, OUTI, IND, OUTD; last pass of INIR, OTIR, ...
    {kPrefixIx, false, 0xF7, 0x22, 0,  6},  // LD (nn),IX; LD IX,(nn)
    {kPrefixIx, false, 0xFF, 0x36, 0,  6},  // LD (IX+d),n
    {kPrefixIx, false, 0xFF, 0xE5, 0,  5},  // PUSH IX
    {kPrefixIx, false, 0xFF, 0xE3, 0,  7},  // EX (SP),IX
    {kPrefixIx, true,  0xC0, 0x40, 0,  6},  // BIT b,(IX+d)
    {kPrefixIx, true,  0x00, 0x00, 0,  7},  // RLC ... SRL, RES, SET b,(IX+d): the rest
}};
// clang-format on

// The CPC's time of an instruction out of step (the first entry that matches),
// 0 for the others.
int OutOfStepMicros(const Instruction& in) {
    // IY's instructions time as IX's.
    const std::uint8_t prefix = in.prefix == kPrefixIy ? kPrefixIx : in.prefix;
    for (const auto& entry : kOutOfStep) {
        if (entry.prefix == prefix && entry.indexedBit == in.indexedBit &&
            (in.opcode & entry.mask) == entry.opcode &&
            (entry.tStates == 0 || entry.tStates == in.tStates)) {
            return entry.micros;
        }
    }
    return 0;
}

}  // namespace

int BankAt(const Cpc& cpc, std::uint16_t address) {
    return kConfigurationBanks[cpc.ramConfiguration & kRamConfigurationMask]
                              [address >> kQuarterShift];
}

std::uint8_t& At(Cpc& cpc, std::uint16_t address) {
    return cpc.memory[static_cast<std::size_t>(BankAt(cpc, address)) * kBankSize +
                      (address & (kBankSize - 1))];
}

std::span<std::uint8_t, kBankSize> Bank(Cpc& cpc, int bank) {
    return std::span<std::uint8_t, kBankSize>(
        cpc.memory.data() + static_cast<std::size_t>(bank) * kBankSize, kBankSize);
}

void PrintTo(const PsgWrite& write, std::ostream* out) {
    *out << "R" << write.reg << "=" << int(write.value);
}

int CpcMicros(const Instruction& instruction) {
    const int outOfStep = OutOfStepMicros(instruction);
    return outOfStep != 0 ? outOfStep
                          : (instruction.tStates + kTStatesPerMicro - 1) / kTStatesPerMicro;
}

void PrepareCall(Cpc& cpc, std::uint16_t address, std::uint16_t count) {
    At(cpc, kParameterBlock + 0) = count & 0xFF;
    At(cpc, kParameterBlock + 1) = count >> 8;
    At(cpc, kParameterBlock + 2) = address & 0xFF;
    At(cpc, kParameterBlock + 3) = address >> 8;
    At(cpc, kStackTop - 2) = kReturnAddress & 0xFF;
    At(cpc, kStackTop - 1) = kReturnAddress >> 8;
}

Playback RunToReturn(Cpc& cpc, std::uint16_t routine) {
    cpc.psgWrites.clear();
    cpc.psgWriteMicros.clear();
    cpc.ramConfigurations.clear();
    cpc.writesTimed = 0;
    cpc.faults.clear();
    cpc.psgFunction = kPsgInactive;
    cpc.latchedRegister = -1;

    std::unique_ptr<Z80EX_CONTEXT, decltype(&z80ex_destroy)> owner(
        z80ex_create(ReadMemory, &cpc, WriteMemory, &cpc, ReadPort, &cpc, WritePort, &cpc,
                     ReadInterruptVector, &cpc),
        z80ex_destroy);
    Z80EX_CONTEXT* const cpu = owner.get();
    z80ex_set_reg(cpu, regIX, kParameterBlock);
    z80ex_set_reg(cpu, regSP, kStackTop - 2);
    z80ex_set_reg(cpu, regPC, routine);
    z80ex_set_reg(cpu, regIY, kCallerIy);
    z80ex_set_reg(cpu, regBC_, kCallerBcAlternate);
    z80ex_set_reg(cpu, regDE_, kCallerDeAlternate);
    z80ex_set_reg(cpu, regHL_, kCallerHlAlternate);
    z80ex_set_reg(cpu, regIFF1, 1);  // BASIC runs with interrupts on
    z80ex_set_reg(cpu, regIFF2, 1);

    Playback playback;
    playback.before = Kept(cpu);
    std::uint64_t micros = 0;
    Instruction instruction;
    for (long step = 0; step < kMaxSteps; ++step) {
        const std::uint16_t pc = static_cast<std::uint16_t>(z80ex_get_reg(cpu, regPC));
        instruction.tStates += z80ex_step(cpu);
        // z80ex stops after each prefix: the instruction is whole once none is pending.
        const std::uint8_t pending = z80ex_last_op_type(cpu);
        if (pending != 0) {
            instruction.prefix = pending;
            continue;
        }
        instruction.opcode = At(cpc, pc);
        if ((instruction.prefix == kPrefixIx || instruction.prefix == kPrefixIy) &&
            instruction.opcode == kPrefixCb) {
            instruction.indexedBit = true;
            instruction.opcode = At(cpc, static_cast<std::uint16_t>(pc + 2));  // after d
        }
        micros += static_cast<std::uint64_t>(CpcMicros(instruction));
        instruction = {};
        // A write takes the time of the end of the OUT that made it.
        for (; cpc.writesTimed < cpc.psgWrites.size(); ++cpc.writesTimed) {
            cpc.psgWriteMicros.push_back(micros);
        }
        if (z80ex_get_reg(cpu, regPC) == kReturnAddress) {
            playback.after = Kept(cpu);
            playback.returned = z80ex_get_reg(cpu, regSP) == kStackTop;
            playback.interruptsOnAtReturn = z80ex_get_reg(cpu, regIFF1) != 0;
            playback.aAtReturn = static_cast<std::uint8_t>(z80ex_get_reg(cpu, regAF) >> 8);
            playback.micros = micros;
            break;
        }
    }
    playback.psgWrites = std::move(cpc.psgWrites);
    playback.psgWriteMicros = std::move(cpc.psgWriteMicros);
    playback.ramConfigurations = std::move(cpc.ramConfigurations);
    playback.faults = std::move(cpc.faults);
    return playback;
}

Playback Call(Cpc& cpc, std::uint16_t routine, std::uint16_t address, std::uint16_t count) {
    PrepareCall(cpc, address, count);
    return RunToReturn(cpc, routine);
}

std::vector<std::uint64_t> WriteIntervals(const Playback& playback, int reg) {
    std::vector<std::uint64_t> intervals;
    bool seen = false;
    std::uint64_t last = 0;
    for (std::size_t i = 0; i < playback.psgWrites.size(); ++i) {
        if (playback.psgWrites[i].reg != reg) {
            continue;
        }
        if (seen) {
            intervals.push_back(playback.psgWriteMicros[i] - last);
        }
        seen = true;
        last = playback.psgWriteMicros[i];
    }
    return intervals;
}

}  // namespace cpcdigi::test
