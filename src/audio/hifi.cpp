#include "audio/hifi.hpp"

#include <limits>

#include "audio/render.hpp"

namespace cpcdigi::audio {
namespace {

constexpr std::size_t kStates = kHifiCandidates * kHifiCandidates;
constexpr double kUnreached = std::numeric_limits<double>::infinity();

// What each entry sums to, and its channels' levels, in the channels' units.
constexpr std::array<double, kHifiLevelCount> kSums = [] {
    std::array<double, kHifiLevelCount> sums{};
    for (std::size_t i = 0; i < sums.size(); ++i) {
        sums[i] = HifiSum(kHifiTable[i]);
    }
    return sums;
}();

template <std::uint8_t HifiPair::*Channel>
constexpr std::array<double, kHifiLevelCount> ChannelLevels() {
    std::array<double, kHifiLevelCount> levels{};
    for (std::size_t i = 0; i < levels.size(); ++i) {
        levels[i] = kAyLevels[kHifiTable[i].*Channel];
    }
    return levels;
}

constexpr std::array<double, kHifiLevelCount> kAcLevels = ChannelLevels<&HifiPair::ac>();
constexpr std::array<double, kHifiLevelCount> kBLevels = ChannelLevels<&HifiPair::b>();

// The entry nearest `sum`, the lower on a tie.
std::size_t NearestEntry(double sum) {
    const auto above = std::lower_bound(kSums.begin(), kSums.end(), sum);
    if (above == kSums.begin()) {
        return 0;
    }
    const auto i = static_cast<std::size_t>(above - kSums.begin());
    if (above == kSums.end() || sum - kSums[i - 1] <= kSums[i] - sum) {
        return i - 1;
    }
    return i;
}

// The first of the kHifiCandidates consecutive entries nearest `sum`: from the
// nearest one, the window grows toward the nearer neighbour, the lower on a tie.
std::size_t FirstCandidate(double sum) {
    std::size_t first = NearestEntry(sum);
    std::size_t end = first + 1;
    while (end - first < kHifiCandidates) {
        if (end == kSums.size() || (first > 0 && sum - kSums[first - 1] <= kSums[end] - sum)) {
            --first;
        } else {
            ++end;
        }
    }
    return first;
}

double LocalError(double error, double change) {
    return error * error * kHifiHoldHold[0] + change * change * kHifiPulsePulse[0] +
           2.0 * error * change * kHifiHoldPulse[0];
}

// The last kHifiErrorLags samples of the best path into a state, latest first:
// each one's error and change of the A/C level.
struct PathTail {
    std::array<double, kHifiErrorLags> errors{};
    std::array<double, kHifiErrorLags> changes{};
};

// Time in 1/44,100 us, so that whole microseconds and the bounds of the
// rendered samples are both whole numbers.
constexpr std::int64_t kUnitsPerMicro = kRenderSampleRate;
constexpr std::int64_t kUnitsPerRenderSample = kMicrosPerSecond;

// The mean over rendered sample k of the channel written `offsetMicros` into
// each hi-fi sample, at the levels `levels` gives the bytes: silent before the
// sound, then holding each byte's level until the next is written.
double ChannelMean(std::span<const std::uint8_t> bytes,
                   const std::array<double, kHifiLevelCount>& levels, std::uint64_t sampleMicros,
                   std::uint64_t offsetMicros, std::size_t k) {
    // A rendered sample meets one write at most: a player's sample lasts longer.
    const auto unitsPerHifiSample = static_cast<std::int64_t>(sampleMicros) * kUnitsPerMicro;
    const auto last = static_cast<std::int64_t>(bytes.size()) - 1;
    const auto levelOf = [&](std::int64_t j) {
        return j < 0 ? 0.0 : levels[bytes[static_cast<std::size_t>(std::min(j, last))]];
    };
    // The interval in the channel's own time, where byte j is written at j x 125 us.
    const std::int64_t start = static_cast<std::int64_t>(k) * kUnitsPerRenderSample -
                               static_cast<std::int64_t>(offsetMicros) * kUnitsPerMicro;
    const std::int64_t end = start + kUnitsPerRenderSample;
    const std::int64_t j = start < 0 ? -1 : start / unitsPerHifiSample;
    const std::int64_t write = (j + 1) * unitsPerHifiSample;
    if (write >= end) {
        return levelOf(j);
    }
    return (levelOf(j) * static_cast<double>(write - start) +
            levelOf(j + 1) * static_cast<double>(end - write)) /
           static_cast<double>(kUnitsPerRenderSample);
}

}  // namespace

double HifiLevel(std::uint8_t index) {
    return kSums[index] / kHifiFullLevel;
}

std::uint8_t NearestHifiIndex(double level) {
    return static_cast<std::uint8_t>(NearestEntry(level * kHifiFullLevel));
}

Stretch ConvertHifiSound(std::span<const std::uint8_t> samples, std::vector<std::uint8_t>& out,
                         bool keepLevel) {
    out.resize(samples.size());
    const std::size_t count = samples.size();
    if (count == 0) {
        return {};
    }
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    const Stretch stretch{{*low, *high}, keepLevel ? kWholeSampleRange : SampleRange{*low, *high}};
    const std::uint8_t minimum = stretch.Stretched.Lowest;
    const std::uint8_t maximum = stretch.Stretched.Highest;
    // Each sample's target sum (a flat sound is silence), then the drift of
    // the nearest levels' error added to it, through running sums.
    const int range = maximum - minimum;
    std::vector<double> targets(count);
    std::vector<double> errorSums(count + 1, 0.0);
    for (std::size_t i = 0; i < count; ++i) {
        targets[i] = range == 0 ? 0.0 : (samples[i] - minimum) * kHifiFullLevel / range;
        errorSums[i + 1] = errorSums[i] + (kSums[NearestEntry(targets[i])] - targets[i]);
    }
    std::vector<std::uint8_t> firsts(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t from = i > kHifiDriftReach ? i - kHifiDriftReach : 0;
        const std::size_t to = std::min(count, i + kHifiDriftReach + 1);
        targets[i] += (errorSums[to] - errorSums[from]) / static_cast<double>(to - from);
        firsts[i] = static_cast<std::uint8_t>(FirstCandidate(targets[i]));
    }
    const auto entry = [&](std::size_t i, std::size_t candidate) { return firsts[i] + candidate; };

    // A Viterbi search over states (candidate of sample i - 1, candidate of
    // sample i), which holds every term of lag 0 and 1 exactly; the terms of
    // longer lags come from each state's best path.
    constexpr std::size_t kK = kHifiCandidates;
    std::vector<std::uint8_t> back(count * kStates);  // best candidate two samples back
    std::vector<double> cost(kStates, kUnreached);
    std::vector<double> nextCost(kStates);
    std::vector<PathTail> tails(kStates);
    std::vector<PathTail> nextTails(kStates);
    std::vector<double> errorWeight(kStates);
    std::vector<double> changeWeight(kStates);

    // Sample 0 follows silence: only the states from candidate 0 are reached.
    for (std::size_t c = 0; c < kK; ++c) {
        const double e = kSums[entry(0, c)] - targets[0];
        const double d = kAcLevels[entry(0, c)];
        cost[c] = LocalError(e, d);
        tails[c].errors[0] = e;
        tails[c].changes[0] = d;
    }
    for (std::size_t i = 1; i < count; ++i) {
        // Each state's terms with sample i: errorWeight x e_i + changeWeight x d_i.
        for (std::size_t s = 0; s < kStates; ++s) {
            double ew = 0.0;
            double cw = 0.0;
            for (std::size_t m = 1; m <= kHifiErrorLags; ++m) {
                const double e = tails[s].errors[m - 1];
                const double d = tails[s].changes[m - 1];
                ew += e * kHifiHoldHold[m] + d * kHifiPulseHold[m];
                cw += d * kHifiPulsePulse[m] + e * kHifiHoldPulse[m];
            }
            errorWeight[s] = 2.0 * ew;
            changeWeight[s] = 2.0 * cw;
        }
        for (std::size_t p = 0; p < kK; ++p) {
            const double previousAc = kAcLevels[entry(i - 1, p)];
            for (std::size_t c = 0; c < kK; ++c) {
                const double e = kSums[entry(i, c)] - targets[i];
                const double d = kAcLevels[entry(i, c)] - previousAc;
                double best = kUnreached;
                std::size_t bestFrom = 0;
                for (std::size_t a = 0; a < kK; ++a) {
                    const std::size_t s = a * kK + p;
                    const double total = cost[s] + e * errorWeight[s] + d * changeWeight[s];
                    if (total < best) {
                        best = total;
                        bestFrom = a;
                    }
                }
                const std::size_t next = p * kK + c;
                nextCost[next] = best + LocalError(e, d);
                back[i * kStates + next] = static_cast<std::uint8_t>(bestFrom);
                const PathTail& from = tails[bestFrom * kK + p];
                PathTail& tail = nextTails[next];
                tail.errors[0] = e;
                tail.changes[0] = d;
                std::copy_n(from.errors.begin(), kHifiErrorLags - 1, tail.errors.begin() + 1);
                std::copy_n(from.changes.begin(), kHifiErrorLags - 1, tail.changes.begin() + 1);
            }
        }
        std::swap(cost, nextCost);
        std::swap(tails, nextTails);
    }

    const auto best =
        static_cast<std::size_t>(std::min_element(cost.begin(), cost.end()) - cost.begin());
    std::size_t p = best / kK;
    std::size_t c = best % kK;
    for (std::size_t i = count; i-- > 0;) {
        out[i] = static_cast<std::uint8_t>(entry(i, c));
        if (i > 0) {
            const std::size_t a = back[i * kStates + p * kK + c];
            c = p;
            p = a;
        }
    }
    return stretch;
}

std::size_t RenderedHifiSampleCount(std::size_t length, HifiPace pace) {
    const std::uint64_t scaled = length * pace.SampleMicros * kRenderSampleRate;
    return static_cast<std::size_t>((scaled + kMicrosPerSecond - 1) / kMicrosPerSecond);
}

std::vector<std::int16_t> RenderHifiSound(std::span<const std::uint8_t> bytes, HifiPace pace) {
    const std::uint64_t sample = pace.SampleMicros;
    const std::uint64_t spacing = pace.WriteSpacingMicros;
    return CoupledSamples(RenderedHifiSampleCount(bytes.size(), pace), [&](std::size_t k) {
        return (ChannelMean(bytes, kAcLevels, sample, 0, k) +
                ChannelMean(bytes, kBLevels, sample, spacing, k) +
                ChannelMean(bytes, kAcLevels, sample, 2 * spacing, k)) /
               kHifiFullLevel;
    });
}

}  // namespace cpcdigi::audio
