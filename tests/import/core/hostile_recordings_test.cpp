// Recordings whose frame count does not agree with their pixel data, and JPEG frames
// over several fragments without an offset table (also where a fragment inside a frame
// begins with a start-of-image marker): refused before the question naming what is
// wrong, or extracted in full with a word to the user.
#include "import/core/frame_extractor.h"
#include "import/core/dicom_bytes.h"
#include "import/core/temp_dir.h"
#include "study/frame_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace studyimport;
using studyimport::testing::GreyFile;
using studyimport::testing::MessageOf;
using studyimport::testing::ReadFile;
using studyimport::testing::TempDir;
using studyimport::testing::WithFrameCount;
using studyimport::testing::WriteBytes;

namespace {

std::int32_t ExtractAll(const std::string& path, const fs::path& out, int threads)
{
    FrameExtractor extractor(OpenDicomFrameSource(path), NewBaselineJpegWriter(), out.string() + "/", "LAO");
    extractor.SetThreads(threads);
    return extractor.Run();
}

} // namespace

// 8 x 8 pixels that state 2^31 - 1 frames made every decoding thread size 8 GB of frame
// positions. The file is refused before the question and before any frame, naming the
// count and the length of the pixel data; so is a count merely one too large.
TEST(HostileRecordings, AFrameCountBeyondThePixelDataIsRefused)
{
    TempDir tmp;
    struct Case {
        const char* frames;
        unsigned pixelBytes;
        const char* says;
    };
    for (const Case c : {Case{"2147483647", 64, "states 2147483647 frames, but its pixel data of 64 bytes hold 1 frame"},
                         Case{"3", 128, "states 3 frames, but its pixel data of 128 bytes hold 2 frames"}}) {
        SCOPED_TRACE(c.frames);
        const std::string path = WriteBytes(tmp.path() / "hostile.dcm", GreyFile(8, 8, c.frames, std::string(c.pixelBytes, '\x40')));
        const std::string summary = MessageOf([&] { ReadDicomSummary(path); });
        EXPECT_NE(summary.find("(0028,0008)"), std::string::npos) << summary;
        EXPECT_NE(summary.find(c.says), std::string::npos) << summary;
        EXPECT_EQ(MessageOf([&] { OpenDicomFrameSource(path); }), summary);
    }
    // A file that holds what it states is read as before.
    const std::string fine = WriteBytes(tmp.path() / "fine.dcm", GreyFile(8, 8, "2", std::string(128, '\x40')));
    EXPECT_EQ(ReadDicomSummary(fine).frameCount, 2);
    EXPECT_EQ(ReadDicomSummary(fine).frameCountWarning, "");
}

// An empty (0028,0008) took 1 of 6 frames without a word: the 6 frames of the pixel
// data are counted, said, and extracted. A missing one still means one frame.
TEST(HostileRecordings, AnEmptyFrameCountTakesThePixelDataFramesAndSaysSo)
{
    TempDir tmp;
    std::string pixels;
    for (int frame = 0; frame < 6; ++frame)
        pixels += std::string(16 * 12, static_cast<char>(40 * frame));
    const std::string empty = WriteBytes(tmp.path() / "empty.dcm", GreyFile(16, 12, "", pixels));
    const DicomSummary s = ReadDicomSummary(empty);
    EXPECT_EQ(s.frameCount, 6);
    EXPECT_EQ(s.frameCountWarning, "The number of frames (0028,0008) of the file is empty: the 6 frames that its "
                                   "pixel data of 1152 bytes hold are extracted.");
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        const fs::path out = tmp.path() / ("out" + std::to_string(threads));
        fs::create_directory(out);
        ASSERT_EQ(ExtractAll(empty, out, threads), 6);
        for (int frame = 0; frame < 6; ++frame) {
            const FramePixels p = ReadFrameFile(out / ("LAO." + std::to_string(frame) + ".jpg"), FramePixelFormat::Grey);
            ASSERT_EQ(p.bytes.size(), 16u * 12u);
            EXPECT_NEAR(p.bytes[100], 40 * frame, 1) << frame;
        }
    }

    const std::string missing = WriteBytes(tmp.path() / "missing.dcm", GreyFile(16, 12, nullptr, pixels));
    EXPECT_EQ(ReadDicomSummary(missing).frameCount, 1);
    EXPECT_EQ(ReadDicomSummary(missing).frameCountWarning, "");
    const fs::path one = tmp.path() / "one";
    fs::create_directory(one);
    EXPECT_EQ(ExtractAll(missing, one, 1), 1);

    // Empty, and no whole frame in the pixel data: refused naming the element.
    const std::string none = WriteBytes(tmp.path() / "none.dcm", GreyFile(16, 12, "", std::string(100, '\0')));
    const std::string text = MessageOf([&] { ReadDicomSummary(none); });
    EXPECT_NE(text.find("(0028,0008)"), std::string::npos) << text;
}

// A baseline JPEG recording of 6 frames that DCMTK cut into fragments of 1 KB with an
// empty offset table: every frame is extracted, each close to DCMTK's own decode. The
// speckle keeps each frame over several fragments and costs the re-encoded frame files
// some precision (about 35 dB); neighbouring frames differ by 30 grey levels, about 18 dB.
TEST(HostileRecordings, JpegFramesOverSeveralFragmentsAreAllExtracted)
{
    for (const char* tool : {"dump2dcm", "dcmcjpeg", "dcmdjpeg"})
        if (std::system((std::string("command -v ") + tool + " > /dev/null 2>&1").c_str()) != 0)
            GTEST_SKIP() << tool << " (the reference) is missing";
    TempDir tmp;
    const unsigned width = 64, height = 48, count = 6;
    std::string raw;
    unsigned seed = 11;
    for (unsigned i = 0; i < width * height * count; ++i) {
        seed = seed * 1103515245u + 12345u;
        const unsigned x = i % width, y = i / width % height, f = i / (width * height);
        raw.push_back(static_cast<char>((x * 3 + y * 2 + f * 30 + (seed >> 16) % 24) % 256));
    }
    const std::string native = WriteBytes(tmp.path() / "native.dcm", GreyFile(width, height, "6", raw));
    const fs::path jpeg = tmp.path() / "jpeg.dcm", back = tmp.path() / "back.dcm";
    ASSERT_EQ(std::system(("dcmcjpeg +eb +fs 1 -ot " + native + " " + jpeg.string()).c_str()), 0);
    ASSERT_EQ(std::system(("dcmdjpeg " + jpeg.string() + " " + back.string()).c_str()), 0);
    std::ifstream in(back, std::ios::binary);
    const std::string decoded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(decoded.size(), raw.size());
    const std::string theirs = decoded.substr(decoded.size() - raw.size());

    EXPECT_EQ(ReadDicomSummary(jpeg.string()).frameCount, 6);
    const fs::path out = tmp.path() / "out";
    fs::create_directory(out);
    ASSERT_EQ(ExtractAll(jpeg.string(), out, 2), 6);
    for (unsigned frame = 0; frame < count; ++frame) {
        const FramePixels p = ReadFrameFile(out / ("LAO." + std::to_string(frame) + ".jpg"), FramePixelFormat::Grey);
        ASSERT_EQ(p.bytes.size(), std::size_t{width} * height);
        double se = 0;
        for (std::size_t i = 0; i < p.bytes.size(); ++i) {
            const double d = double(p.bytes[i]) - static_cast<unsigned char>(theirs[frame * p.bytes.size() + i]);
            se += d * d;
        }
        const double mse = se / double(p.bytes.size());
        EXPECT_GE(mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse), 30.0) << "frame " << frame;
    }
}

namespace {

std::string FragmentsFixture(const char* name) { return std::string(KESTROVA_TEST_DATA "/dicom/fragments/") + name; }

// The grey 64 x 48 frames that dcmdjpeg decodes from a file, one after the other (empty
// when it fails).
std::string DcmtkFrames(const std::string& path, const fs::path& scratch)
{
    const fs::path back = scratch / "dcmtk-back.dcm";
    if (std::system(("dcmdjpeg " + path + " " + back.string() + " 2> /dev/null").c_str()) != 0)
        return {};
    return ReadFile(back);
}

double Psnr(const std::vector<std::uint8_t>& ours, const std::string& theirs, std::size_t at)
{
    double se = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const double d = double(ours[i]) - static_cast<unsigned char>(theirs[at + i]);
        se += d * d;
    }
    const double mse = se / double(ours.size());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

} // namespace

// Three baseline frames without an offset table, frame 1 opening with a comment segment
// that holds a thumbnail and cut into two fragments where that payload begins, so that
// its second fragment begins FF D8 as well. The import took that fragment for a fourth
// frame and failed on frame 1 (or refused "+3"). Every frame is now extracted, each as
// dcmdjpeg decodes it, whether (0028,0008) states 3, "+3", nothing or 0 (the last two
// said to the user); so is that frame alone in the same two fragments with (0028,0008) 1
// (as dcmdjpeg decodes it in the 3-frame file: dcmdjpeg cannot read the single one).
TEST(HostileRecordings, JpegFramesCutInsideASegmentAreExtractedAsDcmtkDecodesThem)
{
    if (std::system("command -v dcmdjpeg > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "dcmdjpeg (the reference) is missing";
    TempDir tmp;
    const std::size_t frameSize = 64 * 48;
    const std::string theirs = DcmtkFrames(FragmentsFixture("thumbnail_split.dcm"), tmp.path());
    ASSERT_GE(theirs.size(), 3 * frameSize);
    const std::size_t pixelsAt = theirs.size() - 3 * frameSize;

    struct Case {
        const char* file;
        const char* frames;
        std::vector<std::size_t> dcmtkFrames;
        const char* warning;
    };
    const std::string emptyWarning = "The number of frames (0028,0008) of the file is empty: the 3 frames that its "
                                     "pixel data hold are extracted.";
    const std::string zeroWarning = "The number of frames (0028,0008) of the file is 0: the 3 frames that its pixel "
                                    "data hold are extracted.";
    int n = 0;
    for (const Case& c : {Case{"thumbnail_split.dcm", "3", {0, 1, 2}, ""},
                          Case{"thumbnail_split.dcm", "+3", {0, 1, 2}, ""},
                          Case{"thumbnail_split.dcm", "", {0, 1, 2}, emptyWarning.c_str()},
                          Case{"thumbnail_split.dcm", "0", {0, 1, 2}, zeroWarning.c_str()},
                          Case{"single_two_fragments.dcm", "1", {1}, ""}}) {
        SCOPED_TRACE(std::string(c.file) + " stating \"" + c.frames + "\"");
        const std::string path = WriteBytes(tmp.path() / ("case" + std::to_string(++n) + ".dcm"),
                                            WithFrameCount(ReadFile(FragmentsFixture(c.file)), c.frames));
        const DicomSummary s = ReadDicomSummary(path);
        EXPECT_EQ(s.frameCount, std::int32_t(c.dcmtkFrames.size()));
        EXPECT_EQ(s.frameCountWarning, c.warning);
        for (const int threads : {1, 3}) {
            SCOPED_TRACE(threads);
            const fs::path out = tmp.path() / ("out" + std::to_string(n) + "-" + std::to_string(threads));
            fs::create_directory(out);
            ASSERT_EQ(ExtractAll(path, out, threads), s.frameCount);
            EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), s.frameCount);
            for (std::size_t frame = 0; frame < c.dcmtkFrames.size(); ++frame) {
                const FramePixels p =
                    ReadFrameFile(out / ("LAO." + std::to_string(frame) + ".jpg"), FramePixelFormat::Grey);
                ASSERT_EQ(p.bytes.size(), frameSize);
                EXPECT_GE(Psnr(p.bytes, theirs, pixelsAt + c.dcmtkFrames[frame] * frameSize), 30.0) << "frame " << frame;
            }
        }
    }
}

namespace {

// The bytes of an explicit-VR little-endian file of encapsulated pixel data with fragment
// `index` (from 1; 0 is the offset table) left out.
std::string WithoutFragment(std::string file, unsigned index)
{
    const std::string pixelData("\xE0\x7F\x10\x00OB\0\0\xFF\xFF\xFF\xFF", 12);
    std::size_t at = file.find(pixelData);
    if (at == std::string::npos)
        throw std::runtime_error("the file holds no encapsulated pixel data");
    at += pixelData.size();
    for (unsigned item = 0;; ++item) {
        if (at + 8 > file.size() || file.compare(at, 4, std::string("\xFE\xFF\x00\xE0", 4)) != 0)
            throw std::runtime_error("the file holds no such fragment");
        const std::size_t length = static_cast<unsigned char>(file[at + 4]) |
                                   static_cast<unsigned char>(file[at + 5]) << 8 |
                                   static_cast<unsigned char>(file[at + 6]) << 16 |
                                   std::size_t{static_cast<unsigned char>(file[at + 7])} << 24;
        if (item == index)
            return file.erase(at, 8 + length);
        at += 8 + length;
    }
}

} // namespace

// When no split of the fragments gives the stated count, the file is refused before the
// question and before any frame, saying so; a frame that cannot be read on the way leaves
// none of the recording's frame files.
TEST(HostileRecordings, FragmentsThatNoSplitFitsAreRefusedLeavingNoFrames)
{
    TempDir tmp;
    const std::string file = ReadFile(FragmentsFixture("thumbnail_split.dcm"));
    const std::string five = WriteBytes(tmp.path() / "five.dcm", WithFrameCount(file, "5"));
    const std::string summary = MessageOf([&] { ReadDicomSummary(five); });
    EXPECT_EQ(summary, "The number of frames (0028,0008) of the file states 5 frames, but the 4 fragments of its "
                       "pixel data cannot be split into 5 frames: they hold 3 frames");
    EXPECT_EQ(MessageOf([&] { OpenDicomFrameSource(five); }), summary);

    // Frame 1 without the fragment after its cut is the 6 bytes before it, which no
    // decoder reads. Frame 0 was written before that.
    const std::string lost = WriteBytes(tmp.path() / "lost.dcm", WithoutFragment(file, 3));
    EXPECT_EQ(ReadDicomSummary(lost).frameCount, 3);
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        const fs::path out = tmp.path() / ("out" + std::to_string(threads));
        fs::create_directory(out);
        const std::string failure = MessageOf([&] { ExtractAll(lost, out, threads); });
        EXPECT_EQ(failure.rfind("Frame 1 cannot be read: ", 0), 0u) << failure;
        EXPECT_TRUE(fs::is_empty(out));
    }
}

// JPEG fragments as many as (0028,0008) states that are not each a whole frame: 3 frames
// each cut in two (in its entropy-coded data, or in its quantization table) stating 6, and
// 3 frames over 4 fragments stating 4 (frame 1 cut where a thumbnail in its comment
// segment begins, so that its second fragment begins FF D8). They were taken one per
// frame, the count was announced, and the extraction then failed calling a complete file
// incomplete, damaged or not DICOM. They are refused before the question and before any
// frame, naming the count and the 3 frames they hold; stating 3, or nothing, the 3 frames
// are extracted as dcmdjpeg decodes them.
TEST(HostileRecordings, FragmentsThatAreNotEachAFrameAreCountedAsTheFramesTheyHold)
{
    if (std::system("command -v dcmdjpeg > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "dcmdjpeg (the reference) is missing";
    TempDir tmp;
    const std::size_t frameSize = 64 * 48;
    const std::string three = WriteBytes(tmp.path() / "three.dcm",
                                         WithFrameCount(ReadFile(FragmentsFixture("split_in_scan.dcm")), "3"));
    const std::string theirs = DcmtkFrames(three, tmp.path());
    ASSERT_GE(theirs.size(), 3 * frameSize);
    const std::size_t pixelsAt = theirs.size() - 3 * frameSize;

    const auto refusal = [](const char* n) {
        return std::string("The number of frames (0028,0008) of the file states ") + n + " frames, but the " + n +
               " fragments of its pixel data cannot be split into " + n + " frames: they hold 3 frames";
    };
    struct Case {
        const char* file;
        const char* frames;
        std::string refused; // empty: the 3 frames are extracted
    };
    int n = 0;
    for (const Case& c : {Case{"split_in_scan.dcm", "6", refusal("6")}, Case{"split_in_header.dcm", "6", refusal("6")},
                          Case{"thumbnail_split.dcm", "4", refusal("4")}, Case{"split_in_scan.dcm", "3", ""},
                          Case{"split_in_header.dcm", "3", ""}, Case{"split_in_header.dcm", "", ""}}) {
        SCOPED_TRACE(std::string(c.file) + " stating \"" + c.frames + "\"");
        const std::string path = WriteBytes(tmp.path() / ("case" + std::to_string(++n) + ".dcm"),
                                            WithFrameCount(ReadFile(FragmentsFixture(c.file)), c.frames));
        if (!c.refused.empty()) {
            EXPECT_EQ(MessageOf([&] { ReadDicomSummary(path); }), c.refused);
            EXPECT_EQ(MessageOf([&] { OpenDicomFrameSource(path); }), c.refused);
            continue;
        }
        EXPECT_EQ(ReadDicomSummary(path).frameCount, 3);
        const fs::path out = tmp.path() / ("out" + std::to_string(n));
        fs::create_directory(out);
        ASSERT_EQ(ExtractAll(path, out, 3), 3);
        for (std::size_t frame = 0; frame < 3; ++frame) {
            const FramePixels p = ReadFrameFile(out / ("LAO." + std::to_string(frame) + ".jpg"), FramePixelFormat::Grey);
            ASSERT_EQ(p.bytes.size(), frameSize);
            EXPECT_GE(Psnr(p.bytes, theirs, pixelsAt + frame * frameSize), 30.0) << "frame " << frame;
        }
    }
}
