#include "audio/trim.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace cpcdigi::audio {
namespace {

TEST(IsHeard, FiftyDecibelsBelowFullScale) {
    EXPECT_NEAR(kTrimThreshold, std::pow(10.0, -50.0 / 20.0), 1e-9);
    EXPECT_TRUE(IsHeard(kTrimThreshold));
    EXPECT_TRUE(IsHeard(-kTrimThreshold));
    EXPECT_FALSE(IsHeard(std::nextafter(kTrimThreshold, 0.0f)));
    EXPECT_FALSE(IsHeard(std::nextafter(-kTrimThreshold, 0.0f)));
    EXPECT_FALSE(IsHeard(0.0f));
    // Raw: a step from the middle is 0.78% of 128, -42 dBFS: heard.
    EXPECT_TRUE(IsHeard(std::uint8_t{127}));
    EXPECT_TRUE(IsHeard(std::uint8_t{129}));
    EXPECT_FALSE(IsHeard(std::uint8_t{128}));
}

struct Span {
    std::uint64_t From;
    std::uint64_t To;  // one past
};

struct TrimCase {
    std::string What;
    std::uint64_t Length;
    std::vector<Span> Heard;
    std::uint64_t Limit;
    std::optional<Trimmed> Expected;  // none: too long for the limit
};

// Samples that are heard only in `heard`, by as little as can be heard, and
// elsewhere silence (raw) or just below the threshold (decoded).
template <typename Sample>
std::vector<Sample> MakeSound(const TrimCase& c) {
    std::vector<Sample> sound(c.Length);
    for (std::uint64_t i = 0; i < c.Length; ++i) {
        const bool odd = i % 2 == 1;
        if constexpr (std::is_same_v<Sample, float>) {
            sound[i] = odd ? 0.003f : -0.003f;
        } else {
            sound[i] = kRawSilence;
        }
        for (const Span& span : c.Heard) {
            if (i >= span.From && i < span.To) {
                if constexpr (std::is_same_v<Sample, float>) {
                    sound[i] = odd ? kTrimThreshold : -0.5f;
                } else {
                    sound[i] = odd ? std::uint8_t{129} : std::uint8_t{0};
                }
            }
        }
    }
    return sound;
}

// Worked out from the rule: 80 samples (10 ms) kept before the first sample
// heard and after the last.
const std::vector<TrimCase> kTrimCases = {
    {"all silent", 1000, {}, 1000, Trimmed{1000, 0}},
    {"nothing", 0, {}, 1000, Trimmed{0, 0}},
    {"silent start only", 1000, {{500, 1000}}, 1000, Trimmed{420, 0}},
    {"silent end only", 1000, {{0, 500}}, 1000, Trimmed{0, 420}},
    {"exactly 10 ms of silence at each end", 1000, {{80, 920}}, 1000, Trimmed{0, 0}},
    {"a sample more at each end", 1000, {{81, 919}}, 1000, Trimmed{1, 1}},
    {"heard at the very first and last samples", 1000, {{0, 1}, {999, 1000}}, 1000, Trimmed{0, 0}},
    {"one sample heard", 1000, {{500, 501}}, 1000, Trimmed{420, 419}},
    {"silence in the middle is kept", 1000, {{0, 100}, {900, 1000}}, 1000, Trimmed{0, 0}},
    {"over the limit only by a silent tail", 100000, {{0, 100}}, 200, Trimmed{0, 99820}},
    {"a long silent start", 100000, {{99900, 100000}}, 200, Trimmed{99820, 0}},
    {"kept exactly the limit", 1000, {{100, 200}}, 260, Trimmed{20, 720}},
    {"kept one past the limit", 1000, {{100, 200}}, 259, std::nullopt},
    {"heard all along", 100000, {{0, 100000}}, 1000, std::nullopt},
    {"heard again past the limit", 3000, {{0, 10}, {2000, 2001}}, 2000, std::nullopt},
    {"heard again within the limit", 3000, {{0, 10}, {2000, 2001}}, 2081, Trimmed{0, 919}},
    {"the margin after it passes the limit", 2000, {{0, 950}}, 1000, std::nullopt},
    {"the sound ends in the margin, past the limit", 1010, {{0, 950}}, 1000, std::nullopt},
    {"the sound ends in the margin, within the limit", 990, {{0, 950}}, 1000, Trimmed{0, 0}},
    {"nothing may be kept", 1000, {{500, 501}}, 0, std::nullopt},
};

template <typename Sample>
void CheckWhole(const TrimCase& c) {
    const std::vector<Sample> sound = MakeSound<Sample>(c);
    const Trimmed trimmed = TrimSilence<Sample>(sound);
    const std::uint64_t kept = c.Length - trimmed.Start - trimmed.End;
    if (c.Expected) {
        EXPECT_EQ(trimmed.Start, c.Expected->Start);
        EXPECT_EQ(trimmed.End, c.Expected->End);
        EXPECT_LE(kept, c.Limit);
    } else {
        EXPECT_GT(kept, c.Limit);
    }
    EXPECT_EQ(KeptSamples<Sample>(sound, trimmed).size(), kept);
}

// The same sound given in blocks of `block`: the same samples kept, and never
// more held than the limit or two margins.
template <typename Sample>
void CheckStream(const TrimCase& c, std::size_t block) {
    SCOPED_TRACE("blocks of " + std::to_string(block));
    const std::vector<Sample> sound = MakeSound<Sample>(c);
    TrimmedStream<Sample> stream;
    stream.Limit = c.Limit;
    for (std::size_t at = 0; at < sound.size(); at += block) {
        TakeSamples<Sample>(stream,
                            std::span(sound).subspan(at, std::min(block, sound.size() - at)));
        ASSERT_LE(stream.Kept.size(), std::max<std::uint64_t>(c.Limit, 2 * kTrimMarginSamples));
    }
    // Too long is known as soon as a sample to keep passes the limit, so
    // that reading can stop there, before the end.
    EXPECT_EQ(stream.TooLong, !c.Expected);
    const Trimmed trimmed = FinishTrimming(stream);
    EXPECT_EQ(stream.TooLong, !c.Expected);
    if (c.Expected) {
        EXPECT_EQ(trimmed.Start, c.Expected->Start);
        EXPECT_EQ(trimmed.End, c.Expected->End);
        const auto kept = KeptSamples<Sample>(sound, trimmed);
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), stream.Kept.begin(), stream.Kept.end()));
    } else {
        EXPECT_TRUE(stream.Kept.empty());
    }
}

TEST(TrimSilence, WholeAndInBlocksRawAndDecoded) {
    for (const TrimCase& c : kTrimCases) {
        SCOPED_TRACE(c.What);
        {
            SCOPED_TRACE("raw");
            CheckWhole<std::uint8_t>(c);
            for (const std::size_t block : {1, 7, 80, 4096}) {
                CheckStream<std::uint8_t>(c, block);
            }
        }
        {
            SCOPED_TRACE("decoded");
            CheckWhole<float>(c);
            for (const std::size_t block : {1, 7, 80, 4096}) {
                CheckStream<float>(c, block);
            }
        }
    }
}

TEST(TrimmedStream, ReadingStopsOnceTooLong) {
    // Heard all along: the stream is too long at the limit's first sample
    // past, and takes nothing more.
    TrimmedStream<std::uint8_t> stream;
    stream.Limit = 1000;
    const std::vector<std::uint8_t> loud(600, 0);
    TakeSamples<std::uint8_t>(stream, loud);
    EXPECT_FALSE(stream.TooLong);
    TakeSamples<std::uint8_t>(stream, loud);
    EXPECT_TRUE(stream.TooLong);
    EXPECT_EQ(stream.Length, 1001u);
    TakeSamples<std::uint8_t>(stream, loud);
    EXPECT_EQ(stream.Length, 1001u);
}

TEST(TrimmedStream, TheSoundsLengthOnceKnownDropsSamplesPastItAndFillsThoseMissing) {
    // A resampler may give a sample more or less than the sound's length.
    const std::vector<float> loud(990, 0.5f);
    TrimmedStream<float> longer;
    longer.Limit = 2000;
    TakeSamples<float>(longer, loud);
    EndSoundAt(longer, 1000);
    TakeSamples<float>(longer, loud);  // 10 taken, 980 dropped
    const Trimmed kept = FinishTrimming(longer);
    EXPECT_EQ(longer.Length, 1000u);
    EXPECT_EQ(longer.Kept, std::vector<float>(1000, 0.5f));
    EXPECT_EQ(kept.Start, 0u);
    EXPECT_EQ(kept.End, 0u);

    TrimmedStream<std::uint8_t> shorter;
    shorter.Limit = 2000;
    TakeSamples<std::uint8_t>(shorter, std::vector<std::uint8_t>(990, 200));
    EndSoundAt(shorter, 1000);
    const Trimmed filled = FinishTrimming(shorter);
    std::vector<std::uint8_t> expected(1000, kRawSilence);
    std::fill_n(expected.begin(), 990, std::uint8_t{200});
    EXPECT_EQ(shorter.Kept, expected);
    EXPECT_EQ(filled.Start, 0u);
    EXPECT_EQ(filled.End, 0u);
}

}  // namespace
}  // namespace cpcdigi::audio
