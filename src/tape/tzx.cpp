/*
 * Turns a TZX image into blocks and its blocks into a pulse signal, and writes the few block kinds
 * this tool emits. ReadBlocks walks the file from the header, sizes each block by its ID with
 * FieldsSize then SizeOf, and refuses any ID it does not know or any block cut short, except a
 * data block, which is kept as the last block, marked Cut. PulseStream then plays those blocks in
 * order as a state machine: pilot, two sync pulses, a pulse sequence, data bits and the pause,
 * with StartBlock loading each block's timings. The Block spans point into the file's bytes, so
 * those must outlive the blocks and the stream.
 */
#include "tape/tzx.hpp"

#include <algorithm>
#include <bit>
#include <optional>
#include <string>

#include "base/little_endian.hpp"
#include "base/text.hpp"

namespace cpcdigi::tape::tzx {
namespace {

// The low two bytes come from GetLe16 and the third is put above them: bytes 01 02 03 give
// 0x030201.
std::uint32_t GetLe24(std::span<const std::uint8_t> in, std::size_t at) {
    return base::GetLe16(in, at) | (static_cast<std::uint32_t>(in[at + 2]) << 16);
}

void PutLe24(std::span<std::uint8_t> out, std::size_t at, std::uint32_t value) {
    base::PutLe16(out, at, static_cast<std::uint16_t>(value));
    out[at + 2] = static_cast<std::uint8_t>(value >> 16);
}

// The index is shown counting from 1, so the first block reads "TZX block 1".
std::string BlockName(std::size_t index, std::uint8_t id) {
    return "TZX block " + std::to_string(index + 1) + " (ID " + base::CpcHex(id, 2) + ")";
}

// The size of a block's body: its fields, then the data those give the
// length of.
struct BodySize {
    std::size_t Fields = 0;
    std::size_t Data = 0;
    bool HasData = false;  // bytes played as bits, which a cut may shorten
};

// Expects `fields` to hold FieldsSize(id) bytes, which ReadBlocks checks first; a pulse sequence
// of count 5, for example, gives 1 byte of fields and 10 of lengths.
BodySize SizeOf(std::uint8_t id, std::span<const std::uint8_t> fields) {
    switch (id) {
        case kStandardData:
            return {kStandardFieldsSize, base::GetLe16(fields, kStandardLengthOffset), true};
        case kTurboData:
            return {kTurboFieldsSize, GetLe24(fields, kTurboLengthOffset), true};
        case kPureTone:
            return {kToneFieldsSize, 0, false};
        case kPulseSequence:
            return {kSequenceFieldsSize, fields[kSequenceCountOffset] * kSequencePulseSize, false};
        case kPureData:
            return {kPureFieldsSize, GetLe24(fields, kPureLengthOffset), true};
        case kPause:
            return {kPauseFieldsSize, 0, false};
        case kGroupStart:
            return {kGroupStartFieldsSize, fields[0], false};
        case kText:
            return {kTextFieldsSize, fields[0], false};
        case kArchiveInfo:
            return {kArchiveInfoFieldsSize, base::GetLe16(fields, 0), false};
        // Only the group end reaches here, since FieldsSize has already refused every ID not
        // listed.
        default:  // kGroupEnd
            return {0, 0, false};
    }
}

// The size of the fields of a block, before SizeOf can read them; none when
// `id` is not read here.
std::optional<std::size_t> FieldsSize(std::uint8_t id) {
    switch (id) {
        case kStandardData:
            return kStandardFieldsSize;
        case kTurboData:
            return kTurboFieldsSize;
        case kPureTone:
            return kToneFieldsSize;
        case kPulseSequence:
            return kSequenceFieldsSize;
        case kPureData:
            return kPureFieldsSize;
        case kPause:
            return kPauseFieldsSize;
        case kGroupStart:
            return kGroupStartFieldsSize;
        case kGroupEnd:
            return 0;
        case kText:
            return kTextFieldsSize;
        case kArchiveInfo:
            return kArchiveInfoFieldsSize;
        // ReadBlocks turns this into a Malformed problem naming the block.
        default:
            return std::nullopt;
    }
}

}  // namespace

// Ten bytes in all: the eight of the signature and the two of the version.
void AppendHeader(std::vector<std::uint8_t>& out) {
    out.insert(out.end(), kSignature.begin(), kSignature.end());
    out.push_back(kMajorVersion);
    out.push_back(kMinorVersion);
}

// Checks only the signature's bytes; ReadBlocks checks separately that the two version bytes are
// there too.
bool StartsLikeTzx(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= kSignature.size() &&
           std::equal(kSignature.begin(), kSignature.end(), bytes.begin());
}

void AppendTurboBlockFields(std::vector<std::uint8_t>& out, const TurboTiming& timing,
                            std::uint16_t pauseMilliseconds, std::size_t length) {
    const std::size_t start = out.size();
    // The ID and fields are sized first and then filled in place, so the caller's data follows
    // directly at the end of `out`.
    out.resize(start + kIdSize + kTurboFieldsSize);
    out[start] = kTurboData;
    const auto fields = std::span(out).subspan(start + kIdSize);
    base::PutLe16(fields, kTurboPilotPulseOffset, timing.PilotPulse);
    base::PutLe16(fields, kTurboSync1Offset, timing.Sync1);
    base::PutLe16(fields, kTurboSync2Offset, timing.Sync2);
    base::PutLe16(fields, kTurboZeroOffset, timing.Zero);
    base::PutLe16(fields, kTurboOneOffset, timing.One);
    base::PutLe16(fields, kTurboPilotCountOffset, timing.PilotPulses);
    // Every bit of the last byte plays, which is what TurboBlockTStates assumes when it counts
    // eight bits a byte.
    fields[kTurboUsedBitsOffset] = kAllBitsUsed;
    base::PutLe16(fields, kTurboPauseOffset, pauseMilliseconds);
    PutLe24(fields, kTurboLengthOffset, static_cast<std::uint32_t>(length));
}

void AppendPauseBlock(std::vector<std::uint8_t>& out, std::uint16_t milliseconds) {
    out.push_back(kPause);
    out.push_back(static_cast<std::uint8_t>(milliseconds));
    out.push_back(static_cast<std::uint8_t>(milliseconds >> 8));
}

void AppendTextBlock(std::vector<std::uint8_t>& out, std::string_view text) {
    // Cutting the text at 255 bytes keeps its length within the one length byte.
    const std::string_view kept = text.substr(0, kMaxTextSize);
    out.push_back(kText);
    out.push_back(static_cast<std::uint8_t>(kept.size()));
    out.insert(out.end(), kept.begin(), kept.end());
}

std::optional<std::string_view> LeadingText(std::span<const std::uint8_t> file) {
    constexpr std::size_t kLengthAt = kHeaderSize + kIdSize;
    // The file needs the header, a text ID right after it, the length byte and the whole text it
    // announces; the returned view points into `file`.
    if (!StartsLikeTzx(file) || file.size() <= kLengthAt || file[kHeaderSize] != kText ||
        file.size() < kLengthAt + kTextFieldsSize + file[kLengthAt]) {
        return std::nullopt;
    }
    return std::string_view(
        reinterpret_cast<const char*>(file.data()) + kLengthAt + kTextFieldsSize, file[kLengthAt]);
}

// Each bit is two pulses, hence the factor 2; with standard timings one byte &F0 lasts 2 × (4 ×
// 1710 + 4 × 855) = 20520 T-states, plus pilot and sync.
std::uint64_t TurboBlockTStates(const TurboTiming& timing, std::span<const std::uint8_t> data) {
    std::uint64_t ones = 0;
    for (const std::uint8_t byte : data) {
        ones += static_cast<std::uint64_t>(std::popcount(byte));
    }
    const std::uint64_t zeros = data.size() * 8 - ones;
    return std::uint64_t{timing.PilotPulse} * timing.PilotPulses + timing.Sync1 + timing.Sync2 +
           2 * (ones * timing.One + zeros * timing.Zero);
}

base::Result<std::vector<Block>> ReadBlocks(std::span<const std::uint8_t> file) {
    if (!StartsLikeTzx(file)) {
        return base::Malformed("not a TZX tape image: it does not start with \"ZXTape!\"");
    }
    // The signature is 8 bytes, so an 8 or 9 byte file passes StartsLikeTzx but has no version.
    if (file.size() < kHeaderSize) {
        return base::Malformed("the TZX header is cut short");
    }
    // Only the major version is refused; any minor version is read.
    if (file[kMajorVersionOffset] != kMajorVersion) {
        return base::Malformed("TZX version " + std::to_string(file[kMajorVersionOffset]) + "." +
                               std::to_string(file[kMinorVersionOffset]) +
                               ", which this reader does not read");
    }
    std::vector<Block> blocks;
    std::size_t at = kHeaderSize;
    while (at < file.size()) {
        const std::uint8_t id = file[at];
        const std::string name = BlockName(blocks.size(), id);
        const std::optional<std::size_t> fieldsSize = FieldsSize(id);
        if (!fieldsSize) {
            return base::Malformed(name + " is of a kind this reader does not read");
        }
        // The loop condition keeps `at` below the size, so at least the ID byte is there and this
        // cannot go below zero.
        const std::size_t left = file.size() - at - kIdSize;
        if (left < *fieldsSize) {
            return base::Malformed(name + " is cut inside its fields");
        }
        const auto rest = file.subspan(at + kIdSize);
        const BodySize size = SizeOf(id, rest.first(*fieldsSize));
        Block block;
        block.Id = id;
        block.Offset = at;
        const std::size_t body = size.Fields + size.Data;
        // A data block short of its data keeps what is left of the file as its body; a block of
        // any other kind short of its size is refused with the counts.
        if (left < body) {
            if (!size.HasData) {
                return base::Malformed(name + " is cut: it needs " + std::to_string(body) +
                                       " bytes, " + std::to_string(left) + " remain");
            }
            block.Body = rest;
            block.Cut = true;
            blocks.push_back(block);
            // A cut block ends the file, so it is always the last block.
            break;
        }
        block.Body = rest.first(body);
        blocks.push_back(block);
        at += kIdSize + body;
    }
    return blocks;
}

// With no blocks the stream is done at once and Next returns false on the first call.
PulseStream::PulseStream(std::span<const Block> blocks) : blocks_(blocks) {
    if (!blocks_.empty()) {
        StartBlock();
    } else {
        phase_ = Phase::kDone;
    }
}

// Every per-block field is reset, but the level `high_` is not, so each block's first edge flips
// whatever level the previous block left.
void PulseStream::StartBlock() {
    const Block& block = blocks_[block_];
    const auto body = block.Body;
    pilotLeft_ = 0;
    sync1_ = sync2_ = 0;
    sequence_ = {};
    data_ = {};
    bit_ = 0;
    pause_ = 0;
    pauseEdgeDone_ = false;
    lastUsedBits_ = kAllBitsUsed;
    std::uint16_t pauseMilliseconds = 0;
    switch (block.Id) {
        case kStandardData: {
            data_ = body.subspan(kStandardFieldsSize);
            pilotPulse_ = kStandardPilotPulse;
            // A flag byte of &80 or more gets the data block's shorter pilot; a flag below &80 or
            // no data at all gets the header's longer one.
            pilotLeft_ = !data_.empty() && data_[0] >= kStandardHeaderFlagLimit
                             ? kStandardDataPilotPulses
                             : kStandardHeaderPilotPulses;
            sync1_ = kStandardSync1;
            sync2_ = kStandardSync2;
            zero_ = kStandardZero;
            one_ = kStandardOne;
            pauseMilliseconds = base::GetLe16(body, kStandardPauseOffset);
            break;
        }
        case kTurboData: {
            data_ = body.subspan(kTurboFieldsSize);
            pilotPulse_ = base::GetLe16(body, kTurboPilotPulseOffset);
            pilotLeft_ = base::GetLe16(body, kTurboPilotCountOffset);
            sync1_ = base::GetLe16(body, kTurboSync1Offset);
            sync2_ = base::GetLe16(body, kTurboSync2Offset);
            zero_ = base::GetLe16(body, kTurboZeroOffset);
            one_ = base::GetLe16(body, kTurboOneOffset);
            lastUsedBits_ = body[kTurboUsedBitsOffset];
            pauseMilliseconds = base::GetLe16(body, kTurboPauseOffset);
            break;
        }
        case kPureTone:
            pilotPulse_ = base::GetLe16(body, kToneLengthOffset);
            pilotLeft_ = base::GetLe16(body, kToneCountOffset);
            break;
        case kPulseSequence:
            sequence_ = body.subspan(kSequenceFieldsSize);
            break;
        // A pure data block has no pilot or sync, which stay at zero, so Next goes straight to its
        // bits.
        case kPureData:
            data_ = body.subspan(kPureFieldsSize);
            zero_ = base::GetLe16(body, kPureZeroOffset);
            one_ = base::GetLe16(body, kPureOneOffset);
            lastUsedBits_ = body[kPureUsedBitsOffset];
            pauseMilliseconds = base::GetLe16(body, kPurePauseOffset);
            break;
        case kPause:
            pauseMilliseconds = base::GetLe16(body, 0);
            break;
        // Group, text and archive blocks play nothing and have no pause, so Next moves on to the
        // next block at once.
        default:
            break;  // no signal
    }
    // A cut block has no last byte of its own: all of its bits play.
    if (block.Cut || lastUsedBits_ == 0 || lastUsedBits_ > kAllBitsUsed) {
        lastUsedBits_ = kAllBitsUsed;
    }
    // At most 65535 ms × 3500 = 229,372,500 T-states, which still fits a pulse's 32-bit length.
    pause_ = std::uint64_t{pauseMilliseconds} * kTStatesPerMillisecond;
    phase_ = Phase::kPilot;
}

// The edge flips the level first, so the pulse reports the level it holds; from the low start the
// first pulse is high.
bool PulseStream::Emit(std::uint32_t length, Pulse& pulse) {
    high_ = !high_;
    pulse.Length = length;
    pulse.High = high_;
    return true;
}

// Loops through phases that play nothing until one gives a pulse, so a single call may pass
// several empty blocks.
bool PulseStream::Next(Pulse& pulse) {
    while (phase_ != Phase::kDone) {
        switch (phase_) {
            case Phase::kStart:
                StartBlock();
                break;
            case Phase::kPilot:
                if (pilotLeft_ > 0) {
                    --pilotLeft_;
                    return Emit(pilotPulse_, pulse);
                }
                phase_ = Phase::kSync1;
                break;
            // A sync length of 0, as in pure tone or pure data blocks, gives no pulse and so no
            // edge.
            case Phase::kSync1:
                phase_ = Phase::kSync2;
                if (sync1_ > 0) {
                    return Emit(sync1_, pulse);
                }
                break;
            case Phase::kSync2:
                phase_ = Phase::kSequence;
                if (sync2_ > 0) {
                    return Emit(sync2_, pulse);
                }
                break;
            case Phase::kSequence:
                if (sequence_.size() >= kSequencePulseSize) {
                    const std::uint16_t length = base::GetLe16(sequence_, 0);
                    sequence_ = sequence_.subspan(kSequencePulseSize);
                    return Emit(length, pulse);
                }
                phase_ = Phase::kData;
                break;
            case Phase::kData: {
                // Two bytes with 3 bits used in the last give 8 + 3 = 11 bits, so 22 pulses.
                const std::size_t bits = data_.empty() ? 0 : (data_.size() - 1) * 8 + lastUsedBits_;
                if (bit_ < bits * kPulsesPerDataBit) {
                    const std::size_t index = bit_ / kPulsesPerDataBit;
                    // Bits are taken from the top of each byte down: pulse 17 is bit index 8, the
                    // top bit of the second byte.
                    const bool one = (data_[index / 8] >> (7 - index % 8)) & 1;
                    ++bit_;
                    return Emit(one ? one_ : zero_, pulse);
                }
                phase_ = Phase::kPause;
                break;
            }
            // A pause of 0 plays nothing and leaves the level as the last pulse left it.
            case Phase::kPause:
                if (pause_ > 0) {
                    if (!pauseEdgeDone_) {
                        // An edge ends the last pulse; the level it gives is held for
                        // 1 ms, then goes low for the rest of the pause.
                        pauseEdgeDone_ = true;
                        high_ = !high_;
                        // If the edge gives a low level, there is no high millisecond and the
                        // whole pause plays below as one low stretch.
                        if (high_) {
                            // A pause shorter than 1 ms is all high; pause_ is then 0 and the next
                            // call moves to the next block.
                            const std::uint64_t first = std::min(pause_, kPauseEdgeTStates);
                            pause_ -= first;
                            pulse.Length = static_cast<std::uint32_t>(first);
                            pulse.High = true;
                            return true;
                        }
                    }
                    high_ = false;
                    pulse.Length = static_cast<std::uint32_t>(pause_);
                    pulse.High = false;
                    pause_ = 0;
                    return true;
                }
                // After the last block the stream ends rather than looping.
                ++block_;
                if (block_ >= blocks_.size()) {
                    // The index is kept on the last block so that BlockIndex stays a valid index
                    // after the end.
                    block_ = blocks_.size() - 1;
                    phase_ = Phase::kDone;
                    return false;
                }
                StartBlock();
                break;
            case Phase::kDone:
                break;
        }
    }
    return false;
}

}  // namespace cpcdigi::tape::tzx
