#include "tape/tape_reader.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/text.hpp"
#include "tape/tzx.hpp"

namespace cpcdigi::tape {
namespace {

inline constexpr std::uint64_t kMicrosecondsPerSecond = 1'000'000;
inline constexpr std::uint64_t kSecondsPerMinute = 60;
inline constexpr std::size_t kSizeColumnWidth = 6;  // the largest file on a tape: 65535 bytes

std::string Number(std::size_t value) {
    return std::to_string(value);
}

// Pulls the tape's pulses, keeping its time.
struct Decoder {
    explicit Decoder(std::span<const tzx::Block> blocks) : stream(blocks) {}

    bool Pull(std::uint64_t& length) {
        tzx::Pulse pulse;
        if (time > tzx::kMaxTapeTStates || !stream.Next(pulse)) {
            return false;
        }
        length = pulse.Length;
        time += pulse.Length;
        return true;
    }

    tzx::PulseStream stream;
    std::uint64_t time = 0;  // T-states pulled so far
};

enum class RecordEnd { kRead, kNoLeader, kCut };

struct Record {
    RecordEnd End = RecordEnd::kRead;
    bool HasSync = false;  // its sync byte was read
    std::uint8_t Sync = 0;
    std::vector<std::uint8_t> Bytes;  // its segments with their CRCs
    std::size_t Block = 0;            // the TZX block of its sync bit
    std::size_t Segments = 0;         // whole segments read
};

// A pulse within a quarter of `average`.
bool Near(std::uint64_t length, std::uint64_t average) {
    return length * 4 >= average * 3 && length * 4 <= average * 5;
}

// Plays on to the end of the next leader: `leader` is then its pulses'
// average length (a one bit's half) and `next` the first pulse after it.
bool FindLeader(Decoder& decoder, std::uint64_t& leader, std::uint64_t& next) {
    std::uint64_t sum = 0;
    std::size_t count = 0;
    std::uint64_t length = 0;
    while (decoder.Pull(length)) {
        if (count > 0 && Near(length, sum / count)) {
            sum += length;
            ++count;
            continue;
        }
        if (count >= kMinLeaderPulses) {
            leader = sum / count;
            next = length;
            return true;
        }
        sum = length;
        count = 1;
    }
    return false;
}

// A zero bit is two pulses as long as one pulse of the leader, a one bit two
// pulses twice that: the two are told apart at the midpoint, 1.5 leader
// pulses, and a pair outside half to three leader pulses is no bit.
std::optional<bool> ReadBit(Decoder& decoder, std::uint64_t leader) {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    if (!decoder.Pull(first) || !decoder.Pull(second)) {
        return std::nullopt;
    }
    const std::uint64_t pair = first + second;
    if (pair * 2 < leader || pair > 3 * leader) {
        return std::nullopt;
    }
    return pair * 2 > 3 * leader;
}

std::optional<std::uint8_t> ReadByte(Decoder& decoder, std::uint64_t leader) {
    std::uint8_t byte = 0;
    for (std::size_t i = 0; i < kBitsPerByte; ++i) {  // most significant bit first
        const std::optional<bool> bit = ReadBit(decoder, leader);
        if (!bit) {
            return std::nullopt;
        }
        byte = static_cast<std::uint8_t>(byte << 1 | (*bit ? 1 : 0));
    }
    return byte;
}

// Reads the next record into `record`: a header record's one segment, or a
// data record's `dataSegments`; after any other sync byte, nothing.
void ReadRecord(Decoder& decoder, std::size_t dataSegments, Record& record) {
    record.Bytes.clear();
    record.Segments = 0;
    record.HasSync = false;
    record.Sync = 0;
    std::uint64_t leader = 0;
    std::uint64_t next = 0;
    // The sync bit's first pulse ends the leader; anything else (a pause, a
    // stray pulse) is no record, and the search goes on.
    do {
        if (!FindLeader(decoder, leader, next)) {
            record.End = RecordEnd::kNoLeader;
            return;
        }
    } while (next * 4 >= leader * 3);
    record.Block = decoder.stream.BlockIndex();
    record.End = RecordEnd::kCut;
    std::uint64_t second = 0;
    if (!decoder.Pull(second) || second * 4 >= leader * 3) {
        return;
    }
    const std::optional<std::uint8_t> sync = ReadByte(decoder, leader);
    if (!sync) {
        return;
    }
    record.HasSync = true;
    record.Sync = *sync;
    const std::size_t segments =
        record.Sync == kHeaderSync ? 1 : (record.Sync == kDataSync ? dataSegments : 0);
    record.Bytes.reserve(segments * kSegmentOnTape);
    for (std::size_t segment = 0; segment < segments; ++segment) {
        for (std::size_t i = 0; i < kSegmentOnTape; ++i) {
            const std::optional<std::uint8_t> byte = ReadByte(decoder, leader);
            if (!byte) {
                return;
            }
            record.Bytes.push_back(*byte);
        }
        ++record.Segments;
    }
    record.End = RecordEnd::kRead;
}

// Plays on to the end of the TZX block the last pulse came from, its pause
// included: the rest of a custom loader's record, which is not read.
void SkipRestOfBlock(Decoder& decoder) {
    const std::size_t block = decoder.stream.BlockIndex();
    std::uint64_t length = 0;
    while (decoder.stream.BlockIndex() == block && decoder.Pull(length)) {
    }
}

// The first segment of `record` whose CRC fails, counting from 1; 0 when none does.
std::size_t FailingSegment(std::span<const std::uint8_t> bytes) {
    for (std::size_t at = 0; at + kSegmentOnTape <= bytes.size(); at += kSegmentOnTape) {
        const std::uint16_t stored = static_cast<std::uint16_t>(bytes[at + kSegmentSize] << 8 |
                                                                bytes[at + kSegmentSize + 1]);
        if (SegmentCrc(bytes.subspan(at, kSegmentSize)) != stored) {
            return at / kSegmentOnTape + 1;
        }
    }
    return 0;
}

base::Problem TooLong() {
    return base::Malformed("the tape plays for more than " + Number(tzx::kMaxTapeMinutes) +
                           " minutes, longer than a C90 cassette");
}

std::string InTzxBlock(const Record& record) {
    return "TZX block " + Number(record.Block + 1);
}

// "TZX block 9: a record of a custom loader (sync byte &94), skipped", or for
// several, "TZX blocks 9 to 15: 4 records of a custom loader (sync bytes
// &94, &60), skipped": each sync byte once, in the order met.
std::string SkippedLine(std::span<const SkippedRecord> records) {
    std::vector<std::string> syncs;
    for (const SkippedRecord& record : records) {
        const std::string sync = record.Sync ? base::CpcHex(*record.Sync, 2) : "unreadable";
        if (std::find(syncs.begin(), syncs.end(), sync) == syncs.end()) {
            syncs.push_back(sync);
        }
    }
    std::string text = "TZX block";
    if (records.size() == 1) {
        text += ' ';
        text += Number(records.front().Block + 1);
        text += ": a record";
    } else {
        text += "s ";
        text += Number(records.front().Block + 1);
        text += " to ";
        text += Number(records.back().Block + 1);
        text += ": ";
        text += Number(records.size());
        text += " records";
    }
    text +=
        syncs.size() == 1 ? " of a custom loader (sync byte " : " of a custom loader (sync bytes ";
    for (std::size_t i = 0; i < syncs.size(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += syncs[i];
    }
    text += "), skipped\n";
    return text;
}

}  // namespace

bool IsBinaryType(std::uint8_t fileType) {
    return (fileType & kContentsMask) >> kContentsShift == kContentsBinary;
}

base::Result<TapeContents> ReadTape(std::span<const std::uint8_t> cdt) {
    auto blocks = tzx::ReadBlocks(cdt);
    if (!blocks) {
        return std::move(blocks).Error();
    }
    Decoder decoder(*blocks);
    TapeContents contents;
    std::optional<TapeFile> current;  // the file whose last block is still to come
    std::uint8_t lastNumber = 0;      // its block read last
    const auto cut = [&](const std::string& after) {
        return base::Malformed(current->Name + " is cut: its block " + Number(lastNumber) +
                               " is not its last, and " + after);
    };
    Record header;
    Record data;
    for (;;) {
        ReadRecord(decoder, 0, header);
        if (decoder.time > tzx::kMaxTapeTStates) {
            return TooLong();
        }
        if (header.End == RecordEnd::kNoLeader) {
            break;
        }
        // The file ends inside the record's block before its sync byte: cut.
        if (!header.HasSync && (*blocks)[decoder.stream.BlockIndex()].Cut) {
            return base::Malformed(InTzxBlock(header) +
                                   ": a record is cut short before its sync byte");
        }
        if (header.HasSync && header.Sync == kDataSync) {
            return base::Malformed(InTzxBlock(header) +
                                   ": a data record with no header record before it");
        }
        if (!header.HasSync || header.Sync != kHeaderSync) {
            SkippedRecord skipped;
            skipped.Block = header.Block;
            if (header.HasSync) {
                skipped.Sync = header.Sync;
            }
            skipped.FilesBefore = contents.Files.size();
            contents.Skipped.push_back(skipped);
            SkipRestOfBlock(decoder);
            continue;
        }
        if (header.End == RecordEnd::kCut) {
            return base::Malformed(InTzxBlock(header) + ": a header record is cut short");
        }
        const HeaderFields fields =
            ReadHeaderRecord(std::span(header.Bytes).first<kHeaderRecordSize>());
        const std::string name = DisplayTapeName(fields.Name);
        const std::string where = name + " block " + Number(fields.BlockNumber);
        if (FailingSegment(header.Bytes) != 0) {
            return base::Malformed(where + ": the header record fails its CRC");
        }
        if (current &&
            (fields.Name != current->RawName || fields.BlockNumber == kFirstBlockNumber)) {
            return cut(where + " follows");
        }
        if (current && fields.BlockNumber != lastNumber + 1) {
            return base::Malformed(name + ": block " + Number(lastNumber + 1u) +
                                   " is missing (block " + Number(fields.BlockNumber) +
                                   " follows block " + Number(lastNumber) + ")");
        }
        if (!current && fields.BlockNumber != kFirstBlockNumber) {
            return base::Malformed(name + ": block " + Number(kFirstBlockNumber) +
                                   " is missing (the file starts at block " +
                                   Number(fields.BlockNumber) + ")");
        }
        const std::size_t segments = RecordSegments(fields.DataLength);
        ReadRecord(decoder, segments, data);
        if (decoder.time > tzx::kMaxTapeTStates) {
            return TooLong();
        }
        if (data.End == RecordEnd::kNoLeader) {
            return base::Malformed(where + ": the tape ends before the data record");
        }
        if (data.Sync == kHeaderSync) {
            return base::Malformed(where +
                                   ": the data record is missing (a header record follows)");
        }
        if (data.End == RecordEnd::kCut && data.Sync != kDataSync) {
            return base::Malformed(where + ": the data record is cut short before its sync byte");
        }
        if (data.Sync != kDataSync) {
            return base::Malformed(where + ": the data record's sync byte is " +
                                   base::CpcHex(data.Sync, 2) + ", not " +
                                   base::CpcHex(kDataSync, 2));
        }
        if (const std::size_t failing = FailingSegment(data.Bytes); failing != 0) {
            return base::Malformed(where + ": the data record's segment " + Number(failing) +
                                   " fails its CRC");
        }
        if (data.End == RecordEnd::kCut) {
            return base::Malformed(where + ": the data record is cut short in its segment " +
                                   Number(data.Segments + 1) + " of " + Number(segments));
        }
        if (!current) {
            current.emplace();
            current->RawName = fields.Name;
            current->Name = name;
            current->FileType = fields.FileType;
            current->LoadAddress = fields.DataLocation;
            current->EntryAddress = fields.EntryAddress;
            current->LogicalLength = fields.LogicalLength;
        }
        for (std::size_t at = 0; at < fields.DataLength; at += kSegmentSize) {
            const std::size_t count = std::min<std::size_t>(kSegmentSize, fields.DataLength - at);
            const auto segment =
                std::span(data.Bytes).subspan(at / kSegmentSize * kSegmentOnTape, count);
            current->Data.insert(current->Data.end(), segment.begin(), segment.end());
        }
        ++current->Blocks;
        lastNumber = fields.BlockNumber;
        if (fields.LastBlock) {
            contents.Files.push_back(std::move(*current));
            current.reset();
        }
    }
    if (decoder.time > tzx::kMaxTapeTStates) {
        return TooLong();
    }
    if (current) {
        return cut("the tape ends");
    }
    contents.Microseconds = tzx::Microseconds(decoder.time);
    return contents;
}

std::string TapeLengthText(std::uint64_t microseconds) {
    const std::uint64_t seconds =
        (microseconds + kMicrosecondsPerSecond / 2) / kMicrosecondsPerSecond;
    const std::uint64_t part = seconds % kSecondsPerMinute;
    return std::to_string(seconds / kSecondsPerMinute) + " min " + (part < 10 ? "0" : "") +
           std::to_string(part) + " s";
}

std::string FormatTapeListing(const TapeContents& tape) {
    std::string text;
    std::size_t blocks = 0;
    std::size_t skipped = 0;
    // The records of a custom loader that lie before file `files`, since the one before it.
    const auto listSkipped = [&](std::size_t files) {
        const std::size_t first = skipped;
        while (skipped < tape.Skipped.size() && tape.Skipped[skipped].FilesBefore <= files) {
            ++skipped;
        }
        if (first != skipped) {
            text += SkippedLine(std::span(tape.Skipped).subspan(first, skipped - first));
        }
    };
    for (const TapeFile& file : tape.Files) {
        listSkipped(static_cast<std::size_t>(&file - tape.Files.data()));
        const std::string size = Number(file.Data.size());
        text += file.Name;
        text += std::string(kTapeNameSize - std::min(kTapeNameSize, file.Name.size()), ' ');
        text += std::string(kSizeColumnWidth - std::min(kSizeColumnWidth, size.size()), ' ');
        text += size;
        text += " bytes  ";
        switch ((file.FileType & kContentsMask) >> kContentsShift) {
            case kContentsBinary:
                text += "load " + base::CpcHex(file.LoadAddress, 4);
                break;
            case kContentsAscii:
                text += "ASCII";
                break;
            case kContentsBasic:
                text += "BASIC";
                break;
            default:
                text += "type " + base::CpcHex(file.FileType, 2);
                break;
        }
        text += "  " + Number(file.Blocks) + (file.Blocks == 1 ? " block\n" : " blocks\n");
        blocks += file.Blocks;
    }
    listSkipped(tape.Files.size());
    text += '\n';
    text += Number(tape.Files.size());
    text += tape.Files.size() == 1 ? " file, " : " files, ";
    text += Number(blocks);
    text += blocks == 1 ? " block, " : " blocks, ";
    text += TapeLengthText(tape.Microseconds);
    text += " of tape\n";
    return text;
}

}  // namespace cpcdigi::tape
