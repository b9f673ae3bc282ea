#pragma once

// A Z80 (z80ex) with what of a CPC the playback routines touch: 64 kB of RAM,
// the PPI's port A (the PSG's data bus), the PSG's control lines on port C, and
// the CPC's instruction timing, in microseconds. A routine is called as BASIC's
// CALL routine,address,count calls it.

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace cpcdigi::test {

inline constexpr std::uint16_t kParameterBlock = 0x0100;  // where BASIC points IX
inline constexpr std::uint16_t kReturnAddress = 0x0200;
inline constexpr std::uint16_t kStackTop = 0xBF00;
// A routine's pushes stay within this many bytes below the caller's stack.
inline constexpr std::uint16_t kStackDepth = 0x100;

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

struct Cpc {
    std::array<std::uint8_t, 0x10000> memory{};
    // The PSG as it follows its bus: in latch mode the address follows port A,
    // in write mode the latched register does.
    std::uint8_t dataBus = 0;
    std::uint8_t psgFunction = kPsgInactive;
    int latchedRegister = -1;
    std::vector<PsgWrite> psgWrites;
    std::size_t writesTimed = 0;  // psgWriteMicros covers writes before this
    std::vector<std::uint64_t> psgWriteMicros;
    std::vector<std::string> faults;  // anything the routine must not do
};

struct Playback {
    std::vector<PsgWrite> psgWrites;
    // When the OUT that made each write ended, in microseconds from the call.
    std::vector<std::uint64_t> psgWriteMicros;
    std::vector<std::string> faults;
    bool returned = false;  // to the caller, with the stack as the call left it
    bool interruptsOnAtReturn = false;
    std::uint64_t micros = 0;  // from the call to the return
    KeptRegisters before;
    KeptRegisters after;
};

// CALL routine,address,count as BASIC sets it up: the parameters in a block at
// IX, the last one first, and the return address on the stack.
void PrepareCall(Cpc& cpc, std::uint16_t address, std::uint16_t count);

// Runs the routine at `routine` until it returns to the caller.
Playback RunToReturn(Cpc& cpc, std::uint16_t routine);

Playback Call(Cpc& cpc, std::uint16_t routine, std::uint16_t address, std::uint16_t count);

// The times between consecutive writes to PSG register `reg`.
std::vector<std::uint64_t> WriteIntervals(const Playback& playback, int reg);

}  // namespace cpcdigi::test
