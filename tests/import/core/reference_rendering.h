#pragma once
// The fixtures of the import tests (tests/data/import/dicom, made with DCMTK), their frames
// extracted as the wizard does, and the netpbm images of the reference renderer (DCMTK's
// dcmj2pnm) and of libjpeg-turbo's djpeg that the extracted frames are compared with.
#include "import/core/frame_extractor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace studyimport::testing {

inline std::string Fixture(const std::string& name)
{
    return std::string(KESTROVA_TEST_DATA "/import/dicom/") + name;
}

// A binary PGM (one channel) or PPM (three, interleaved) image of 8-bit samples.
struct Pnm {
    int width = 0, height = 0, channels = 0;
    std::vector<unsigned char> samples;
};

inline Pnm ReadPnm(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    Pnm p;
    in >> magic >> p.width >> p.height >> maxval;
    in.get();
    p.channels = magic == "P6" ? 3 : 1;
    p.samples.resize(std::size_t(p.width) * p.height * p.channels);
    in.read(reinterpret_cast<char*>(p.samples.data()), std::streamsize(p.samples.size()));
    EXPECT_TRUE(in.good() && maxval == 255) << path;
    return p;
}

// Runs a command of the shell, its output discarded; its exit status.
inline int Shell(const std::string& command) { return std::system((command + " > /dev/null 2>&1").c_str()); }

// Extracts a fixture into the folder out as LAO.<n>.jpg; the number of frames written.
inline std::int32_t Extract(const std::string& fixture, const std::filesystem::path& out,
                            std::vector<std::int32_t>* progress = nullptr)
{
    FrameExtractor extractor(OpenDicomFrameSource(Fixture(fixture)), NewBaselineJpegWriter(), out.string() + "/",
                             "LAO");
    FrameExtractor::Callbacks cb;
    if (progress)
        cb.progress = [progress](std::int32_t i) { progress->push_back(i); };
    return extractor.Run(cb);
}

} // namespace studyimport::testing
