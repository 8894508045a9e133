#pragma once
// Tracings as a hand clicks them: points about as far apart as the clicks are many along
// a catheter that crosses a 1024 x 1024 angiogram, each a pixel or so off the line.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "study/contour.h"

namespace kestrova::analysis::hand {

// A small generator of its own (splitmix64), giving the same numbers everywhere.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    /// A whole number from -r to r.
    int Within(int r) { return static_cast<int>(Next() % static_cast<std::uint64_t>(2 * r + 1)) - r; }
    template <typename T>
    void Shuffle(std::vector<T>& items) {
        for (std::size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[Next() % i]);
    }

private:
    std::uint64_t state_;
};

/// `n` clicks from one end of the catheter to the other, equally spaced along its centre
/// line shifted sideways by `offset` pixels, each up to `jitter` pixels off in x and in y.
/// A `scale` of 2 draws the same catheter twice as long, on an image twice as wide.
inline std::vector<PixelPoint> CatheterClicks(int n, double offset, int jitter, std::uint64_t seed,
                                              double scale = 1.0) {
    constexpr int kSamples = 20000;
    constexpr double kPi = 3.14159265358979323846;
    struct Sample {
        double x, y, nx, ny, arc;
    };
    std::vector<Sample> line;
    line.reserve(kSamples + 1);
    for (int i = 0; i <= kSamples; ++i) {
        const double u = double(i) / kSamples;
        const double x = scale * (70.0 + 880.0 * u + 45.0 * std::sin(5.0 * u));
        const double y = scale * (930.0 - 800.0 * u + 110.0 * std::sin(3.0 * kPi * u));
        const double dx = 880.0 + 225.0 * std::cos(5.0 * u), dy = -800.0 + 330.0 * kPi * std::cos(3.0 * kPi * u);
        const double len = std::hypot(dx, dy);
        const double arc = line.empty() ? 0.0 : line.back().arc + std::hypot(x - line.back().x, y - line.back().y);
        line.push_back({x, y, -dy / len, dx / len, arc});
    }
    Random random(seed);
    std::vector<PixelPoint> clicks;
    clicks.reserve(static_cast<std::size_t>(n));
    std::size_t at = 0;
    for (int k = 0; k < n; ++k) {
        const double s = n == 1 ? 0.0 : line.back().arc * k / (n - 1);
        while (at + 1 < line.size() && line[at + 1].arc < s) ++at;
        const Sample& p = line[at];
        clicks.push_back({static_cast<int>(std::lround(p.x + offset * p.nx)) + random.Within(jitter),
                          static_cast<int>(std::lround(p.y + offset * p.ny)) + random.Within(jitter)});
    }
    return clicks;
}

}  // namespace kestrova::analysis::hand
