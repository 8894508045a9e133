// Loading a stored tracing: the points are added one at a time and the list is ordered by
// proximity after each addition. The loading must leave exactly the lists, ties included,
// and the edit history that those additions leave, and its cost must grow no faster than
// the square of the number of points.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/core/angio_tracing.h"
#include "analysis/core/hand_clicks_testutil.h"
#include "analysis/core/printers_testutil.h"

namespace kestrova::analysis {
namespace {

using Points = std::vector<PixelPoint>;
using hand::CatheterClicks;
using hand::Random;

// The ordering written out as it is described: floating-point Euclidean distances, and
// points i + 1 and k exchanged whenever point k is strictly nearer to point i.
void ReferenceOrder(Points& p) {
    const auto distance = [](PixelPoint a, PixelPoint b) {
        const double dx = double(a.x) - b.x, dy = double(a.y) - b.y;
        return std::sqrt(dx * dx + dy * dy);
    };
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        double best = distance(p[i], p[i + 1]);
        for (std::size_t k = i + 2; k < p.size(); ++k) {
            const double d = distance(p[i], p[k]);
            if (d < best) {
                std::swap(p[i + 1], p[k]);
                best = d;
            }
        }
    }
}

// The slow loading: one addition at a time, the whole list ordered after each.
Points LoadOneAtATime(Points list, const Points& points) {
    for (const PixelPoint& p : points) {
        list.push_back(p);
        ReferenceOrder(list);
    }
    return list;
}

Points Reversed(Points p) {
    std::reverse(p.begin(), p.end());
    return p;
}
Points Shuffled(Points p, std::uint64_t seed) {
    Random(seed).Shuffle(p);
    return p;
}
// Taken alternately from both ends: 0, n-1, 1, n-2, ...
Points FromBothEnds(const Points& p) {
    Points out;
    for (std::size_t lo = 0, hi = p.size(); lo < hi;) {
        out.push_back(p[lo++]);
        if (lo < hi) out.push_back(p[--hi]);
    }
    return out;
}
// Clicked from the middle to the last end, then from the middle to the first end.
Points FromTheMiddleOut(const Points& p) {
    const std::size_t mid = p.size() / 2;
    Points out(p.begin() + static_cast<std::ptrdiff_t>(mid), p.end());
    for (std::size_t i = mid; i-- > 0;) out.push_back(p[i]);
    return out;
}
Points Line(int n) {
    Points p;
    for (int i = 0; i < n; ++i) p.push_back({100 + i, 200});
    return p;
}
Points Grid(int side, int step) {
    Points p;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) p.push_back({300 + step * x, 300 + step * y});
    return p;
}
// Points on circles around (500, 500) whose radii are met by many whole offsets
// (25 = 3² + 4² = 5², 65 = 1² + 8² = 4² + 7², 325 = 1² + 18² = 6² + 17² = 10² + 15²),
// with the centre itself first.
Points Rings() {
    Points p{{500, 500}};
    for (const int r2 : {25, 65, 325})
        for (int dx = -18; dx <= 18; ++dx)
            for (int dy = -18; dy <= 18; ++dy)
                if (dx * dx + dy * dy == r2) p.push_back({500 + dx, 500 + dy});
    return p;
}
Points EachTwice(const Points& p) {
    Points out;
    for (const PixelPoint& q : p) out.insert(out.end(), {q, q});
    return out;
}

struct LoadCase {
    std::string name;
    Points before;  // the list before the loading
    Points points;  // the points loaded, in their stored order
};

std::vector<LoadCase> LoadCases() {
    std::vector<LoadCase> cases = {
        {"nothing", {}, {}},
        {"one point", {}, {{5, 5}}},
        {"two points", {}, {{5, 5}, {9, 1}}},
        {"the same point twice", {}, {{5, 5}, {5, 5}}},
        {"nothing into a drawn list left unordered", {{0, 0}, {9, 0}, {5, 0}}, {}},
        {"into a drawn list left unordered", {{0, 0}, {9, 0}, {5, 0}, {1, 0}}, {{4, 0}, {2, 0}, {8, 1}}},
        {"a line one every pixel", {}, Line(120)},
        {"the line reversed", {}, Reversed(Line(120))},
        {"the line from both ends", {}, FromBothEnds(Line(120))},
        {"the line from the middle out", {}, FromTheMiddleOut(Line(120))},
        {"the line shuffled", {}, Shuffled(Line(120), 3)},
        {"a grid row by row", {}, Grid(12, 3)},
        {"a grid shuffled", {}, Shuffled(Grid(12, 3), 4)},
        {"a grid from both ends", {}, FromBothEnds(Grid(12, 1))},
        {"a grid from the middle out", {}, FromTheMiddleOut(Grid(12, 1))},
        {"rings of equal distances", {}, Rings()},
        {"rings shuffled", {}, Shuffled(Rings(), 5)},
        {"rings reversed", {}, Reversed(Rings())},
        {"duplicates clicked twice", {}, EachTwice(CatheterClicks(80, 0, 1, 6))},
        {"duplicates shuffled", {}, Shuffled(EachTwice(CatheterClicks(60, 0, 1, 7)), 8)},
        {"a few pixels clicked over and over", {}, Shuffled(EachTwice(EachTwice(Grid(4, 1))), 9)},
    };
    // Catheters and lumen borders clicked one every pixel or more densely, with a shaking
    // hand, as clicked, as stored after ordering, and in disorder.
    for (const std::uint64_t seed : {11u, 12u, 13u}) {
        for (const int n : {40, 150, 300}) {
            for (const int jitter : {0, 1, 2}) {
                const Points clicks = CatheterClicks(n, 0.0, jitter, seed * 100 + n + jitter);
                const std::string tag = " (" + std::to_string(n) + " points, off by " + std::to_string(jitter) +
                                        ", seed " + std::to_string(seed) + ")";
                cases.push_back({"clicked" + tag, {}, clicks});
                cases.push_back({"as stored" + tag, {}, LoadOneAtATime({}, clicks)});
                cases.push_back({"from the middle out" + tag, {}, FromTheMiddleOut(clicks)});
                if (n <= 150) {
                    cases.push_back({"shuffled" + tag, {}, Shuffled(clicks, seed)});
                    cases.push_back({"reversed" + tag, {}, Reversed(clicks)});
                    cases.push_back({"from both ends" + tag, {}, FromBothEnds(clicks)});
                }
            }
        }
    }
    // A stored list from which the user deleted points (deleting does not reorder).
    Points thinned = LoadOneAtATime({}, CatheterClicks(200, 5.0, 1, 21));
    for (std::ptrdiff_t i = std::ssize(thinned) - 7; i > 3; i -= 9) thinned.erase(thinned.begin() + i);
    cases.push_back({"as stored, then thinned by deletions", {}, thinned});
    return cases;
}

TEST(AppendByProximity, GivesTheListOfOneAdditionAtATime) {
    for (const LoadCase& c : LoadCases()) {
        Points list = c.before;
        AppendByProximity(list, c.points);
        EXPECT_EQ(list, LoadOneAtATime(c.before, c.points)) << c.name;
    }
}

// The stored tracing loaded into a view that already has done and undone actions: the
// lists, the history and every undo and redo after it are those of the additions and
// records made one point at a time.
TEST(AngioTracing, StoredTracingLoadsAsOneAdditionAtATime) {
    const Points catheter = CatheterClicks(160, 0.0, 1, 31);
    const Points lumenA = FromTheMiddleOut(CatheterClicks(120, -7.0, 1, 32));
    const Points lumenB = Shuffled(Rings(), 33);
    const Points width{{40, 40}, {52, 44}};

    const auto drawnBefore = [](AngioTracing& t) {
        t.SetToolMode(ToolMode::Catheter);
        for (const PixelPoint p : {PixelPoint{500, 40}, PixelPoint{90, 900}, PixelPoint{480, 60}}) {
            t.Press(MouseButton::Left, p, {});
            t.Release(MouseButton::Left, p);
        }
        t.Undo();  // one undone action, discarded by the loading's first record
    };
    AngioTracing loaded(1024, 1024), reference(1024, 1024);
    drawnBefore(loaded);
    drawnBefore(reference);
    loaded.SetStoredPoints(catheter, lumenA, lumenB, width);
    const std::pair<ActionKind, const Points*> lists[] = {
        {ActionKind::AddCatheter, &catheter}, {ActionKind::AddLumenA, &lumenA}, {ActionKind::AddLumenB, &lumenB}};
    for (const auto& [kind, points] : lists) {
        for (const PixelPoint& p : *points) {
            reference.AddAngioPoint(kind, p);
            reference.RecordPointAction(kind, p);
        }
    }

    const auto expectSame = [&](const std::string& when) {
        for (const TraceList l : {TraceList::Catheter, TraceList::LumenA, TraceList::LumenB}) {
            ASSERT_EQ(loaded.Points(l), reference.Points(l)) << when << ", list " << static_cast<int>(l);
            ASSERT_EQ(loaded.PointHistory(l), reference.PointHistory(l)) << when;
            ASSERT_EQ(loaded.PointHistoryCursor(l), reference.PointHistoryCursor(l)) << when;
        }
        ASSERT_EQ(loaded.ActionHistory(), reference.ActionHistory()) << when;
        ASSERT_EQ(loaded.ActionCursor(), reference.ActionCursor()) << when;
    };
    expectSame("loaded");
    EXPECT_EQ(loaded.WidthPoints(), width);
    EXPECT_EQ(loaded.ActionCursor(), static_cast<int>(2 + catheter.size() + lumenA.size() + lumenB.size() - 1));
    while (loaded.ActionCursor() >= 0) {
        loaded.Undo();
        reference.Undo();
        expectSame("undone to " + std::to_string(loaded.ActionCursor()));
    }
    while (loaded.Buttons().redo) {
        loaded.Redo();
        reference.Redo();
        expectSame("redone to " + std::to_string(loaded.ActionCursor()));
    }
}

// The steps taken to load a dense tracing (distances computed, grid cells and points
// looked at), for a catheter and for one twice as long clicked as densely: the steps per
// squared number of points stay under the same bound at both sizes. One addition at a
// time with the whole list ordered after each takes about n³ / 6 distances: n / 6 steps
// per squared point, 200 then 400 here.
TEST(AppendByProximity, DenseTracingsLoadInQuadraticSteps) {
    struct Shape {
        const char* name;
        Points (*points)(int scale);
    };
    const Shape shapes[] = {
        {"clicked about one every pixel", [](int scale) { return CatheterClicks(1200 * scale, 0.0, 1, 41, scale); }},
        {"clicked twice as densely with a shakier hand",
         [](int scale) { return CatheterClicks(2400 * scale, 4.0, 2, 42, scale); }},
        {"as stored", [](int scale) {
             Points stored;
             AppendByProximity(stored, CatheterClicks(1200 * scale, -4.0, 2, 43, scale));
             return stored;
         }},
    };
    for (const Shape& shape : shapes) {
        for (const int scale : {1, 2}) {
            const Points points = shape.points(scale);
            Points list;
            std::uint64_t steps = 0;
            AppendByProximity(list, points, &steps);
            const double size = double(points.size());
            EXPECT_LE(double(steps) / (size * size), 1.5) << shape.name << ": " << steps << " steps for " << size << " points";
        }
    }
}

// Lists in an order no hand and no saved card gives (points scattered at random, a grid
// or rings shuffled) take no more steps than one addition at a time with the whole list
// ordered after each: (n³ - n) / 6 distances.
TEST(AppendByProximity, ListsInAnyOrderTakeNoMoreStepsThanOneAdditionAtATime) {
    for (const int n : {300, 600}) {
        Random random(51 + n);
        Points scattered, grid;
        for (int i = 0; i < n; ++i) scattered.push_back({int(random.Next() % 1024), int(random.Next() % 1024)});
        for (int x = 0; x < 20; ++x)
            for (int y = 0; y < n / 20; ++y) grid.push_back({3 * x, 3 * y});
        const std::pair<const char*, Points> cases[] = {
            {"scattered", scattered}, {"a grid, shuffled", Shuffled(grid, 52)}, {"rings, shuffled", Shuffled(Rings(), 53)}};
        for (const auto& [name, points] : cases) {
            Points list;
            std::uint64_t steps = 0;
            AppendByProximity(list, points, &steps);
            const double size = double(points.size());
            EXPECT_LE(double(steps), (size * size * size - size) / 6) << name << ", " << points.size() << " points";
        }
    }
}

}  // namespace
}  // namespace kestrova::analysis
