#pragma once

// The TZX container (version 1.20), which CPC emulators read as a .cdt file:
// the signature, then blocks each opening with its ID. Timings count T-states
// of a ZX Spectrum's 3.5 MHz clock; a pulse is the time between two edges of
// the signal, whose level flips at each edge.
//
// Sources:
// - "TZX format" 1.20, World of Spectrum (https://worldofspectrum.net/TZXformat.html).
// - "Format:CDT tape image file format", CPCWiki
//   (https://www.cpcwiki.eu/index.php/Format:CDT_tape_image_file_format): the
//   blocks a CDT may hold, and that a pause of 0 (a Spectrum's "stop the
//   tape") is no pause on a CPC.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace cpcdigi::tape::tzx {

inline constexpr std::string_view kSignature = "ZXTape!\x1A";
inline constexpr std::size_t kMajorVersionOffset = 8;
inline constexpr std::size_t kMinorVersionOffset = 9;
inline constexpr std::size_t kHeaderSize = 10;
inline constexpr std::uint8_t kMajorVersion = 1;
inline constexpr std::uint8_t kMinorVersion = 20;
static_assert(kSignature.size() == kMajorVersionOffset);

inline constexpr std::uint64_t kClockHz = 3'500'000;
inline constexpr std::uint64_t kTStatesPerMillisecond = kClockHz / 1000;
// A microsecond is 3.5 T-states: 7 of them every 2 microseconds.
inline constexpr std::uint64_t kTStatesPerTwoMicroseconds = 7;

// Block IDs.
inline constexpr std::uint8_t kStandardData = 0x10;
inline constexpr std::uint8_t kTurboData = 0x11;
inline constexpr std::uint8_t kPureTone = 0x12;
inline constexpr std::uint8_t kPulseSequence = 0x13;
inline constexpr std::uint8_t kPureData = 0x14;
inline constexpr std::uint8_t kPause = 0x20;
inline constexpr std::uint8_t kGroupStart = 0x21;
inline constexpr std::uint8_t kGroupEnd = 0x22;
inline constexpr std::uint8_t kText = 0x30;
inline constexpr std::uint8_t kArchiveInfo = 0x32;
inline constexpr std::size_t kIdSize = 1;

// Fields after the ID. Lengths of data are 24-bit.
inline constexpr std::size_t kLength24Size = 3;
// Standard speed data block: the Spectrum ROM's timings.
inline constexpr std::size_t kStandardPauseOffset = 0;
inline constexpr std::size_t kStandardLengthOffset = 2;  // 16-bit
inline constexpr std::size_t kStandardFieldsSize = 4;
inline constexpr std::uint16_t kStandardPilotPulse = 2168;
inline constexpr std::uint16_t kStandardSync1 = 667;
inline constexpr std::uint16_t kStandardSync2 = 735;
inline constexpr std::uint16_t kStandardZero = 855;
inline constexpr std::uint16_t kStandardOne = 1710;
inline constexpr std::uint16_t kStandardHeaderPilotPulses = 8063;  // flag byte below &80
inline constexpr std::uint16_t kStandardDataPilotPulses = 3223;
inline constexpr std::uint8_t kStandardHeaderFlagLimit = 0x80;
// Turbo speed data block.
inline constexpr std::size_t kTurboPilotPulseOffset = 0;
inline constexpr std::size_t kTurboSync1Offset = 2;
inline constexpr std::size_t kTurboSync2Offset = 4;
inline constexpr std::size_t kTurboZeroOffset = 6;
inline constexpr std::size_t kTurboOneOffset = 8;
inline constexpr std::size_t kTurboPilotCountOffset = 10;
inline constexpr std::size_t kTurboUsedBitsOffset = 12;  // of the last byte, from its top
inline constexpr std::size_t kTurboPauseOffset = 13;     // milliseconds after the block
inline constexpr std::size_t kTurboLengthOffset = 15;
inline constexpr std::size_t kTurboFieldsSize = 18;
// Pure tone.
inline constexpr std::size_t kToneLengthOffset = 0;
inline constexpr std::size_t kToneCountOffset = 2;
inline constexpr std::size_t kToneFieldsSize = 4;
// Pulse sequence: a count, then that many 16-bit lengths.
inline constexpr std::size_t kSequenceCountOffset = 0;
inline constexpr std::size_t kSequenceFieldsSize = 1;
inline constexpr std::size_t kSequencePulseSize = 2;
// Pure data block.
inline constexpr std::size_t kPureZeroOffset = 0;
inline constexpr std::size_t kPureOneOffset = 2;
inline constexpr std::size_t kPureUsedBitsOffset = 4;
inline constexpr std::size_t kPurePauseOffset = 5;
inline constexpr std::size_t kPureLengthOffset = 7;
inline constexpr std::size_t kPureFieldsSize = 10;
// Pause, group start and end, text, archive information.
inline constexpr std::size_t kPauseFieldsSize = 2;
inline constexpr std::size_t kGroupStartFieldsSize = 1;   // a length, then the name
inline constexpr std::size_t kTextFieldsSize = 1;         // a length, then the text
inline constexpr std::size_t kArchiveInfoFieldsSize = 2;  // the length of the rest

inline constexpr std::uint8_t kAllBitsUsed = 8;
inline constexpr std::size_t kPulsesPerDataBit = 2;  // of the zero or the one length
// A pause starts with the edge that ends the last pulse; the level that edge
// gives is held for 1 ms, then goes low for the rest of the pause.
inline constexpr std::uint64_t kPauseEdgeTStates = kTStatesPerMillisecond;

static_assert(kTurboLengthOffset + kLength24Size == kTurboFieldsSize);
static_assert(kPureLengthOffset + kLength24Size == kPureFieldsSize);

// No tape read or played here is longer than both sides of a C90 cassette,
// so that a hostile file of long tones and pauses cannot make a reader or the
// sound take hours and gigabytes.
inline constexpr std::uint64_t kMaxTapeMinutes = 90;
inline constexpr std::uint64_t kMaxTapeTStates = kMaxTapeMinutes * 60 * kClockHz;

// T-states for `microseconds`, to the nearest, a half rounded up.
constexpr std::uint32_t TStates(std::uint32_t microseconds) {
    return static_cast<std::uint32_t>((microseconds * kTStatesPerTwoMicroseconds + 1) / 2);
}

// Microseconds for `tStates`, to the nearest.
constexpr std::uint64_t Microseconds(std::uint64_t tStates) {
    return (tStates * 2 + kTStatesPerTwoMicroseconds / 2) / kTStatesPerTwoMicroseconds;
}

// The pulses of a turbo speed data block.
struct TurboTiming {
    std::uint16_t PilotPulse = 0;
    std::uint16_t Sync1 = 0;
    std::uint16_t Sync2 = 0;
    std::uint16_t Zero = 0;  // each of the two pulses of a zero bit
    std::uint16_t One = 0;
    std::uint16_t PilotPulses = 0;
};

// The file's first bytes: signature and version.
void AppendHeader(std::vector<std::uint8_t>& out);

// True when `bytes` begin with the TZX signature.
bool StartsLikeTzx(std::span<const std::uint8_t> bytes);

// The ID and fields of a turbo speed data block whose `length` bytes of data
// the caller appends next, with all the last byte's bits used.
void AppendTurboBlockFields(std::vector<std::uint8_t>& out, const TurboTiming& timing,
                            std::uint16_t pauseMilliseconds, std::size_t length);

void AppendPauseBlock(std::vector<std::uint8_t>& out, std::uint16_t milliseconds);

// A text description block (&30): `text`, at most kMaxTextSize bytes.
inline constexpr std::size_t kMaxTextSize = 255;
void AppendTextBlock(std::vector<std::uint8_t>& out, std::string_view text);

// The text of the file's first block when it is a text description, read
// from the file's first bytes (kHeaderSize + 2 + kMaxTextSize are enough);
// nothing when the first block is of another kind or stops before its end.
std::optional<std::string_view> LeadingText(std::span<const std::uint8_t> file);

// The T-states a turbo block's pulses last, without its pause.
std::uint64_t TurboBlockTStates(const TurboTiming& timing, std::span<const std::uint8_t> data);

// ---- Reading ----
// One block of a file: its ID, where it starts (the ID's offset) and its body
// (what follows the ID). A data block cut short by the end of the file keeps
// the data that is there, marked Cut, so that a reader can say what it cuts.
struct Block {
    std::uint8_t Id = 0;
    std::size_t Offset = 0;
    std::span<const std::uint8_t> Body;
    bool Cut = false;
};

// The blocks of a TZX file, checked against its length; a block of an ID not
// read here is refused, naming it.
base::Result<std::vector<Block>> ReadBlocks(std::span<const std::uint8_t> file);

// A stretch of constant level: a pulse of a block, or a pause.
struct Pulse {
    std::uint32_t Length = 0;  // T-states
    bool High = false;
};

// The signal of the blocks from the start, one pulse at a time. The level is
// low at the start and flips at each pulse's edge; a pause leaves it low
// (a high stretch of its first millisecond, then a low one, come as two).
class PulseStream {
  public:
    explicit PulseStream(std::span<const Block> blocks);

    // The next pulse, or false at the end of the tape.
    bool Next(Pulse& pulse);

    // The index in the blocks of the one the last pulse came from.
    std::size_t BlockIndex() const { return block_; }

  private:
    enum class Phase { kStart, kPilot, kSync1, kSync2, kSequence, kData, kPause, kDone };

    void StartBlock();
    bool Emit(std::uint32_t length, Pulse& pulse);

    std::span<const Block> blocks_;
    std::size_t block_ = 0;
    Phase phase_ = Phase::kStart;
    bool high_ = false;
    // The block being played.
    std::uint32_t pilotPulse_ = 0;
    std::uint32_t pilotLeft_ = 0;
    std::uint32_t sync1_ = 0;
    std::uint32_t sync2_ = 0;
    std::span<const std::uint8_t> sequence_;
    std::uint32_t zero_ = 0;
    std::uint32_t one_ = 0;
    std::span<const std::uint8_t> data_;
    std::uint8_t lastUsedBits_ = kAllBitsUsed;
    std::size_t bit_ = 0;      // pulse index within the data: two a bit
    std::uint64_t pause_ = 0;  // T-states
    bool pauseEdgeDone_ = false;
};

}  // namespace cpcdigi::tape::tzx
