#include "audio/convert.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "support/convert_reference.hpp"
#include "support/hex_dump.hpp"

namespace cpcdigi::audio {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::SameBytes;

namespace reference = test::reference;

Bytes Converted(Bytes buffer) {
    const std::size_t packed = ConvertSound(buffer);
    EXPECT_EQ(packed, buffer.size() / 4);
    buffer.resize(packed);
    return buffer;
}

Bytes Ramp() {
    Bytes bytes(256);
    for (int i = 0; i < 256; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    return bytes;
}

Bytes Repeated(std::initializer_list<std::pair<std::uint8_t, int>> runs) {
    Bytes bytes;
    for (const auto& [value, count] : runs)
        bytes.insert(bytes.end(), static_cast<std::size_t>(count), value);
    return bytes;
}

struct ConversionCase {
    const char* what;
    Bytes input;
    Bytes packed;
};

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, GivesTheDefinedBytes) {
    const auto& c = GetParam();
    EXPECT_TRUE(SameBytes(c.packed, Converted(c.input)));
    EXPECT_TRUE(SameBytes(c.packed, reference::Convert(c.input)));
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, Conversion,
    ::testing::Values(
        ConversionCase{"empty", {}, {}}, ConversionCase{"one byte", {77}, {}},
        ConversionCase{"two bytes", {1, 200}, {}}, ConversionCase{"three bytes", {1, 200, 9}, {}},
        ConversionCase{"rise", {0, 0, 255, 255}, {0x0F}},
        ConversionCase{"fall", {255, 255, 0, 0}, {0xF0}},
        ConversionCase{"small range", {0, 1, 2, 3}, {0x0F}},
        ConversionCase{"fifth byte unused", {0, 0, 255, 255, 7}, {0x0F}},
        ConversionCase{"odd halved count", {10, 10, 20, 20, 30, 30}, {0x07}},
        ConversionCase{"flat", Bytes(9, 123), {0x00, 0x00}},
        ConversionCase{"full range kept", {0, 0, 255, 255, 128, 128, 100, 100}, {0x0F, 0x73}},
        ConversionCase{"ramp", Ramp(),
                       Repeated({{0x00, 16}, {0x01, 1},  {0x11, 4}, {0x22, 2}, {0x23, 1}, {0x33, 2},
                                 {0x44, 2},  {0x55, 2},  {0x66, 1}, {0x67, 1}, {0x78, 1}, {0x88, 1},
                                 {0x99, 2},  {0xAA, 2},  {0xBB, 2}, {0xBC, 1}, {0xCC, 2}, {0xDD, 4},
                                 {0xDE, 1},  {0xEE, 15}, {0xEF, 1}})}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (auto& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST(ConvertSound, ShortInputsAreLeftAlone) {
    Bytes one = {77};
    EXPECT_EQ(ConvertSound(one), 0u);
    EXPECT_EQ(one, Bytes{77});
    Bytes none;
    EXPECT_EQ(ConvertSound(none), 0u);
}

TEST(ConvertSound, LongestSoundMatchesTheReference) {
    std::mt19937 random(20261216);
    Bytes sound(104854);
    for (auto& b : sound)
        b = static_cast<std::uint8_t>(random() % 200 + 20);
    // The halved sample of the last two bytes sets the maximum but is not packed.
    sound[104852] = 255;
    sound[104853] = 255;
    const Bytes packed = Converted(sound);
    ASSERT_EQ(packed.size(), 26213u);
    EXPECT_TRUE(SameBytes(reference::Convert(sound), packed));
}

// A sound at a quarter of full scale (96 to 160): stretched, it reaches level
// 15; with its level kept it stays between 3 and 11, as the reference says.
TEST(ConvertSound, KeepLevelLeavesAQuietSoundQuiet) {
    Bytes quiet(4000);
    for (std::size_t i = 0; i < quiet.size(); ++i) {
        quiet[i] = static_cast<std::uint8_t>(128 + std::lround(32 * std::sin(i * 0.05)));
    }
    const auto highest = [](const Bytes& packed) {
        int level = 0;
        for (const std::uint8_t b : packed) {
            level = std::max({level, b >> 4, b & 0x0F});
        }
        return level;
    };
    Bytes kept(7, 0x55);  // resized to the packed length
    ConvertSound(quiet, kept, true);
    EXPECT_TRUE(SameBytes(reference::Convert(quiet, true), kept));
    EXPECT_EQ(highest(kept), 11);
    EXPECT_EQ(highest(Converted(quiet)), 15);
}

TEST(VolumeCurve, MatchesTheTableOfLevels) {
    // Level, and the last stretched value that gives it.
    const std::vector<std::pair<int, int>> upperBounds = {
        {0, 65},  {1, 82},  {2, 93},   {3, 103},  {4, 111},  {5, 118},  {6, 124},  {7, 130},
        {8, 136}, {9, 143}, {10, 151}, {11, 161}, {12, 172}, {13, 189}, {14, 254}, {15, 255}};
    int s = 0;
    for (const auto& [level, last] : upperBounds) {
        for (; s <= last; ++s) {
            ASSERT_EQ(kVolumeCurve[static_cast<std::size_t>(s)], level) << "stretched value " << s;
            ASSERT_EQ(reference::Level(static_cast<std::uint8_t>(s)), level)
                << "stretched value " << s;
        }
    }
    EXPECT_EQ(s, 256);
}

// Every (minimum, maximum, value) that a sound can hold: the level table gives
// what the double-precision stretch and curve give.
TEST(LevelTable, EqualsTheDoublePrecisionDefinitionEverywhere) {
    for (int minimum = 0; minimum < 256; ++minimum) {
        for (int maximum = minimum; maximum < 256; ++maximum) {
            const auto table = MakeLevelTable(static_cast<std::uint8_t>(minimum),
                                              static_cast<std::uint8_t>(maximum));
            for (int v = minimum; v <= maximum; ++v) {
                const auto expected = reference::Level(reference::Stretch(v, minimum, maximum));
                if (table[static_cast<std::size_t>(v)] != expected) {
                    FAIL() << "min " << minimum << " max " << maximum << " value " << v << ": got "
                           << int(table[static_cast<std::size_t>(v)]) << ", expected "
                           << int(expected);
                }
            }
        }
    }
}

}  // namespace
}  // namespace cpcdigi::audio
