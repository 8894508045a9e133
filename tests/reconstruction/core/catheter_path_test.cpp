// The catheter path against the helix oracle, and its ordering, height and refusal rules.
#include "helix_testutil.h"

#include "reconstruction/core/catheter_path.h"
#include "reconstruction/core/geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace kestrova::reconstruction;
using namespace helix_test;

namespace {

struct HelixCase {
    int tracingPoints;
    int frames;
    bool reversed;  // the clinician traced from the other end
};

void PrintTo(const HelixCase& c, std::ostream* os)
{
    *os << c.tracingPoints << "-point tracings, " << c.frames << " frames" << (c.reversed ? ", traced backwards" : "");
}

class HelixOracle : public ::testing::TestWithParam<HelixCase> {};

} // namespace

TEST_P(HelixOracle, PathFollowsTheHelixFromTheTracedStart)
{
    const HelixCase c = GetParam();
    ReconstructionInput in = HelixInput(c.tracingPoints, c.frames);
    if (c.reversed) {
        std::reverse(in.laoCatheter.begin(), in.laoCatheter.end());
        std::reverse(in.raoCatheter.begin(), in.raoCatheter.end());
    }
    std::vector<std::string> warnings;
    const CatheterPath path = BuildCatheterPath(in, warnings, {});
    EXPECT_TRUE(warnings.empty()) << warnings.front();

    ASSERT_TRUE(path.points.size() == static_cast<std::size_t>(c.frames) ||
                path.points.size() == static_cast<std::size_t>(c.frames) + 1)
        << path.points.size();
    EXPECT_EQ(path.points[0], TPointXYZ(0, 0, 0)); // exactly

    // Shifted back by the true start (the end the tracing started at), every point lies
    // on the helix, and t runs away from that start.
    const double tStart = c.reversed ? kTurns : 0.0;
    const TPointXYZ start = Helix(tStart);
    double previousT = tStart;
    for (std::size_t k = 0; k < path.points.size(); ++k) {
        double t = 0;
        EXPECT_LT(DistanceToHelix(path.points[k] + start, &t), 1.5) << "point " << k;
        if (k > 0) {
            EXPECT_TRUE(c.reversed ? t < previousT : t > previousT) << "point " << k;
        }
        previousT = t;
    }

    // Equal spacing.
    double mean = 0;
    for (std::size_t k = 1; k < static_cast<std::size_t>(c.frames); ++k)
        mean += Norm(path.points[k] - path.points[k - 1]);
    mean /= c.frames - 1;
    for (std::size_t k = 1; k < static_cast<std::size_t>(c.frames); ++k)
        EXPECT_NEAR(Norm(path.points[k] - path.points[k - 1]), mean, 0.03 * mean) << "step " << k;

    // One frame per analysed frame at most, unit tangents along growing k.
    ASSERT_EQ(path.frames.tangents.size(), std::min<std::size_t>(c.frames, path.points.size()));
    for (std::size_t k = 0; k < path.frames.tangents.size(); ++k) {
        double t = 0;
        DistanceToHelix(path.points[k] + start, &t);
        const TPointXYZ T = path.frames.tangents[k];
        const TPointXYZ N = path.frames.normals[k];
        const TPointXYZ B = path.frames.binormals[k];
        EXPECT_NEAR(Norm(T), 1.0, 1e-9);
        EXPECT_NEAR(Norm(N), 1.0, 1e-9);
        EXPECT_NEAR(Dot(T, N), 0.0, 1e-9);
        EXPECT_NEAR(Norm(B - Cross(T, N)), 0.0, 1e-9);
        const double along = Dot(T, HelixTangent(t)) * (c.reversed ? -1 : 1);
        EXPECT_GT(along, 0.99) << "frame " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Helix, HelixOracle,
                         ::testing::Values(HelixCase{150, 50, false}, HelixCase{150, 100, false},
                                           HelixCase{300, 50, false}, HelixCase{300, 100, false},
                                           HelixCase{150, 50, true}, HelixCase{300, 100, true}));

TEST(Helix, ShiftedBeyondTheOldSweepDepthGivesTheSamePath)
{
    // LAO x reaches 530: a sweep of 400 px would miss the RAO surface.
    ReconstructionInput in = HelixInput(150, 50);
    ReconstructionInput shifted = in;
    shifted.laoCatheter = LaoTracing(150, 250);
    std::vector<std::string> w1, w2;
    const CatheterPath a = BuildCatheterPath(in, w1, {});
    const CatheterPath b = BuildCatheterPath(shifted, w2, {});
    EXPECT_TRUE(w2.empty());
    // N or N + 1 points either way; the common ones coincide.
    const std::size_t n = std::min(a.points.size(), b.points.size());
    ASSERT_GE(n, 50u);
    for (std::size_t k = 0; k < n; ++k)
        EXPECT_LT(Norm(a.points[k] - b.points[k]), 0.05) << "point " << k;
}

TEST(Helix, PathRunsToTheLastTracingPoint)
{
    // Every tracing point counts: the last sample lies within one frame step of the
    // helix's end (the path stopped one tracing step short when the last point was left
    // out), also when the last pixel was clicked twice.
    for (const bool twice : {false, true}) {
        const int n = 150;
        ReconstructionInput in = HelixInput(n, 50);
        if (twice) {
            in.laoCatheter.push_back(in.laoCatheter.back());
            in.raoCatheter.push_back(in.raoCatheter.back());
        }
        std::vector<std::string> warnings;
        const CatheterPath path = BuildCatheterPath(in, warnings, {});
        double tLast = 0;
        DistanceToHelix(path.points.back() + Helix(0), &tLast);
        const double pathStep = kTurns / 50;
        const double tracingStep = kTurns / (n - 1);
        EXPECT_GT(tLast, kTurns - pathStep - 0.2 * tracingStep) << (twice ? "last pixel clicked twice" : "");
    }
}

TEST(Helix, StraightCatheterHasFramesWithoutNaN)
{
    ReconstructionInput in;
    for (int y = 20; y <= 220; y += 10) {
        in.laoCatheter.push_back({100, y});
        in.raoCatheter.push_back({150, y});
    }
    in.frameCount = 30;
    std::vector<std::string> warnings;
    const CatheterPath path = BuildCatheterPath(in, warnings, {});
    ASSERT_EQ(path.frames.tangents.size(), 30u);
    for (std::size_t k = 0; k < 30; ++k) {
        EXPECT_NEAR(path.frames.tangents[k].y, -1.0, 1e-6);
        EXPECT_NEAR(Norm(path.frames.normals[k]), 1.0, 1e-9);
        EXPECT_NEAR(Dot(path.frames.normals[k], path.frames.tangents[k]), 0.0, 1e-9);
    }
}

TEST(OrderCatheterPoints, Rules)
{
    struct Case {
        WallContour in, expected;
    };
    const Case cases[] = {
        // The first point stays, the rest follow by nearness.
        {{{0, 0}, {3, 0}, {1, 0}, {2, 0}}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        // The first point is not moved even when it lies in the middle.
        {{{2, 0}, {0, 0}, {3, 0}, {1, 0}}, {{2, 0}, {3, 0}, {1, 0}, {0, 0}}},
        // Of two equally near points the earlier stays next.
        {{{0, 0}, {0, 1}, {1, 0}, {5, 5}}, {{0, 0}, {0, 1}, {1, 0}, {5, 5}}},
        {{{0, 0}, {5, 5}, {1, 0}, {0, 1}}, {{0, 0}, {1, 0}, {0, 1}, {5, 5}}},
        {{}, {}},
        {{{4, 4}}, {{4, 4}}},
    };
    for (const Case& c : cases) {
        WallContour p = c.in;
        OrderCatheterPoints(p);
        EXPECT_EQ(p, c.expected);
    }
}

TEST(MatchHeights, TheLowerTracingIsScaledUpAndTruncated)
{
    struct Case {
        WallContour lao, rao, laoOut, raoOut;
    };
    const Case cases[] = {
        // Equal heights: nothing changes.
        {{{10, 5}, {20, 100}}, {{7, 3}, {9, 100}}, {{10, 5}, {20, 100}}, {{7, 3}, {9, 100}}},
        // LAO lower: LAO scaled by 100/30, truncated toward zero.
        {{{10, 5}, {20, 30}}, {{7, 3}, {9, 100}}, {{33, 16}, {66, 100}}, {{7, 3}, {9, 100}}},
        // RAO lower: RAO scaled by 90/40; the higher tracing is never scaled down.
        {{{10, 5}, {20, 90}}, {{7, 3}, {9, 40}}, {{10, 5}, {20, 90}}, {{15, 6}, {20, 90}}},
    };
    for (const Case& c : cases) {
        WallContour lao = c.lao, rao = c.rao;
        MatchHeights(lao, rao);
        EXPECT_EQ(lao, c.laoOut);
        EXPECT_EQ(rao, c.raoOut);
    }
}

TEST(SweepDepth, FourHundredUnlessATracingReachesIt)
{
    EXPECT_EQ(SweepDepth(WallContour{{100, 1}, {389, 2}}, WallContour{{50, 1}}), 400);
    EXPECT_EQ(SweepDepth(WallContour{{100, 1}, {391, 2}}, WallContour{{50, 1}}), 401);
    EXPECT_EQ(SweepDepth(WallContour{{100, 1}}, WallContour{{1000, 1}}), 1010);
    // No int arithmetic to overflow at the edge of what a point holds.
    EXPECT_EQ(SweepDepth(WallContour{{2147483647, 1}}, WallContour{{5, 1}}), 2147483657.0);
}

TEST(MatchHeights, HeightsTooFarApartAreRefused)
{
    // Scaling the lower tracing would leave anything a model can hold (and an int).
    WallContour lao{{65535, 1}, {65000, 0}, {64000, 1}}, rao{{1, 65535}, {2, 30000}, {3, 10}};
    EXPECT_THROW(MatchHeights(lao, rao), ReconstructionRefused);
    ReconstructionInput in;
    in.laoCatheter = lao;
    in.raoCatheter = rao;
    in.frameCount = 10;
    std::vector<std::string> warnings;
    try {
        BuildCatheterPath(in, warnings, {});
        ADD_FAILURE() << "not refused";
    } catch (const ReconstructionRefused& e) {
        EXPECT_NE(std::string(e.what()).find("differ too much in height"), std::string::npos) << e.what();
    }
}

TEST(CatheterPathRefusals, OneClearMessage)
{
    const ReconstructionInput good = HelixInput(150, 50);
    struct Case {
        const char* what;
        std::function<void(ReconstructionInput&)> spoil;
        const char* message;
    };
    const Case cases[] = {
        {"no frames", [](ReconstructionInput& in) { in.frameCount = 0; }, "no analysed IVUS frames"},
        {"empty RAO", [](ReconstructionInput& in) { in.raoCatheter.clear(); },
         "Cannot construct 3D because you have not defined the LAO or/and RAO catheter"},
        {"two LAO points", [](ReconstructionInput& in) { in.laoCatheter.resize(2); },
         "The LAO catheter tracing has fewer than three points"},
        {"RAO on the top row",
         [](ReconstructionInput& in) { in.raoCatheter = {{10, 0}, {20, 0}, {30, 0}}; },
         "The RAO catheter tracing lies on the top row"},
        {"a point beyond any image",
         [](ReconstructionInput& in) { in.raoCatheter[7] = {70000, 12}; },
         "The RAO catheter tracing holds the point (70000, 12), outside any image"},
        {"a negative coordinate",
         [](ReconstructionInput& in) { in.laoCatheter[3] = {-2147483647 - 1, 40}; },
         "The LAO catheter tracing holds the point (-2147483648, 40), outside any image"},
        {"a frame count no card can have",
         [](ReconstructionInput& in) { in.frameCount = 2147483647; },
         "more than a pull-back can hold"},
        {"three clicks within two pixels",
         [](ReconstructionInput& in) { in.laoCatheter = {{300, 425}, {300, 426}, {301, 427}, {300, 425}}; },
         "The LAO catheter tracing has fewer than three points at least 3 pixels apart"},
    };
    for (const Case& c : cases) {
        ReconstructionInput in = good;
        c.spoil(in);
        std::vector<std::string> warnings;
        try {
            BuildCatheterPath(in, warnings, {});
            ADD_FAILURE() << c.what << ": not refused";
        } catch (const ReconstructionRefused& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

TEST(CatheterPathRefusals, SurfacesThatDoNotMeet)
{
    // Tracings without a common height (the whole path keeps the bottoms matched, so this
    // is reached only through the projections).
    std::vector<TPointXYZ> L, R;
    for (int y = 170; y <= 200; y += 10)
        L.emplace_back(100, -y, 0);
    for (int y = 10; y <= 40; y += 10)
        R.emplace_back(0, -y, 300);
    std::vector<std::string> warnings;
    try {
        CatheterPathFromProjections(L, R, 400, L.front(), 10, warnings, nullptr);
        ADD_FAILURE() << "not refused";
    } catch (const ReconstructionRefused& e) {
        EXPECT_NE(std::string(e.what()).find("do not meet in space"), std::string::npos) << e.what();
    }
}

TEST(Helix, LowerTracingIsScaledToTheHigherOne)
{
    // The RAO view drawn at half the size: its tracing is scaled up by the ratio of the
    // greatest heights (truncated to whole pixels) and the path still follows the helix.
    ReconstructionInput in = HelixInput(150, 50);
    for (PixelPoint& p : in.raoCatheter)
        p = {p.x / 2, p.y / 2};
    std::vector<std::string> warnings;
    const CatheterPath path = BuildCatheterPath(in, warnings, {});
    ASSERT_GE(path.points.size(), 50u);
    for (std::size_t k = 0; k < path.points.size(); ++k)
        EXPECT_LT(DistanceToHelix(path.points[k] + Helix(0)), 2.5) << "point " << k;
}

TEST(Helix, PointsClickedTwiceChangeNothing)
{
    const ReconstructionInput in = HelixInput(150, 50);
    ReconstructionInput doubled = in;
    for (WallContour* t : {&doubled.laoCatheter, &doubled.raoCatheter}) {
        WallContour twice;
        for (const PixelPoint& p : *t) {
            twice.push_back(p);
            twice.push_back(p);
        }
        *t = twice;
    }
    std::vector<std::string> w1, w2;
    const CatheterPath a = BuildCatheterPath(in, w1, {});
    const CatheterPath b = BuildCatheterPath(doubled, w2, {});
    EXPECT_EQ(a.points, b.points);

    ReconstructionInput three = in;
    three.laoCatheter = {{5, 5}, {5, 5}, {6, 9}, {6, 9}};
    EXPECT_THROW(BuildCatheterPath(three, w1, {}), ReconstructionRefused);
    three.laoCatheter = {{5, 5}, {5, 5}, {6, 9}, {6, 9}, {7, 14}};
    EXPECT_NO_THROW(BuildCatheterPath(three, w1, {}));
}

namespace {

std::string RefusalOf(const ReconstructionInput& in)
{
    std::vector<std::string> warnings;
    try {
        BuildCatheterPath(in, warnings, {});
    } catch (const ReconstructionRefused& e) {
        return e.what();
    }
    return {};
}

// A tracing running down the image from (x0, 100) by `dx` columns per `step` rows, then
// the clicks `then`.
WallContour Straight(int x0, int dx, int step, int bottom, const WallContour& then = {})
{
    WallContour t;
    for (int y = 100, x = x0; y <= bottom; y += step, x += dx)
        t.push_back({x, y});
    t.insert(t.end(), then.begin(), then.end());
    return t;
}

// A dense tracing: a click on every row of column `x` from row `from` to row `to` (up the
// image when `to` is smaller), then the clicks `then`.
WallContour Dense(int x, int from, int to, const WallContour& then = {})
{
    WallContour t;
    for (int y = from;; y += to >= from ? 1 : -1) {
        t.push_back({x, y});
        if (y == to)
            break;
    }
    t.insert(t.end(), then.begin(), then.end());
    return t;
}

// The figures a turn-back refusal names for the tracing of `view`, checked against its
// clicks: the two clicks by number and place, the rows between them (beyond the click
// noise), above or below as they lie, the way the tracing runs, "comes after" only for a
// click stored later, and the click that goes back lying against the way it runs.
void ExpectTrueFigures(const std::string& refusal, const std::string& view, const WallContour& clicks, bool runsDown,
                       const char* what)
{
    const std::size_t tracing = refusal.find("the " + view + " tracing between ");
    ASSERT_NE(tracing, std::string::npos) << what << ": " << refusal;
    const std::size_t at = refusal.find("(its click ", tracing);
    ASSERT_NE(at, std::string::npos) << what << ": " << refusal;
    int back = 0, of = 0, other = 0, rows = 0, read = 0, end = 0;
    PixelPoint backAt{}, otherAt{};
    char lies[6] = {}, runs[5] = {};
    ASSERT_EQ(std::sscanf(refusal.c_str() + at, "(its click %d of %d, at (%d, %d), %n", &back, &of, &backAt.x, &backAt.y,
                          &read),
              4)
        << what << ": " << refusal;
    const char* rest = refusal.c_str() + at + read;
    const bool comesAfter =
        std::sscanf(rest, "comes after click %d, at (%d, %d), and lies %d rows %5[a-z] it, though the tracing runs "
                          "%4[a-z] the image)%n",
                    &other, &otherAt.x, &otherAt.y, &rows, lies, runs, &end) == 6 &&
        end > 0;
    if (!comesAfter) {
        end = 0;
        ASSERT_EQ(std::sscanf(rest, "lies %d rows %5[a-z] click %d, at (%d, %d), which the tracing reaches first, "
                                    "though the tracing runs %4[a-z] the image)%n",
                              &rows, lies, &other, &otherAt.x, &otherAt.y, runs, &end),
                  6)
            << what << ": " << refusal;
        ASSERT_GT(end, 0) << what << ": " << refusal;
    }
    ASSERT_EQ(of, static_cast<int>(clicks.size())) << what << ": " << refusal;
    ASSERT_TRUE(back >= 1 && back <= of && other >= 1 && other <= of && back != other) << what << ": " << refusal;
    EXPECT_EQ(clicks[back - 1], backAt) << what << ": " << refusal;
    EXPECT_EQ(clicks[other - 1], otherAt) << what << ": " << refusal;
    EXPECT_EQ(rows, std::abs(backAt.y - otherAt.y)) << what << ": " << refusal;
    EXPECT_GT(rows, kHeightNoise) << what << ": " << refusal;
    const std::string liesWay = lies, runsWay = runs;
    ASSERT_TRUE(liesWay == "above" || liesWay == "below") << what << ": " << refusal;
    ASSERT_TRUE(runsWay == "up" || runsWay == "down") << what << ": " << refusal;
    EXPECT_EQ(liesWay == "above", backAt.y < otherAt.y) << what << ": " << refusal;
    EXPECT_EQ(runsWay == "down", runsDown) << what << ": " << refusal;
    EXPECT_EQ(liesWay == "above", runsDown) << what << ": the click that goes back lies against the run: " << refusal;
    if (comesAfter) {
        EXPECT_LT(other, back) << what << ": " << refusal;
    }
}

} // namespace

TEST(CatheterPathOrder, ClicksAreFollowedInTheirStoredOrder)
{
    // Rows fall steadily across a sharp sideways bend: the third click lies 60 px aside.
    // Joined nearest-first, the bend's click came last and the tracing seemed to run
    // back up from row 180 to 120 (refused as turning back in height).
    ReconstructionInput in;
    in.laoCatheter = {{200, 100}, {200, 110}, {260, 120}, {200, 130}, {200, 140},
                      {200, 150}, {200, 160}, {200, 170}, {200, 180}};
    in.raoCatheter = Straight(300, 0, 10, 180);
    in.frameCount = 40;
    std::vector<std::string> warnings;
    CatheterPath path;
    ASSERT_NO_THROW(path = BuildCatheterPath(in, warnings, {})) << RefusalOf(in);
    // The path goes out to the bend and back (model y = -row, point 0 on row 100) and runs
    // down to the last click.
    double furthest = 0.0, rowThere = 0.0;
    for (const TPointXYZ& p : path.points)
        if (p.x > furthest) {
            furthest = p.x;
            rowThere = 100 - p.y;
        }
    EXPECT_NEAR(furthest, 60.0, 4.0);
    EXPECT_NEAR(rowThere, 120.0, 4.0);
    EXPECT_NEAR(100 - path.points.back().y, 180.0, 8.0);  // within a frame step
    EXPECT_NEAR(path.points.back().x, 0.0, 1.0);

    // The same clicks as the angiography window keeps them (each next the nearest not yet
    // joined, as "Show as line" draws them): the bend's click comes last, and the refusal
    // says so, naming that click and why it came out of its place.
    OrderCatheterPoints(in.laoCatheter);
    ASSERT_EQ(in.laoCatheter.back(), (PixelPoint{260, 120}));
    const std::string refusal = RefusalOf(in);
    for (const char* says :
         {"The catheter turns back in height: the LAO tracing between rows 120-180 (its click 9 of 9, at (260, 120), "
          "comes after click 8, at (200, 180), and lies 60 rows above it, though the tracing runs down the image).",
          "A tracing is followed in the order in which \"Show as line\" joins its clicks: from the first click, each "
          "next one is the nearest click not yet joined, so a click beside a sharp bend can be joined out of its "
          "place along the catheter.",
          "move it nearer the clicks before and after it"})
        EXPECT_NE(refusal.find(says), std::string::npos) << says << "\nnot in: " << refusal;
}

TEST(CatheterPathOrder, AListStoredOutOfTurnIsTakenInTheOrderOfNearness)
{
    // A list not kept in the order of its tracing (here a click added at the end that
    // belongs between two others) runs steadily once ordered by nearness, as the
    // angiography window would hold it: it is rebuilt, not refused.
    ReconstructionInput in;
    in.laoCatheter = Straight(200, 3, 10, 300);
    in.laoCatheter.push_back({232, 188});
    in.raoCatheter = Straight(100, 2, 10, 300);
    in.frameCount = 30;
    std::vector<std::string> warnings;
    EXPECT_NO_THROW(BuildCatheterPath(in, warnings, {})) << RefusalOf(in);
    EXPECT_TRUE(warnings.empty());
}

TEST(CatheterPathOrder, TurningBackNamesTheClickThatGoesBack)
{
    // The refusal names the view, the rows, and the click that goes back (its number in
    // the stored order and its place) against the deepest click before it in the order the
    // refusal says the tracing is followed. Each tracing turns back both as stored and in
    // the order of nearness. In the last three, the last click lands beside the deepest one
    // and merges with it: the merged point stands at the deeper, later click, and the click
    // compared with must still be one that comes before the click that goes back.
    // The dense tracings (a click every row) are clicked down and up the image. Where the
    // last click, back on the line and deeper, joins the merged point of clicks stored
    // before the one that goes back, the clicks before that one lie no deeper than it: the
    // later click is named, as one the tracing reaches first. A tracing whose ends lie on
    // one row runs the way it first moves beyond the click noise.
    struct Case {
        const char* what;
        WallContour lao, rao;
        const char* named;  // in the message
        bool byNearness;    // the list is in the order of nearness (as the window keeps it)
        bool laoDown = true, raoDown = true;  // the way each tracing runs, as clicked
    };
    WallContour lastClickUp = Straight(200, 3, 10, 300);  // 21 clicks
    lastClickUp.push_back({262, 130});  // far from where it would belong in either order
    WallContour oneClickUp = Straight(200, 3, 10, 300);
    oneClickUp[11] = {233, 150};  // click 12 (row 210) moved 50 rows above click 11, away from the others
    WallContour upward = Straight(200, 3, 10, 300);
    std::reverse(upward.begin(), upward.end());  // clicked from the bottom up
    upward[6] = {242, 290};                       // click 7 (row 240) moved 40 rows below click 6
    WallContour mergesDeepest = Straight(200, 0, 10, 300);  // 21 clicks, rows 100-300
    mergesDeepest.push_back({300, 240});
    mergesDeepest.push_back({201, 301});  // beside click 21, a row deeper
    WallContour mergesDeepestByNearness = mergesDeepest;
    OrderCatheterPoints(mergesDeepestByNearness);  // (201, 301) before (300, 240)
    ASSERT_NE(mergesDeepestByNearness, mergesDeepest);
    WallContour mergesHighest = Straight(200, 0, 10, 300);
    std::reverse(mergesHighest.begin(), mergesHighest.end());  // clicked from the bottom up, rows 300-100
    mergesHighest.push_back({300, 160});
    mergesHighest.push_back({199, 99});  // beside click 21, a row higher
    WallContour raoUpward = Straight(100, 2, 10, 300);
    std::reverse(raoUpward.begin(), raoUpward.end());
    // A click far back near the end of a dense tracing, then on along the line: the clicks
    // after it join merged points started before it, so the merged tracing ends at it.
    WallContour strayUp = Dense(200, 100, 280);
    strayUp.insert(strayUp.begin() + 171, {300, 90});  // between rows 270 and 271
    WallContour strayDown = Dense(200, 290, 110);
    strayDown.insert(strayDown.begin() + 171, {300, 300});  // between rows 120 and 119
    WallContour sparseUpward = Straight(200, 0, 15, 280);  // rows 100-280
    std::reverse(sparseUpward.begin(), sparseUpward.end());
    WallContour sparseUpwardStrayLast = sparseUpward;
    sparseUpwardStrayLast.push_back({300, 283});
    WallContour sparseUpwardStrayBack = sparseUpward;
    sparseUpwardStrayBack.push_back({300, 200});
    const Case cases[] = {
        {"a click added at the end, back up the image", Straight(100, 2, 10, 300), lastClickUp,
         "the RAO tracing between rows 130-300 (its click 22 of 22, at (262, 130), comes after click 21, at "
         "(260, 300), and lies 170 rows above it, though the tracing runs down the image)", true},
        {"a click out of place", oneClickUp, Straight(100, 2, 10, 300),
         "the LAO tracing between rows 150-200 (its click 12 of 21, at (233, 150), comes after click 11, at "
         "(230, 200), and lies 50 rows above it, though the tracing runs down the image)", false},
        {"a tracing clicked upwards", upward, Straight(100, 2, 10, 300),
         "the LAO tracing between rows 250-290 (its click 7 of 21, at (242, 290), comes after click 6, at "
         "(245, 250), and lies 40 rows below it, though the tracing runs up the image)", false, false},
        {"the last click merges with the deepest, as stored", mergesDeepest, Straight(100, 2, 10, 300),
         "the LAO tracing between rows 240-301 (its click 22 of 23, at (300, 240), comes after click 21, at "
         "(200, 300), and lies 60 rows above it, though the tracing runs down the image)", false},
        {"the same clicks in the order of nearness", mergesDeepestByNearness, Straight(100, 2, 10, 300),
         "the LAO tracing between rows 240-301 (its click 23 of 23, at (300, 240), comes after click 22, at "
         "(201, 301), and lies 61 rows above it, though the tracing runs down the image)", true},
        {"the last click merges with the deepest, clicked upwards", mergesHighest, raoUpward,
         "the LAO tracing between rows 99-160 (its click 22 of 23, at (300, 160), comes after click 21, at "
         "(200, 100), and lies 60 rows below it, though the tracing runs up the image)", false, false, false},
        {"dense, a click aside, then the last one deeper on the line", Dense(200, 100, 280, {{300, 285}, {200, 290}}),
         Straight(100, 0, 10, 290),
         "the LAO tracing between rows 285-290 (its click 182 of 183, at (300, 285), lies 5 rows above click 183, at "
         "(200, 290), which the tracing reaches first, though the tracing runs down the image)", false},
        {"dense, a click aside on the row of the click before, then the last one deeper",
         Dense(200, 100, 280, {{300, 280}, {200, 290}}), Straight(100, 0, 10, 290),
         "the LAO tracing between rows 280-290 (its click 182 of 183, at (300, 280), lies 10 rows above click 183, at "
         "(200, 290), which the tracing reaches first, though the tracing runs down the image)", false},
        {"dense, clicked upwards, a click aside, then the last one higher on the line",
         Dense(200, 290, 110, {{300, 105}, {200, 100}}), raoUpward,
         "the LAO tracing between rows 100-105 (its click 182 of 183, at (300, 105), lies 5 rows below click 183, at "
         "(200, 100), which the tracing reaches first, though the tracing runs up the image)", false, false, false},
        {"dense, a click aside far back up", Dense(200, 100, 280, {{300, 200}}), Straight(100, 0, 10, 290),
         "the LAO tracing between rows 200-280 (its click 182 of 182, at (300, 200), comes after click 181, at "
         "(200, 280), and lies 80 rows above it, though the tracing runs down the image)", true},
        {"dense, clicked upwards, a click aside far back down", Dense(200, 290, 110, {{300, 200}}), raoUpward,
         "the LAO tracing between rows 110-200 (its click 182 of 182, at (300, 200), comes after click 181, at "
         "(200, 110), and lies 90 rows below it, though the tracing runs up the image)", true, false, false},
        {"dense in both views, down in one and up in the other", Dense(200, 100, 280, {{300, 285}, {200, 290}}),
         Dense(100, 290, 110, {{300, 105}, {100, 100}}),
         "the LAO tracing between rows 285-290 (its click 182 of 183, at (300, 285), lies 5 rows above click 183, at "
         "(200, 290), which the tracing reaches first, though the tracing runs down the image), and the RAO tracing "
         "between rows 100-105 (its click 182 of 183, at (300, 105), lies 5 rows below click 183, at (100, 100), "
         "which the tracing reaches first, though the tracing runs up the image)", false, true, false},
        {"dense, a click far back up near the end, then on down", strayUp, Straight(100, 0, 10, 290),
         "the LAO tracing between rows 90-280 (its click 172 of 182, at (300, 90), comes after click 171, at "
         "(200, 270), and lies 180 rows above it, though the tracing runs down the image)", false},
        {"dense, clicked upwards, a click far back down near the end, then on up", strayDown, raoUpward,
         "the LAO tracing between rows 110-300 (its click 172 of 182, at (300, 300), comes after click 171, at "
         "(200, 120), and lies 180 rows below it, though the tracing runs up the image)", false, false, false},
        {"dense, up and back down to the row it started on", Dense(200, 200, 100, Dense(260, 100, 200)),
         Straight(100, 0, 10, 200),
         "the LAO tracing between rows 100-200 (its click 149 of 202, at (260, 147), comes after click 101, at "
         "(200, 100), and lies 47 rows below it, though the tracing runs up the image)", true, false},
        {"dense, down and back up to the row it started on", Dense(200, 100, 200, Dense(260, 200, 100)),
         Straight(100, 0, 10, 200),
         "the LAO tracing between rows 100-200 (its click 149 of 202, at (260, 153), comes after click 101, at "
         "(200, 200), and lies 47 rows above it, though the tracing runs down the image)", true, true},
        // A stray click at either end, on the row of the other end, near it or past it, turns
        // neither the way the tracing runs (the way most of its clicks go) nor the clicks named.
        {"dense, a stray last click below the first row", Dense(200, 100, 280, {{300, 102}}), Straight(100, 0, 10, 290),
         "the LAO tracing between rows 102-280 (its click 182 of 182, at (300, 102), comes after click 181, at (200, "
         "280), and lies 178 rows above it, though the tracing runs down the image)", true},
        {"dense, a stray last click on the first row", Dense(200, 100, 280, {{300, 100}}), Straight(100, 0, 10, 290),
         "the LAO tracing between rows 100-280 (its click 182 of 182, at (300, 100), comes after click 181, at (200, "
         "280), and lies 180 rows above it, though the tracing runs down the image)", true},
        {"dense, a stray last click a row above the first", Dense(200, 100, 280, {{300, 99}}), Straight(100, 0, 10, 290),
         "the LAO tracing between rows 99-280 (its click 182 of 182, at (300, 99), comes after click 181, at (200, "
         "280), and lies 181 rows above it, though the tracing runs down the image)", true},
        {"dense, a stray last click two rows above the first", Dense(200, 100, 280, {{300, 98}}),
         Straight(100, 0, 10, 290),
         "the LAO tracing between rows 98-280 (its click 182 of 182, at (300, 98), comes after click 181, at (200, "
         "280), and lies 182 rows above it, though the tracing runs down the image)", true},
        {"dense, clicked upwards, a stray last click five rows below the first", Dense(200, 290, 110, {{300, 295}}),
         raoUpward,
         "the LAO tracing between rows 110-295 (its click 182 of 182, at (300, 295), comes after click 181, at (200, "
         "110), and lies 185 rows below it, though the tracing runs up the image)", true, false, false},
        {"dense, a stray first click below the last, and a click far back up at the end",
         Dense(300, 283, 283, Dense(200, 100, 280, {{300, 200}})), Straight(100, 0, 10, 290),
         "the LAO tracing between rows 100-283 (its click 2 of 183, at (200, 100), comes after click 1, at (300, "
         "283), and lies 183 rows above it, though the tracing runs down the image)", false},
        {"dense, clicked upwards, a stray first click above the last, and a click far back down at the end",
         Dense(300, 107, 107, Dense(200, 290, 110, {{300, 200}})), raoUpward,
         "the LAO tracing between rows 107-290 (its click 2 of 183, at (200, 290), comes after click 1, at (300, "
         "107), and lies 183 rows below it, though the tracing runs up the image)", false, false, false},
        {"sparse, a stray last click above the first", Straight(200, 0, 15, 280, {{300, 97}}), Straight(100, 0, 10, 290),
         "the LAO tracing between rows 97-280 (its click 14 of 14, at (300, 97), comes after click 13, at (200, "
         "280), and lies 183 rows above it, though the tracing runs down the image)", true},
        {"sparse, a stray first click below the last, and a click far back up at the end",
         Dense(300, 283, 283, Straight(200, 0, 15, 280, {{300, 200}})), Straight(100, 0, 10, 290),
         "the LAO tracing between rows 100-283 (its click 2 of 15, at (200, 100), comes after click 1, at (300, "
         "283), and lies 183 rows above it, though the tracing runs down the image)", false},
        {"sparse, clicked upwards, a stray first click above the last, and a click far back down at the end",
         Dense(300, 97, 97, sparseUpwardStrayBack), raoUpward,
         "the LAO tracing between rows 97-280 (its click 2 of 15, at (200, 280), comes after click 1, at (300, 97), "
         "and lies 183 rows below it, though the tracing runs up the image)", false, false, false},
        {"sparse, clicked upwards, a stray last click below the first", sparseUpwardStrayLast, raoUpward,
         "the LAO tracing between rows 100-283 (its click 14 of 14, at (300, 283), comes after click 13, at (200, "
         "100), and lies 183 rows below it, though the tracing runs up the image)", true, false, false},
    };
    for (const Case& c : cases) {
        ReconstructionInput in;
        in.laoCatheter = c.lao;
        in.raoCatheter = c.rao;
        in.frameCount = 30;
        const std::string refusal = RefusalOf(in);
        EXPECT_NE(refusal.find("The catheter turns back in height: "), std::string::npos) << c.what << ": " << refusal;
        EXPECT_NE(refusal.find(c.named), std::string::npos) << c.what << ": " << refusal;
        // The order told is the one the list is in.
        EXPECT_NE(refusal.find(c.byNearness ? "in the order in which \"Show as line\" joins its clicks"
                                            : "A tracing is followed in the order in which its clicks are stored."),
                  std::string::npos)
            << c.what << ": " << refusal;
        // Whatever the places, every figure named is true of the clicks.
        const bool laoNamed = refusal.find("the LAO tracing between") != std::string::npos;
        const bool raoNamed = refusal.find("the RAO tracing between") != std::string::npos;
        EXPECT_TRUE(laoNamed || raoNamed) << c.what << ": " << refusal;
        if (laoNamed)
            ExpectTrueFigures(refusal, "LAO", c.lao, c.laoDown, c.what);
        if (raoNamed)
            ExpectTrueFigures(refusal, "RAO", c.rao, c.raoDown, c.what);
    }
}

TEST(CatheterPathRemarks, SayWhatWasFound)
{
    // A zig-zag of 3 rows in one view (within the click noise, so not refused) makes the
    // path run back and forth along the other view's tracing where that one runs at a
    // shallow slope, while the path never runs level: the remark said "nearly level in
    // both views" all the same.
    struct Case {
        const char* what;
        bool laoZigZag, raoZigZag;
        const char* says;
    };
    const Case cases[] = {
        {"LAO zig-zag", true, false, "The catheter path runs back and forth along the RAO tracing (rows "},
        {"RAO zig-zag", false, true, "The catheter path runs back and forth along the LAO tracing (rows "},
        {"both", true, true, "The catheter path runs back and forth along the LAO and RAO tracings (rows "},
    };
    for (const Case& c : cases) {
        // Steep where it zig-zags (a column per row), shallow otherwise (5 columns per 2
        // rows); both from row 100 to row 297.
        WallContour steep, shallow;
        for (int i = 0; i < 12; ++i) {
            const int y = 100 + 20 * i - (i >= 4 ? 23 : 0);  // rows ..., 160, 157, 177, ...
            steep.push_back({100 + 20 * i, y});
            shallow.push_back({60 + 50 * i, 100 + (197 * i + 5) / 11});  // rows 100 to 297 as well
        }
        ReconstructionInput in;
        in.laoCatheter = c.laoZigZag ? steep : shallow;
        in.raoCatheter = c.raoZigZag ? steep : shallow;
        if (c.laoZigZag && c.raoZigZag) {
            for (PixelPoint& p : in.raoCatheter)
                p.x = 400 - p.x;  // a path that is not a straight line seen along a diagonal
        }
        in.frameCount = 50;
        std::vector<std::string> warnings;
        ASSERT_NO_THROW(BuildCatheterPath(in, warnings, {})) << c.what << ": " << RefusalOf(in);
        // (Zig-zags in both views at the same rows also cut the path there: that is told
        // apart.)
        const auto remark = std::find_if(warnings.begin(), warnings.end(), [](const std::string& w) {
            return w.find("back and forth") != std::string::npos;
        });
        ASSERT_NE(remark, warnings.end()) << c.what;
        const std::string& w = *remark;
        for (const std::string& other : warnings)
            EXPECT_EQ(other.find("nearly level"), std::string::npos) << c.what << ": " << other;
        EXPECT_EQ(w.rfind(c.says, 0), 0u) << c.what << ": " << w;
        // The rows: about where the height turns (157-160).
        const std::size_t at = w.find("(rows ");
        ASSERT_NE(at, std::string::npos) << w;
        int a = 0, b = 0;
        ASSERT_EQ(std::sscanf(w.c_str() + at, "(rows %d-%d)", &a, &b), 2) << w;
        EXPECT_GE(a, 150) << w;
        EXPECT_LE(b, 167) << w;
    }
}

TEST(CatheterPathIntersection, APointLeftOutIsNotReadAgain)
{
    // Tracings of a catheter that runs nearly level (a realistic card, merged, averaged
    // and height-matched as the path prepares them): while the two surfaces were
    // intersected, a point on a patch edge was left out and freed while the patch's edge
    // lists still held it, and the next look at those lists read freed memory (seen by
    // the address sanitizer; without it the result rested on whatever the memory held).
    // clang-format off
    const std::vector<TPointXYZ> L = {
        {345.50218340611355, -59.257641921397379, 0},
        {355.54585152838428, -69.301310043668124, 0},
        {364.58515283842797, -81.353711790393007, 0},
        {370.6113537117904, -87.379912663755462, 0},
        {380.9898107714701, -101.10625909752548, 0},
        {388.18777292576419, -112.48908296943232, 0},
        {396.72489082969435, -131.06986899563319, 0},
        {402.24890829694323, -142.62008733624455, 0},
        {406.26637554585153, -159.6943231441048, 0},
        {407.27074235807862, -171.74672489082968, 0},
        {406.76855895196508, -184.30131004366811, 0},
        {405.26200873362444, -199.86899563318778, 0},
        {398.73362445414847, -212.42358078602621, 0},
        {392.70742358078604, -225.9825327510917, 0},
        {386.68122270742356, -236.52838427947597, 0},
        {378.64628820960701, -246.57205240174673, 0},
        {364.08296943231443, -254.60698689956331, 0},
        {349.51965065502185, -255.6113537117904, 0},
        {335.96069868995636, -255.6113537117904, 0},
        {320.39301310043669, -257.11790393013098, 0},
        {303.82096069868993, -257.11790393013098, 0},
        {289.25764192139741, -257.11790393013098, 0},
        {276.20087336244541, -256.11353711790395, 0},
        {262.64192139737992, -256.61572052401749, 0},
        {245.06550218340612, -258.62445414847161, 0},
        {228.99563318777294, -271.68122270742356, 0},
        {213.93013100436681, -284.73799126637556, 0},
        {203.88646288209608, -293.27510917030565, 0},
        {195.18195050946144, -304.65793304221245, 0},
        {181.79039301310044, -320.39301310043669, 0},
        {173.75545851528383, -331.94323144104806, 0},
        {168.73362445414847, -339.47598253275112, 0},
        {162.70742358078601, -347.51091703056767, 0},
        {157.18340611353713, -363.58078602620088, 0},
        {152.66375545851528, -381.65938864628822, 0},
        {150.65502183406113, -394.21397379912662, 0},
        {150.65502183406113, -407.77292576419217, 0},
        {155.17467248908298, -425.34934497816596, 0},
        {161.70305676855895, -440.91703056768557, 0},
        {166.72489082969432, -450.96069868995636, 0},
        {171.74672489082968, -460, 0},
    };
    const std::vector<TPointXYZ> R = {
        {0, -62, 189.33333333333331},
        {0, -83, 198.33333333333331},
        {0, -108, 206.33333333333331},
        {0, -135, 203.33333333333331},
        {0, -151, 195.33333333333331},
        {0, -174, 176.33333333333331},
        {0, -185, 168.33333333333331},
        {0, -193, 155.33333333333331},
        {0, -206, 141.33333333333331},
        {0, -224, 121.33333333333331},
        {0, -239, 99.333333333333314},
        {0, -248, 88.333333333333314},
        {0, -255, 65.333333333333314},
        {0, -254, 50.333333333333314},
        {0, -254, 38.333333333333314},
        {0, -256, 23.333333333333314},
        {0, -256, 10},
        {0, -280, 11.333333333333314},
        {0, -292, 15.333333333333314},
        {0, -312, 21.333333333333314},
        {0, -334, 25.333333333333314},
        {0, -350, 29.333333333333314},
        {0, -377, 32.333333333333314},
        {0, -396, 31.333333333333314},
        {0, -407, 31.333333333333314},
        {0, -433, 30.333333333333314},
        {0, -460, 28.333333333333314},
    };
    // clang-format on
    std::vector<std::string> warnings;
    const SampledPath path = CatheterPathFromProjections(L, R, 424.33333333333331, L.front(), 100, warnings, nullptr);
    ASSERT_TRUE(path.curve);
    EXPECT_GE(path.points.size(), 100u);
    EXPECT_TRUE(path.level) << "the catheter runs nearly level here";
}

TEST(AverageRuns, DensePointsBecomeAboutOnePerDistanceClicksStay)
{
    // Clicks 10 px or more apart stay as clicked.
    const TracingPoints clicks{{0, 0}, {10, 0}, {10, 12}, {25, 20}, {25, 31}};
    EXPECT_EQ(AverageRuns(clicks, 10.0), clicks);
    // A point every 0.25 px along a straight line over 200 px: the ends stay, the means
    // lie on the line about 10 px apart, and none within 5 px of the last point.
    TracingPoints line;
    for (int i = 0; i <= 800; ++i)
        line.emplace_back(0.6 * 0.25 * i, 0.8 * 0.25 * i);
    const TracingPoints averaged = AverageRuns(line, 10.0);
    EXPECT_EQ(averaged.front(), line.front());
    EXPECT_EQ(averaged.back(), line.back());
    EXPECT_GE(averaged.size(), 19u);
    EXPECT_LE(averaged.size(), 22u);
    for (std::size_t i = 1; i + 1 < averaged.size(); ++i) {
        const TPointXY& p = averaged[i];
        EXPECT_NEAR(0.8 * p.x - 0.6 * p.y, 0.0, 1e-9) << i;  // on the line
        EXPECT_GT(std::hypot(p.x - averaged[i - 1].x, p.y - averaged[i - 1].y), 4.9) << i;
    }
    const TPointXY& last = averaged[averaged.size() - 2];
    EXPECT_GE(std::hypot(last.x - line.back().x, last.y - line.back().y), 5.0);
    // A short tracing keeps a point between its ends.
    EXPECT_EQ(AverageRuns(TracingPoints{{0, 0}, {20, 0}, {23, 0}}, 10.0), (TracingPoints{{0, 0}, {20, 0}, {23, 0}}));
    EXPECT_EQ(AverageRuns(TracingPoints{{0, 0}, {19, 0}, {21, 0}, {23, 0}}, 10.0),
              (TracingPoints{{0, 0}, {20, 0}, {23, 0}}));
    EXPECT_EQ(AverageRuns(TracingPoints{{1, 1}, {1, 1}}, 10.0), (TracingPoints{{1, 1}, {1, 1}}));
}

