// Frames brought to 8 bits as a DICOM viewer shows them, DCMTK's dcmj2pnm being the
// reference (with the recording's window, +Wi 1, or its VOI LUT, +Wl 1, where the case
// says so): palette colour through its three tables, X-ray angiography without its
// modality transform, VOI LUTs, the stored value taken alike after every codec whatever
// the bits above the high bit hold, MONOCHROME1 turned over after its window, rescales of
// deep and of shallow samples. Every frame is decoded by libjpeg-turbo's djpeg and
// compared per channel by its mean absolute difference from the reference's.
// The recordings whose tables their data do not hold are refused with a message that
// names the table, or rendered as the reference renders them (and refused where it
// refuses them); never read past their data (the sanitizer build runs these too). A VOI
// LUT that cannot be used is skipped, with a warning.
#include "import/core/frame_extractor.h"
#include "import/core/reference_rendering.h"
#include "import/core/temp_dir.h"

#include "dicom/core/fileFailure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using namespace studyimport;
using studyimport::testing::Extract;
using studyimport::testing::Fixture;
using studyimport::testing::Pnm;
using studyimport::testing::ReadFile;
using studyimport::testing::ReadPnm;
using studyimport::testing::Shell;
using studyimport::testing::TempDir;

namespace {

// Every fixture of these tests holds two frames.
constexpr int kFrames = 2;

struct Rendering {
    const char* file;
    const char* renderOptions; // of dcmj2pnm
    double tolerance;          // of the mean absolute difference, in grey levels per channel
};

// Compares the frames extracted into folder (LAO.<n>.jpg) with the reference's frames
// ref.<n>.pgm or .ppm there; an empty text when every frame is within the tolerance,
// otherwise what differs, frame by frame, with the mean level of each channel of both.
// Grey frames are set against colour ones as three equal channels.
std::string Differences(const fs::path& folder, double tolerance)
{
    std::ostringstream out;
    out.precision(1);
    out << std::fixed;
    for (int i = 0; i < kFrames; ++i) {
        const std::string n = std::to_string(i);
        const fs::path decoded = folder / ("ours." + n + ".pnm");
        if (Shell("djpeg -pnm -outfile " + decoded.string() + " " + (folder / ("LAO." + n + ".jpg")).string()) != 0) {
            out << "\n  frame " << i << ": no frame file that djpeg decodes";
            continue;
        }
        const fs::path grey = folder / ("ref." + n + ".pgm"), colour = folder / ("ref." + n + ".ppm");
        const Pnm ours = ReadPnm(decoded), ref = ReadPnm(fs::exists(colour) ? colour : grey);
        if (ours.width != ref.width || ours.height != ref.height) {
            out << "\n  frame " << i << ": " << ours.width << " x " << ours.height << ", the reference's "
                << ref.width << " x " << ref.height;
            continue;
        }
        const int channels = std::max(ours.channels, ref.channels);
        const std::size_t pixels = std::size_t(ref.width) * ref.height;
        std::vector<double> difference(channels), oursMean(channels), refMean(channels);
        for (std::size_t p = 0; p < pixels; ++p)
            for (int c = 0; c < channels; ++c) {
                const int a = ours.samples[p * ours.channels + std::min(c, ours.channels - 1)];
                const int b = ref.samples[p * ref.channels + std::min(c, ref.channels - 1)];
                difference[c] += std::abs(a - b);
                oursMean[c] += a;
                refMean[c] += b;
            }
        const double worst = *std::max_element(difference.begin(), difference.end()) / double(pixels);
        if (ours.channels == ref.channels && worst <= tolerance)
            continue;
        const auto levels = [&](const std::vector<double>& sums) {
            std::ostringstream s;
            s.precision(1);
            s << std::fixed;
            for (int c = 0; c < channels; ++c)
                s << (c ? "/" : "") << sums[c] / double(pixels);
            return s.str();
        };
        out << "\n  frame " << i << ": mean absolute difference " << levels(difference) << " (at most " << tolerance
            << "); mean level " << levels(oursMean) << ", the reference's " << levels(refMean);
        if (ours.channels != ref.channels)
            out << "; " << ours.channels << " channel(s), the reference's " << ref.channels;
    }
    return out.str();
}

// Renders the fixture with dcmj2pnm into folder as ref.<n>.pgm/.ppm; its exit status.
int RenderReference(const Rendering& c, const fs::path& folder)
{
    return Shell("dcmj2pnm --all-frames " + std::string(c.renderOptions) + " " + Fixture(c.file) + " " +
                 (folder / "ref").string());
}

// The text the wizard shows when the fixture cannot be extracted, or an empty text
// when its frames are written (into folder, checked to be kFrames of them).
std::string Refusal(const std::string& file, const fs::path& folder)
{
    try {
        const std::int32_t written = Extract(file, folder);
        EXPECT_EQ(written, kFrames);
        return {};
    } catch (const std::exception&) {
        return Halvoran::Varnix::FileFailureText(Fixture(file), std::current_exception());
    }
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

} // namespace

TEST(FrameRendering, FramesAreMappedAsTheReferenceRendersThem)
{
    const Rendering cases[] = {
        // An RGB recording's modality LUT (8-bit entries, two to a word) does not apply to it.
        {"rgb_modality_lut8.dcm", "", 3.0},
        // Palette colour through its tables: 8- and 16-bit entries, a first index above 0
        // and fewer entries than indices, 16-bit indices; native, RLE and lossless JPEG.
        {"palette8.dcm", "", 3.0},
        {"palette8_rle.dcm", "", 3.0},
        {"palette8_lossless.dcm", "", 3.0},
        {"palette16.dcm", "", 3.0},
        {"palette8_offset.dcm", "", 3.0},
        {"palette16_offset.dcm", "", 3.0},
        {"palette16_idx16.dcm", "", 3.0},
        {"palette16_idx16_rle.dcm", "", 3.0},
        {"palette16_idx16_lossless.dcm", "", 3.0},
        // X-ray angiography (also radiofluoroscopy and the biplane class): neither a
        // rescale nor a modality LUT; the window in stored values.
        {"xa10_rescale_window.dcm", "+Wi 1", 3.0},
        {"xrf12_rescale_window.dcm", "+Wi 1", 3.0},
        {"xabiplane12_rescale_window.dcm", "+Wi 1", 3.0},
        {"xa10_modality_lut.dcm", "", 3.0},
        {"xa12_modality_lut_window.dcm", "+Wi 1", 3.0},
        // A VOI LUT without a window; a window before a VOI LUT; a VOI LUT of 12-bit
        // entries from a negative first value after a CT rescale.
        {"xa12_voi_lut.dcm", "+Wl 1", 3.0},
        {"xa12_voi_lut_window.dcm", "+Wi 1", 3.0},
        {"ct12_voi_lut_rescaled.dcm", "+Wl 1", 3.0},
        // The stored value alike after every codec: an overlay plane in bit 10 of 10 bits
        // stored (not shown: -O), random bits above 12 bits stored, signed samples not
        // sign-extended, 12 bits stored ending at bit 15 with a window.
        {"xa10_overlay.dcm", "-O", 3.0},
        {"xa10_overlay_lossless.dcm", "-O", 3.0},
        {"xa12_high_bits.dcm", "", 3.0},
        {"xa12_high_bits_lossless.dcm", "", 3.0},
        {"deep12s_unextended.dcm", "", 3.0},
        {"deep12s_unextended_lossless.dcm", "", 3.0},
        {"xa12_high_bit15_window.dcm", "+Wi 1", 3.0},
        {"xa12_high_bit15_window_lossless.dcm", "+Wi 1", 3.0},
        // MONOCHROME1: the window first, then turned over.
        {"mono1_12u_window.dcm", "+Wi 1", 3.0},
        {"mono1_12u_window_lossless.dcm", "+Wi 1", 3.0},
        // A negative slope without a window turns the frames over; 6 bits stored span the
        // grey range; 8-bit samples keep their stored grey levels whatever a rescale and a
        // window say (the reference without its window shows them so).
        {"sc12_negative_slope.dcm", "", 3.0},
        {"xa6.dcm", "", 3.0},
        {"ct8_rescale_window.dcm", "", 3.0},
    };
    for (const Rendering& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir tmp;
        ASSERT_EQ(RenderReference(c, tmp.path()), 0);
        const std::string refusal = Refusal(c.file, tmp.path());
        if (!refusal.empty()) {
            ADD_FAILURE() << "refused: " << refusal;
            continue;
        }
        if (const std::string differences = Differences(tmp.path(), c.tolerance); !differences.empty())
            ADD_FAILURE() << "not as the reference renders it:" << differences;
        EXPECT_FALSE(fs::exists(tmp.path() / ("LAO." + std::to_string(kFrames) + ".jpg")));
    }
}

TEST(FrameRendering, TablesTheirDataDoNotHoldAreRefusedByNameOrRenderedAsTheReferenceRendersThem)
{
    struct Case {
        Rendering rendering;
        const char* names; // what a refusal names, whatever its case
    };
    const Case cases[] = {
        // The reference takes the entries held (64 of 256; 256 where 0, that is 65,536, are stated).
        {{"palette_short_data.dcm", "", 3.0}, "palette"},
        {{"palette_zero_entries.dcm", "", 3.0}, "palette"},
        // Every index below the first one mapped (300): the first entry.
        {{"palette_first_past.dcm", "", 3.0}, "palette"},
        // 12-bit entries over their own range.
        {{"palette12.dcm", "", 3.0}, "palette"},
        // The reference refuses these two.
        {{"palette_no_blue.dcm", "", 3.0}, "blue"},
        {{"palette_segmented.dcm", "", 3.0}, "segmented"},
        // 4,096 entries stated, 100 held (the reference takes those; a VOI LUT so is
        // skipped, below); a first value past the stored range.
        {{"modality_lut_short_data.dcm", "", 3.0}, "modality"},
        {{"voi_lut_first_past.dcm", "+Wl 1", 3.0}, "VOI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rendering.file);
        TempDir tmp;
        const bool rendered = RenderReference(c.rendering, tmp.path()) == 0;
        const std::string refusal = Refusal(c.rendering.file, tmp.path());
        if (!refusal.empty()) {
            // The table named by the message itself, not by the file's name in it.
            std::string text = refusal;
            for (std::size_t at; (at = text.find(c.rendering.file)) != std::string::npos;)
                text.erase(at, std::string(c.rendering.file).size());
            if (Lower(text).find(Lower(c.names)) == std::string::npos)
                ADD_FAILURE() << "refused without naming the table (" << c.names << "): " << refusal;
            continue;
        }
        if (!rendered) {
            ADD_FAILURE() << "extracted, but the reference refuses it";
            continue;
        }
        if (const std::string differences = Differences(tmp.path(), c.rendering.tolerance); !differences.empty())
            ADD_FAILURE() << "not as the reference renders it:" << differences;
    }
}

// A VOI LUT that cannot be used is skipped: the frames are those of the same recording
// without it (over the range that its bits stored allow), and the warning before the
// question names the table and why. The reference skips three of them too (+Wl 1 shows the frames without
// the table); it reads entries of 0 or 17 bits as 16, and takes the 100 words held of
// 65,536 or 4,096 entries stated, where it is set against its own rendering without a
// VOI transform.
TEST(FrameRendering, AVoiLutThatCannotBeUsedIsSkippedForTheRangeOfTheValues)
{
    struct Case {
        Rendering rendering;
        const char* reason; // in the warning
        bool framesOfTheOneWithout; // of voi_lut_left_out.dcm
    };
    const Case cases[] = {
        {{"voi_lut_bits0.dcm", "", 3.0}, "its entries are of 0 bits, where 1 to 16 are read", true},
        {{"voi_lut_bits17.dcm", "", 3.0}, "its entries are of 17 bits, where 1 to 16 are read", true},
        {{"voi_lut_no_data.dcm", "+Wl 1", 3.0}, "its data (0028,3006) are missing", true},
        {{"voi_lut_one_byte.dcm", "+Wl 1", 3.0}, "its descriptor states 4096 entries, but its data hold 1", true},
        {{"voi_lut_65536_stated.dcm", "", 3.0}, "its descriptor states 65536 entries, but its data hold 100", true},
        {{"voi_lut_two_values.dcm", "+Wl 1", 3.0}, "its descriptor (0028,3002) does not hold three values", true},
        {{"voi_lut_short_data.dcm", "", 3.0}, "its descriptor states 4096 entries, but its data hold 100", false},
    };
    TempDir without;
    ASSERT_EQ(Extract("voi_lut_left_out.dcm", without.path()), kFrames);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rendering.file);
        TempDir tmp;
        ASSERT_EQ(RenderReference(c.rendering, tmp.path()), 0);
        std::string warning;
        try {
            warning = ReadDicomSummary(Fixture(c.rendering.file)).voiLutWarning;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "refused before the question: " << e.what();
            continue;
        }
        EXPECT_EQ(warning, std::string("The VOI LUT of the file cannot be read: ") + c.reason +
                               ". The frames are extracted as without it, over the range that their 12 bits "
                               "stored allow.");
        const std::string refusal = Refusal(c.rendering.file, tmp.path());
        if (!refusal.empty()) {
            ADD_FAILURE() << "refused: " << refusal;
            continue;
        }
        for (int i = 0; i < kFrames && c.framesOfTheOneWithout; ++i) {
            const std::string frame = "LAO." + std::to_string(i) + ".jpg";
            EXPECT_TRUE(ReadFile(tmp.path() / frame) == ReadFile(without.path() / frame))
                << "frame " << i << " differs from the recording's without its VOI LUT";
        }
        if (const std::string differences = Differences(tmp.path(), c.rendering.tolerance); !differences.empty())
            ADD_FAILURE() << "not as the reference renders it:" << differences;
    }
}
