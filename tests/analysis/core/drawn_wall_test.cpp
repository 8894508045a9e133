#include "analysis/core/drawn_wall.h"

#include "spline/records.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestrova::analysis {
namespace {

// A stroke of `n` integer points on a circle, from angle 0 round to just short of a
// full turn (the hand never quite closes it).
WallContour CircleStroke(int n, double cx, double cy, double r)
{
    WallContour stroke;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * i / n;
        stroke.push_back({static_cast<int>(std::lround(cx + r * std::cos(a))),
                          static_cast<int>(std::lround(cy + r * std::sin(a)))});
    }
    return stroke;
}

// Distance of a sample's pixel centre from the circle: a sample is the curve point
// truncated toward zero, so the curve passes through its pixel.
double DistanceFromCircle(PixelPoint p, double cx, double cy, double r)
{
    return std::fabs(std::hypot(p.x + 0.5 - cx, p.y + 0.5 - cy) - r);
}

TEST(DrawnWall, CircleStrokeGivesTwoHundredSamplesOnTheCircle)
{
    for (const int kind : {1, 2}) {
        SCOPED_TRACE(kind);
        WallContour shown = CircleStroke(60, 200.0, 180.0, 50.0);
        WallContour initial{{1, 1}};
        const DrawnWallResult r = FitDrawnWall(kind, shown, initial);
        ASSERT_EQ(r.outcome, DrawnWallFit::Fitted);
        EXPECT_TRUE(shown.size() == 200 || shown.size() == 201) << shown.size();
        EXPECT_EQ(shown, initial);
        for (const PixelPoint& p : shown)
            EXPECT_LE(DistanceFromCircle(p, 200.0, 180.0, 50.0), 1.5) << p.x << "," << p.y;
        // The closed curve comes back to its start: the last sample is next to the first.
        EXPECT_LE(std::hypot(shown.back().x - shown.front().x, shown.back().y - shown.front().y), 3.0);
    }
}

// A wall as the hand goes round it: an ellipse about (cx, cy) with semi-axes a and b, the
// a-axis turned by `tilt` radians.
struct Ellipse {
    double cx, cy, a, b, tilt;
};

// The ellipse's point at parameter t, pushed `off` pixels outward along both semi-axes.
void EllipsePoint(const Ellipse& e, double t, double off, double& x, double& y)
{
    const double u = (e.a + off) * std::cos(t);
    const double v = (e.b + off) * std::sin(t);
    x = e.cx + u * std::cos(e.tilt) - v * std::sin(e.tilt);
    y = e.cy + u * std::sin(e.tilt) + v * std::cos(e.tilt);
}

// The mouse positions of a hand stroke: `events` + 1 pixels from parameter `from` round
// the ellipse through `sweepDeg` degrees, at uneven steps, each up to 1.5 pixels off the
// ellipse. The generator's raw output keeps the stroke the same on every library.
WallContour HandStroke(const Ellipse& e, double from, double sweepDeg, int events, std::uint32_t seed)
{
    std::mt19937 random(seed);
    const auto jitter = [&random] { return random() / 4294967296.0 * 2.0 - 1.0; };
    const double sweep = sweepDeg * M_PI / 180.0;
    WallContour stroke;
    for (int i = 0; i <= events; ++i) {
        const double step = i > 0 && i < events ? 0.3 * jitter() : 0.0;
        double x = 0.0, y = 0.0;
        EllipsePoint(e, from + sweep * (i + step) / events, 1.5 * jitter(), x, y);
        stroke.push_back({static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))});
    }
    return stroke;
}

// Mouse events per stroke, from a quick hand (40) to a slow one (239).
int StrokeEvents(std::uint32_t seed) { return 40 + static_cast<int>(seed * 37 % 200); }

// How far a sample's pixel centre lies from the ellipse, along the ray from its centre.
double RadialGap(PixelPoint p, const Ellipse& e)
{
    const double dx = p.x + 0.5 - e.cx, dy = p.y + 0.5 - e.cy;
    const double u = dx * std::cos(e.tilt) + dy * std::sin(e.tilt);
    const double v = -dx * std::sin(e.tilt) + dy * std::cos(e.tilt);
    const double t = std::atan2(v, u);
    const double onEllipse = 1.0 / std::hypot(std::cos(t) / e.a, std::sin(t) / e.b);
    return std::fabs(std::hypot(u, v) - onEllipse);
}

// Checks a fitted wall against the ellipse the hand followed: every sample near it, closed,
// one turn round its centre, the enclosed area that of the ellipse (pi a b) grown or shrunk
// by a pixel at most, and the centroid within a pixel of the ellipse's centre.
void ExpectWallOfEllipse(const WallContour& wall, const Ellipse& e)
{
    ASSERT_TRUE(wall.size() == 200 || wall.size() == 201) << wall.size();
    double worst = 0.0;
    for (const PixelPoint& p : wall)
        worst = std::max(worst, RadialGap(p, e));
    EXPECT_LE(worst, 3.5);
    // Closed: the last sample is a step or two (a 200th of the perimeter each) from the
    // first, give or take the truncation to pixels.
    const double h = (e.a - e.b) * (e.a - e.b) / ((e.a + e.b) * (e.a + e.b));
    const double perimeter = M_PI * (e.a + e.b) * (1.0 + 3.0 * h / (10.0 + std::sqrt(4.0 - 3.0 * h)));
    EXPECT_LE(std::hypot(wall.back().x - wall.front().x, wall.back().y - wall.front().y),
              2.0 * perimeter / 200.0 + 2.0);

    double area2 = 0.0, mx = 0.0, my = 0.0, turn = 0.0;
    for (std::size_t i = 0; i < wall.size(); ++i) {
        const PixelPoint p = wall[i];
        const PixelPoint q = wall[(i + 1) % wall.size()];
        const double px = p.x + 0.5, py = p.y + 0.5, qx = q.x + 0.5, qy = q.y + 0.5;
        const double cross = px * qy - qx * py;
        area2 += cross;
        mx += (px + qx) * cross;
        my += (py + qy) * cross;
        turn += std::remainder(std::atan2(qy - e.cy, qx - e.cx) - std::atan2(py - e.cy, px - e.cx), 2.0 * M_PI);
    }
    EXPECT_NEAR(std::fabs(turn), 2.0 * M_PI, 1e-6);
    const double area = std::fabs(area2) / 2.0;
    EXPECT_GE(area, M_PI * (e.a - 1.0) * (e.b - 1.0));
    EXPECT_LE(area, M_PI * (e.a + 1.0) * (e.b + 1.0));
    EXPECT_LE(std::hypot(mx / (3.0 * area2) - e.cx, my / (3.0 * area2) - e.cy), 1.0);
}

// Walls off the frame's centre: a vessel, a lumen, a wide vessel.
const Ellipse kWalls[] = {{310.0, 140.0, 70.0, 50.0, 0.4}, {150.0, 330.0, 28.0, 20.0, -1.0},
                          {260.0, 250.0, 100.0, 90.0, 2.0}};

TEST(DrawnWall, StrokeClosedOnItsStartIsFittedLikeOneStoppingShort)
{
    struct Case {
        const char* name;
        double shortPx;      // how far short of the start the hand stops
        int repeatsAtStart;  // more events on the start pixel after the press
        int repeatsAtEnd;    // events that end the stroke on the start pixel
    };
    const Case cases[] = {
        {"stops 3 pixels short", 3.0, 0, 0},
        {"ends on its start pixel", 0.0, 0, 1},
        {"ends on its start pixel and stays there", 0.0, 0, 4},
        {"rests on its start pixel at both ends", 0.0, 2, 3},
    };
    for (const Case& c : cases) {
        for (const Ellipse& e : kWalls) {
            const double sweepDeg = 360.0 - c.shortPx / ((e.a + e.b) / 2.0) * 180.0 / M_PI;
            for (std::uint32_t seed = 1; seed <= 10; ++seed) {
                WallContour stroke = HandStroke(e, 0.7 * seed, sweepDeg, StrokeEvents(seed), seed);
                const PixelPoint start = stroke.front();
                stroke.insert(stroke.begin(), static_cast<std::size_t>(c.repeatsAtStart), start);
                if (c.repeatsAtEnd > 0) {
                    stroke.back() = start;
                    stroke.insert(stroke.end(), static_cast<std::size_t>(c.repeatsAtEnd - 1), start);
                }
                for (const int kind : {1, 2}) {
                    SCOPED_TRACE(std::string(c.name) + ", wall a=" + std::to_string(e.a) +
                                 ", seed " + std::to_string(seed) + ", kind " + std::to_string(kind));
                    WallContour shown = stroke;
                    WallContour initial;
                    const DrawnWallResult r = FitDrawnWall(kind, shown, initial);
                    ASSERT_EQ(r.outcome, DrawnWallFit::Fitted) << r.routine << " " << r.status;
                    EXPECT_EQ(shown, initial);
                    ExpectWallOfEllipse(shown, e);
                }
            }
        }
    }
}

TEST(DrawnWall, StrokeRunningPastItsStartGivesTheWallOnce)
{
    for (const double sweepDeg : {363.0, 370.0, 390.0, 430.0, -370.0}) {
        for (const Ellipse& e : kWalls) {
            for (std::uint32_t seed = 1; seed <= 10; ++seed) {
                const WallContour stroke =
                    HandStroke(e, 0.7 * seed, sweepDeg, StrokeEvents(seed), seed);
                for (const int kind : {1, 2}) {
                    SCOPED_TRACE("sweep " + std::to_string(sweepDeg) + ", wall a=" + std::to_string(e.a) +
                                 ", seed " + std::to_string(seed) + ", kind " + std::to_string(kind));
                    WallContour shown = stroke;
                    WallContour initial;
                    const DrawnWallResult r = FitDrawnWall(kind, shown, initial);
                    ASSERT_EQ(r.outcome, DrawnWallFit::Fitted) << r.routine << " " << r.status;
                    ExpectWallOfEllipse(shown, e);
                }
            }
        }
    }
}

TEST(DrawnWall, ClosedStrokeNeedsFivePointsBesidesItsReturnToTheStart)
{
    const WallContour pentagon{{100, 60}, {138, 88}, {124, 132}, {76, 132}, {62, 88}};
    const WallContour square{{100, 60}, {140, 100}, {100, 140}, {60, 100}};
    struct Case {
        const char* name;
        WallContour stroke;
        bool fitted;
    };
    const auto closed = [](WallContour s, int returns) {
        s.insert(s.end(), static_cast<std::size_t>(returns), s.front());
        return s;
    };
    const Case cases[] = {
        {"five corners and the start", closed(pentagon, 1), true},
        {"five corners and the start three times", closed(pentagon, 3), true},
        {"four corners and the start", closed(square, 1), false},
        {"four corners and the start three times", closed(square, 3), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WallContour shown = c.stroke;
        const WallContour before{{1, 2}, {3, 4}};
        WallContour initial = before;
        const DrawnWallResult r = FitDrawnWall(1, shown, initial);
        if (!c.fitted) {
            // Refused as any stroke the toolkit cannot fit: the window asks to draw again.
            EXPECT_EQ(r.outcome, DrawnWallFit::Failed);
            EXPECT_EQ(shown, c.stroke);
            EXPECT_EQ(initial, before);
            continue;
        }
        ASSERT_EQ(r.outcome, DrawnWallFit::Fitted);
        // The curve keeps near the corners' circle (radius 40; the closing blend bulges a
        // little) and goes once round their centre.
        double turn = 0.0;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const PixelPoint p = shown[i], q = shown[(i + 1) % shown.size()];
            EXPECT_LE(std::hypot(p.x + 0.5 - 100.0, p.y + 0.5 - 100.0), 44.0);
            turn += std::remainder(std::atan2(q.y - 100.0, q.x - 100.0) - std::atan2(p.y - 100.0, p.x - 100.0),
                                   2.0 * M_PI);
        }
        EXPECT_NEAR(std::fabs(turn), 2.0 * M_PI, 1e-6);
    }
}

TEST(DrawnWall, ShortStrokeKeepsItsRawPoints)
{
    const WallContour stroke{{10, 10}, {20, 12}, {30, 18}, {35, 30}};
    WallContour shown = stroke;
    const WallContour before{{7, 7}, {8, 9}};
    WallContour initial = before;
    EXPECT_EQ(FitDrawnWall(1, shown, initial).outcome, DrawnWallFit::TooFewPoints);
    EXPECT_EQ(shown, stroke);
    EXPECT_EQ(initial, before);
}

void FailingBlend(const spline_curve*, const spline_curve*, double, const double*, const double*, int, int, int,
                  spline_curve** blend, int* status)
{
    *blend = nullptr;
    *status = -101;
}

void NoCurveWithoutError(const double*, int, double, int, int, int, spline_curve** curve, int* status)
{
    *curve = nullptr;
    *status = 0;
}

TEST(DrawnWall, ToolkitFailureKeepsTheStrokeAndTheInitialWall)
{
    DrawnWallToolkit blendFails = DefaultDrawnWallToolkit();
    blendFails.s1606 = &FailingBlend;
    DrawnWallToolkit noCurve = DefaultDrawnWallToolkit();
    noCurve.s1630 = &NoCurveWithoutError;
    for (const DrawnWallToolkit* tk : {&blendFails, &noCurve}) {
        const WallContour stroke = CircleStroke(30, 100.0, 100.0, 40.0);
        WallContour shown = stroke;
        const WallContour before{{1, 2}, {3, 4}};
        WallContour initial = before;
        const DrawnWallResult r = FitDrawnWall(2, shown, initial, *tk);
        EXPECT_EQ(r.outcome, DrawnWallFit::Failed);
        EXPECT_EQ(shown, stroke);
        EXPECT_EQ(initial, before);
    }
}

TEST(DrawnWall, StrokeOfOnePixelIsRefusedNotCrashed)
{
    // A click without movement: every point on one pixel gives no curve length.
    WallContour shown(6, PixelPoint{50, 60});
    WallContour initial;
    const DrawnWallResult r = FitDrawnWall(1, shown, initial);
    EXPECT_EQ(r.outcome, DrawnWallFit::Failed);
    EXPECT_EQ(shown.size(), 6u);
    EXPECT_TRUE(initial.empty());
}

}  // namespace
}  // namespace kestrova::analysis
