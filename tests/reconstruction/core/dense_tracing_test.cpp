// Tracings clicked densely with a shaking hand: more points never make the path worse.
//
// The same catheters are traced sparsely (tens of clicks) and densely (hundreds to tens of
// thousands of points), each point 0.7 or 1 px off: every density must place the frames
// within the sparse cards' bound, and tell nothing where the catheter never runs level.
// The cards come from two sources: the realistic-card fixture, and a generator of this
// file's own (another catheter, clicks spaced along each view's own image curve rather
// than along the catheter in space, its own random numbers), so that the claim does not
// rest on one recipe.
#include "../realistic_cards.h"

#include "reconstruction/core/catheter_path.h"
#include "reconstruction/core/geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace kestrova::reconstruction;

namespace {

constexpr int kFrames = 100;
// The bound the sparse cards keep (realistic_path_test): 95 % of the frames within it.
constexpr double kSparseBound = 12.0;

// A catheter of its own, in image units as the fixture's (X the LAO column, Y the row,
// Z the depth seen by the LAO view; the RAO column is kRao0 - Z), tabulated densely.
class OwnCatheter {
public:
    static constexpr double kRao0 = 600.0;
    static constexpr int kSamples = 40000;

    OwnCatheter()
    {
        constexpr double pi = 3.14159265358979323846;
        for (int i = 0; i <= kSamples; ++i) {
            const double u = double(i) / kSamples;
            const double X = 270.0 + 105.0 * std::sin(2.1 * pi * u + 0.7) + 20.0 * std::cos(4.3 * pi * u);
            const double Y = 70.0 + 380.0 * u + 11.0 * std::sin(3.7 * pi * u + 1.1);  // always falling
            const double Z = 215.0 + 85.0 * std::cos(1.5 * pi * u) - 30.0 * std::sin(2.7 * pi * u);
            space_.emplace_back(X, Y, Z);
        }
        arc_ = Arcs([](const TPointXYZ& p) { return p; });
        laoArc_ = Arcs([](const TPointXYZ& p) { return TPointXYZ{p.x, p.y, 0.0}; });
        raoArc_ = Arcs([](const TPointXYZ& p) { return TPointXYZ{kRao0 - p.z, p.y, 0.0}; });
    }

    // The sample index where a table of arcs reaches s (linear between samples).
    static double IndexAt(const std::vector<double>& arcs, double s)
    {
        const auto it = std::lower_bound(arcs.begin(), arcs.end(), s);
        if (it == arcs.begin())
            return 0.0;
        if (it == arcs.end())
            return double(arcs.size() - 1);
        const std::size_t i = static_cast<std::size_t>(it - arcs.begin());
        return double(i - 1) + (s - arcs[i - 1]) / (arcs[i] - arcs[i - 1]);
    }

    TPointXYZ AtIndex(double index) const
    {
        const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(index), space_.size() - 2);
        const double f = index - double(i);
        const TPointXYZ& a = space_[i];
        const TPointXYZ& b = space_[i + 1];
        return {a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z)};
    }

    const std::vector<double>& Arc() const { return arc_; }
    const std::vector<double>& LaoArc() const { return laoArc_; }
    const std::vector<double>& RaoArc() const { return raoArc_; }

private:
    template <typename Project>
    std::vector<double> Arcs(Project project) const
    {
        std::vector<double> arcs{0.0};
        for (std::size_t i = 1; i < space_.size(); ++i)
            arcs.push_back(arcs.back() + Norm(project(space_[i]) - project(space_[i - 1])));
        return arcs;
    }

    std::vector<TPointXYZ> space_;
    std::vector<double> arc_, laoArc_, raoArc_;
};

// xorshift64* and Box-Muller: this file's own random numbers.
class OwnRandom {
public:
    explicit OwnRandom(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    double Uniform()
    {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return (double((state_ * 0x2545F4914F6CDD1Dull) >> 11) + 0.5) / 9007199254740992.0;
    }
    double Normal() { return std::sqrt(-2.0 * std::log(Uniform())) * std::cos(6.283185307179586 * Uniform()); }

private:
    std::uint64_t state_;
};

// A card and its truth: the frame positions (model coordinates) where frame k belongs.
struct TruthCard {
    std::string name;
    ReconstructionInput input;
    std::vector<TPointXYZ> truth;  // kFrames positions, truth[0] at the LAO tracing's start end
};

// The own generator's card: `points` per view (0: 35 to 45 uneven clicks), clicked along
// each view's image curve with `jitter` px of error per coordinate; the views start and
// end a few pixels apart; odd seeds are traced from the bottom.
TruthCard OwnCard(int points, double jitter, std::uint32_t seed)
{
    static const OwnCatheter catheter;
    OwnRandom random(seed * 7919u + static_cast<std::uint32_t>(points) + static_cast<std::uint32_t>(jitter * 100));
    TruthCard card;
    card.name = "own/" + std::to_string(points) + "/" + std::to_string(jitter).substr(0, 3) + "/seed" + std::to_string(seed);
    // Arc (px of the view's image curve) left untraced at the top and at the bottom.
    const double gaps[2][2] = {{2.0 + seed % 3, 1.0 + seed % 2}, {0.5 + seed % 2, 3.0 - seed % 3}};
    double firstIndex = 0.0, lastIndex = double(OwnCatheter::kSamples);
    for (int view = 0; view < 2; ++view) {
        const std::vector<double>& arcs = view == 0 ? catheter.LaoArc() : catheter.RaoArc();
        const double a = gaps[view][0], b = arcs.back() - gaps[view][1];
        std::vector<double> at;
        const int count = points > 0 ? points : 35 + static_cast<int>(random.Uniform() * 11);
        if (points > 0) {
            for (int i = 0; i < count; ++i)
                at.push_back(a + (b - a) * i / (count - 1));
        } else {
            std::vector<double> steps;
            double sum = 0.0;
            for (int i = 1; i < count; ++i) {
                steps.push_back(0.4 + 1.2 * random.Uniform());
                sum += steps.back();
            }
            at.push_back(a);
            for (double step : steps)
                at.push_back(at.back() + (b - a) * step / sum);
            at.back() = b;
        }
        WallContour clicks;
        for (double s : at) {
            const TPointXYZ p = catheter.AtIndex(OwnCatheter::IndexAt(arcs, s));
            const double column = view == 0 ? p.x : OwnCatheter::kRao0 - p.z;
            clicks.push_back({static_cast<int>(std::lround(column + jitter * random.Normal())),
                              static_cast<int>(std::lround(p.y + jitter * random.Normal()))});
        }
        firstIndex = std::max(firstIndex, OwnCatheter::IndexAt(arcs, a));
        lastIndex = std::min(lastIndex, OwnCatheter::IndexAt(arcs, b));
        if (seed % 2 == 1)
            std::reverse(clicks.begin(), clicks.end());
        (view == 0 ? card.input.laoCatheter : card.input.raoCatheter) = clicks;
    }
    card.input.frameCount = kFrames;
    // The shared stretch in space, from the end where the LAO tracing starts.
    const std::vector<double>& arcs = catheter.Arc();
    const auto arcAt = [&arcs](double index) {
        const auto i = std::min<std::size_t>(static_cast<std::size_t>(index), arcs.size() - 2);
        return arcs[i] + (index - double(i)) * (arcs[i + 1] - arcs[i]);
    };
    double s0 = arcAt(firstIndex), s1 = arcAt(lastIndex);
    if (seed % 2 == 1)
        std::swap(s0, s1);
    for (int k = 0; k < kFrames; ++k) {
        const TPointXYZ p = catheter.AtIndex(OwnCatheter::IndexAt(arcs, s0 + (s1 - s0) * k / kFrames));
        card.truth.emplace_back(p.x, -p.y, p.z);
    }
    return card;
}

// The fixture's card: `points` per view (0: its clicked card of 40 and 36 clicks).
TruthCard FixtureCard(int points, double jitter, std::uint32_t seed)
{
    using namespace realistic_cards;
    CardRecipe recipe = points > 0 ? DenseCard(points, seed) : ShapedCard(Shape::Coronary, seed, 40, 36);
    recipe.jitter = jitter;
    recipe.fromBottom = seed % 2 == 0;
    const Card fixture = MakeCard(recipe);
    TruthCard card;
    card.name = "fixture/" + std::to_string(points) + "/" + std::to_string(jitter).substr(0, 3) + "/seed" +
                std::to_string(seed);
    card.input = WithFrames(fixture, kFrames);
    for (int k = 0; k < kFrames; ++k)
        card.truth.push_back(fixture.Truth(double(k) / kFrames));
    return card;
}

struct Rebuilt {
    bool refused = false;
    std::string refusal;
    std::vector<std::string> warnings;
    std::vector<double> errors;  // per frame, the path's start put on the truth's
};

Rebuilt Rebuild(const TruthCard& card)
{
    Rebuilt r;
    try {
        const CatheterPath path = BuildCatheterPath(card.input, r.warnings, {});
        const std::size_t n = std::min<std::size_t>(path.points.size(), card.truth.size());
        for (std::size_t k = 0; k < n; ++k)
            r.errors.push_back(Norm(path.points[k] + card.truth[0] - card.truth[k]));
    } catch (const ReconstructionRefused& e) {
        r.refused = true;
        r.refusal = e.what();
    }
    return r;
}

double Percentile95(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[static_cast<std::size_t>(std::ceil(0.95 * double(v.size()))) - 1];
}

} // namespace

TEST(DenseTracings, MorePointsNeverMakeThePathWorse)
{
    // Joined point to point (merged only within 3 px), shaky points put frames up to 17 px
    // off (95th percentile) on these cards; 6 of the 60 dense cards were told "runs nearly
    // level ... back and forth" where the catheter never runs level, and 3 were refused
    // (twice as turning back in height, once by the interpolation meeting two coinciding
    // points): the small ups and downs of the points in height survived the merging and
    // the reduction.
    struct Source {
        const char* name;
        TruthCard (*make)(int, double, std::uint32_t);
    };
    const Source sources[] = {{"fixture", FixtureCard}, {"own", OwnCard}};
    const int densities[] = {0, 300, 1000, 20000};
    const double jitters[] = {0.7, 1.0};
    constexpr std::uint32_t kSeeds = 5;
    std::printf("%-8s %-7s %7s %6s %10s %10s %8s %8s\n", "source", "order", "points", "jitter", "worst p95", "worst",
                "remarks", "refused");
    // Each card as clicked, and as the angiography window stores it: ordered by nearness
    // after every click (up to 1,000 points: the ordering takes time in the square of the
    // points; StoredInTheWindowsOrderOfNearness takes denser ones).
    for (const bool windowOrder : {false, true})
    for (const Source& source : sources)
        for (const int points : densities)
            for (const double jitter : jitters) {
                if (windowOrder && points > 1000)
                    continue;
                double worstP95 = 0.0, worst = 0.0;
                int remarks = 0, refusals = 0;
                for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
                    TruthCard card = source.make(points, jitter, seed);
                    if (windowOrder) {
                        OrderCatheterPoints(card.input.laoCatheter);
                        OrderCatheterPoints(card.input.raoCatheter);
                        card.name += "/window order";
                    }
                    const Rebuilt r = Rebuild(card);
                    if (r.refused) {
                        ADD_FAILURE() << card.name << ": " << r.refusal;
                        ++refusals;
                        continue;
                    }
                    ASSERT_EQ(r.errors.size(), static_cast<std::size_t>(kFrames)) << card.name;
                    const double p95 = Percentile95(r.errors);
                    worstP95 = std::max(worstP95, p95);
                    worst = std::max(worst, *std::max_element(r.errors.begin(), r.errors.end()));
                    remarks += r.warnings.empty() ? 0 : 1;
                    EXPECT_LT(p95, kSparseBound) << card.name;
                    // The catheter never runs level nor turns: nothing to tell.
                    for (const std::string& w : r.warnings)
                        ADD_FAILURE() << card.name << ": " << w;
                }
                std::printf("%-8s %-7s %7s %6.1f %10.1f %10.1f %6d/%u %6d/%u\n", source.name,
                            windowOrder ? "window" : "clicked", points > 0 ? std::to_string(points).c_str() : "sparse", jitter, worstP95, worst, remarks,
                            kSeeds, refusals, kSeeds);
            }
}

TEST(DenseTracings, StoredInTheWindowsOrderOfNearness)
{
    // The angiography window keeps its lists ordered by nearness from the first point; a
    // shaky dense tracing saved from it leaves points of the band behind, picked up at the
    // end of the list. The path takes the stored order, merging such a band more coarsely
    // until it runs steadily: still within the sparse bound, and nothing to tell.
    for (const int points : {1000, 20000})
        for (const std::uint32_t seed : {1u, 2u}) {
            TruthCard card = FixtureCard(points, 1.0, seed);
            OrderCatheterPoints(card.input.laoCatheter);
            OrderCatheterPoints(card.input.raoCatheter);
            const Rebuilt r = Rebuild(card);
            ASSERT_FALSE(r.refused) << card.name << ": " << r.refusal;
            EXPECT_LT(Percentile95(r.errors), kSparseBound) << card.name;
            for (const std::string& w : r.warnings)
                ADD_FAILURE() << card.name << ": " << w;
        }
}
