#include "audio/hifi.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <numeric>

#include "audio/render.hpp"

namespace cpcdigi::audio {
namespace {

constexpr std::size_t kShapes = HifiWeights::kShapes;
constexpr std::size_t kInputShape = 3;
constexpr std::size_t kChannels = 3;
constexpr std::size_t kModelTables = 2;  // ayumi's levels, MAME's as the model takes them
constexpr std::size_t kLevelTerms = kModelTables * kChannels;
// What a sample leaves to the samples after it, for each table: its three
// channels' terms and the input's.
constexpr std::size_t kPendingTerms = kLevelTerms + kModelTables;

// Each channel's share of an entry's level, channel by channel, under both
// tables as the model takes them: [table x 3 + channel].
using ChannelShares = std::array<double, kLevelTerms>;

double ModelLevel(std::size_t modelTable, std::uint8_t volume) {
    return modelTable == 0 ? kAyLevels[volume]
                           : (kMameAyLevels[volume] - kHifiMameOffset) / kHifiMameGain;
}

std::array<ChannelShares, kHifiEntryCount> ModelShares(const HifiTable& table) {
    std::array<ChannelShares, kHifiEntryCount> shares{};
    for (std::size_t e = 0; e < kHifiEntryCount; ++e) {
        const std::array<std::uint8_t, kChannels> volumes = {table[e].a, table[e].b, table[e].c};
        for (std::size_t t = 0; t < kModelTables; ++t) {
            for (std::size_t ch = 0; ch < kChannels; ++ch) {
                shares[e][t * kChannels + ch] = ModelLevel(t, volumes[ch]) / kChannels;
            }
        }
    }
    return shares;
}

// The modified Bessel function I0, by its series, for the Kaiser window.
double BesselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; term > 1e-17 * sum; ++k) {
        const double half = x / (2.0 * k);
        term *= half * half;
        sum += term;
    }
    return sum;
}

// The entries of `table` in the order of their level under both model
// tables, and those levels.
struct ModelTable {
    std::array<ChannelShares, kHifiEntryCount> Shares{};
    std::array<double, kHifiEntryCount> Ayumi{};  // each entry's level
    std::array<double, kHifiEntryCount> Mame{};
    std::array<std::uint8_t, kHifiEntryCount> ByLevel{};  // entries by their mean level
    std::array<double, kHifiEntryCount> SortedMeans{};
    std::size_t Entries = kHifiEntryCount;  // of ByLevel and SortedMeans
};

// `centredOnly`: the entries whose A and C are more than a step apart are
// left out of the order of level (and so of every search for the nearest).
ModelTable MakeModelTable(const HifiTable& table, bool centredOnly = false) {
    ModelTable model;
    model.Shares = ModelShares(table);
    std::array<double, kHifiEntryCount> means{};
    for (std::size_t e = 0; e < kHifiEntryCount; ++e) {
        const ChannelShares& s = model.Shares[e];
        model.Ayumi[e] = s[0] + s[1] + s[2];
        model.Mame[e] = s[3] + s[4] + s[5];
        means[e] = (model.Ayumi[e] + model.Mame[e]) / 2.0;
    }
    model.Entries = 0;
    for (std::size_t e = 0; e < kHifiEntryCount; ++e) {
        if (!centredOnly || std::abs(table[e].a - table[e].c) <= 1) {
            model.ByLevel[model.Entries++] = static_cast<std::uint8_t>(e);
        }
    }
    std::stable_sort(model.ByLevel.begin(), model.ByLevel.begin() + model.Entries,
                     [&](std::uint8_t x, std::uint8_t y) { return means[x] < means[y]; });
    for (std::size_t i = 0; i < model.Entries; ++i) {
        model.SortedMeans[i] = means[model.ByLevel[i]];
    }
    return model;
}

// How far entry `e` sounds from the targets, under both tables at once.
double JointDistance(const ModelTable& model, std::size_t e, double ayumi, double mame) {
    const double da = model.Ayumi[e] - ayumi;
    const double dm = model.Mame[e] - mame;
    return da * da + dm * dm;
}

// The entry nearest the targets, the lower in the order of level on a tie,
// from the entry whose mean level is nearest theirs outwards: an entry whose
// mean lies d away is at least 2 d^2 away under both.
std::uint8_t NearestEntry(const ModelTable& model, double ayumi, double mame) {
    const double mean = (ayumi + mame) / 2.0;
    const auto sorted = std::span(model.SortedMeans).first(model.Entries);
    const auto start = static_cast<std::size_t>(
        std::lower_bound(sorted.begin(), sorted.end(), mean) - sorted.begin());
    const auto bound = [&](std::size_t i) {
        const double d = sorted[i] - mean;
        return 2.0 * d * d;
    };
    std::size_t best = std::min(start, sorted.size() - 1);
    double least = JointDistance(model, model.ByLevel[best], ayumi, mame);
    for (std::size_t i = best + 1; i < sorted.size() && bound(i) < least; ++i) {
        const double d = JointDistance(model, model.ByLevel[i], ayumi, mame);
        if (d < least) {
            least = d;
            best = i;
        }
    }
    for (std::size_t i = std::min(start, sorted.size() - 1); i-- > 0 && bound(i) <= least;) {
        const double d = JointDistance(model, model.ByLevel[i], ayumi, mame);
        if (d <= least) {
            least = d;
            best = i;
        }
    }
    return model.ByLevel[best];
}

// The kHifiCandidates entries nearest the targets, from the entry whose mean
// level is nearest theirs outwards: an entry whose mean lies d away is at
// least 2 d^2 away under both, so the walk stops once that passes the
// farthest kept.
void NearestEntries(const ModelTable& model, double ayumi, double mame,
                    std::span<std::uint8_t, kHifiCandidates> out) {
    std::array<std::pair<double, std::uint8_t>, kHifiCandidates> kept{};
    std::size_t count = 0;
    const auto keep = [&](std::uint8_t e) {
        const double d = JointDistance(model, e, ayumi, mame);
        if (count < kHifiCandidates) {
            kept[count++] = {d, e};
            std::push_heap(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(count));
        } else if (d < kept.front().first) {
            std::pop_heap(kept.begin(), kept.end());
            kept.back() = {d, e};
            std::push_heap(kept.begin(), kept.end());
        }
    };
    const double mean = (ayumi + mame) / 2.0;
    const auto sorted = std::span(model.SortedMeans).first(model.Entries);
    const auto start = static_cast<std::size_t>(
        std::lower_bound(sorted.begin(), sorted.end(), mean) - sorted.begin());
    std::size_t up = start;
    std::size_t down = start;
    const auto bound = [&](std::size_t i) {
        const double d = sorted[i] - mean;
        return 2.0 * d * d;
    };
    while (up < sorted.size() || down > 0) {
        const bool upOpen =
            up < sorted.size() && (count < kHifiCandidates || bound(up) < kept.front().first);
        const bool downOpen =
            down > 0 && (count < kHifiCandidates || bound(down - 1) < kept.front().first);
        if (!upOpen && !downOpen) {
            break;
        }
        if (upOpen && (!downOpen || bound(up) <= bound(down - 1))) {
            keep(model.ByLevel[up++]);
        } else {
            keep(model.ByLevel[--down]);
        }
    }
    std::sort(kept.begin(), kept.end());
    for (std::size_t i = 0; i < kHifiCandidates; ++i) {
        out[i] = kept[i].second;
    }
}

// What the search keeps of the model: each entry's own term, and the terms
// it leaves to each later sample.
struct SearchTerms {
    std::size_t Lags = 0;
    std::array<double, kHifiEntryCount> Own{};
    // [entry][lag - 1][term]: a linear term in the later sample's channels
    // (kLevelTerms) and its inputs (kModelTables).
    std::vector<double> Leaves;
};

SearchTerms MakeSearchTerms(const ModelTable& model, const HifiWeights& weights) {
    SearchTerms terms;
    terms.Lags = weights.Lags.size() - 1;
    terms.Leaves.assign(kHifiEntryCount * terms.Lags * kPendingTerms, 0.0);
    for (std::size_t e = 0; e < kHifiEntryCount; ++e) {
        const ChannelShares& s = model.Shares[e];
        double own = 0.0;
        for (std::size_t t = 0; t < kModelTables; ++t) {
            for (std::size_t p = 0; p < kChannels; ++p) {
                for (std::size_t q = 0; q < kChannels; ++q) {
                    own += s[t * kChannels + p] * weights.Lags[0][p][q] * s[t * kChannels + q];
                }
            }
        }
        terms.Own[e] = own;
        for (std::size_t m = 1; m <= terms.Lags; ++m) {
            double* leaves = &terms.Leaves[(e * terms.Lags + m - 1) * kPendingTerms];
            for (std::size_t t = 0; t < kModelTables; ++t) {
                for (std::size_t q = 0; q < kShapes; ++q) {
                    double sum = 0.0;
                    for (std::size_t p = 0; p < kChannels; ++p) {
                        sum += s[t * kChannels + p] * weights.Lags[m][p][q];
                    }
                    const std::size_t at = q == kInputShape ? kLevelTerms + t : t * kChannels + q;
                    leaves[at] = 2.0 * sum;
                }
            }
        }
    }
    return terms;
}

// The stretched samples, each 0 to 1: over the sound's own range, or (with
// `keepLevel`) the whole 8-bit range.
double Stretched(std::uint8_t sample, const Stretch& stretch) {
    const int range = stretch.Stretched.Highest - stretch.Stretched.Lowest;
    return range == 0 ? 0.0 : static_cast<double>(sample - stretch.Stretched.Lowest) / range;
}

// The weighted variance of `errors` about their mean.
double Spread(std::span<const double> errors, std::span<const std::size_t> counts) {
    double total = 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < errors.size(); ++i) {
        total += static_cast<double>(counts[i]);
        sum += static_cast<double>(counts[i]) * errors[i];
    }
    const double mean = sum / total;
    double spread = 0.0;
    for (std::size_t i = 0; i < errors.size(); ++i) {
        spread += static_cast<double>(counts[i]) * (errors[i] - mean) * (errors[i] - mean);
    }
    return spread / total;
}

// The candidates of each sample (kHifiCandidates entries) and the best
// sequence among them: a Viterbi search whose states are the candidates of
// two consecutive samples, which holds every term of lags 0 and 1 exactly and
// takes the longer lags' terms from each state's best path.
class Search {
  public:
    Search(const ModelTable& model, const SearchTerms& terms, const HifiWeights& weights,
           std::span<const double> ayumiTargets, std::span<const double> mameTargets)
        : model_(model),
          terms_(terms),
          weights_(weights),
          targets_{ayumiTargets, mameTargets},
          count_(ayumiTargets.size()),
          candidates_(count_ * kHifiCandidates),
          back_(count_ * kStates) {
        for (std::size_t k = 0; k < count_; ++k) {
            NearestEntries(model_, targets_[0][k], targets_[1][k],
                           std::span<std::uint8_t, kHifiCandidates>(
                               &candidates_[k * kHifiCandidates], kHifiCandidates));
        }
    }

    void Run(std::span<std::uint8_t> out) {
        Start();
        for (std::size_t k = 1; k < count_; ++k) {
            Step(k);
        }
        Trace(out);
    }

  private:
    static constexpr std::size_t kC = kHifiCandidates;
    static constexpr std::size_t kStates = kC * kC;  // (candidate of k - 1, of k)
    static constexpr double kUnreached = std::numeric_limits<double>::infinity();
    // The entries of a state's path, a byte each, latest lowest: of sample
    // k - 1, k - 2, ... (kHifiMostLags of them).
    using Recent = std::uint64_t;
    static_assert(kHifiMostLags * 8 <= 64);

    static std::uint8_t EntryOf(Recent recent, std::size_t back) {
        return static_cast<std::uint8_t>(recent >> (8 * back));
    }

    std::uint8_t Candidate(std::size_t k, std::size_t c) const { return candidates_[k * kC + c]; }

    // Sample k's linear terms from its inputs and those before it: 2 x the
    // input shape's products with the channels', for each table.
    ChannelShares InputTerms(std::size_t k) const {
        ChannelShares terms{};
        const std::size_t lags = terms_.Lags;
        for (std::size_t t = 0; t < kModelTables; ++t) {
            for (std::size_t r = 0; r < kChannels; ++r) {
                double sum = weights_.Lags[0][r][kInputShape] * targets_[t][k];
                for (std::size_t m = 1; m <= lags && m <= k; ++m) {
                    sum += weights_.Lags[m][kInputShape][r] * targets_[t][k - m];
                }
                terms[t * kChannels + r] = 2.0 * sum;
            }
        }
        return terms;
    }

    // The terms the path `recent` leaves to sample k.
    std::array<double, kPendingTerms> PathTerms(Recent recent, std::size_t k) const {
        std::array<double, kPendingTerms> sum{};
        const std::size_t lags = std::min(terms_.Lags, k);
        for (std::size_t m = 1; m <= lags; ++m) {
            const double* leaves =
                &terms_.Leaves[(EntryOf(recent, m - 1) * terms_.Lags + m - 1) * kPendingTerms];
            for (std::size_t i = 0; i < kPendingTerms; ++i) {
                sum[i] += leaves[i];
            }
        }
        return sum;
    }

    // Sample 0 follows silence: the states (none, candidate) are all there is.
    void Start() {
        std::array<double, kStates>& cost = costs_[now_];
        std::array<Recent, kStates>& recent = recents_[now_];
        cost.fill(kUnreached);
        const ChannelShares input = InputTerms(0);
        for (std::size_t c = 0; c < kC; ++c) {
            const std::uint8_t e = Candidate(0, c);
            double v = terms_.Own[e];
            for (std::size_t j = 0; j < kLevelTerms; ++j) {
                v += model_.Shares[e][j] * input[j];
            }
            cost[c] = v;
            recent[c] = e;
        }
    }

    void Step(std::size_t k) {
        const std::array<double, kStates>& cost = costs_[now_];
        const std::array<Recent, kStates>& recent = recents_[now_];
        std::array<double, kStates>& nextCost = costs_[1 - now_];
        std::array<Recent, kStates>& nextRecent = recents_[1 - now_];
        const ChannelShares input = InputTerms(k);
        // Each state's base cost and linear terms in sample k's channels,
        // laid out by predecessor so that the inner loop runs over it.
        std::array<std::array<double, kC>, kLevelTerms> linear{};
        std::array<double, kC> base{};
        double least = kUnreached;
        for (std::size_t p = 0; p < kC; ++p) {
            for (std::size_t a = 0; a < kC; ++a) {
                const std::size_t state = a * kC + p;
                if (cost[state] == kUnreached) {
                    base[a] = kUnreached;
                    continue;
                }
                const auto path = PathTerms(recent[state], k);
                base[a] = cost[state] + targets_[0][k] * path[kLevelTerms] +
                          targets_[1][k] * path[kLevelTerms + 1];
                for (std::size_t j = 0; j < kLevelTerms; ++j) {
                    linear[j][a] = input[j] + path[j];
                }
            }
            for (std::size_t c = 0; c < kC; ++c) {
                const std::uint8_t e = Candidate(k, c);
                const ChannelShares& s = model_.Shares[e];
                std::array<double, kC> total = base;
                for (std::size_t j = 0; j < kLevelTerms; ++j) {
                    for (std::size_t a = 0; a < kC; ++a) {
                        total[a] += s[j] * linear[j][a];
                    }
                }
                std::size_t best = 0;
                for (std::size_t a = 1; a < kC; ++a) {
                    best = total[a] < total[best] ? a : best;
                }
                const std::size_t next = p * kC + c;
                nextCost[next] = total[best] + terms_.Own[e];
                least = std::min(least, nextCost[next]);
                back_[k * kStates + next] = static_cast<std::uint8_t>(best);
                nextRecent[next] = (recent[best * kC + p] << 8) | e;
            }
        }
        // Costs relative to the best keep their precision over a long sound.
        for (double& value : nextCost) {
            value -= least;
        }
        now_ = 1 - now_;
    }

    void Trace(std::span<std::uint8_t> out) const {
        const std::array<double, kStates>& cost = costs_[now_];
        const auto best =
            static_cast<std::size_t>(std::min_element(cost.begin(), cost.end()) - cost.begin());
        std::size_t p = best / kC;
        std::size_t c = best % kC;
        for (std::size_t k = count_; k-- > 0;) {
            out[k] = Candidate(k, c);
            if (k > 0) {
                const std::size_t a = back_[k * kStates + p * kC + c];
                c = p;
                p = a;
            }
        }
    }

    const ModelTable& model_;
    const SearchTerms& terms_;
    const HifiWeights& weights_;
    std::array<std::span<const double>, kModelTables> targets_;
    std::size_t count_;
    std::vector<std::uint8_t> candidates_;
    std::vector<std::uint8_t> back_;  // the best candidate two samples back, of each state
    // Each state's cost and path, for the sample reached (now_) and the next.
    std::array<std::array<double, kStates>, 2> costs_{};
    std::array<std::array<Recent, kStates>, 2> recents_{};
    std::size_t now_ = 0;
};

// Passes over the sequence that put each sample in turn on the entry, among
// the kHifiRefineReach on each side of its own in the order of level, that
// lowers the whole error most, the samples around it as they are: what the
// search's pairs of samples leave to gain across three or more.
void Refine(const ModelTable& model, const HifiWeights& weights,
            std::span<const double> ayumiTargets, std::span<const double> mameTargets,
            std::span<std::uint8_t> out) {
    const std::size_t count = out.size();
    const std::size_t lags = weights.Lags.size() - 1;
    const std::array<std::span<const double>, kModelTables> targets = {ayumiTargets, mameTargets};
    std::array<std::size_t, kHifiEntryCount> rank{};
    for (std::size_t i = 0; i < model.Entries; ++i) {
        rank[model.ByLevel[i]] = i;
    }
    for (std::size_t pass = 0; pass < kHifiRefinePasses; ++pass) {
        for (std::size_t k = 0; k < count; ++k) {
            // What the rest of the sequence makes of each channel of sample k:
            // the error's linear terms in it, for each table.
            ChannelShares linear{};
            for (std::size_t t = 0; t < kModelTables; ++t) {
                for (std::size_t r = 0; r < kChannels; ++r) {
                    double sum = weights.Lags[0][r][kInputShape] * targets[t][k];
                    for (std::size_t q = 0; q < kChannels; ++q) {
                        sum += weights.Lags[0][r][q] * model.Shares[out[k]][t * kChannels + q];
                    }
                    for (std::size_t m = 1; m <= lags; ++m) {
                        if (k + m < count) {
                            const ChannelShares& later = model.Shares[out[k + m]];
                            sum += weights.Lags[m][r][kInputShape] * targets[t][k + m];
                            for (std::size_t q = 0; q < kChannels; ++q) {
                                sum += weights.Lags[m][r][q] * later[t * kChannels + q];
                            }
                        }
                        if (k >= m) {
                            const ChannelShares& earlier = model.Shares[out[k - m]];
                            sum += weights.Lags[m][kInputShape][r] * targets[t][k - m];
                            for (std::size_t q = 0; q < kChannels; ++q) {
                                sum += weights.Lags[m][q][r] * earlier[t * kChannels + q];
                            }
                        }
                    }
                    linear[t * kChannels + r] = 2.0 * sum;
                }
            }
            const ChannelShares& now = model.Shares[out[k]];
            const std::size_t at = rank[out[k]];
            const std::size_t from = at > kHifiRefineReach ? at - kHifiRefineReach : 0;
            const std::size_t to = std::min(model.Entries, at + kHifiRefineReach + 1);
            double best = 0.0;
            std::uint8_t bestEntry = out[k];
            for (std::size_t i = from; i < to; ++i) {
                const std::uint8_t e = model.ByLevel[i];
                double change = 0.0;
                for (std::size_t t = 0; t < kModelTables; ++t) {
                    std::array<double, kChannels> d{};
                    for (std::size_t r = 0; r < kChannels; ++r) {
                        d[r] = model.Shares[e][t * kChannels + r] - now[t * kChannels + r];
                    }
                    for (std::size_t r = 0; r < kChannels; ++r) {
                        double row = linear[t * kChannels + r];
                        for (std::size_t q = 0; q < kChannels; ++q) {
                            row += weights.Lags[0][r][q] * d[q];
                        }
                        change += d[r] * row;
                    }
                }
                if (change < best) {
                    best = change;
                    bestEntry = e;
                }
            }
            out[k] = bestEntry;
        }
    }
}

// Time in 1/44,100 us, so that whole microseconds and the bounds of the
// rendered samples are both whole numbers.
constexpr std::int64_t kUnitsPerMicro = kRenderSampleRate;
constexpr std::int64_t kUnitsPerRenderSample = kMicrosPerSecond;

// The mean over rendered sample k of the channel written `offsetMicros` into
// each hi-fi sample, at the levels `levels` gives the bytes: silent before the
// sound, then holding each byte's level until the next is written.
double ChannelMean(std::span<const std::uint8_t> bytes,
                   const std::array<double, kHifiEntryCount>& levels, std::uint64_t sampleMicros,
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

// Each entry's level on one channel: [channel][entry], each a third of the output.
std::array<std::array<double, kHifiEntryCount>, kChannels> ChannelLevels(const HifiTable& table,
                                                                         AyTable levels) {
    const AyLevelTable& ay = AyLevels(levels);
    std::array<std::array<double, kHifiEntryCount>, kChannels> out{};
    for (std::size_t e = 0; e < kHifiEntryCount; ++e) {
        out[0][e] = ay[table[e].a] / kChannels;
        out[1][e] = ay[table[e].b] / kChannels;
        out[2][e] = ay[table[e].c] / kChannels;
    }
    return out;
}

using Complex = std::complex<double>;

// The product as written, without the checks for infinities that
// std::complex's operator* makes (a call of its own in WebAssembly).
Complex Times(Complex x, Complex y) {
    return {x.real() * y.real() - x.imag() * y.imag(), x.real() * y.imag() + x.imag() * y.real()};
}

// In-place radix-2 transform; the size is a power of 2.
void Fft(std::vector<Complex>& x) {
    const std::size_t n = x.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(x[i], x[j]);
        }
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const Complex step = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(length));
        for (std::size_t start = 0; start < n; start += length) {
            Complex w = 1.0;
            for (std::size_t k = 0; k < length / 2; ++k) {
                const Complex u = x[start + k];
                const Complex v = Times(x[start + k + length / 2], w);
                x[start + k] = u + v;
                x[start + k + length / 2] = u - v;
                w = Times(w, step);
            }
        }
    }
}

// The transforms of two real sequences at once: `first` + i `second`
// transformed, then parted by the symmetry of a real sequence's transform.
std::pair<std::vector<Complex>, std::vector<Complex>> FftPair(std::vector<Complex> both) {
    Fft(both);
    const std::size_t n = both.size();
    std::vector<Complex> first(n);
    std::vector<Complex> second(n);
    for (std::size_t j = 0; j < n; ++j) {
        const Complex z = both[j];
        const Complex mirror = std::conj(both[(n - j) % n]);
        first[j] = (z + mirror) * 0.5;
        second[j] = Complex((z - mirror).imag(), -(z - mirror).real()) * 0.5;  // / 2i
    }
    return {std::move(first), std::move(second)};
}

}  // namespace

HifiWeights MakeHifiWeights(HifiPace pace) {
    // On a grid of 1 us, where every edge falls: the filter, its running sum,
    // and each shape filtered, the hold from its write to the next.
    const int half = kHifiErrorFilterMicros;
    const auto sample = static_cast<int>(pace.SampleMicros);
    const auto spacing = static_cast<int>(pace.WriteSpacingMicros);
    const std::array<int, kShapes> starts = {0, spacing, 2 * spacing, spacing};
    std::vector<double> filter(static_cast<std::size_t>(2 * half + 1));
    const double cutoff = kHifiErrorCutoffHertz * 1e-6;  // per us
    for (int i = -half; i <= half; ++i) {
        const double sinc =
            i == 0 ? 2.0 * cutoff
                   : std::sin(2.0 * std::numbers::pi * cutoff * i) / (std::numbers::pi * i);
        const double r = static_cast<double>(i) / half;
        filter[static_cast<std::size_t>(i + half)] =
            sinc * BesselI0(kHifiErrorFilterBeta * std::sqrt(1.0 - r * r)) /
            BesselI0(kHifiErrorFilterBeta);
    }
    std::vector<double> running(filter.size() + 1, 0.0);  // running[n]: filter[0..n)
    std::partial_sum(filter.begin(), filter.end(), running.begin() + 1);
    // Shape p filtered at time t (from the first write minus the filter's
    // reach): the filter summed over the hold's microseconds.
    const int first = -half;
    const int span = 2 * half + sample + 2 * spacing;
    const auto filtered = [&](int p, int t) {
        const auto sumTo = [&](int n) {  // the filter's taps at or before n (from -half)
            return running[static_cast<std::size_t>(std::clamp(n + half + 1, 0, 2 * half + 1))];
        };
        const int from = t - starts[static_cast<std::size_t>(p)] - sample;  // taps over (from, to]
        const int to = t - starts[static_cast<std::size_t>(p)];
        const double sum = sumTo(to) - sumTo(from);
        return p == static_cast<int>(kInputShape) ? -sum : sum;
    };
    std::array<std::vector<double>, kShapes> shapes;
    for (std::size_t p = 0; p < kShapes; ++p) {
        shapes[p].resize(static_cast<std::size_t>(span));
        for (int t = 0; t < span; ++t) {
            shapes[p][static_cast<std::size_t>(t)] = filtered(static_cast<int>(p), first + t);
        }
    }
    HifiWeights weights;
    for (int m = 0; m * sample < span; ++m) {
        HifiWeights::Products products{};
        for (std::size_t p = 0; p < kShapes; ++p) {
            for (std::size_t q = 0; q < kShapes; ++q) {
                double sum = 0.0;
                for (int t = m * sample; t < span; ++t) {
                    sum += shapes[p][static_cast<std::size_t>(t)] *
                           shapes[q][static_cast<std::size_t>(t - m * sample)];
                }
                products[p][q] = sum;
            }
        }
        weights.Lags.push_back(products);
    }
    const double unit = weights.Lags[0][kInputShape][kInputShape];
    for (auto& products : weights.Lags) {
        for (auto& row : products) {
            for (double& w : row) {
                w /= unit;
            }
        }
    }
    // The filter's window makes the far lags' weights vanish long before its
    // reach ends: those left out weigh less than kHifiNegligibleWeight.
    weights.Lags.resize(std::min(weights.Lags.size(), kHifiMostLags + 1));
    while (weights.Lags.size() > 2) {
        double largest = 0.0;
        for (const auto& row : weights.Lags.back()) {
            for (const double w : row) {
                largest = std::max(largest, std::abs(w));
            }
        }
        if (largest >= kHifiNegligibleWeight) {
            break;
        }
        weights.Lags.pop_back();
    }
    return weights;
}

namespace {

// Each sample value's count, and its stretched value (0 to 1), where the
// sound has it.
struct ValueCounts {
    std::array<std::size_t, 256> Histogram{};
    std::vector<double> Values;
    std::vector<std::size_t> Counts;
};

ValueCounts CountValues(std::span<const std::uint8_t> samples, const Stretch& stretch) {
    ValueCounts counts;
    for (const std::uint8_t s : samples) {
        ++counts.Histogram[s];
    }
    for (std::size_t v = 0; v < counts.Histogram.size(); ++v) {
        if (counts.Histogram[v] != 0) {
            counts.Values.push_back(Stretched(static_cast<std::uint8_t>(v), stretch));
            counts.Counts.push_back(counts.Histogram[v]);
        }
    }
    return counts;
}

// How near the samples lie to entries both tables agree on, placed so: each
// at its nearest entry under both, the error's spread about its mean (worse
// of the two tables) against the sound's, in dB.
double PlacementFit(const ModelTable& model, const ValueCounts& counts, HifiPlacement placement) {
    const double signal = Spread(counts.Values, counts.Counts);
    std::array<std::vector<double>, kModelTables> errors;
    for (auto& e : errors) {
        e.resize(counts.Values.size());
    }
    for (std::size_t i = 0; i < counts.Values.size(); ++i) {
        const double target = placement.Centre + placement.Scale * (counts.Values[i] - 0.5);
        const std::uint8_t e = NearestEntry(model, target, target);
        errors[0][i] = (model.Ayumi[e] - target) / placement.Scale;
        errors[1][i] = (model.Mame[e] - target) / placement.Scale;
    }
    double worst = std::numeric_limits<double>::infinity();
    for (const auto& e : errors) {
        worst =
            std::min(worst, 10.0 * std::log10(signal / std::max(Spread(e, counts.Counts), 1e-30)));
    }
    return worst;
}

// The sound's samples converted as placed into `out`: each table's targets
// (the levels plus the drift of the nearest entries' error under that table),
// the search, the refining passes.
void Encode(std::span<const std::uint8_t> samples, const Stretch& stretch,
            const ValueCounts& counts, HifiPlacement placement, const ModelTable& model,
            const HifiWeights& weights, const SearchTerms& terms, std::span<std::uint8_t> out) {
    const std::size_t count = samples.size();
    // Each sample's level; with no range, silence.
    const bool flat = stretch.Stretched.Lowest == stretch.Stretched.Highest;
    std::array<double, 256> levelOf{};
    std::array<std::uint8_t, 256> nearestOf{};
    for (std::size_t v = 0; v < levelOf.size(); ++v) {
        levelOf[v] =
            flat ? 0.0
                 : placement.Centre +
                       placement.Scale * (Stretched(static_cast<std::uint8_t>(v), stretch) - 0.5);
        if (counts.Histogram[v] != 0) {
            nearestOf[v] = NearestEntry(model, levelOf[v], levelOf[v]);
        }
    }
    std::vector<double> ayumiTargets(count);
    std::vector<double> mameTargets(count);
    std::vector<double> ayumiErrors(count + 1, 0.0);
    std::vector<double> mameErrors(count + 1, 0.0);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t s = samples[i];
        ayumiErrors[i + 1] = ayumiErrors[i] + model.Ayumi[nearestOf[s]] - levelOf[s];
        mameErrors[i + 1] = mameErrors[i] + model.Mame[nearestOf[s]] - levelOf[s];
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t from = i > kHifiDriftReach ? i - kHifiDriftReach : 0;
        const std::size_t to = std::min(count, i + kHifiDriftReach + 1);
        const auto n = static_cast<double>(to - from);
        ayumiTargets[i] = levelOf[samples[i]] + (ayumiErrors[to] - ayumiErrors[from]) / n;
        mameTargets[i] = levelOf[samples[i]] + (mameErrors[to] - mameErrors[from]) / n;
    }
    Search search(model, terms, weights, ayumiTargets, mameTargets);
    search.Run(out);
    Refine(model, weights, ayumiTargets, mameTargets, out);
}

}  // namespace

HifiPlacement ChooseHifiPlacement(std::span<const std::uint8_t> samples, const Stretch& stretch) {
    const ModelTable model = MakeModelTable(kHifiCentredTriples, true);
    const ValueCounts counts = CountValues(samples, stretch);
    if (counts.Values.size() < 2) {
        return {};
    }
    HifiPlacement chosen;
    double chosenDecibels = PlacementFit(model, counts, chosen) + kHifiPlacementGainDecibels;
    for (const double scale : kHifiPlacementScales) {
        const auto steps = static_cast<int>(std::floor((1.0 - scale) / kHifiPlacementCentreStep));
        for (int step = 0; step <= steps; ++step) {
            const HifiPlacement placement{scale, scale / 2 + step * kHifiPlacementCentreStep};
            const double decibels = PlacementFit(model, counts, placement);
            if (decibels > chosenDecibels) {
                chosenDecibels = decibels;
                chosen = placement;
            }
        }
    }
    return chosen;
}

Stretch ConvertHifiSound(std::span<const std::uint8_t> samples, std::vector<std::uint8_t>& out,
                         bool keepLevel, const HifiTable& table, HifiPace pace) {
    out.resize(samples.size());
    if (samples.empty()) {
        return {};
    }
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    const Stretch stretch{{*low, *high}, keepLevel ? kWholeSampleRange : SampleRange{*low, *high}};
    const HifiPlacement placement =
        keepLevel ? HifiPlacement{} : ChooseHifiPlacement(samples, stretch);
    const ModelTable model = MakeModelTable(table);
    const HifiWeights weights = MakeHifiWeights(pace);
    const SearchTerms terms = MakeSearchTerms(model, weights);
    Encode(samples, stretch, CountValues(samples, stretch), placement, model, weights, terms, out);
    return stretch;
}

std::size_t RenderedHifiSampleCount(std::size_t length, HifiPace pace) {
    const std::uint64_t scaled = length * pace.SampleMicros * kRenderSampleRate;
    return static_cast<std::size_t>((scaled + kMicrosPerSecond - 1) / kMicrosPerSecond);
}

std::vector<std::int16_t> RenderHifiSound(std::span<const std::uint8_t> bytes,
                                          const HifiTable& table, HifiPace pace, AyTable levels) {
    const std::uint64_t sample = pace.SampleMicros;
    const std::uint64_t spacing = pace.WriteSpacingMicros;
    const auto channels = ChannelLevels(table, levels);
    return CoupledSamples(RenderedHifiSampleCount(bytes.size(), pace), [&](std::size_t k) {
        return ChannelMean(bytes, channels[0], sample, 0, k) +
               ChannelMean(bytes, channels[1], sample, spacing, k) +
               ChannelMean(bytes, channels[2], sample, 2 * spacing, k);
    });
}

std::optional<double> HifiSnrDecibels(std::span<const std::uint8_t> samples,
                                      std::span<const std::uint8_t> bytes, const HifiTable& table,
                                      HifiPace pace, AyTable levels) {
    // In the band below 4 kHz both signals are their 8 kHz sequences' spectra
    // times the spectra of the holds they are made of: the input's from its
    // sample's start, each channel's from its write. Transforms of the
    // sequences padded with silence give both at the bins of the padded length.
    const std::size_t count = std::min(samples.size(), bytes.size());
    std::size_t size = 1;
    while (size < count + 64) {
        size <<= 1;
    }
    const auto channels = ChannelLevels(table, levels);
    const std::uint8_t lowest = *std::min_element(samples.begin(), samples.begin() + count);
    std::vector<Complex> ab(size);
    std::vector<Complex> cInput(size);
    for (std::size_t k = 0; k < count; ++k) {
        ab[k] = {channels[0][bytes[k]], channels[1][bytes[k]]};
        // The input from its lowest sample, which both start from alike.
        cInput[k] = {channels[2][bytes[k]], static_cast<double>(samples[k] - lowest)};
    }
    const auto [a, b] = FftPair(std::move(ab));
    const auto [c, input] = FftPair(std::move(cInput));
    const double sampleSeconds = static_cast<double>(pace.SampleMicros) * 1e-6;
    const double spacingSeconds = static_cast<double>(pace.WriteSpacingMicros) * 1e-6;
    const double rc = 1.0 / (2.0 * std::numbers::pi * kHighPassHertz);
    const std::size_t last = size / 2 - 1;  // below 4 kHz
    const double binHertz = 1.0 / (static_cast<double>(size) * sampleSeconds);
    // Each bin's share of the cross-spectrum, the reference's times the
    // playing's conjugate; and the energies.
    std::vector<Complex> cross(last + 1);
    double referenceEnergy = 0.0;
    double playedEnergy = 0.0;
    for (std::size_t j = 1; j <= last; ++j) {
        const double w = 2.0 * std::numbers::pi * static_cast<double>(j) * binHertz;
        // A hold of one sample from 0: (1 - e^(-iwT)) / iw; one from d is
        // that times e^(-iwd).
        const Complex open = 1.0 - std::polar(1.0, -w * sampleSeconds);
        const Complex hold(open.imag() / w, -open.real() / w);
        const Complex late = std::polar(1.0, -w * spacingSeconds);
        // The output's coupling, a one-pole RC high-pass, alike on both:
        // iwRC / (1 + iwRC).
        const double wrc = w * rc;
        const Complex coupling = Complex(wrc * wrc, wrc) / (1.0 + wrc * wrc);
        const Complex shaping = Times(hold, coupling);
        const Complex reference = Times(input[j], shaping);
        const Complex played = Times(a[j] + Times(b[j] + Times(c[j], late), late), shaping);
        cross[j] = Times(reference, std::conj(played));
        referenceEnergy += std::norm(reference);
        playedEnergy += std::norm(played);
    }
    if (referenceEnergy == 0.0 || playedEnergy == 0.0) {
        return std::nullopt;
    }
    // How well the reference delayed by `delay` us fits: delaying it turns
    // bin j by -2 pi f_j delay.
    const auto fit = [&](int delay) {
        const Complex step = std::polar(1.0, -2.0 * std::numbers::pi * binHertz * delay * 1e-6);
        Complex turn = step;
        double sum = 0.0;
        for (std::size_t j = 1; j <= last; ++j) {
            sum += Times(cross[j], turn).real();
            turn = Times(turn, step);
        }
        return sum;
    };
    // The fit changes slowly with the delay (nothing above 4 kHz): the best
    // to kHifiSnrCoarseDelay us first, then to the microsecond around it.
    int best = kHifiSnrMinDelay;
    double bestFit = fit(best);
    for (int delay = kHifiSnrMinDelay + kHifiSnrCoarseDelay; delay <= kHifiSnrMaxDelay;
         delay += kHifiSnrCoarseDelay) {
        const double f = fit(delay);
        if (f > bestFit) {
            bestFit = f;
            best = delay;
        }
    }
    const int coarse = best;
    for (int delay = std::max(kHifiSnrMinDelay, coarse - kHifiSnrCoarseDelay + 1);
         delay <= std::min(kHifiSnrMaxDelay, coarse + kHifiSnrCoarseDelay - 1); ++delay) {
        const double f = delay == coarse ? bestFit : fit(delay);
        if (f > bestFit) {
            bestFit = f;
            best = delay;
        }
    }
    if (bestFit <= 0.0) {
        return -std::numeric_limits<double>::infinity();
    }
    const double residual = referenceEnergy - bestFit * bestFit / playedEnergy;
    return 10.0 * std::log10(referenceEnergy / residual);
}

}  // namespace cpcdigi::audio
