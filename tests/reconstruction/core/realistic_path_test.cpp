// The catheter path on realistic cards (see realistic_cards.h): clicked tracings with
// jitter and uneven steps, dense tracings, tracings clicked from either end, catheters
// that run level or turn back. Every frame is checked against its true arc position.
#include "../realistic_cards.h"

#include "reconstruction/core/catheter_path.h"
#include "reconstruction/core/geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace kestrova::reconstruction;
using namespace realistic_cards;

namespace {

constexpr int kFrames = 100;

struct Outcome {
    bool refused = false;
    std::string refusal;
    std::vector<std::string> warnings;
    CatheterPath path;
    std::vector<double> errors;
    double maxError = 0.0;
};

Outcome Rebuild(const Card& card, int frames = kFrames)
{
    Outcome o;
    try {
        o.path = BuildCatheterPath(WithFrames(card, frames), o.warnings, {});
        o.errors = card.FrameErrors(o.path.points, frames);
        o.maxError = *std::max_element(o.errors.begin(), o.errors.end());
    } catch (const ReconstructionRefused& e) {
        o.refused = true;
        o.refusal = e.what();
    }
    return o;
}

std::string Describe(const Outcome& o)
{
    if (o.refused)
        return "refused: " + o.refusal;
    std::string s = "max error " + std::to_string(o.maxError) + " px";
    for (const std::string& w : o.warnings)
        s += "; warning: " + w;
    return s;
}

bool Mentions(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// The two numbers of the first "<prefix>rows A-B" in a message.
bool RowsIn(const std::string& text, const std::string& prefix, int& a, int& b)
{
    const std::string key = prefix + "rows ";
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        const char* p = text.c_str() + at + key.size();
        char* end = nullptr;
        const long first = std::strtol(p, &end, 10);
        if (end == p || *end != '-')
            continue;
        const char* q = end + 1;
        const long second = std::strtol(q, &end, 10);
        if (end == q)
            continue;
        a = static_cast<int>(first);
        b = static_cast<int>(second);
        return true;
    }
    return false;
}

} // namespace

TEST(RealisticCards, FramesLandNearTheirTrueArcPosition)
{
    // 20 to 80 uneven clicks a pixel off, the tracings ending a few pixels apart: every
    // frame within 12 px of where it belongs (leaving out the last click put frames up
    // to 26 px off on these cards, and 175 px with 5 or 6 clicks).
    for (const CardRecipe& recipe : OrdinaryCards()) {
        const Outcome o = Rebuild(MakeCard(recipe));
        ASSERT_FALSE(o.refused) << recipe.name << ": " << o.refusal;
        EXPECT_TRUE(o.warnings.empty()) << recipe.name << ": " << Describe(o);
        EXPECT_LT(o.maxError, 12.0) << recipe.name << ": " << Describe(o);
        // The last frame sits one frame step before the true end.
        EXPECT_LT(o.errors.back(), 12.0) << recipe.name;
    }
    // Five or six clicks cannot follow every bend, but the path runs the whole way.
    for (const CardRecipe& recipe : FewClickCards()) {
        const Outcome o = Rebuild(MakeCard(recipe));
        ASSERT_FALSE(o.refused) << recipe.name << ": " << o.refusal;
        EXPECT_LT(o.maxError, 35.0) << recipe.name << ": " << Describe(o);
        EXPECT_LT(o.errors.back(), 12.0) << recipe.name << ": " << Describe(o);
    }
}

TEST(RealisticCards, RepeatedClicksChangeNothing)
{
    // Every click made twice and the last one three times: the same path, not the one
    // that ends a click early. A pixel clicked again later, out of order, moves nothing
    // by more than a pixel.
    for (const CardRecipe& recipe : {OrdinaryCards()[0], OrdinaryCards()[3], FewClickCards()[1]}) {
        const Card card = MakeCard(recipe);
        Card repeated = card, again = card;
        for (WallContour* t : {&repeated.input.laoCatheter, &repeated.input.raoCatheter}) {
            WallContour twice;
            for (const PixelPoint& p : *t)
                twice.insert(twice.end(), {p, p});
            twice.push_back(t->back());
            *t = twice;
        }
        for (WallContour* t : {&again.input.laoCatheter, &again.input.raoCatheter})
            t->push_back((*t)[t->size() / 2]);
        const Outcome a = Rebuild(card), b = Rebuild(repeated), c = Rebuild(again);
        ASSERT_FALSE(a.refused || b.refused || c.refused) << recipe.name;
        EXPECT_EQ(a.path.points, b.path.points) << recipe.name;
        ASSERT_EQ(a.path.points.size(), c.path.points.size()) << recipe.name;
        for (std::size_t k = 0; k < a.path.points.size(); ++k)
            EXPECT_LT(Norm(a.path.points[k] - c.path.points[k]), 1.0) << recipe.name << " frame " << k + 1;
    }
}

TEST(RealisticCards, DenseTracingsGiveTheSparsePath)
{
    // A point every pixel or less (300 to 100,000 points per view, sub-pixel jitter before
    // rounding): the same path as the clicked card, frames within 6 px of the truth.
    // These broke the path before (a few pixels long, "point budget spent", refusals).
    const Outcome sparse = Rebuild(MakeCard(ShapedCard(Shape::Coronary, 5, 40, 36)));
    ASSERT_FALSE(sparse.refused);
    for (const int points : {300, 500, 1000, 1500, 3000, 10000, 100000}) {
        const Card card = MakeCard(DenseCard(points));
        const Outcome o = Rebuild(card);
        ASSERT_FALSE(o.refused) << points << " points: " << o.refusal;
        EXPECT_TRUE(o.warnings.empty()) << points << " points: " << Describe(o);
        EXPECT_LT(o.maxError, 6.0) << points << " points: " << Describe(o);
        ASSERT_GE(o.path.points.size(), static_cast<std::size_t>(kFrames));
        // Frame by frame against the clicked card's path (both start on the same end).
        double worst = 0;
        for (int k = 0; k < kFrames; ++k)
            worst = std::max(worst, Norm(o.path.points[k] - sparse.path.points[k]));
        EXPECT_LT(worst, 12.0) << points << " points";
    }
    // A shaky dense tracing (a band of pixels two or three wide).
    CardRecipe shaky = DenseCard(20000, 11);
    shaky.jitter = 1.0;
    const Outcome o = Rebuild(MakeCard(shaky));
    ASSERT_FALSE(o.refused) << o.refusal;
    EXPECT_LT(o.maxError, 10.0) << Describe(o);
}

TEST(RealisticCards, CatheterTurningBackInHeightIsRefused)
{
    // The catheter loops up again by about 45 rows: refused, naming the view and the rows
    // it runs through twice (it was placed 80 to 470 px off, in silence).
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        const Card card = MakeCard(ShapedCard(Shape::TurnsBack, seed));
        double from = 0, to = 0;
        ASSERT_TRUE(card.catheter.TurnsBack(kHeightNoise, &from, &to));
        const Outcome o = Rebuild(card);
        ASSERT_TRUE(o.refused) << "seed " << seed << ": " << Describe(o);
        EXPECT_TRUE(Mentions(o.refusal, "turns back in height")) << o.refusal;
        for (const char* view : {"the LAO tracing between ", "the RAO tracing between "}) {
            int a = 0, b = 0;
            ASSERT_TRUE(RowsIn(o.refusal, view, a, b)) << o.refusal;
            EXPECT_NEAR(a, from, 6.0) << view << o.refusal;
            EXPECT_NEAR(b, to, 6.0) << view << o.refusal;
        }
    }
    // Turned back in one view only (a tracing clicked up and down again).
    Card card = MakeCard(OrdinaryCards()[1]);
    WallContour& rao = card.input.raoCatheter;
    const PixelPoint turn = rao[rao.size() / 2];
    rao.push_back({turn.x + 40, turn.y - 12});
    const Outcome o = Rebuild(card);
    ASSERT_TRUE(o.refused) << Describe(o);
    EXPECT_TRUE(Mentions(o.refusal, "the RAO tracing between rows")) << o.refusal;
    EXPECT_FALSE(Mentions(o.refusal, "LAO tracing between")) << o.refusal;
}

TEST(RealisticCards, TracingsStartingAtOppositeEndsAreTold)
{
    struct Case {
        const char* what;
        bool laoReversed, raoReversed, fromBottom, warned;
    };
    const Case cases[] = {
        {"LAO clicked from the far end", true, false, false, true},
        {"RAO clicked from the far end", false, true, false, true},
        {"both from the bottom", false, false, true, false},
        {"both from the top", false, false, false, false},
    };
    for (const Case& c : cases) {
        CardRecipe recipe = OrdinaryCards()[4];
        recipe.laoReversed = c.laoReversed;
        recipe.raoReversed = c.raoReversed;
        recipe.fromBottom = c.fromBottom;
        const Outcome o = Rebuild(MakeCard(recipe));
        ASSERT_FALSE(o.refused) << c.what << ": " << o.refusal;
        // Frame 1 at the LAO tracing's start either way (the truth starts there).
        EXPECT_LT(o.maxError, 12.0) << c.what << ": " << Describe(o);
        ASSERT_EQ(o.warnings.size(), c.warned ? 1u : 0u) << c.what << ": " << Describe(o);
        if (c.warned) {
            const std::string& w = o.warnings.front();
            EXPECT_TRUE(Mentions(w, "LAO") && Mentions(w, "RAO") && Mentions(w, "opposite ends")) << w;
            EXPECT_TRUE(Mentions(w, c.laoReversed ? "placed at the bottom" : "placed at the top")) << w;
        }
    }
}

TEST(RealisticCards, LevelStretchIsTold)
{
    // Over about 150 px the catheter's height changes by 4 rows: a pixel of click noise
    // moves the frames there by tens of pixels (they were placed 35 to 140 px off, in
    // silence). The warning names the rows where the true catheter runs level.
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        const Card card = MakeCard(ShapedCard(Shape::LevelStretch, seed, 30 + seed * 7, 60 - seed * 5));
        const double top = card.catheter.RowAt(0.40), bottom = card.catheter.RowAt(0.58);
        const Outcome o = Rebuild(card);
        ASSERT_FALSE(o.refused) << o.refusal;
        ASSERT_EQ(o.warnings.size(), 1u) << "seed " << seed << ": " << Describe(o);
        const std::string& w = o.warnings.front();
        EXPECT_TRUE(Mentions(w, "runs nearly level in both views")) << w;
        // Level, and back and forth along a tracing only where that was found too, each
        // with its own rows.
        EXPECT_EQ(w.rfind("The catheter runs nearly level in both views (", 0), 0u) << w;
        const std::string tail = ": the two views cannot tell where it goes there, and frames there may lie far "
                                 "from their true place.";
        EXPECT_TRUE(w.size() > tail.size() && w.compare(w.size() - tail.size(), tail.size(), tail) == 0) << w;
        if (Mentions(w, "back and forth")) {
            const std::size_t at = w.find("), and the path runs back and forth along the ");
            ASSERT_NE(at, std::string::npos) << w;
            const std::string said = w.substr(at);
            EXPECT_TRUE(Mentions(said, "along the LAO tracing (") || Mentions(said, "along the RAO tracing (") ||
                        Mentions(said, "along the LAO and RAO tracings ("))
                << w;
        }
        int a = 0, b = 0;
        ASSERT_TRUE(RowsIn(w, "LAO ", a, b) || RowsIn(w, "", a, b)) << w;
        EXPECT_NEAR(a, top, 6.0) << w;
        EXPECT_NEAR(b, bottom, 6.0) << w;
    }
}

TEST(MissingRows, LikeWithLike)
{
    // Covered height against the shared height, both in rows; noise (4 rows, or 2 % of
    // the shared range) is not reported.
    struct Case {
        RowRange shared, covered;
        std::vector<std::pair<double, double>> missing;
    };
    const Case cases[] = {
        {{60, 460}, {61, 458}, {}},
        {{60, 460}, {66, 460}, {}},           // 6 rows < 2 % of 400
        {{60, 460}, {152, 460}, {{60, 152}}},
        {{60, 460}, {60, 301}, {{301, 460}}},
        {{60, 460}, {200, 300}, {{60, 200}, {300, 460}}},
        {{100, 120}, {100, 113}, {{113, 120}}}, // 7 rows > 4
    };
    for (const Case& c : cases) {
        std::vector<std::pair<double, double>> got;
        for (const RowRange& r : MissingRows(c.shared, c.covered))
            got.emplace_back(r.top, r.bottom);
        EXPECT_EQ(got, c.missing) << c.covered.top << "-" << c.covered.bottom;
    }
}

TEST(RealisticCards, NeverSilentlyWrong)
{
    // Over ordinary, few-click, dense, level and turning cards: either the frames land
    // near their truth, or the user is told (a warning or a refusal). A path that leaves
    // out height must say which rows, and the rows it names and the height it covers
    // must together make up the height both tracings share.
    std::vector<CardRecipe> recipes = OrdinaryCards();
    for (const CardRecipe& s : FewClickCards())
        recipes.push_back(s);
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        CardRecipe c;
        c.name = "fewclicks-seed" + std::to_string(seed);
        c.seed = seed;
        c.laoPoints = 5 + seed % 2;
        c.raoPoints = 5 + seed / 2 % 2;
        c.raoTopGap = seed % 4;
        recipes.push_back(c);
    }
    recipes.push_back(DenseCard(2000, 3));
    recipes.push_back(ShapedCard(Shape::TurnsBack, 4));
    for (std::uint32_t seed = 7; seed <= 10; ++seed)
        recipes.push_back(ShapedCard(Shape::LevelStretch, seed, 20 + 9 * seed, 75 - 5 * seed));
    int told = 0;
    for (const CardRecipe& recipe : recipes) {
        const Card card = MakeCard(recipe);
        const Outcome o = Rebuild(card);
        if (o.refused || !o.warnings.empty()) {
            ++told;
        } else {
            EXPECT_LT(o.maxError, recipe.laoPoints <= 6 ? 35.0 : 12.0) << recipe.name << ": " << Describe(o);
        }
        for (const std::string& w : o.warnings) {
            if (!Mentions(w, "leaves out part of the height"))
                continue;
            int a = 0, b = 0;
            ASSERT_TRUE(RowsIn(w, "", a, b)) << w;
            double top = 1e9, bottom = -1e9;
            for (const TPointXYZ& p : o.path.points) {
                top = std::min(top, -p.y);
                bottom = std::max(bottom, -p.y);
            }
            const double sharedSpan = card.Truth(0).y - card.Truth(1).y;
            EXPECT_NEAR((bottom - top) + (b - a), std::abs(sharedSpan), 8.0) << recipe.name << ": " << w;
        }
    }
    std::printf("%d of %zu cards told the user\n", told, recipes.size());
}
