#include "tape/tape_image.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "base/text.hpp"

namespace cpcdigi::tape {
namespace {

// Appends one record as a turbo block followed by `pauseMilliseconds` of gap.
void AddRecord(TapeImage& tape, std::uint8_t sync, std::span<const std::uint8_t> data,
               std::uint16_t pauseMilliseconds) {
    const std::size_t length = RecordBytes(data.size());
    tzx::AppendTurboBlockFields(tape.Bytes, tape.Timing, pauseMilliseconds, length);
    const std::size_t start = tape.Bytes.size();
    AppendRecord(tape.Bytes, sync, data);
    tape.TStates += tzx::TurboBlockTStates(tape.Timing, std::span(tape.Bytes).subspan(start)) +
                    std::uint64_t{pauseMilliseconds} * tzx::kTStatesPerMillisecond;
}

// The T-states a turbo block of `bytes` bytes plays when every bit is a one.
std::uint64_t MostRecordTStates(const tzx::TurboTiming& timing, std::size_t bytes) {
    return std::uint64_t{timing.PilotPulse} * timing.PilotPulses + timing.Sync1 + timing.Sync2 +
           std::uint64_t{kPulsesPerBit} * kBitsPerByte * bytes * timing.One;
}

// The length of the tape that `blocks` play, or the problem of one longer than
// a cassette, before a reader or the sound spends time on it.
base::Result<std::uint64_t> BlocksTStates(std::span<const tzx::Block> blocks) {
    tzx::Pulse pulse;
    std::uint64_t length = 0;
    for (tzx::PulseStream stream(blocks); stream.Next(pulse);) {
        length += pulse.Length;
        if (length > tzx::kMaxTapeTStates) {
            return base::Malformed("the tape plays for more than " +
                                   std::to_string(tzx::kMaxTapeMinutes) +
                                   " minutes, longer than a C90 cassette");
        }
    }
    return length;
}

}  // namespace

tzx::TurboTiming RecordTiming(TapeSpeed speed) {
    tzx::TurboTiming timing;
    timing.Zero = static_cast<std::uint16_t>(tzx::TStates(speed.HalfZeroMicroseconds));
    timing.One = static_cast<std::uint16_t>(tzx::TStates(HalfOneMicroseconds(speed)));
    timing.PilotPulse = timing.One;
    timing.Sync1 = timing.Zero;
    timing.Sync2 = timing.Zero;
    timing.PilotPulses = static_cast<std::uint16_t>(kLeaderBits * kPulsesPerBit);
    return timing;
}

TapeImage StartTape(TapeSpeed speed) {
    TapeImage tape;
    tape.Speed = speed;
    tape.Timing = RecordTiming(speed);
    tzx::AppendHeader(tape.Bytes);
    tzx::AppendTextBlock(tape.Bytes, kCreatorText);
    tzx::AppendPauseBlock(tape.Bytes, LeadInMilliseconds(speed));
    tape.TStates = LeadInTStates(speed);
    return tape;
}

void AddFileToTape(TapeImage& tape, const base::CpcFile& file) {
    const std::size_t blocks = TapeBlocks(file.Data.size());
    HeaderFields header;
    header.Name = TapeName(file.Name11);
    header.FileType = file.Binary ? kFileTypeBinary : kFileTypeAscii;
    // An ASCII file goes out through the firmware's 2K buffer a character at
    // a time, so its length is not known when its first block is written;
    // its data location (the buffer) and logical length mean nothing to a
    // reader, and are left at 0. A binary file gives its own.
    header.LogicalLength = file.Binary ? static_cast<std::uint16_t>(file.Data.size()) : 0;
    header.EntryAddress = file.Binary ? file.Binary->EntryAddress : 0;
    for (std::size_t block = 0; block < blocks; ++block) {
        const std::size_t from = block * kBlockSize;
        const auto data = file.Data.subspan(from, std::min(kBlockSize, file.Data.size() - from));
        header.BlockNumber = static_cast<std::uint8_t>(kFirstBlockNumber + block);
        header.FirstBlock = block == 0;
        header.LastBlock = block + 1 == blocks;
        header.DataLength = static_cast<std::uint16_t>(data.size());
        header.DataLocation =
            file.Binary ? static_cast<std::uint16_t>(file.Binary->LoadAddress + from) : 0;
        const auto record = MakeHeaderRecord(header);
        AddRecord(tape, kHeaderSync, record, kRecordGapMilliseconds);
        AddRecord(
            tape, kDataSync, data,
            header.LastBlock ? FileGapMilliseconds(tape.Speed) : BlockGapMilliseconds(tape.Speed));
    }
    ++tape.Files;
    tape.Blocks += blocks;
}

std::uint64_t MostFileTStates(TapeSpeed speed, std::size_t length) {
    const tzx::TurboTiming timing = RecordTiming(speed);
    const std::size_t blocks = TapeBlocks(length);
    const std::uint64_t header =
        MostRecordTStates(timing, RecordBytes(kHeaderRecordSize)) +
        std::uint64_t{kRecordGapMilliseconds} * tzx::kTStatesPerMillisecond;
    const std::uint64_t wholeBlock =
        header + MostRecordTStates(timing, RecordBytes(kBlockSize)) +
        std::uint64_t{BlockGapMilliseconds(speed)} * tzx::kTStatesPerMillisecond;
    const std::size_t lastLength = length - (blocks - 1) * kBlockSize;
    const std::uint64_t lastBlock =
        header + MostRecordTStates(timing, RecordBytes(lastLength)) +
        std::uint64_t{FileGapMilliseconds(speed)} * tzx::kTStatesPerMillisecond;
    return (blocks - 1) * wholeBlock + lastBlock;
}

base::Result<std::uint64_t> PlayingTStates(std::span<const std::uint8_t> cdt) {
    auto blocks = tzx::ReadBlocks(cdt);
    if (!blocks) {
        return std::move(blocks).Error();
    }
    return BlocksTStates(*blocks);
}

bool StartsLikeTape(std::span<const std::uint8_t> bytes) {
    return tzx::StartsLikeTzx(bytes);
}

bool WrittenByThisTool(std::span<const std::uint8_t> bytes) {
    return tzx::LeadingText(bytes) == kCreatorText;
}

std::string CreatorOf(std::span<const std::uint8_t> bytes) {
    return base::ShownField(tzx::LeadingText(bytes).value_or(std::string_view()));
}

base::Status RenderTapeSound(std::span<const std::uint8_t> cdt, const TapeSoundSink& sink) {
    auto blocks = tzx::ReadBlocks(cdt);
    if (!blocks) {
        return std::move(blocks).Error();
    }
    // The sample that an edge at T-state t falls on: the first at or after it.
    const auto sampleAt = [](std::uint64_t t) {
        return (t * kTapeSoundRate + tzx::kClockHz - 1) / tzx::kClockHz;
    };
    // A first pass over the pulses, which costs little, sizes the samples once.
    const auto length = BlocksTStates(*blocks);
    if (!length) {
        return length.Error();
    }
    sink.Start(static_cast<std::size_t>(sampleAt(*length)));
    tzx::Pulse pulse;
    tzx::PulseStream stream(*blocks);
    std::uint64_t time = 0;
    std::uint64_t done = 0;  // samples given so far
    while (stream.Next(pulse)) {
        const std::uint64_t end = sampleAt(time + pulse.Length);
        if (end > done) {
            sink.Run(static_cast<std::size_t>(end - done),
                     static_cast<std::int16_t>(pulse.High ? kTapeSoundLevel : -kTapeSoundLevel));
            done = end;
        }
        time += pulse.Length;
    }
    return base::Done{};
}

}  // namespace cpcdigi::tape
