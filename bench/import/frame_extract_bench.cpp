// Extraction of a 300-frame 512 x 512 grey recording into JPEG frame files (on our
// thread pool), next to DCMTK's dcmj2pnm --all-frames +oj +Jq 83 (one thread, the same
// output quality as ours) on the same file: compare frames per second of the two as a
// ratio taken in one run. bench/jpeg_codec_ratios.sh takes medians of alternating runs,
// on all cores and on one, and checks the frames' pixels.
#include "import/core/frame_extractor.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kFrames = 300;
constexpr int kSide = 512;

// A 12-bit angiography recording of the same frames (12 bits stored in 16) whose first
// VOI LUT (4,096 entries of 16 bits, no window) maps them: the deep road of the mapping.
void WriteDeepRecording(const fs::path& d)
{
    {
        std::ofstream raw(d / "deep.raw", std::ios::binary);
        std::string frame(std::size_t(kSide) * kSide * 2, '\0');
        for (int f = 0; f < kFrames; ++f) {
            for (int i = 0; i < kSide * kSide; ++i) {
                const unsigned v = ((i % kSide) * 4 + (i / kSide) * 3 + f * 13 + (i * 2654435761u >> 26)) & 0xFFF;
                frame[2 * std::size_t(i)] = static_cast<char>(v & 0xFF);
                frame[2 * std::size_t(i) + 1] = static_cast<char>(v >> 8);
            }
            raw.write(frame.data(), std::streamsize(frame.size()));
        }
        std::ofstream lut(d / "voi.raw", std::ios::binary);
        for (unsigned k = 0; k < 4096; ++k) {
            const unsigned e = static_cast<unsigned>(65535.0 * k * k / (4095.0 * 4095.0));
            lut.put(static_cast<char>(e & 0xFF));
            lut.put(static_cast<char>(e >> 8));
        }
    }
    std::ofstream dump(d / "deep.dump");
    dump << "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =XRayAngiographicImageStorage\n"
            "(0008,0018) UI [1.2.3.4.6]\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n"
         << "(0028,0008) IS [" << kFrames << "]\n(0028,0010) US " << kSide << "\n(0028,0011) US " << kSide
         << "\n(0028,0100) US 16\n(0028,0101) US 12\n(0028,0102) US 11\n(0028,0103) US 0\n"
         << "(0028,3010) SQ (Sequence with undefined length)\n(fffe,e000) na (Item with undefined length)\n"
         << "(0028,3002) US 4096\\0\\16\n(0028,3006) OW =" << (d / "voi.raw").string()
         << "\n(fffe,e00d) na\n(fffe,e0dd) na\n"
         << "(7fe0,0010) OW =" << (d / "deep.raw").string() << "\n";
    dump.close();
    if (std::system(("dump2dcm +E -g " + (d / "deep.dump").string() + " " + (d / "deep.dcm").string()).c_str()) != 0)
        std::fprintf(stderr, "dump2dcm failed\n");
    fs::remove(d / "deep.raw");
}

// The recording, written once per run with dump2dcm (native pixel data, explicit VR).
const fs::path& Workspace()
{
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / ("kestrova_extract_bench_" + std::to_string(::getpid()));
        fs::create_directories(d / "ours");
        fs::create_directories(d / "dcmtk");
        {
            std::ofstream raw(d / "pixels.raw", std::ios::binary);
            std::string frame(std::size_t(kSide) * kSide, '\0');
            for (int f = 0; f < kFrames; ++f) {
                for (int i = 0; i < kSide * kSide; ++i)
                    frame[i] = static_cast<char>(((i % kSide) / 2 + (i / kSide) / 3 + f * 5 + (i * 2654435761u >> 28)) & 0xFF);
                raw.write(frame.data(), std::streamsize(frame.size()));
            }
        }
        std::ofstream dump(d / "rec.dump");
        dump << "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =XRayAngiographicImageStorage\n"
                "(0008,0018) UI [1.2.3.4.5]\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n"
             << "(0028,0008) IS [" << kFrames << "]\n(0028,0010) US " << kSide << "\n(0028,0011) US " << kSide
             << "\n(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n"
             << "(7fe0,0010) OB =" << (d / "pixels.raw").string() << "\n";
        dump.close();
        if (std::system(("dump2dcm +E -g " + (d / "rec.dump").string() + " " + (d / "rec.dcm").string()).c_str()) != 0)
            std::fprintf(stderr, "dump2dcm failed\n");
        fs::remove(d / "pixels.raw");
        WriteDeepRecording(d);
        std::atexit([] { std::error_code ec; fs::remove_all(Workspace(), ec); });
        return d;
    }();
    return dir;
}

// Extracts one recording of the workspace on our thread pool, as often as the benchmark asks.
void ExtractRecording(benchmark::State& state, const char* file)
{
    const fs::path& d = Workspace();
    for (auto _ : state) {
        studyimport::FrameExtractor extractor(studyimport::OpenDicomFrameSource((d / file).string()),
                                              studyimport::NewBaselineJpegWriter(), (d / "ours").string() + "/",
                                              "IVUS");
        benchmark::DoNotOptimize(extractor.Run());
    }
    state.counters["frames/s"] = benchmark::Counter(double(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_ExtractFramesToJpeg(benchmark::State& state) { ExtractRecording(state, "rec.dcm"); }
BENCHMARK(BM_ExtractFramesToJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same extraction of the 12-bit recording mapped by its VOI LUT.
void BM_ExtractDeepFramesToJpeg(benchmark::State& state) { ExtractRecording(state, "deep.dcm"); }
BENCHMARK(BM_ExtractDeepFramesToJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frames read and brought to 8 bits on one thread, without the JPEG encoder: the cost
// of the mapping beside the decoding (0: the 8-bit recording, 1: the 12-bit one).
void BM_ReadAndMapFrames(benchmark::State& state)
{
    const fs::path& d = Workspace();
    const std::unique_ptr<studyimport::FrameSource> source =
        studyimport::OpenDicomFrameSource((d / (state.range(0) == 0 ? "rec.dcm" : "deep.dcm")).string());
    for (auto _ : state) {
        for (std::int32_t i = 0; i < kFrames; ++i) {
            const std::optional<studyimport::RawFrame> raw = source->ReadFrame(i);
            benchmark::DoNotOptimize(source->ToEightBits(*raw).samples.data());
        }
    }
    state.counters["frames/s"] = benchmark::Counter(double(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadAndMapFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Dcmj2pnmAllFramesSameFile(benchmark::State& state)
{
    if (std::system("command -v dcmj2pnm >/dev/null 2>&1") != 0) {
        state.SkipWithError("dcmj2pnm is not installed");
        return;
    }
    const fs::path& d = Workspace();
    const std::string command =
        "dcmj2pnm --all-frames +oj +Jq 83 " + (d / "rec.dcm").string() + " " + (d / "dcmtk" / "f").string() + " > /dev/null 2>&1";
    for (auto _ : state)
        benchmark::DoNotOptimize(std::system(command.c_str()));
    state.counters["frames/s"] = benchmark::Counter(double(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Dcmj2pnmAllFramesSameFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
