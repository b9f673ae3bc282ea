#pragma once

// A CDT tape image (a TZX 1.20 file) holding files as the CPC firmware writes
// them: a lead-in pause, then each record as a turbo speed data block whose
// pulses are the firmware's, each followed by the gap after it. And the
// tape's sound, to play into a real CPC's cassette socket.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cpc_file.hpp"
#include "base/result.hpp"
#include "tape/cassette.hpp"
#include "tape/tzx.hpp"

namespace cpcdigi::tape {

struct TapeImage {
    TapeSpeed Speed = kDefaultSpeed;
    tzx::TurboTiming Timing;
    std::vector<std::uint8_t> Bytes;  // the CDT file as it stands
    std::uint64_t TStates = 0;        // the tape's playing time so far, pauses included
    std::size_t Files = 0;
    std::size_t Blocks = 0;
};

// The turbo block timing of a record at `speed`: the leader's pulses are a
// one bit's, the two sync pulses the sync bit's (a zero bit). Each length is
// converted from microseconds on its own, to the nearest T-state with a half
// rounded up: a one pulse (666 or 334 us) converts exactly, a zero pulse
// (333 or 167 us) falls on a half and gains 0.5 T-state (0.14 us).
tzx::TurboTiming RecordTiming(TapeSpeed speed);

// The text of the description block that opens every tape this tool
// writes, by which a run knows a tape it may replace.
inline constexpr std::string_view kCreatorText = "Made by cpcdigi";

// A tape holding nothing yet but its header, its creator's text and the lead-in.
TapeImage StartTape(TapeSpeed speed = kDefaultSpeed);

// Appends `file`'s blocks: binary when it has a load address, ASCII otherwise.
void AddFileToTape(TapeImage& tape, const base::CpcFile& file);

// The lead-in that StartTape writes at `speed`, in T-states.
constexpr std::uint64_t LeadInTStates(TapeSpeed speed) {
    return std::uint64_t{LeadInMilliseconds(speed)} * tzx::kTStatesPerMillisecond;
}

// The longest that AddFileToTape's blocks for a file of `length` bytes can
// play at `speed`, the gap after them included, whatever the bytes: every
// bit counted as a one, the longer bit. In T-states.
std::uint64_t MostFileTStates(TapeSpeed speed, std::size_t length);

// How long the CDT `cdt` (this tool's or another's) plays, pauses included,
// in T-states; or why it cannot be played.
base::Result<std::uint64_t> PlayingTStates(std::span<const std::uint8_t> cdt);

// True when `bytes` begin as a CDT (TZX) image does: "ZXTape!" and &1A.
bool StartsLikeTape(std::span<const std::uint8_t> bytes);

// The first bytes that tell this tool's tapes from others': the header and
// a text block of the longest.
inline constexpr std::size_t kCreatorEnd =
    tzx::kHeaderSize + tzx::kIdSize + tzx::kTextFieldsSize + tzx::kMaxTextSize;

// True when `bytes` begin as this tool's tapes do: with kCreatorText.
bool WrittenByThisTool(std::span<const std::uint8_t> bytes);

// The text a tape opens with, as base::ShownField shows it: how another
// tool may name itself; empty when the tape opens with no text.
std::string CreatorOf(std::span<const std::uint8_t> bytes);

// ---- The tape's sound ----
// Mono 16-bit samples at 44.1 kHz (the caller adds the WAV header, with the
// WAV writer of the audio layer, which this layer does not see): a square
// wave at +-kTapeSoundLevel flipping at each edge of the CDT's pulses, low
// through the pauses. An edge at T-state t falls on the first sample at or
// after it, computed from t in exact integer arithmetic, so that no error
// builds up over a long tape.
inline constexpr std::uint32_t kTapeSoundRate = 44100;
inline constexpr std::int16_t kTapeSoundLevel = 24576;  // three quarters of full scale

// The samples of the CDT `cdt` (this tool's or another's), given to a caller
// that keeps them its own way (a WAV file's bytes) and so never holds them
// twice: Start once with how many there are, then Run for each stretch of
// `count` equal samples, in order; or why it cannot be played.
struct TapeSoundSink {
    std::function<void(std::size_t count)> Start;
    std::function<void(std::size_t count, std::int16_t level)> Run;
};
base::Status RenderTapeSound(std::span<const std::uint8_t> cdt, const TapeSoundSink& sink);

}  // namespace cpcdigi::tape
