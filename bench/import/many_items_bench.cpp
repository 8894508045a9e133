// Extraction of recordings whose data sets hold very many sequence items, as frame-extract
// runs it (the summary, then the frames on a pool of the given threads), next to DCMTK's
// dcmj2pnm --all-frames +oj (one thread) on the same file. Each item read is a data set of
// its own, some hundreds of bytes against the few the file gives it, so the load of such
// a file, not its frames, makes most of the memory and much of the time:
//   1. 2,000 frames of 64 x 64 (baseline JPEG, a fragment a frame) with a per-frame
//      functional groups sequence (5200,9230) of an item a frame, each holding 48
//      sequences of one item: 98,000 items, as enhanced multi-frame files have them;
//   2. 64 such frames after a sequence of 2^20 - 1 empty items (8.6 MB), the most the
//      reader takes.
// Each case reports the file's bytes and items and, beside the time, the memory of its
// first extraction: "peak_MB", the process's peak resident set during it (reset before
// it), and "growth_MB", that peak over the resident set before it. Memory freed stays with
// the process, so run each case on its own (--benchmark_filter).
#include "dicom/base/memory.h"
#include "dicom/base/memoryStream.h"
#include "dicom/base/streamWriter.h"
#include "dicom/core/jpegCodec.h"
#include "import/core/frame_extractor.h"

#include "bench/process_memory.h"
#include "bench/dicom_elements.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace Halvoran;
using namespace Halvoran::Varnix;

namespace {

constexpr std::uint32_t kSide = 64;

using benchdicom::Element;
using benchdicom::Item;
using benchdicom::Le16;
using benchdicom::Le32;

std::string JpegFrame(unsigned seed) { return benchdicom::SpeckleJpegFrame(seed, kSide); }

// A JPEG baseline recording of `frames` frames (no offset table, a fragment a frame),
// with `before` (elements of groups below 0028) ahead of its image description and
// `after` (of groups above it) after.
std::string Recording(std::uint32_t frames, const std::string& before, const std::string& after = {})
{
    const std::string meta = Element(0x0002, 0x0001, "OB", std::string("\0\1", 2)) +
                             Element(0x0002, 0x0002, "UI", "1.2.840.10008.5.1.4.1.1.12.1.1") +
                             Element(0x0002, 0x0003, "UI", "1.2.826.0.1.3680043.2.1143.9") +
                             Element(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.4.50");
    std::string file = std::string(128, '\0') + "DICM" + Element(0x0002, 0x0000, "UL", Le32(static_cast<std::uint32_t>(meta.size()))) + meta;
    file += Element(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.12.1.1") +
            Element(0x0008, 0x0018, "UI", "1.2.826.0.1.3680043.2.1143.9") + Element(0x0008, 0x0060, "CS", "XA");
    file += before;
    file += Element(0x0028, 0x0002, "US", Le16(1)) + Element(0x0028, 0x0004, "CS", "MONOCHROME2") +
            Element(0x0028, 0x0008, "IS", std::to_string(frames)) + Element(0x0028, 0x0010, "US", Le16(kSide)) +
            Element(0x0028, 0x0011, "US", Le16(kSide)) + Element(0x0028, 0x0100, "US", Le16(8)) +
            Element(0x0028, 0x0101, "US", Le16(8)) + Element(0x0028, 0x0102, "US", Le16(7)) +
            Element(0x0028, 0x0103, "US", Le16(0));
    file += after;
    std::vector<std::string> jpegs;
    for (unsigned n = 0; n < 64; ++n)
        jpegs.push_back(JpegFrame(n));
    file += Le16(0x7FE0) + Le16(0x0010) + "OB" + std::string(2, '\0') + Le32(0xFFFFFFFFu) + Item("");
    for (std::uint32_t f = 0; f < frames; ++f)
        file += Item(jpegs[f % jpegs.size()]);
    return file + Le16(0xFFFE) + Le16(0xE0DD) + Le32(0);
}

struct Fixture {
    std::string path;
    std::size_t bytes = 0;
    std::size_t items = 0;
    std::uint32_t frames = 0;
};

Fixture WriteFixture(const char* name, const std::string& file, std::size_t items, std::uint32_t frames)
{
    Fixture fixture{(fs::temp_directory_path() / ("kestrova_items_bench_" + std::string(name) + "_" +
                                                  std::to_string(::getpid()) + ".dcm"))
                        .string(),
                    file.size(), items, frames};
    std::ofstream(fixture.path, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
    return fixture;
}

// 2,000 frames, a per-frame item each holding 48 sequences of one item.
const Fixture& PerFrameItems()
{
    static const Fixture fixture = [] {
        constexpr std::uint32_t frames = 2000, nested = 48;
        std::string perFrame;
        for (std::uint32_t f = 0; f < frames; ++f) {
            std::string item;
            for (std::uint32_t k = 0; k < nested; ++k)
                item += Element(0x0020, static_cast<std::uint16_t>(0x9100 + k), "SQ",
                                Item(Element(0x0018, static_cast<std::uint16_t>(0x9000 + k), "FD",
                                             std::string(reinterpret_cast<const char*>(&f), 4) + Le32(k))));
            perFrame += Item(item);
        }
        return WriteFixture("per_frame", Recording(frames, {}, Element(0x5200, 0x9230, "SQ", perFrame)),
                            std::size_t{frames} * (nested + 1), frames);
    }();
    // Registered once the fixture is made, so that it runs before the fixture goes.
    static const bool removed = std::atexit([] { std::remove(PerFrameItems().path.c_str()); }) == 0;
    (void)removed;
    return fixture;
}

// 64 frames after 2^20 - 1 empty items.
const Fixture& EmptyItems()
{
    static const Fixture fixture = [] {
        constexpr std::size_t items = (std::size_t{1} << 20) - 1;
        std::string sequence;
        sequence.reserve(items * 8);
        for (std::size_t n = 0; n < items; ++n)
            sequence += Item("");
        return WriteFixture("empty_items", Recording(64, Element(0x0008, 0x1140, "SQ", sequence)), items, 64);
    }();
    static const bool removed = std::atexit([] { std::remove(EmptyItems().path.c_str()); }) == 0;
    (void)removed;
    return fixture;
}

const fs::path& Output()
{
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / ("kestrova_items_bench_out_" + std::to_string(::getpid()));
        fs::create_directories(d / "dcmtk");
        return d;
    }();
    static const bool removed = std::atexit([] {
        std::error_code ec;
        fs::remove_all(Output(), ec);
    }) == 0;
    (void)removed;
    return dir;
}

// The extraction as frame-extract runs it; the frames written.
std::int32_t ExtractOnce(const Fixture& fixture, int threads)
{
    benchmark::DoNotOptimize(studyimport::ReadDicomSummary(fixture.path).frameCount);
    studyimport::FrameExtractor extractor(studyimport::OpenDicomFrameSource(fixture.path),
                                          studyimport::NewBaselineJpegWriter(), Output().string() + "/", "frame");
    extractor.SetThreads(threads);
    return extractor.Run();
}

struct FirstRun {
    long peak = 0;
    long growth = 0;
};

void Extract(benchmark::State& state, const Fixture& fixture)
{
    const int threads = static_cast<int>(state.range(0));
    // Measured once: later runs find the heap the first one left behind.
    static std::map<std::pair<const Fixture*, int>, FirstRun> firstRuns;
    auto first = firstRuns.find({&fixture, threads});
    if (first == firstRuns.end()) {
        benchmemory::ResetPeak();
        const long before = benchmemory::StatusKilobytes("VmRSS");
        ExtractOnce(fixture, threads);
        const long peak = benchmemory::StatusKilobytes("VmHWM");
        first = firstRuns.emplace(std::make_pair(&fixture, threads), FirstRun{peak, peak - before}).first;
    }
    for (auto _ : state) {
        if (ExtractOnce(fixture, threads) != static_cast<std::int32_t>(fixture.frames))
            state.SkipWithError("the frames were not all extracted");
    }
    state.counters["file_MB"] = static_cast<double>(fixture.bytes) / 1e6;
    state.counters["items"] = static_cast<double>(fixture.items);
    state.counters["peak_MB"] = static_cast<double>(first->second.peak) / 1024.0;
    state.counters["growth_MB"] = static_cast<double>(first->second.growth) / 1024.0;
}

void Dcmj2pnm(benchmark::State& state, const Fixture& fixture)
{
    if (std::system("command -v dcmj2pnm >/dev/null 2>&1") != 0) {
        state.SkipWithError("dcmj2pnm is not installed");
        return;
    }
    const std::string command = "dcmj2pnm --all-frames +oj " + fixture.path + " " + (Output() / "dcmtk" / "f").string() +
                                " > /dev/null 2>&1";
    for (auto _ : state)
        benchmark::DoNotOptimize(std::system(command.c_str()));
    state.counters["file_MB"] = static_cast<double>(fixture.bytes) / 1e6;
}

void BM_ExtractPerFrameItems(benchmark::State& state) { Extract(state, PerFrameItems()); }
BENCHMARK(BM_ExtractPerFrameItems)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Dcmj2pnmPerFrameItems(benchmark::State& state) { Dcmj2pnm(state, PerFrameItems()); }
BENCHMARK(BM_Dcmj2pnmPerFrameItems)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExtractAfterEmptyItems(benchmark::State& state) { Extract(state, EmptyItems()); }
BENCHMARK(BM_ExtractAfterEmptyItems)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Dcmj2pnmAfterEmptyItems(benchmark::State& state) { Dcmj2pnm(state, EmptyItems()); }
BENCHMARK(BM_Dcmj2pnmAfterEmptyItems)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
