#include "tape/tzx.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tape/tape_image.hpp"
#include "tape/tape_reader.hpp"

namespace cpcdigi::tape {
namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put24(Bytes& out, std::size_t value) {
    Put16(out, static_cast<unsigned>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
}

// A TZX file of one block: its ID, then `fields` and `data` as they are.
Bytes OneBlock(std::uint8_t id, const Bytes& fields, const Bytes& data = {}) {
    const std::string header("ZXTape!\x1A\x01\x14");
    Bytes file(header.begin(), header.end());
    file.reserve(header.size() + 1 + fields.size() + data.size());
    file.push_back(id);
    for (const Bytes* part : {&fields, &data}) {
        for (const std::uint8_t byte : *part) {
            file.push_back(byte);
        }
    }
    return file;
}

// A standard speed data block (&10): no pause after it, then its bytes.
Bytes Standard(const Bytes& data) {
    Bytes fields;
    Put16(fields, 0);
    Put16(fields, static_cast<unsigned>(data.size()));
    return OneBlock(0x10, fields, data);
}

// A turbo speed data block (&11) of 10 pilot pulses of 1000 T-states, syncs
// of 300 and 400, a zero bit's pulses of 500 and a one's of 1000.
Bytes Turbo(const Bytes& data, unsigned usedBits, unsigned pauseMilliseconds) {
    Bytes fields;
    for (const unsigned value : {1000, 300, 400, 500, 1000, 10}) {
        Put16(fields, value);
    }
    fields.push_back(static_cast<std::uint8_t>(usedBits));
    Put16(fields, pauseMilliseconds);
    Put24(fields, data.size());
    return OneBlock(0x11, fields, data);
}

// A pure data block (&14): zero bit's pulses of 500, a one's of 1000, no pause.
Bytes PureData(const Bytes& data, unsigned usedBits) {
    Bytes fields;
    Put16(fields, 500);
    Put16(fields, 1000);
    fields.push_back(static_cast<std::uint8_t>(usedBits));
    Put16(fields, 0);
    Put24(fields, data.size());
    return OneBlock(0x14, fields, data);
}

// How long each kind of block plays, in T-states, worked out by hand from the
// TZX format: a standard block's pilot of 2168 T-states is 8063 pulses long
// when its flag byte (its first) is below &80, a header's, and 3223 from &80;
// its syncs are 667 and 735, a zero bit two pulses of 855, a one two of 1710.
// Only the used bits of a last byte play. A pause plays its milliseconds at
// 3500 T-states each. The preview's length is the same, in microseconds.
TEST(TzxTiming, EachBlockPlaysForWhatItsFieldsSay) {
    struct Case {
        const char* What;
        Bytes File;
        std::uint64_t TStates;
    };
    const std::vector<Case> cases = {
        // 8063 x 2168 + 667 + 735 + 16 x 855 (&00) + 16 x 1710 (&FF)
        {"a standard block of flag &00: a header's pilot", Standard({0x00, 0xFF}), 17'523'026},
        // 8063 x 2168 + 1402 + 2 x 855 + 14 x 1710 (&7F)
        {"a standard block of flag &7F: a header's pilot", Standard({0x7F}), 17'507'636},
        // 3223 x 2168 + 1402 + (2 x 1710 + 14 x 855) (&80) + 16 x 1710 (&FF)
        {"a standard block of flag &80: a data block's pilot", Standard({0x80, 0xFF}), 7'031'616},
        // 10 x 1000 + 700 + (16 x 1000) (&FF) + (6 x 1000 + 10 x 500) (&E0, all 8 bits)
        {"a turbo block, every bit of its last byte used", Turbo({0xFF, 0xE0}, 8, 0), 37'700},
        // ... of &E0, only its first 3 bits, ones: 6 x 1000
        {"a turbo block, 3 bits of its last byte used", Turbo({0xFF, 0xE0}, 3, 0), 32'700},
        // 32,700 and 2 ms
        {"a turbo block and its pause", Turbo({0xFF, 0xE0}, 3, 2), 39'700},
        // &00: 16 x 500; &80, its first bit only: 2 x 1000
        {"pure data, 1 bit of its last byte used", PureData({0x00, 0x80}, 1), 10'000},
        {"a pause of 10 ms", OneBlock(0x20, {10, 0}), 35'000},
        {"a pure tone of 100 pulses of 2000", OneBlock(0x12, {0xD0, 0x07, 100, 0}), 200'000},
        {"a sequence of pulses of 100, 200, 300", OneBlock(0x13, {3, 100, 0, 200, 0, 44, 1}), 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const auto played = PlayingTStates(c.File);
        ASSERT_TRUE(played.Ok()) << played.Error().Reason;
        EXPECT_EQ(*played, c.TStates);
        const auto read = ReadTape(c.File);
        ASSERT_TRUE(read.Ok()) << read.Error().Reason;
        EXPECT_EQ(read->Microseconds, tzx::Microseconds(c.TStates));
    }
}

}  // namespace
}  // namespace cpcdigi::tape
