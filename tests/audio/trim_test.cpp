#include "audio/trim.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "support/library_shortcuts.hpp"

namespace cpcdigi::audio {
namespace {

// What is silence: 50 dB below the sound's own peak, never above 50 dB below
// full scale, never below the floor of digital silence; for a raw sound,
// whatever the peak, every sample but 128.
TEST(TrimThreshold, FiftyDecibelsBelowThePeakAboveAFloor) {
    EXPECT_NEAR(kTrimBelowPeak, std::pow(10.0, -50.0 / 20.0), 1e-9);
    struct Case {
        float Peak;
        float Threshold;
    };
    const Case cases[] = {
        {1.0f, 0.0031622777f},           // full scale: -50 dBFS
        {0.5f, 0.0015811388f},           // -6 dBFS: -56 dBFS
        {0.0017782794f, 5.6234133e-6f},  // the quiet file, -55 dBFS: -105 dBFS
        {2.0f, 0.0031622777f},           // over full scale counts as full scale
        {0.0001f, 1e-6f},                // -80 dBFS: -130 dBFS, floored at -120
        {0.0f, 1e-6f},                   // digital silence
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Peak);
        const float threshold = TrimThreshold<float>(c.Peak);
        EXPECT_NEAR(threshold, c.Threshold, c.Threshold * 1e-5);
        EXPECT_TRUE(IsHeard(threshold, threshold));
        EXPECT_TRUE(IsHeard(-threshold, threshold));
        EXPECT_FALSE(IsHeard(std::nextafter(threshold, 0.0f), threshold));
        EXPECT_FALSE(IsHeard(0.0f, threshold));
    }
    // Raw: a step from the middle is 0.78% of 128, -42 dBFS: heard, whatever the peak.
    for (const float peak : {0.0f, 1.0f / 128, 1.0f}) {
        const float threshold = TrimThreshold<std::uint8_t>(peak);
        EXPECT_TRUE(IsHeard(std::uint8_t{127}, threshold));
        EXPECT_TRUE(IsHeard(std::uint8_t{129}, threshold));
        EXPECT_FALSE(IsHeard(std::uint8_t{128}, threshold));
    }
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
// elsewhere silence (raw) or just below the threshold the full-scale peak
// sets (decoded; digital silence when nothing is heard).
template <typename Sample>
std::vector<Sample> MakeSound(const TrimCase& c) {
    std::vector<Sample> sound(c.Length);
    for (std::uint64_t i = 0; i < c.Length; ++i) {
        const bool odd = i % 2 == 1;
        if constexpr (std::is_same_v<Sample, float>) {
            const float quiet = c.Heard.empty() ? 0.0f : 0.003f;
            sound[i] = odd ? quiet : -quiet;
        } else {
            sound[i] = kRawSilence;
        }
        for (const Span& span : c.Heard) {
            if (i >= span.From && i < span.To) {
                if constexpr (std::is_same_v<Sample, float>) {
                    sound[i] = odd ? kTrimBelowPeak : -1.0f;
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
    EXPECT_EQ(test::KeptSamples<Sample>(sound, trimmed).size(), kept);
}

// A sound given in blocks of `block`, trimmed as the decoder trims it: a
// stream, and, when its trimming is left undecided, a second one with the
// threshold of the peak the first found. Never more held than twice the
// limit or four margins (the front of what is held is dropped in halves).
template <typename Sample>
struct StreamTrim {
    TrimmedStream<Sample> Stream;
    Trimmed Taken;
    bool SecondPass = false;
    bool TooLongBeforeTheEnd = false;  // known before the last block
};

template <typename Sample>
StreamTrim<Sample> TrimInBlocks(std::span<const Sample> sound, std::uint64_t limit,
                                std::size_t block) {
    StreamTrim<Sample> trim;
    for (int pass = 0; pass < 2; ++pass) {
        TrimmedStream<Sample>& stream = trim.Stream;
        const float peak = stream.Peak;
        stream = {};
        stream.Limit = limit;
        if (pass == 1) {
            stream.Threshold = TrimThreshold<Sample>(peak);
        }
        for (std::size_t at = 0; at < sound.size(); at += block) {
            TakeSamples<Sample>(stream, sound.subspan(at, std::min(block, sound.size() - at)));
            EXPECT_LE(stream.Kept.size(),
                      2 * std::max<std::uint64_t>(limit, 2 * kTrimMarginSamples));
        }
        trim.TooLongBeforeTheEnd = stream.TooLong;
        trim.Taken = FinishTrimming(stream);
        if (!stream.Undecided) {
            return trim;
        }
        EXPECT_EQ(pass, 0) << "undecided with its threshold known";
        trim.SecondPass = true;
    }
    return trim;
}

// The same sound given in blocks: the same samples kept, or too long as soon
// as a sample to keep passes the limit, so that reading can stop there.
template <typename Sample>
void CheckStream(const TrimCase& c, std::size_t block) {
    SCOPED_TRACE("blocks of " + std::to_string(block));
    const std::vector<Sample> sound = MakeSound<Sample>(c);
    const StreamTrim<Sample> trim = TrimInBlocks<Sample>(sound, c.Limit, block);
    EXPECT_EQ(trim.TooLongBeforeTheEnd, !c.Expected);
    EXPECT_EQ(trim.Stream.TooLong, !c.Expected);
    if (std::is_same_v<Sample, std::uint8_t>) {
        EXPECT_FALSE(trim.SecondPass) << "a raw sound's threshold is known from the start";
    }
    if (c.Expected) {
        EXPECT_EQ(trim.Taken.Start, c.Expected->Start);
        EXPECT_EQ(trim.Taken.End, c.Expected->End);
        const auto kept = test::KeptSamples<Sample>(sound, trim.Taken);
        EXPECT_TRUE(
            std::equal(kept.begin(), kept.end(), trim.Stream.Kept.begin(), trim.Stream.Kept.end()));
    } else {
        EXPECT_TRUE(trim.Stream.Kept.empty());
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

// Stretches of a decoded sound at a level, alternating in sign (digital
// silence elsewhere); a level given as two, a fade in dB from the first to
// the second.
struct Level {
    std::uint64_t From;
    std::uint64_t To;  // one past
    double Dbfs;
    std::optional<double> ToDbfs = std::nullopt;
};

struct RelativeCase {
    std::string What;
    std::uint64_t Length;
    std::vector<Level> Levels;
    std::uint64_t Limit;
    std::optional<Trimmed> Expected;  // none: too long for the limit
};

std::vector<float> MakeLevels(const RelativeCase& c) {
    std::vector<float> sound(c.Length, 0.0f);
    for (const Level& level : c.Levels) {
        for (std::uint64_t i = level.From; i < level.To; ++i) {
            // A fade's steps fall between its samples, so that none lies on a threshold.
            const double at = (static_cast<double>(i - level.From) + 0.5) /
                              static_cast<double>(level.To - level.From);
            const double dbfs = level.Dbfs + at * (level.ToDbfs.value_or(level.Dbfs) - level.Dbfs);
            const auto value = static_cast<float>(std::pow(10.0, dbfs / 20.0));
            sound[i] = i % 2 == 0 ? value : -value;
        }
    }
    return sound;
}

// Silence is what lies 50 dB below the sound's own peak, or below -120 dBFS:
// a quiet recording keeps all that is heard in it, a loud one loses what is
// far below it. Worked out from the rule, 80 samples kept at each end; and
// given in blocks, the same, even when the peak comes after the limit.
TEST(TrimSilence, RelativeToTheSoundsOwnPeak) {
    const std::vector<RelativeCase> cases = {
        {"a quiet sound keeps what lies above digital silence",
         7000,
         {{1000, 5000, -55.0}, {5000, 6000, -95.0}},
         100000,
         Trimmed{920, 920}},
        {"a loud sound's tail 60 dB down is silence",
         8000,
         {{0, 3000, 0.0}, {3000, 8000, -60.0}},
         100000,
         Trimmed{0, 4920}},
        {"the same tail 40 dB below a quieter sound is heard",
         8000,
         {{0, 3000, -20.0}, {3000, 8000, -60.0}},
         100000,
         Trimmed{0, 0}},
        {"below -120 dBFS is silence whatever the peak",
         2000,
         {{0, 1000, -130.0}, {1000, 2000, -100.0}},
         100000,
         Trimmed{920, 0}},
        {"a long quiet start, then the peak past the limit",
         31000,
         {{0, 30000, -70.0}, {30000, 31000, 0.0}},
         2000,
         Trimmed{29920, 0}},
        // From -100 to -1 dBFS: its peak, the last sample, is at -1.0017 dBFS,
        // and sample 14,848 (-50.99995) the first above -51.0017.
        {"a crescendo longer than the limit",
         30000,
         {{0, 30000, -100.0, -1.0}},
         20000,
         Trimmed{14768, 0}},
        {"quiet all along, longer than the limit", 30000, {{0, 30000, -55.0}}, 20000, std::nullopt},
    };
    for (const RelativeCase& c : cases) {
        SCOPED_TRACE(c.What);
        const std::vector<float> sound = MakeLevels(c);
        const Trimmed whole = TrimSilence<float>(sound);
        const std::uint64_t kept = c.Length - whole.Start - whole.End;
        if (c.Expected) {
            EXPECT_EQ(whole.Start, c.Expected->Start);
            EXPECT_EQ(whole.End, c.Expected->End);
        } else {
            EXPECT_GT(kept, c.Limit);
        }
        for (const std::size_t block : {1, 97, 4096}) {
            SCOPED_TRACE("blocks of " + std::to_string(block));
            const StreamTrim<float> trim = TrimInBlocks<float>(sound, c.Limit, block);
            EXPECT_EQ(trim.Stream.TooLong, !c.Expected);
            if (c.Expected) {
                EXPECT_EQ(trim.Taken.Start, c.Expected->Start);
                EXPECT_EQ(trim.Taken.End, c.Expected->End);
                const auto expected = test::KeptSamples<float>(sound, *c.Expected);
                EXPECT_TRUE(std::equal(expected.begin(), expected.end(), trim.Stream.Kept.begin(),
                                       trim.Stream.Kept.end()));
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
