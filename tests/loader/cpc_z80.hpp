#pragma once

// A Z80 (z80ex) with what of a CPC the playback routines touch: 128 kB of RAM
// and the gate array's RAM configurations (or 64 kB, where they do nothing),
// the PPI's port A (the PSG's data bus), the PSG's control lines on port C, and
// the CPC's instruction timing, in microseconds. A routine is called as BASIC's
// CALL routine,address,count calls it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace cpcdigi::test {

inline constexpr std::uint16_t kParameterBlock = 0x0100;  // where BASIC points IX
inline constexpr std::uint16_t kReturnAddress = 0x0200;
inline constexpr std::uint16_t kStackTop = 0xBF00;
// A routine's pushes stay within this many bytes below the caller's stack.
inline constexpr std::uint16_t kStackDepth = 0x100;

// The RAM: eight banks of 16 kB. Banks 0 to 3 are the main 64 kB, at &0000,
// &4000, &8000 and &C000 in configuration &C0; a 6128 (or a 464 or 664 with
// 64 kB more) has banks 4 to 7 besides.
inline constexpr std::size_t kBankSize = 0x4000;
inline constexpr std::size_t kBankCount = 8;

// The gate array, at port &7Fxx: a byte with bits 7-6 set selects the RAM
// configuration in its bits 2-0 (&C0 to &C7); the other functions (pen,
// colour, mode and ROMs) are no player's business.
inline constexpr std::uint8_t kGateArrayPort = 0x7F;
inline constexpr std::uint8_t kGateArrayFunctionMask = 0xC0;
inline constexpr std::uint8_t kRamConfigurationFunction = 0xC0;
inline constexpr std::uint8_t kRamConfigurationMask = 0x07;
inline constexpr std::uint8_t kMainRamConfiguration = 0xC0;

inline constexpr std::uint8_t kPpiPortA = 0xF4;  // PSG data bus
inline constexpr std::uint8_t kPpiPortC = 0xF6;  // PSG control in bits 7-6
inline constexpr std::uint8_t kPsgFunctionMask = 0xC0;
inline constexpr std::uint8_t kPsgLatchAddress = 0xC0;
inline constexpr std::uint8_t kPsgWrite = 0x80;
inline constexpr std::uint8_t kPsgRead = 0x40;
inline constexpr std::uint8_t kPsgInactive = 0x00;

struct PsgWrite {
    int reg;
    std::uint8_t value;
    bool operator==(const PsgWrite&) const = default;
};

void PrintTo(const PsgWrite& write, std::ostream* out);

// One instruction as the CPC times it: its last prefix (0, 0xCB, 0xED, 0xDD or
// 0xFD), its opcode (for DD CB d op and FD CB d op, op), and the T-states the
// Z80 takes for it, prefixes included.
struct Instruction {
    std::uint8_t prefix = 0;
    std::uint8_t opcode = 0;
    bool indexedBit = false;  // DD CB d op, FD CB d op
    int tStates = 0;
};

// Microseconds the instruction takes on the CPC. The gate array gives the Z80
// the bus once a microsecond (every 4 T-states): an opcode fetch or a memory
// access waits for the start of a microsecond, an I/O access for the T-state
// before it. Most instructions so take ceil(T / 4) microseconds; those whose
// accesses fall out of step take longer (OUT (C),r 4, PUSH 4, OUTI 5, ...).
int CpcMicros(const Instruction& instruction);

// The registers a routine must give back to BASIC and the firmware as it found
// them (SP: Playback::returned).
struct KeptRegisters {
    std::uint16_t ix = 0;
    std::uint16_t iy = 0;
    std::uint16_t bcAlternate = 0;
    std::uint16_t deAlternate = 0;
    std::uint16_t hlAlternate = 0;
    bool operator==(const KeptRegisters&) const = default;
};

// Addresses first to last, both included.
struct AddressRange {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
};

struct Cpc {
    // Bank n at n x kBankSize: memory[0] to memory[&FFFF] are the main 64 kB as
    // the Z80 sees them in configuration &C0.
    std::array<std::uint8_t, kBankCount * kBankSize> memory{};
    // false: a 64 kB CPC, where a write of a RAM configuration does nothing.
    bool extraRam = true;
    std::uint8_t ramConfiguration = kMainRamConfiguration;
    // Where a routine may write besides its stack.
    std::vector<AddressRange> writable;
    // The PSG as it follows its bus: in latch mode the address follows port A,
    // in write mode the latched register does.
    std::uint8_t dataBus = 0;
    std::uint8_t psgFunction = kPsgInactive;
    int latchedRegister = -1;
    std::vector<PsgWrite> psgWrites;
    std::size_t writesTimed = 0;  // psgWriteMicros covers writes before this
    std::vector<std::uint64_t> psgWriteMicros;
    std::vector<std::uint8_t> ramConfigurations;  // each one written, in order
    std::vector<std::string> faults;              // anything the routine must not do
};

// The bank that `address` reaches in the CPC's current configuration.
int BankAt(const Cpc& cpc, std::uint16_t address);

// The byte at `address` as the Z80 sees it now.
std::uint8_t& At(Cpc& cpc, std::uint16_t address);

// Bank `bank`'s 16 kB, whatever the configuration.
std::span<std::uint8_t, kBankSize> Bank(Cpc& cpc, int bank);

struct Playback {
    std::vector<PsgWrite> psgWrites;
    // When the OUT that made each write ended, in microseconds from the call.
    std::vector<std::uint64_t> psgWriteMicros;
    std::vector<std::uint8_t> ramConfigurations;
    std::vector<std::string> faults;
    bool returned = false;  // to the caller, with the stack as the call left it
    bool interruptsOnAtReturn = false;
    std::uint64_t micros = 0;  // from the call to the return
    KeptRegisters before;
    KeptRegisters after;
    std::uint8_t aAtReturn = 0;  // what a routine hands back in A
};

// CALL routine,address,count as BASIC sets it up: the parameters in a block at
// IX, the last one first, and the return address on the stack. (For a routine
// of two other parameters, `address` is the first and `count` the last.)
void PrepareCall(Cpc& cpc, std::uint16_t address, std::uint16_t count);

// Runs the routine at `routine` until it returns to the caller.
Playback RunToReturn(Cpc& cpc, std::uint16_t routine);

Playback Call(Cpc& cpc, std::uint16_t routine, std::uint16_t address, std::uint16_t count);

// The times between consecutive writes to PSG register `reg`.
std::vector<std::uint64_t> WriteIntervals(const Playback& playback, int reg);

}  // namespace cpcdigi::test
