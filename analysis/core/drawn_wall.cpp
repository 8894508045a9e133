#include "analysis/core/drawn_wall.h"

#include "spline/blend.h"
#include "spline/curve_eval.h"
#include "spline/edit.h"
#include "spline/handles.h"
#include "spline/interp.h"
#include "spline/records.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace kestrova::analysis {

namespace {

double RangeEnd(const spline_curve* c) { return c->knots[c->vertex_count]; }

// How many of the stroke's leading points make the wall. The blend that closes the curve
// leaves the start backward and must meet the curve's end there, so the end has to lie
// short of the start: an end on the start pixel leaves the blend nothing to span (it
// fails), and an end that ran on past the start turns the blend into a loop. So the stroke
// is cut where it has gone once round the centre of its points, which is where it is back
// at its start, and the points ending it on its start pixel are left out; the blend then
// closes the short gap left, as for a stroke that stops just short.
int WallPointCount(const WallContour& stroke)
{
    const int n = static_cast<int>(stroke.size());
    double cx = 0.0;
    double cy = 0.0;
    for (const PixelPoint& p : stroke) {
        cx += p.x;
        cy += p.y;
    }
    cx /= n;
    cy /= n;
    const auto angle = [cx, cy](PixelPoint p) { return std::atan2(p.y - cy, p.x - cx); };
    constexpr double kTurn = 2.0 * std::numbers::pi;
    int used = n;
    double turned = 0.0;
    for (int i = 1; i < n; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        turned += std::remainder(angle(stroke[k]) - angle(stroke[k - 1]), kTurn);
        if (std::fabs(turned) >= kTurn - 1e-9) {
            used = i;
            break;
        }
    }
    while (used > 1 && stroke[static_cast<std::size_t>(used - 1)] == stroke.front())
        --used;
    return used;
}

}  // namespace

const DrawnWallToolkit& DefaultDrawnWallToolkit()
{
    static const DrawnWallToolkit toolkit{&::s1630, &::S1227, &::s1606, &::s1715};
    return toolkit;
}

DrawnWallResult FitDrawnWall(int kind, WallContour& shown, WallContour& initial)
{
    return FitDrawnWall(kind, shown, initial, DefaultDrawnWallToolkit());
}

DrawnWallResult FitDrawnWall(int kind, WallContour& shown, WallContour& initial, const DrawnWallToolkit& tk)
{
    DrawnWallResult result;
    const int n = static_cast<int>(shown.size());
    if (n < 5)
        return result;

    const auto fail = [&result](const char* routine, int status) {
        result.outcome = DrawnWallFit::Failed;
        result.routine = routine;
        result.status = status;
        return result;
    };

    // What closes the stroke on its start is left out; the rest must still be five points.
    const int used = WallPointCount(shown);
    if (used < 5)
        return fail("", 0);

    std::vector<double> points;
    points.reserve(2 * static_cast<std::size_t>(used));
    for (int i = 0; i < used; ++i) {
        points.push_back(shown[static_cast<std::size_t>(i)].x);
        points.push_back(shown[static_cast<std::size_t>(i)].y);
    }

    int status = 0;
    spline_curve* raw = nullptr;
    tk.s1630(points.data(), used, 0.0, 1, 2, 5, &raw, &status);
    CurveHandle curve(raw);
    if (status < 0 || !curve)
        return fail("s1630", status);

    double start[2] = {0.0, 0.0};
    double end[2] = {0.0, 0.0};
    int left = 0;
    tk.S1227(curve.get(), 0, curve->knots[0], &left, start, &status);
    if (status < 0)
        return fail("S1227", status);
    tk.S1227(curve.get(), 0, RangeEnd(curve.get()), &left, end, &status);
    if (status < 0)
        return fail("S1227", status);

    spline_curve* rawBlend = nullptr;
    tk.s1606(curve.get(), curve.get(), 0.05, start, end, 3, 2, 4, &rawBlend, &status);
    const CurveHandle blend(rawBlend);
    if (status < 0 || !blend)
        return fail("s1606", status);

    spline_curve* rawJoined = nullptr;
    tk.s1715(curve.get(), blend.get(), 1, 1, &rawJoined, &status);
    if (status < 0 || !rawJoined)
        return fail("s1715", status);
    curve.reset(rawJoined);

    const double t0 = curve->knots[0];
    const double t1 = RangeEnd(curve.get());
    const double dt = (t1 - t0) * 0.005;
    if (!(dt > 0.0))
        return fail("s1715", status);

    // The parameter advances by repeated addition, so the count of samples (200 or 201)
    // follows the rounding of the sum; the inner wall also takes t1 itself when the sum
    // lands on it.
    WallContour samples;
    samples.reserve(202);
    left = 0;
    for (double t = t0; kind == 2 ? t <= t1 : t < t1; t += dt) {
        double p[2] = {0.0, 0.0};
        tk.S1227(curve.get(), 0, t, &left, p, &status);
        if (status < 0)
            return fail("S1227", status);
        samples.push_back({static_cast<int>(p[0]), static_cast<int>(p[1])});
    }
    shown = samples;
    initial = std::move(samples);
    result.outcome = DrawnWallFit::Fitted;
    return result;
}

}  // namespace kestrova::analysis
