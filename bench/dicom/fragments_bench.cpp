// Reading the frame of a single-frame JPEG file whose pixel data are cut into very many
// fragments, as the frame extraction reads it (from the file, load limit 2048 bytes):
// a 512 x 512 frame cut into 2-byte fragments (about 1 MB, some 100,000 fragments), and
// a whole frame followed by 300,000 fragments of 4 bytes (3.6 MB). Each case reports the
// file's bytes and fragments and, beside the time, the memory of its first read: "peak_MB",
// the process's peak resident set during that read (reset before it), and "growth_MB",
// that peak over the resident set before it. Memory freed stays with the process, so run
// each case on its own (--benchmark_filter).
// Also the frames counted in fragments made so that a walk of a JPEG header from any of
// them could run on to the last (BM_FramesOfLandingFragments, at 40,000 and 160,000
// fragments and at the most the reader takes).
#include "dicom/base/memory.h"
#include "dicom/base/memoryStream.h"
#include "dicom/base/stream.h"
#include "dicom/base/streamReader.h"
#include "dicom/base/streamWriter.h"
#include "dicom/core/codecFactory.h"
#include "dicom/core/dataSet.h"
#include "dicom/core/dicomCodec.h"
#include "dicom/core/image.h"
#include "dicom/core/jpegCodec.h"

#include "bench/process_memory.h"
#include "bench/toolkit_jpeg.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace Halvoran;
using namespace Halvoran::Varnix;

namespace
{

constexpr std::uint32_t side = 512;

// A baseline JPEG of a 512 x 512 grey frame with speckle, by the toolkit's encoder at its
// quality 12 (libjpeg's 98): about 200 KB.
std::string jpegFrame()
{
    codecs::jpegSamples samples;
    samples.m_width = side;
    samples.m_height = side;
    samples.m_channels = 1;
    samples.m_colorSpace = "MONOCHROME2";
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 25.0);
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x)
            samples.m_values.push_back(
                std::clamp(static_cast<int>(110 + 80 * std::sin(0.02 * x) * std::cos(0.015 * y) + noise(random)), 0, 255));
    return benchjpeg::BaselineJpeg(samples);
}

void put16(std::string& out, std::uint16_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void put32(std::string& out, std::uint32_t value)
{
    put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(value >> 16));
}

// An explicit VR element with a 16-bit length.
void element(std::string& out, std::uint16_t group, std::uint16_t tag, const char* vr, const std::string& value)
{
    put16(out, group);
    put16(out, tag);
    out.append(vr, 2);
    put16(out, static_cast<std::uint16_t>(value.size()));
    out += value;
}

std::string us(std::uint16_t value)
{
    std::string out;
    put16(out, value);
    return out;
}

// A JPEG baseline file of 512 x 512 grey frames, stating the given number (one unless
// said), whose pixel data (no offset table) hold the given fragments.
std::string fragmentedFile(const std::vector<std::string>& fragments, const std::string& frames = "1 ")
{
    std::string file(128, '\0');
    file += "DICM";
    element(file, 0x0002, 0x0010, "UI", std::string("1.2.840.10008.1.2.4.50", 22));
    element(file, 0x0028, 0x0002, "US", us(1));
    element(file, 0x0028, 0x0004, "CS", "MONOCHROME2 ");
    element(file, 0x0028, 0x0008, "IS", frames);
    element(file, 0x0028, 0x0010, "US", us(side));
    element(file, 0x0028, 0x0011, "US", us(side));
    element(file, 0x0028, 0x0100, "US", us(8));
    element(file, 0x0028, 0x0101, "US", us(8));
    element(file, 0x0028, 0x0102, "US", us(7));
    element(file, 0x0028, 0x0103, "US", us(0));
    put16(file, 0x7FE0);
    put16(file, 0x0010);
    file += std::string("OB\0\0", 4);
    put32(file, 0xFFFFFFFFu);
    put16(file, 0xFFFE);
    put16(file, 0xE000);
    put32(file, 0);
    for (const std::string& fragment : fragments)
    {
        put16(file, 0xFFFE);
        put16(file, 0xE000);
        put32(file, static_cast<std::uint32_t>(fragment.size()));
        file += fragment;
    }
    put16(file, 0xFFFE);
    put16(file, 0xE0DD);
    put32(file, 0);
    return file;
}

struct Fixture
{
    std::string path;
    std::size_t bytes = 0;
    std::size_t fragments = 0;
};

Fixture writeFixture(const std::string& name, const std::vector<std::string>& fragments,
                     const std::string& frames = "1 ")
{
    Fixture fixture;
    fixture.path = "/tmp/dicom_bench_" + name + "_" + std::to_string(::getpid()) + ".dcm";
    const std::string file = fragmentedFile(fragments, frames);
    std::ofstream(fixture.path, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
    fixture.bytes = file.size();
    fixture.fragments = fragments.size();
    return fixture;
}

// The frame in 2-byte fragments.
const Fixture& twoByteFragments()
{
    static const Fixture fixture = [] {
        const std::string jpeg = jpegFrame();
        std::vector<std::string> fragments;
        for (std::size_t at = 0; at < jpeg.size(); at += 2)
            fragments.push_back(jpeg.substr(at, 2));
        Fixture written = writeFixture("two_byte_fragments", fragments);
        std::atexit([] { std::remove(twoByteFragments().path.c_str()); });
        return written;
    }();
    return fixture;
}

// The frame whole, then 300,000 fragments of 4 bytes.
const Fixture& fourByteTail()
{
    static const Fixture fixture = [] {
        std::vector<std::string> fragments{jpegFrame()};
        fragments.resize(300001, std::string(4, '\0'));
        Fixture written = writeFixture("four_byte_tail", fragments);
        std::atexit([] { std::remove(fourByteTail().path.c_str()); });
        return written;
    }();
    return fixture;
}

// The frame of the file, read as the frame extraction reads it; false when it does not
// decode.
bool readOnce(const Fixture& fixture)
{
    ptr<stream> file(new stream);
    file->openFile(fixture.path, std::ios_base::in);
    ptr<dataSet> loaded = codecs::codecFactory::getCodecFactory()->load(ptr<streamReader>(new streamReader(file)), 2048);
    ptr<image> frame = loaded->getImage(0);
    std::uint32_t width = 0, height = 0;
    frame->getSize(&width, &height);
    benchmark::DoNotOptimize(frame.get());
    return width == side && height == side;
}

// The peak resident set in kB while the file's frame is read for the first time in the
// process, and that peak over the resident set before the read.
struct FirstRead
{
    long peak = 0;
    long growth = 0;
};

void readFrame(benchmark::State& state, const Fixture& fixture)
{
    // Measured once: later reads find the heap the first one left behind.
    static std::map<const Fixture*, FirstRead> firstReads;
    auto first = firstReads.find(&fixture);
    if (first == firstReads.end())
    {
        benchmemory::ResetPeak();
        const long before = benchmemory::StatusKilobytes("VmRSS");
        readOnce(fixture);
        const long peak = benchmemory::StatusKilobytes("VmHWM");
        first = firstReads.emplace(&fixture, FirstRead{peak, peak - before}).first;
    }
    for (auto _ : state)
    {
        if (!readOnce(fixture))
            state.SkipWithError("the frame did not decode");
    }
    state.counters["file_MB"] = static_cast<double>(fixture.bytes) / 1e6;
    state.counters["fragments"] = static_cast<double>(fixture.fragments);
    state.counters["peak_MB"] = static_cast<double>(first->second.peak) / 1024.0;
    state.counters["growth_MB"] = static_cast<double>(first->second.growth) / 1024.0;
}

void BM_FrameInTwoByteFragments(benchmark::State& state)
{
    readFrame(state, twoByteFragments());
}
BENCHMARK(BM_FrameInTwoByteFragments)->Unit(benchmark::kMillisecond);

void BM_FrameThenFourByteFragments(benchmark::State& state)
{
    readFrame(state, fourByteTail());
}
BENCHMARK(BM_FrameThenFourByteFragments)->Unit(benchmark::kMillisecond);

// Fragments that each begin FF D8 FF FE FF FA, stating 2 frames: a start-of-image marker,
// then a comment segment whose length lands the next marker on the same pattern again,
// some 10,900 fragments on, so that a walk of the header from any fragment could run on
// to the last. The frames are counted as the new-patient wizard counts them when the
// file is chosen: the file read (load limit 2048 bytes), then its frames found.
const Fixture& landingFragments(std::size_t count)
{
    static std::map<std::size_t, Fixture> fixtures;
    auto found = fixtures.find(count);
    if (found == fixtures.end())
    {
        if (fixtures.empty())
            std::atexit([] {
                for (const auto& [count, fixture] : fixtures)
                    std::remove(fixture.path.c_str());
            });
        const std::string fragment("\xFF\xD8\xFF\xFE\xFF\xFA", 6);
        found = fixtures
                    .emplace(count, writeFixture("landing_" + std::to_string(count),
                                                 std::vector<std::string>(count, fragment), "2 "))
                    .first;
    }
    return found->second;
}

void BM_FramesOfLandingFragments(benchmark::State& state)
{
    const Fixture& fixture = landingFragments(static_cast<std::size_t>(state.range(0)));
    std::uint32_t frames = 0;
    for (auto _ : state)
    {
        ptr<stream> file(new stream);
        file->openFile(fixture.path, std::ios_base::in);
        ptr<dataSet> loaded =
            codecs::codecFactory::getCodecFactory()->load(ptr<streamReader>(new streamReader(file)), 2048);
        frames = loaded->getPixelDataFrames();
        benchmark::DoNotOptimize(frames);
    }
    state.counters["file_MB"] = static_cast<double>(fixture.bytes) / 1e6;
    state.counters["fragments"] = static_cast<double>(fixture.fragments);
    state.counters["frames_found"] = frames;
}
// 40,000 and 160,000 fragments, and the most a value may be cut into.
BENCHMARK(BM_FramesOfLandingFragments)
    ->Arg(40000)
    ->Arg(160000)
    ->Arg(codecs::dicomCodec::maxFragments)
    ->Unit(benchmark::kMillisecond);

} // namespace
