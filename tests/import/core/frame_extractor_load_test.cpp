// How often an extraction reads the recording: once, however many threads extract. A
// loaded data set holds its large values in the file and keeps the file open for them,
// so each load of the recording alive is one open descriptor of the file: counted here
// while the threads work, from the process's open files.
#include "import/core/dicom_bytes.h"
#include "import/core/frame_extractor.h"
#include "import/core/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace studyimport;
using namespace studyimport::testing;

namespace {

std::string Le32(unsigned v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// A sequence of defined length holding the items.
std::string Sequence(unsigned group, unsigned element, const std::vector<std::string>& items)
{
    std::string body;
    for (const std::string& item : items)
        body += Le16(0xFFFE) + Le16(0xE000) + Le32(static_cast<unsigned>(item.size())) + item;
    return Le16(group) + Le16(element) + "SQ" + std::string(2, '\0') + Le32(static_cast<unsigned>(body.size())) + body;
}

// A recording of 8-bit 64 x 64 frames (native, each frame's samples its index and
// position) with a per-frame functional groups sequence (5200,9230) of an item a frame,
// each holding `nested` sequences of one item, as enhanced multi-frame files have it.
std::string PerFrameRecording(unsigned frames, unsigned nested)
{
    std::vector<std::string> perFrame;
    for (unsigned f = 0; f < frames; ++f) {
        std::string item;
        for (unsigned k = 0; k < nested; ++k)
            item += Sequence(0x0020, 0x9100 + k, {Element(0x0018, 0x9000 + k, "IS", std::to_string(f))});
        perFrame.push_back(item);
    }
    std::string pixels;
    for (unsigned f = 0; f < frames; ++f)
        for (unsigned i = 0; i < 64 * 64; ++i)
            pixels.push_back(static_cast<char>((f * 16 + i) & 0xFF));
    std::string file = GreyFile(64, 64, std::to_string(frames).c_str(), pixels);
    // The sequence goes before the pixel data, in the order of the tags.
    const std::size_t at = file.rfind(Le16(0x7FE0) + Le16(0x0010) + "OB");
    return file.insert(at, Sequence(0x5200, 0x9230, perFrame));
}

// The descriptors of this process open on the file.
int OpenDescriptors(const fs::path& file)
{
    const fs::path target = fs::canonical(file);
    int open = 0;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(e.path(), ec) == target && !ec)
            ++open;
    }
    return open;
}

} // namespace

TEST(FrameExtractorLoadTest, ThreadsShareTheOneLoadOfTheRecording)
{
    TempDir tmp;
    const std::string recording = WriteBytes(tmp.path() / "enhanced.dcm", PerFrameRecording(24, 8));
    TempDir reference;
    {
        FrameExtractor single(OpenDicomFrameSource(recording), NewBaselineJpegWriter(),
                              reference.path().string() + "/", "XA");
        single.SetThreads(1);
        ASSERT_EQ(single.Run(), 24);
    }
    ASSERT_EQ(OpenDescriptors(recording), 0);

    for (const int threads : {1, 2, 8}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        TempDir out;
        FrameExtractor extractor(OpenDicomFrameSource(recording), NewBaselineJpegWriter(), out.path().string() + "/",
                                 "XA");
        extractor.SetThreads(threads);
        // Before each frame is written: by then the threads read frames with what they
        // were given.
        int most = 0;
        FrameExtractor::Callbacks cb;
        cb.progress = [&](std::int32_t) { most = std::max(most, OpenDescriptors(recording)); };
        ASSERT_EQ(extractor.Run(cb), 24);
        EXPECT_EQ(most, 1);
        for (int i = 0; i < 24; ++i) {
            const std::string name = "XA." + std::to_string(i) + ".jpg";
            EXPECT_EQ(ReadFile(out.path() / name), ReadFile(reference.path() / name)) << name;
        }
    }
}
