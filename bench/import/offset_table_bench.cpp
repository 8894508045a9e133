// Extraction of long recordings of small JPEG frames, a fragment a frame, as frame-extract
// runs it (the summary, then the frames on a pool of the given threads): 10,000 and 20,000
// frames of 64 x 64 (a slow pull-back gives IVUS recordings of 6,000 frames and more),
// with a basic offset table, as most recordings have, and the same frames without one.
// The recording with a table must take no longer than the one without: a frame's
// fragments are found by a lookup, whatever the number of fragments before it.
#include "dicom/core/jpegCodec.h"
#include "import/core/frame_extractor.h"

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

// A JPEG baseline IVUS recording of `frames` frames, a fragment a frame, after an offset
// table giving each frame's fragment or after an empty one.
std::string Recording(std::uint32_t frames, bool offsetTable)
{
    const std::string meta = Element(0x0002, 0x0001, "OB", std::string("\0\1", 2)) +
                             Element(0x0002, 0x0002, "UI", "1.2.840.10008.5.1.4.1.1.3.1") +
                             Element(0x0002, 0x0003, "UI", "1.2.826.0.1.3680043.2.1143.11") +
                             Element(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.4.50");
    std::string file = std::string(128, '\0') + "DICM" + Element(0x0002, 0x0000, "UL", Le32(static_cast<std::uint32_t>(meta.size()))) + meta;
    file += Element(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.3.1") +
            Element(0x0008, 0x0018, "UI", "1.2.826.0.1.3680043.2.1143.11") + Element(0x0008, 0x0060, "CS", "IVUS");
    file += Element(0x0028, 0x0002, "US", Le16(1)) + Element(0x0028, 0x0004, "CS", "MONOCHROME2") +
            Element(0x0028, 0x0008, "IS", std::to_string(frames)) + Element(0x0028, 0x0010, "US", Le16(kSide)) +
            Element(0x0028, 0x0011, "US", Le16(kSide)) + Element(0x0028, 0x0100, "US", Le16(8)) +
            Element(0x0028, 0x0101, "US", Le16(8)) + Element(0x0028, 0x0102, "US", Le16(7)) +
            Element(0x0028, 0x0103, "US", Le16(0));
    std::vector<std::string> jpegs;
    for (unsigned n = 0; n < 64; ++n)
        jpegs.push_back(JpegFrame(n));
    std::string table;
    std::string fragments;
    for (std::uint32_t f = 0; f < frames; ++f) {
        table += Le32(static_cast<std::uint32_t>(fragments.size()));
        fragments += Item(jpegs[f % jpegs.size()]);
    }
    file += Le16(0x7FE0) + Le16(0x0010) + "OB" + std::string(2, '\0') + Le32(0xFFFFFFFFu) +
            Item(offsetTable ? table : std::string()) + fragments;
    return file + Le16(0xFFFE) + Le16(0xE0DD) + Le32(0);
}

const fs::path& Output()
{
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / ("kestrova_table_bench_" + std::to_string(::getpid()));
        fs::create_directories(d / "frames");
        return d;
    }();
    static const bool removed = std::atexit([] {
        std::error_code ec;
        fs::remove_all(Output(), ec);
    }) == 0;
    (void)removed;
    return dir;
}

// The recording of the given frames, with an offset table or without, written once.
const std::string& Fixture(std::uint32_t frames, bool offsetTable)
{
    static std::map<std::pair<std::uint32_t, bool>, std::string> paths;
    auto found = paths.find({frames, offsetTable});
    if (found == paths.end()) {
        const std::string path = (Output() / ("rec_" + std::to_string(frames) + (offsetTable ? "_table" : "_none") + ".dcm")).string();
        const std::string file = Recording(frames, offsetTable);
        std::ofstream(path, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
        found = paths.emplace(std::make_pair(frames, offsetTable), path).first;
    }
    return found->second;
}

// Arguments: the frames, whether the recording has an offset table, the threads.
void BM_ExtractOneFragmentFrames(benchmark::State& state)
{
    const auto frames = static_cast<std::uint32_t>(state.range(0));
    const std::string& path = Fixture(frames, state.range(1) != 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(studyimport::ReadDicomSummary(path).frameCount);
        studyimport::FrameExtractor extractor(studyimport::OpenDicomFrameSource(path),
                                              studyimport::NewBaselineJpegWriter(), (Output() / "frames").string() + "/",
                                              "frame");
        extractor.SetThreads(static_cast<int>(state.range(2)));
        if (extractor.Run() != static_cast<std::int32_t>(frames))
            state.SkipWithError("the frames were not all extracted");
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExtractOneFragmentFrames)
    ->ArgNames({"frames", "table", "threads"})
    ->ArgsProduct({{10000, 20000}, {1, 0}, {8, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
