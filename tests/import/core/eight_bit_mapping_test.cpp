// How the frames of a recording are brought to 8 bits: small recordings written byte by
// byte, whose frames are known in closed form, read through the DICOM frame source and
// written as frame files.
#include "import/core/frame_extractor.h"
#include "import/core/dicom_bytes.h"
#include "import/core/temp_dir.h"
#include "study/frame_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace studyimport;
using namespace studyimport::testing;

namespace {

std::string MessageOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

// The frame files of a recording, decoded as stored (grey or BGR).
std::vector<FramePixels> ExtractFrames(const std::string& path, const fs::path& out)
{
    FrameExtractor extractor(OpenDicomFrameSource(path), NewBaselineJpegWriter(), out.string() + "/", "IVUS");
    extractor.SetThreads(1);
    const std::int32_t n = extractor.Run();
    std::vector<FramePixels> frames;
    for (std::int32_t i = 0; i < n; ++i)
        frames.push_back(ReadFrameFile(out / ("IVUS." + std::to_string(i) + ".jpg"), FramePixelFormat::AsStored));
    return frames;
}

// The elements of an image of `samples` channels, width x height, before its LUTs.
std::string ImageElements(const std::string& photometric, unsigned samples, unsigned width, unsigned height,
                          unsigned allocated, unsigned stored, unsigned highBit, unsigned signedSamples)
{
    std::string e = Element(0x0028, 0x0002, "US", Le16(samples)) + Element(0x0028, 0x0004, "CS", photometric);
    if (samples > 1)
        e += Element(0x0028, 0x0006, "US", Le16(0));
    return e + Element(0x0028, 0x0010, "US", Le16(height)) + Element(0x0028, 0x0011, "US", Le16(width)) +
           Element(0x0028, 0x0100, "US", Le16(allocated)) + Element(0x0028, 0x0101, "US", Le16(stored)) +
           Element(0x0028, 0x0102, "US", Le16(highBit)) + Element(0x0028, 0x0103, "US", Le16(signedSamples));
}

// A modality LUT of 256 8-bit entries packed two to a word (entry k = 255 - k).
std::string PackedModalityLut()
{
    std::string data;
    for (unsigned k = 0; k < 256; k += 2)
        data += Le16((255 - k) | (255 - (k + 1)) << 8);
    return Element(0x0028, 0x3000, "SQ",
                   Item(Element(0x0028, 0x3002, "US", Words({256, 0, 8})) + Element(0x0028, 0x3006, "OW", data)));
}

} // namespace

// An RGB recording carrying a Modality LUT Sequence of 8-bit entries packed two to a
// word: the table is for grey frames, and the colour frames are extracted as they are.
TEST(EightBitMapping, AColourRecordingIgnoresItsModalityLut)
{
    TempDir tmp;
    std::string pixels;
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 8; ++x)
            pixels += {char(x < 4 ? 200 : 20), char(y < 4 ? 30 : 220), char(90)};
    const std::string path = WriteBytes(
        tmp.path() / "rgb_lut.dcm", ImageFile(ImageElements("RGB", 3, 8, 8, 8, 8, 7, 0) + PackedModalityLut(), pixels));
    std::vector<FramePixels> frames;
    ASSERT_EQ(MessageOf([&] { frames = ExtractFrames(path, tmp.path()); }), "no exception");
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].channels, 3);
    // B, G, R as decoded: every pixel within a few levels of its colour.
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 8; ++x) {
            const unsigned char* bgr = frames[0].bytes.data() + (y * 8 + x) * 3;
            EXPECT_NEAR(bgr[2], x < 4 ? 200 : 20, 3) << x << "," << y;
            EXPECT_NEAR(bgr[1], y < 4 ? 30 : 220, 3) << x << "," << y;
            EXPECT_NEAR(bgr[0], 90, 3) << x << "," << y;
        }
}
