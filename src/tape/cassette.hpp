#pragma once

// The CPC firmware's cassette format, as its cassette manager writes a file:
// the file cut into blocks of up to 2K, each block a header record (64 bytes
// describing it) then a data record (its bytes). A record is a leader of one
// bits, a zero bit, a sync byte, the bytes in 256-byte segments each followed
// by its CRC, and a trailer of one bits.
//
// Sources:
// - "CPC 464/664/6128 Firmware" (Soft 968), Amstrad, chapter 8 "The Cassette
//   Manager" (http://cpctech.cpc-live.com/docs/manual/s968se08.pdf) and its
//   entry for CAS SET SPEED (&BC68).
// - "Standard loading system notes", ADATE tape loaders, notes.txt in
//   ftp://ftp.nvg.unit.no/pub/cpc/ADATE/tape/loader/standard.zip: the header
//   fields, 2048 leader bits, the sync bit, the CRC's seed and inversion, the
//   32 trailer bits.
// - "Format:TAP tape image file format", CPCWiki
//   (https://www.cpcwiki.eu/index.php/Format:TAP_tape_image_file_format): the
//   header record's fields and file types as the firmware guide lists them.
// - "How the CPC stores data on its tapes", Pierre Guerrier (1996), REFRNCE.TXT
//   of his AIFF decoder: the leader as about 256 bytes of &FF.
// - The firmware guide's entry for CAS START MOTOR (&BC6E): "If the motor is
//   not already on then the routine waits for approximately two seconds to
//   allow the tape to reach full speed."
// - The 6128's operating system ROM, disassembled and commented ("Disassembly
//   of the CPC6128 operating system ROM", OS6128.ROM): the block reader, the
//   motor's wait and the leader reader, at the addresses given below (the
//   464's ROM does the same; its CAS START MOTOR is at &2A4B).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cpcdigi::tape {

// ---- Speeds ----
// CAS SET SPEED takes "the length of half a zero bit" in microseconds; a one
// bit is written twice as long, and the average rate of a tape with as many
// ones as zeros is 333 333 / half-zero baud. The firmware's two settings are
// SPEED WRITE 0 (333 us, its default) and SPEED WRITE 1 (167 us), which the
// guide calls "the commonly used faster setting" and says both were
// "determined after extensive testing". Its reader measures the speed from
// each record's leader, so a tape at either speed loads with plain RUN".
//
// The default is 2000 baud: the firmware guide gives it as a tested setting,
// the tape is little more than half as long (the silences between blocks stay),
// and the signal this tool writes is clean (exact periods, no wow or flutter,
// no peak shift to correct). The firmware's precompensation (25 us, 50 us at
// 2000 baud: a half-one lengthened and a half-zero shortened next to each
// other) corrects the peak shift of a magnetic head; it is not written here,
// since an image or a WAV file played into the cassette socket has none to
// correct. A user copying the tape onto a real cassette with a worn deck may
// prefer 1000 baud.
struct TapeSpeed {
    int Baud = 0;                            // nominal, as the firmware names it
    std::uint32_t HalfZeroMicroseconds = 0;  // each of the two pulses of a zero bit
};

inline constexpr TapeSpeed kSpeedWrite0{1000, 333};
inline constexpr TapeSpeed kSpeedWrite1{2000, 167};
inline constexpr TapeSpeed kDefaultSpeed = kSpeedWrite1;
// The speeds a tape is written at, slower first.
inline constexpr std::array<TapeSpeed, 2> kTapeSpeeds = {kSpeedWrite0, kSpeedWrite1};

// A zero bit is two pulses of the half-zero length, a one bit two pulses of
// twice that length.
inline constexpr std::uint32_t kPulsesPerBit = 2;
inline constexpr std::uint32_t kOneToZeroRatio = 2;

constexpr std::uint32_t HalfOneMicroseconds(TapeSpeed speed) {
    return kOneToZeroRatio * speed.HalfZeroMicroseconds;
}

// The speed of `baud` nominal baud, or nothing for a rate not in kTapeSpeeds.
std::optional<TapeSpeed> SpeedOfBaud(int baud);

// ---- Records ----
inline constexpr std::size_t kLeaderBits = 2048;  // one bits, before the sync bit
inline constexpr std::size_t kTrailerBits = 32;   // one bits, after the last segment
inline constexpr std::size_t kBitsPerByte = 8;
inline constexpr std::size_t kTrailerBytes = kTrailerBits / kBitsPerByte;
inline constexpr std::uint8_t kTrailerByte = 0xFF;  // eight one bits
inline constexpr std::uint8_t kHeaderSync = 0x2C;   // the sync byte of a header record
inline constexpr std::uint8_t kDataSync = 0x16;     // the sync byte of a data record
inline constexpr std::size_t kSyncBytes = 1;
inline constexpr std::size_t kSegmentSize = 256;  // the last one padded with zeros
inline constexpr std::size_t kCrcSize = 2;        // after each segment, high byte first
inline constexpr std::size_t kSegmentOnTape = kSegmentSize + kCrcSize;
inline constexpr std::uint8_t kSegmentPadding = 0x00;

// The CRC of a segment: CCITT's polynomial x^16 + x^12 + x^5 + 1 (&1021),
// shifted in most significant bit first from a seed of &FFFF, and written
// inverted (the firmware guide: "the CRC is stored NOTed"). It is the
// catalogued CRC-16/GENIBUS, whose check value for "123456789" is &D64E.
inline constexpr std::uint16_t kCrcPolynomial = 0x1021;
inline constexpr std::uint16_t kCrcSeed = 0xFFFF;
inline constexpr std::uint16_t kCrcInversion = 0xFFFF;

// ---- Blocks and the header record ----
inline constexpr std::size_t kBlockSize = 2048;  // the data of one block, at most
inline constexpr std::size_t kHeaderRecordSize = 64;
inline constexpr std::size_t kTapeNameSize = 16;  // padded with NULs
inline constexpr char kTapeNamePadding = '\0';
inline constexpr std::size_t kNameOffset = 0;
inline constexpr std::size_t kBlockNumberOffset = 16;  // the first block is 1
inline constexpr std::size_t kLastBlockOffset = 17;    // non-zero: the file's last block
inline constexpr std::size_t kFileTypeOffset = 18;
inline constexpr std::size_t kDataLengthOffset = 19;     // bytes in this block's data record
inline constexpr std::size_t kDataLocationOffset = 21;   // where this block's bytes came from
inline constexpr std::size_t kFirstBlockOffset = 23;     // non-zero: the file's first block
inline constexpr std::size_t kLogicalLengthOffset = 24;  // the whole file's length
inline constexpr std::size_t kEntryAddressOffset = 26;   // a binary file's entry
inline constexpr std::size_t kHeaderFieldsEnd = 28;      // the rest is zeros
inline constexpr std::uint8_t kFlagSet = 0xFF;           // as the firmware writes a true flag
inline constexpr std::uint8_t kFirstBlockNumber = 1;

// The file type: bit 0 protection, bits 1-3 the contents, bits 4-7 the
// version (1 for ASCII files, 0 for the others).
inline constexpr std::uint8_t kContentsShift = 1;
inline constexpr std::uint8_t kContentsMask = 0x0E;
inline constexpr std::uint8_t kVersionShift = 4;
inline constexpr std::uint8_t kContentsBasic = 0;
inline constexpr std::uint8_t kContentsBinary = 1;
inline constexpr std::uint8_t kContentsAscii = 3;
inline constexpr std::uint8_t kAsciiVersion = 1;
inline constexpr std::uint8_t kFileTypeBinary = kContentsBinary << kContentsShift;
inline constexpr std::uint8_t kFileTypeAscii =
    (kAsciiVersion << kVersionShift) | (kContentsAscii << kContentsShift);

static_assert(kNameOffset + kTapeNameSize == kBlockNumberOffset);
static_assert(kEntryAddressOffset + 2 == kHeaderFieldsEnd);
static_assert(kHeaderFieldsEnd <= kHeaderRecordSize && kHeaderRecordSize <= kSegmentSize);
static_assert(kBlockSize % kSegmentSize == 0);
static_assert(kFileTypeBinary == 0x02 && kFileTypeAscii == 0x16);

// ---- Gaps ----
// The silences follow what the firmware does between records. Its block
// reader (&26AC in the 6128's ROM; CAS IN OPEN, CAS IN CHAR and CAS IN DIRECT
// all read through it) reads a header record, then the data record, with the
// motor running, and stops the motor after every block (CAS STOP MOTOR,
// &2781). For the next block, or the next file, it starts the motor again
// (CAS START MOTOR), and a motor that was off it gives time "to reach full
// speed": CAS RESTORE MOTOR waits 200 hundredths of a second (LD BC,&00C8 at
// &2BD7), which the firmware guide calls "approximately two seconds". Only
// then does it listen: whatever passes the head meanwhile is never read. It
// then needs leader: it waits for an edge, times 256 pulses to learn the
// speed (&2A93), and reads on until the shorter pulse of the sync bit.
//
// Measured on the emulated 464 and 6128 with their ROMs, from the motor
// relay switching on to the reader's SOUND RESET: 2.579 s, the loop's
// hundredths stretched by the interrupts. A 2000-baud tape loaded with
// 1.276 s of silence after each block and failed with 1.270 s, as these
// figures predict (2.579 s + 258 pulses, less the trailer and the leader).
//
// So before every header record lies the wait plus a margin plus the leader
// the reader needs, made of silence and of the record's own leader. The
// margin, 0.5 s (a fifth of the wait), is for a real deck: one playing up to
// 19% fast still loads, and so does a player with no motor control, past
// the 15 ms the firmware spends between two blocks with the motor off.
// Between files a BASIC loader runs with the motor off (the 4-bit loader's
// POKE loop, 1.6 s on a 464): a player that keeps playing needs that time
// too, so files are parted by 2 s more.
inline constexpr std::uint64_t kMicrosecondsPerMillisecond = 1000;
inline constexpr std::uint64_t kMotorStartMicroseconds = 2'579'000;
inline constexpr std::uint64_t kMotorMarginMicroseconds = 500'000;
inline constexpr std::size_t kLeaderPulsesTimed = 256;
// The edge the reader waits for, the pulses it times, and the one it then
// compares with their mean.
inline constexpr std::size_t kLeaderPulsesNeeded = 1 + kLeaderPulsesTimed + 1;
inline constexpr std::uint64_t kLoaderRunMicroseconds = 2'000'000;
// Between a header record and its data record the motor runs on: the reader
// only checks the header and prints "Loading NAME block N".
inline constexpr std::uint16_t kRecordGapMilliseconds = 20;

constexpr std::uint64_t LeaderMicroseconds(TapeSpeed speed) {
    return kLeaderBits * kPulsesPerBit * HalfOneMicroseconds(speed);
}

constexpr std::uint64_t TrailerMicroseconds(TapeSpeed speed) {
    return kTrailerBits * kPulsesPerBit * HalfOneMicroseconds(speed);
}

// The silence before a header record that the reader reaches by starting the
// motor, after `before` microseconds of signal it does not read (a trailer),
// in whole milliseconds rounded up.
constexpr std::uint16_t SilenceBeforeHeaderMilliseconds(TapeSpeed speed, std::uint64_t before) {
    const std::uint64_t needed = kMotorStartMicroseconds + kMotorMarginMicroseconds +
                                 kLeaderPulsesNeeded * HalfOneMicroseconds(speed);
    const std::uint64_t silence = needed - before - LeaderMicroseconds(speed);
    return static_cast<std::uint16_t>((silence + kMicrosecondsPerMillisecond - 1) /
                                      kMicrosecondsPerMillisecond);
}

// Before the first file: RUN" starts the motor once a key is pressed.
constexpr std::uint16_t LeadInMilliseconds(TapeSpeed speed) {
    return SilenceBeforeHeaderMilliseconds(speed, 0);
}

// After a block's data record, when another block of its file follows.
constexpr std::uint16_t BlockGapMilliseconds(TapeSpeed speed) {
    return SilenceBeforeHeaderMilliseconds(speed, TrailerMicroseconds(speed));
}

// After a file's last data record.
constexpr std::uint16_t FileGapMilliseconds(TapeSpeed speed) {
    return static_cast<std::uint16_t>(BlockGapMilliseconds(speed) +
                                      kLoaderRunMicroseconds / kMicrosecondsPerMillisecond);
}

// Even at 1000 baud the leader alone does not cover the wait and the margin.
static_assert(kMotorStartMicroseconds + kMotorMarginMicroseconds +
                  kLeaderPulsesNeeded * HalfOneMicroseconds(kSpeedWrite0) >
              LeaderMicroseconds(kSpeedWrite0) + TrailerMicroseconds(kSpeedWrite0));

// What a header record says.
struct HeaderFields {
    std::array<std::uint8_t, kTapeNameSize> Name{};
    std::uint8_t BlockNumber = kFirstBlockNumber;
    bool LastBlock = false;
    std::uint8_t FileType = 0;
    std::uint16_t DataLength = 0;
    std::uint16_t DataLocation = 0;
    bool FirstBlock = false;
    std::uint16_t LogicalLength = 0;
    std::uint16_t EntryAddress = 0;
};

// The CRC of `segment` as it is written: inverted.
std::uint16_t SegmentCrc(std::span<const std::uint8_t> segment);

// The name as it goes on tape: "SOUND-01.SND" from "SOUND-01SND", padded with NULs.
std::array<std::uint8_t, kTapeNameSize> TapeName(std::string_view name11);

// The name a header record gives, up to its first NUL, each character outside
// printable ASCII shown as '?'.
std::string DisplayTapeName(std::span<const std::uint8_t, kTapeNameSize> name);

std::array<std::uint8_t, kHeaderRecordSize> MakeHeaderRecord(const HeaderFields& fields);
HeaderFields ReadHeaderRecord(std::span<const std::uint8_t, kHeaderRecordSize> record);

// Segments of a record of `length` bytes (a record has at least one).
std::size_t RecordSegments(std::size_t length);

// The bytes of a record of `length` bytes as they follow the sync bit: sync
// byte, segments with their CRCs, trailer.
std::size_t RecordBytes(std::size_t length);

// Appends the record holding `data` with sync byte `sync`, as RecordBytes counts it.
void AppendRecord(std::vector<std::uint8_t>& out, std::uint8_t sync,
                  std::span<const std::uint8_t> data);

// The blocks of a file of `length` bytes (an empty file still has one).
std::size_t TapeBlocks(std::size_t length);

}  // namespace cpcdigi::tape
