// The bytes of DICOM files for the benchmarks: little-endian numbers, explicit VR
// elements, items, and grey JPEG frames with speckle.
#pragma once

#include "bench/toolkit_jpeg.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

namespace benchdicom {

inline std::string Le16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
inline std::string Le32(std::uint32_t v)
{
    return Le16(static_cast<std::uint16_t>(v & 0xFFFF)) + Le16(static_cast<std::uint16_t>(v >> 16));
}

// An explicit VR element: a 16-bit length, or a 32-bit one for OB and SQ.
inline std::string Element(std::uint16_t group, std::uint16_t tag, const char* vr, std::string value)
{
    const std::string type(vr, 2);
    if (value.size() % 2)
        value.push_back(type == "UI" || type == "OB" ? '\0' : ' ');
    if (type == "OB" || type == "SQ")
        return Le16(group) + Le16(tag) + type + std::string(2, '\0') + Le32(static_cast<std::uint32_t>(value.size())) + value;
    return Le16(group) + Le16(tag) + type + Le16(static_cast<std::uint16_t>(value.size())) + value;
}

inline std::string Item(const std::string& body)
{
    return Le16(0xFFFE) + Le16(0xE000) + Le32(static_cast<std::uint32_t>(body.size())) + body;
}

// A baseline JPEG of a side x side grey frame with speckle, by the toolkit's encoder.
inline std::string SpeckleJpegFrame(unsigned seed, std::uint32_t side)
{
    Halvoran::Varnix::codecs::jpegSamples samples;
    samples.m_width = side;
    samples.m_height = side;
    samples.m_channels = 1;
    samples.m_colorSpace = "MONOCHROME2";
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 30.0);
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x)
            samples.m_values.push_back(std::clamp(static_cast<int>(100 + (x * y + seed) % 60 + noise(random)), 0, 255));
    return benchjpeg::BaselineJpeg(samples);
}

} // namespace benchdicom
