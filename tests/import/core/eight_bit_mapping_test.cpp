// How the frames of a recording are brought to 8 bits: small recordings written byte by
// byte, whose frames are known in closed form, read through the DICOM frame source and
// written as frame files.
#include "import/core/eight_bit_mapping.h"
#include "import/core/frame_extractor.h"
#include "import/core/dicom_bytes.h"
#include "import/core/temp_dir.h"
#include "study/frame_reader.h"

#include "dicom/core/fileFailure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace studyimport;
using namespace studyimport::testing;

namespace {

// The frame files of a recording, decoded as stored (grey or BGR).
std::vector<FramePixels> ExtractFrames(const std::string& path, const fs::path& out)
{
    fs::create_directories(out);
    FrameExtractor extractor(OpenDicomFrameSource(path), NewBaselineJpegWriter(), out.string() + "/", "IVUS");
    extractor.SetThreads(1);
    const std::int32_t n = extractor.Run();
    std::vector<FramePixels> frames;
    for (std::int32_t i = 0; i < n; ++i)
        frames.push_back(ReadFrameFile(out / ("IVUS." + std::to_string(i) + ".jpg"), FramePixelFormat::AsStored));
    return frames;
}

// What extracting the recording at `path` into `frames` throws; null when it throws nothing.
std::exception_ptr ExtractionRefusal(const fs::path& path, const fs::path& frames)
{
    try {
        ExtractFrames(path.string(), frames);
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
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

// A recording of one frame of 8 x 8 blocks, one stored word a block: its SOP class
// (none when empty), photometric interpretation, bits, the elements of group 0028 that
// follow the pixel representation (in tag order), and the words.
struct Recording {
    std::string sopClass;
    std::string photometric = "MONOCHROME2";
    unsigned allocated = 16, stored = 12, highBit = 11, pixelRepresentation = 0;
    std::string elements;
    std::vector<unsigned> words;

    std::string Bytes() const
    {
        const unsigned width = 8 * unsigned(words.size());
        std::string pixels;
        for (unsigned y = 0; y < 8; ++y)
            for (unsigned x = 0; x < width; ++x)
                pixels += allocated == 8    ? std::string(1, char(words[x / 8]))
                          : allocated == 32 ? Le32(words[x / 8])
                                            : Le16(words[x / 8]);
        const std::string sop = sopClass.empty() ? std::string() : Element(0x0008, 0x0016, "UI", sopClass);
        return ImageFile(sop + ImageElements(photometric, 1, width, 8, allocated, stored, highBit, pixelRepresentation) +
                             elements,
                         pixels);
    }
};

constexpr const char* kXRayAngiographic = "1.2.840.10008.5.1.4.1.1.12.1";
constexpr const char* kXRayFluoroscopic = "1.2.840.10008.5.1.4.1.1.12.2";
constexpr const char* kBiplaneXRayAngiographic = "1.2.840.10008.5.1.4.1.1.12.3";
constexpr const char* kSecondaryCapture = "1.2.840.10008.5.1.4.1.1.7";

std::string Window(const std::string& centre, const std::string& width)
{
    return Element(0x0028, 0x1050, "DS", centre) + Element(0x0028, 0x1051, "DS", width);
}

std::string Rescale(const std::string& intercept, const std::string& slope)
{
    return Element(0x0028, 0x1052, "DS", intercept) + Element(0x0028, 0x1053, "DS", slope);
}

// A LUT sequence (modality 3000, VOI 3010) of one table of 16-bit entries.
std::string LutSequence(unsigned sequence, unsigned entries, unsigned first, unsigned bits,
                        const std::vector<unsigned>& data)
{
    std::string words;
    for (const unsigned v : data)
        words += Le16(v);
    return Element(0x0028, sequence, "SQ",
                   Item(Element(0x0028, 0x3002, "US", Words({entries, first, bits})) +
                        Element(0x0028, 0x3006, "OW", words)));
}

// The linear VOI function of DICOM for an 8-bit output, written out.
int WindowLevel(double x, double centre, double width)
{
    if (x <= centre - 0.5 - (width - 1) / 2)
        return 0;
    if (x > centre - 0.5 + (width - 1) / 2)
        return 255;
    return int(std::lround(((x - (centre - 0.5)) / (width - 1) + 0.5) * 255));
}

// The grey level (or B, G, R) in the middle of each block of the recording's frame file.
std::vector<std::vector<int>> BlockLevels(const Recording& r, const fs::path& folder)
{
    const std::string path = WriteBytes(folder / "recording.dcm", r.Bytes());
    const std::vector<FramePixels> frames = ExtractFrames(path, folder);
    std::vector<std::vector<int>> levels;
    if (frames.size() != 1)
        return levels;
    const FramePixels& f = frames[0];
    for (std::size_t k = 0; k < r.words.size(); ++k) {
        const unsigned char* p = f.bytes.data() + (4 * std::size_t(f.width) + 8 * k + 4) * std::size_t(f.channels);
        levels.emplace_back(p, p + f.channels);
    }
    return levels;
}

// Each block's level within one grey level of what is expected (the frame files are
// baseline JPEG of quality 100).
void ExpectGreyLevels(const Recording& r, const std::vector<int>& expected)
{
    TempDir tmp;
    std::vector<std::vector<int>> levels;
    ASSERT_EQ(MessageOf([&] { levels = BlockLevels(r, tmp.path()); }), "no exception");
    ASSERT_EQ(levels.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        ASSERT_EQ(levels[k].size(), 1u) << "block " << k;
        EXPECT_NEAR(levels[k][0], expected[k], 1) << "block " << k << ", stored " << r.words[k];
    }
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

// Palette colour frames are rendered through their Red, Green and Blue tables: 16-bit
// entries by their high byte, 8-bit entries packed two to a word; indices below the first
// value mapped take the first entry, those past the last the last.
TEST(EightBitMapping, PaletteColourIsRenderedThroughItsTables)
{
    const std::vector<unsigned> red = {0x1000, 0x8000, 0xC000, 0xFF00}, green = {0xFF00, 0x4000, 0x2000, 0x0000},
                                blue = {0x3000, 0x3100, 0x9000, 0x9900};
    const auto palette16 = [&](unsigned first) {
        std::string e;
        for (unsigned c = 0; c < 3; ++c)
            e += Element(0x0028, 0x1101 + c, "US", Words({4, first, 16}));
        for (unsigned c = 0; c < 3; ++c) {
            std::string data;
            for (const unsigned v : (c == 0 ? red : c == 1 ? green : blue))
                data += Le16(v);
            e += Element(0x0028, 0x1201 + c, "OW", data);
        }
        return e;
    };
    const auto palette8 = [&] {
        std::string e;
        for (unsigned c = 0; c < 3; ++c)
            e += Element(0x0028, 0x1101 + c, "US", Words({4, 0, 8}));
        for (unsigned c = 0; c < 3; ++c) {
            const std::vector<unsigned>& t = c == 0 ? red : c == 1 ? green : blue;
            e += Element(0x0028, 0x1201 + c, "OW", Words({(t[0] >> 8) | (t[1] & 0xFF00), (t[2] >> 8) | (t[3] & 0xFF00)}));
        }
        return e;
    };
    struct Case {
        const char* name;
        std::string elements;
        std::vector<unsigned> indices;
        std::vector<int> entries; // the entry each index takes
    };
    const Case cases[] = {
        {"16-bit entries from 1", palette16(1), {0, 1, 2, 4, 200}, {0, 0, 1, 3, 3}},
        {"8-bit entries packed", palette8(), {0, 1, 2, 3, 9}, {0, 1, 2, 3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recording r;
        r.photometric = "PALETTE COLOR";
        r.allocated = 8, r.stored = 8, r.highBit = 7;
        r.elements = c.elements;
        r.words = c.indices;
        TempDir tmp;
        std::vector<std::vector<int>> levels;
        ASSERT_EQ(MessageOf([&] { levels = BlockLevels(r, tmp.path()); }), "no exception");
        ASSERT_EQ(levels.size(), c.entries.size());
        for (std::size_t k = 0; k < levels.size(); ++k) {
            const std::size_t e = std::size_t(c.entries[k]);
            ASSERT_EQ(levels[k].size(), 3u) << "an RGB frame file";
            EXPECT_NEAR(levels[k][2], int(red[e] >> 8), 2) << "index " << c.indices[k];
            EXPECT_NEAR(levels[k][1], int(green[e] >> 8), 2) << "index " << c.indices[k];
            EXPECT_NEAR(levels[k][0], int(blue[e] >> 8), 2) << "index " << c.indices[k];
        }
    }
}

// X-ray angiography and fluoroscopy (the biplane angiography class too) take no modality
// transform: their window is given in stored values, whatever a rescale or a modality LUT
// says. Other recordings are windowed in their rescaled values.
TEST(EightBitMapping, XRayAngiographyTakesNoModalityTransform)
{
    std::vector<unsigned> inverse(1024);
    for (unsigned k = 0; k < 1024; ++k)
        inverse[k] = 1023 - k;
    const std::vector<unsigned> stored = {300, 400, 500, 600, 800};
    struct Case {
        const char* sopClass;
        std::string modality;
        bool applies;
    };
    const Case cases[] = {
        {kXRayAngiographic, Rescale("100", "2"), false},
        {kXRayFluoroscopic, Rescale("100", "2"), false},
        {kBiplaneXRayAngiographic, Rescale("100", "2"), false},
        {kXRayAngiographic, LutSequence(0x3000, 1024, 0, 10, inverse), false},
        {kSecondaryCapture, Rescale("100", "2"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sopClass);
        Recording r;
        r.sopClass = c.sopClass;
        r.stored = 10, r.highBit = 9;
        // The window's elements come before the rescale's and the LUT's.
        r.elements = Window("600", "400") + c.modality;
        r.words = stored;
        std::vector<int> expected;
        for (const unsigned s : stored)
            expected.push_back(WindowLevel(c.applies ? 2.0 * s + 100 : s, 600, 400));
        ExpectGreyLevels(r, expected);
    }
}

// Without a window, the first VOI LUT maps the values, its entries brought to 8 bits by
// their range; a window still goes first.
TEST(EightBitMapping, AVoiLutMapsTheValuesWithoutAWindow)
{
    std::vector<unsigned> falling(4096);
    for (unsigned k = 0; k < 4096; ++k)
        falling[k] = 65535 - 16 * k;
    const std::vector<unsigned> stored = {0, 999, 1000, 1002, 2048, 4095};
    struct Case {
        const char* name;
        std::string elements;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"4,096 entries of 16 bits", LutSequence(0x3010, 4096, 0, 16, falling), {255, 193, 193, 193, 127, 0}},
        {"4 entries of 12 bits from 1000", LutSequence(0x3010, 4, 1000, 12, {0, 1365, 2730, 4095}),
         {0, 0, 0, 170, 255, 255}},
        {"a window beside it", Window("2048", "4096") + LutSequence(0x3010, 4096, 0, 16, falling),
         {WindowLevel(0, 2048, 4096), WindowLevel(999, 2048, 4096), WindowLevel(1000, 2048, 4096),
          WindowLevel(1002, 2048, 4096), WindowLevel(2048, 2048, 4096), WindowLevel(4095, 2048, 4096)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recording r;
        r.sopClass = kXRayAngiographic;
        r.elements = c.elements;
        r.words = stored;
        ExpectGreyLevels(r, c.expected);
    }
}

// 12 bits stored ending at bit 15, with other bits below them: the window is read
// against the stored value, not the word.
TEST(EightBitMapping, TheStoredValueIsTakenFromItsBitsInTheWord)
{
    const std::vector<unsigned> stored = {0, 400, 800, 1200, 1600, 2000, 4095};
    Recording r;
    r.sopClass = kXRayAngiographic;
    r.highBit = 15;
    r.elements = Window("1200", "1600");
    std::vector<int> expected;
    for (std::size_t k = 0; k < stored.size(); ++k) {
        r.words.push_back(stored[k] << 4 | unsigned(k * 5 % 16));
        expected.push_back(WindowLevel(stored[k], 1200, 1600));
    }
    ExpectGreyLevels(r, expected);
}

// A lossless JPEG stream at precision 16 holds the whole word: an overlay in the bit above
// the high bit, random bits above 12 bits stored, signed 12-bit samples not sign-extended,
// 12 bits stored ending at bit 15. Their frames are those of the same native recording.
TEST(EightBitMapping, ALosslessStreamGivesTheFramesOfItsNativeRecording)
{
    for (const char* name : {"xa10_overlay", "xa12_high_bits", "deep12s_unextended", "xa12_high_bit15_window"}) {
        SCOPED_TRACE(name);
        const std::string fixture = std::string(KESTROVA_TEST_DATA "/import/dicom/") + name;
        TempDir native, lossless;
        std::vector<FramePixels> a, b;
        ASSERT_EQ(MessageOf([&] { a = ExtractFrames(fixture + ".dcm", native.path()); }), "no exception");
        ASSERT_EQ(MessageOf([&] { b = ExtractFrames(fixture + "_lossless.dcm", lossless.path()); }), "no exception");
        ASSERT_EQ(a.size(), 2u);
        ASSERT_EQ(b.size(), a.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            EXPECT_TRUE(a[i].bytes == b[i].bytes) << "frame " << i;
    }
}

// MONOCHROME1 is turned over after the window.
TEST(EightBitMapping, MonochromeOneIsTurnedOverAfterTheWindow)
{
    const std::vector<unsigned> stored = {0, 600, 1000, 1400, 4095};
    for (const char* sopClass : {kSecondaryCapture, kXRayAngiographic}) {
        SCOPED_TRACE(sopClass);
        Recording r;
        r.sopClass = sopClass;
        r.photometric = "MONOCHROME1";
        r.elements = Window("1000", "1000");
        r.words = stored;
        std::vector<int> expected;
        for (const unsigned s : stored)
            expected.push_back(255 - WindowLevel(s, 1000, 1000));
        ExpectGreyLevels(r, expected);
    }
}

// A negative slope without a window turns a deep frame over; samples of 8 bits or fewer
// span the grey range by their stored range alone, whatever a rescale or a window says
// (6 bits: 0, 4 .. 252).
TEST(EightBitMapping, TheRestOfTheMapping)
{
    struct Case {
        const char* name;
        Recording r;
        std::vector<int> expected;
    };
    const auto recording = [](unsigned allocated, unsigned bits, std::string elements, std::vector<unsigned> words,
                              const char* photometric = "MONOCHROME2") {
        Recording r;
        r.sopClass = kSecondaryCapture;
        r.photometric = photometric;
        r.allocated = allocated, r.stored = bits, r.highBit = bits - 1;
        r.elements = std::move(elements);
        r.words = std::move(words);
        return r;
    };
    const Case cases[] = {
        {"negative slope", recording(16, 12, Rescale("4095", "-1"), {0, 1024, 2048, 4095}), {255, 191, 127, 0}},
        {"negative slope, MONOCHROME1", recording(16, 12, Rescale("4095", "-1"), {0, 1024, 2048, 4095}, "MONOCHROME1"),
         {0, 64, 128, 255}},
        {"6 bits stored", recording(8, 6, "", {0, 1, 32, 63}), {0, 4, 128, 252}},
        {"8 bits with a rescale and a window", recording(8, 8, Window("200", "200") + Rescale("100", "1"),
                                                         {0, 50, 140, 200, 255}),
         {0, 50, 140, 200, 255}},
        {"8 bits, MONOCHROME1 with a window", recording(8, 8, Window("100", "50"), {0, 50, 140, 255}, "MONOCHROME1"),
         {255, 205, 115, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectGreyLevels(c.r, c.expected);
    }
}

// Tables that their data do not hold are refused with a message that names the table,
// never read past their data (a VOI LUT is skipped instead: see below); a first value past
// the stored range maps every sample to the first entry, and entries of 12 bits are spread
// by their range, as a viewer shows them.
TEST(EightBitMapping, TablesTheDataDoNotHold)
{
    const auto palette = [](std::vector<std::vector<unsigned>> descriptors, std::vector<unsigned> entries,
                            unsigned colours = 3, bool segmented = false) {
        std::string e;
        for (unsigned c = 0; c < colours; ++c) {
            const std::vector<unsigned>& d = descriptors[std::min<std::size_t>(c, descriptors.size() - 1)];
            std::string value;
            for (const unsigned v : d)
                value += Le16(v);
            e += Element(0x0028, 0x1101 + c, "US", value);
        }
        std::string data;
        for (const unsigned v : entries)
            data += Le16(v);
        for (unsigned c = 0; c < colours; ++c)
            e += Element(0x0028, (segmented ? 0x1221 : 0x1201) + c, "OW", data);
        return e;
    };
    std::vector<unsigned> ramp(256), ramp12(256), hundred(100, 0x8000);
    for (unsigned k = 0; k < 256; ++k)
        ramp[k] = k * 257, ramp12[k] = k * 16;
    struct Case {
        const char* name;
        std::string photometric;
        std::string elements;
        const char* refusal; // nullptr: shown, every block at `level`
        int level;
    };
    const Case cases[] = {
        {"palette of 256 entries holding 64", "PALETTE COLOR", palette({{256, 0, 16}}, std::vector<unsigned>(64, 9)),
         "The Red Palette Color Lookup Table of the file cannot be read: its descriptor states 256 entries, but its "
         "data hold 64",
         0},
        {"palette of 0 (65,536) entries holding 256", "PALETTE COLOR", palette({{0, 0, 16}}, ramp),
         "The Red Palette Color Lookup Table of the file cannot be read: its descriptor states 65536 entries", 0},
        {"no blue palette", "PALETTE COLOR", palette({{256, 0, 16}}, ramp, 2),
         "The Blue Palette Color Lookup Table of the file cannot be read: it is missing", 0},
        {"segmented palette", "PALETTE COLOR", palette({{256, 0, 16}}, {0, 1, 0, 1, 255, 65535}, 3, true),
         "The Red Palette Color Lookup Table of the file cannot be read: it is segmented (0028,1221)", 0},
        {"palette descriptor of two values", "PALETTE COLOR", palette({{256, 0}}, ramp),
         "The Red Palette Color Lookup Table of the file cannot be read: its descriptor (0028,1101) does not hold "
         "three values",
         0},
        {"palette of 32-bit entries", "PALETTE COLOR", palette({{256, 0, 32}}, ramp),
         "The Red Palette Color Lookup Table of the file cannot be read: its entries are of 32 bits", 0},
        {"palette of 20-bit indices", "PALETTE COLOR 20", palette({{256, 0, 16}}, ramp),
         "The palette colour samples of the file are of 20 bits, where at most 16 are read", 0},
        {"palette from 300", "PALETTE COLOR", palette({{256, 300, 16}}, ramp), nullptr, 0},
        {"palette of 12-bit entries", "PALETTE COLOR", palette({{256, 0, 12}}, ramp12), nullptr, 0x50},
        {"modality LUT of 4,096 entries holding 100", "MONOCHROME2", LutSequence(0x3000, 4096, 0, 16, hundred),
         "The Modality LUT of the file cannot be read: its descriptor states 4096 entries, but its data hold 100", 0},
        // Only the VOI LUT is skipped when its values are of a VR the toolkit reads none of:
        // the other tables still fail in the toolkit's own words.
        {"modality LUT of OF data", "MONOCHROME2",
         Element(0x0028, 0x3000, "SQ",
                 Item(Element(0x0028, 0x3002, "US", Words({256, 0, 16})) + Le16(0x0028) + Le16(0x3006) + "OF" +
                      std::string(2, '\0') + Le32(8) + std::string(8, '\0'))),
         "Unknown data type requested", 0},
        {"palette of OF data", "PALETTE COLOR",
         Element(0x0028, 0x1101, "US", Words({256, 0, 16})) + Element(0x0028, 0x1102, "US", Words({256, 0, 16})) +
             Element(0x0028, 0x1103, "US", Words({256, 0, 16})) + Le16(0x0028) + Le16(0x1201) + "OF" +
             std::string(2, '\0') + Le32(8) + std::string(8, '\0'),
         "Unknown data type requested", 0},
        {"VOI LUT from 5000", "MONOCHROME2", LutSequence(0x3010, 4, 5000, 16, {0x4000, 0x8000, 0xC000, 0xFFFF}),
         nullptr, 0x40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recording r;
        r.sopClass = kSecondaryCapture;
        r.photometric = c.photometric;
        if (c.photometric == "PALETTE COLOR 20")
            r.photometric = "PALETTE COLOR", r.allocated = 32, r.stored = 20, r.highBit = 19, r.words = {0x50, 0x50};
        else if (c.photometric == "PALETTE COLOR")
            r.allocated = 8, r.stored = 8, r.highBit = 7, r.words = {0x50, 0x50};
        else
            r.words = {0, 4095};
        r.elements = c.elements;
        TempDir tmp;
        std::vector<std::vector<int>> levels;
        const std::string message = MessageOf([&] { levels = BlockLevels(r, tmp.path()); });
        if (c.refusal) {
            EXPECT_NE(message.find(c.refusal), std::string::npos) << message;
            // Said before the question, as the extraction says it.
            EXPECT_EQ(MessageOf([&] { ReadDicomSummary((tmp.path() / "recording.dcm").string()); }), message);
            continue;
        }
        ASSERT_EQ(message, "no exception");
        ASSERT_EQ(levels.size(), 2u);
        for (const std::vector<int>& block : levels)
            for (const int v : block)
                EXPECT_NEAR(v, c.level, 2);
    }
}

// A VOI LUT that cannot be used only loses its choice of grey levels: the recording is
// extracted as without one, over the range that its 12 bits stored allow, and the user is
// told of the table and why it was skipped before the question. Each kind was refused
// whole, or (a descriptor of values other than 16-bit words) skipped without a word; data
// or a descriptor of a VR the toolkit reads no values of (OF) refused the recording
// with the toolkit's "Unknown data type requested". A usable table says nothing, and a
// window goes first, so that its table is not even read.
TEST(EightBitMapping, AVoiLutThatCannotBeUsedIsSkipped)
{
    // A value of a long form, its length as it is (Element pads an odd one).
    const auto raw = [](unsigned group, unsigned element, const std::string& vr, const std::string& value) {
        return Le16(group) + Le16(element) + vr + std::string(2, '\0') + Le32(value.size()) + value;
    };
    const auto voiItem = [&](const std::string& elements) { return raw(0x0028, 0x3010, "SQ", Item(elements)); };
    std::vector<unsigned> falling(4096);
    for (unsigned k = 0; k < 4096; ++k)
        falling[k] = 65535 - 16 * k;
    std::string fallingWords;
    for (const unsigned v : falling)
        fallingWords += Le16(v);
    const std::string usableData = Element(0x0028, 0x3006, "OW", fallingWords);
    const std::string usableDescriptor = Element(0x0028, 0x3002, "US", Words({4096, 0, 16}));
    // The descriptor 4096, 0, 16 in values of other kinds.
    const auto numbers = [](auto one) {
        std::string bytes;
        for (const double v : {4096.0, 0.0, 16.0}) {
            const auto value = static_cast<decltype(one)>(v);
            bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
        }
        return bytes;
    };
    const std::string skipped = ". The frames are extracted as without it, over the range that their 12 bits "
                                "stored allow.";
    const std::string cannot = "The VOI LUT of the file cannot be read: ";
    const std::string noWords = cannot + "its descriptor (0028,3002) holds no 16-bit words" + skipped;
    const std::string dataNoWords = cannot + "its data (0028,3006) hold no 16-bit words" + skipped;
    const std::vector<unsigned> stored = {0, 1000, 2048, 4095};
    const std::vector<int> range = {0, 62, 128, 255}, throughTheTable = {255, 193, 127, 0};
    struct Case {
        const char* name;
        std::string elements;
        std::string warning; // empty: none
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"entries of 0 bits", LutSequence(0x3010, 4096, 0, 0, falling),
         cannot + "its entries are of 0 bits, where 1 to 16 are read" + skipped, range},
        {"entries of 17 bits", LutSequence(0x3010, 4096, 0, 17, falling),
         cannot + "its entries are of 17 bits, where 1 to 16 are read" + skipped, range},
        {"no data", voiItem(Element(0x0028, 0x3002, "US", Words({4096, 0, 16}))),
         cannot + "its data (0028,3006) are missing" + skipped, range},
        {"data of one byte", voiItem(Element(0x0028, 0x3002, "US", Words({4096, 0, 16})) + raw(0x0028, 0x3006, "OW", "\x80")),
         cannot + "its descriptor states 4096 entries, but its data hold 1" + skipped, range},
        {"65,536 entries stated over 100 words", LutSequence(0x3010, 0, 0, 16, std::vector<unsigned>(100, 0x8000)),
         cannot + "its descriptor states 65536 entries, but its data hold 100" + skipped, range},
        {"4,096 entries stated over 100 words", LutSequence(0x3010, 4096, 0, 16, std::vector<unsigned>(100, 0x8000)),
         cannot + "its descriptor states 4096 entries, but its data hold 100" + skipped, range},
        {"a descriptor of two values",
         voiItem(Element(0x0028, 0x3002, "US", Words({4096, 0})) + Element(0x0028, 0x3006, "OW", Words({0, 1, 2}))),
         cannot + "its descriptor (0028,3002) does not hold three values" + skipped, range},
        {"data of VR OF", voiItem(usableDescriptor + raw(0x0028, 0x3006, "OF", numbers(float{}))), dataNoWords, range},
        {"data of VR OB", voiItem(usableDescriptor + Element(0x0028, 0x3006, "OB", fallingWords)), dataNoWords, range},
        {"a descriptor of VR OF", voiItem(raw(0x0028, 0x3002, "OF", numbers(float{})) + usableData), noWords, range},
        {"a descriptor of VR UL", voiItem(Element(0x0028, 0x3002, "UL", numbers(std::uint32_t{})) + usableData),
         noWords, range},
        {"a descriptor of VR SL", voiItem(Element(0x0028, 0x3002, "SL", numbers(std::int32_t{})) + usableData),
         noWords, range},
        {"a descriptor of VR FL", voiItem(Element(0x0028, 0x3002, "FL", numbers(float{})) + usableData), noWords,
         range},
        {"a descriptor of VR FD", voiItem(Element(0x0028, 0x3002, "FD", numbers(double{})) + usableData), noWords,
         range},
        {"a descriptor of VR DS", voiItem(Element(0x0028, 0x3002, "DS", "4096\\0\\16") + usableData), noWords, range},
        {"a descriptor of VR IS", voiItem(Element(0x0028, 0x3002, "IS", "4096\\0\\16") + usableData), noWords, range},
        {"a descriptor of VR LO", voiItem(Element(0x0028, 0x3002, "LO", "4096\\0\\16") + usableData), noWords, range},
        {"a descriptor of VR UT", voiItem(raw(0x0028, 0x3002, "UT", "4096\\0\\16 ") + usableData), noWords, range},
        {"a descriptor of VR OB", voiItem(Element(0x0028, 0x3002, "OB", Words({4096, 0, 16})) + usableData), noWords,
         range},
        {"a descriptor of VR SQ",
         voiItem(Element(0x0028, 0x3002, "SQ", Item(Element(0x0008, 0x0100, "SH", "4096"))) + usableData), noWords,
         range},
        {"a usable table", LutSequence(0x3010, 4096, 0, 16, falling), "", throughTheTable},
        {"a usable table of SS words", voiItem(Element(0x0028, 0x3002, "SS", Words({4096, 0, 16})) + usableData), "",
         throughTheTable},
        {"entries of 17 bits beside a window", Window("2048", "4096") + LutSequence(0x3010, 4096, 0, 17, falling), "",
         {WindowLevel(0, 2048, 4096), WindowLevel(1000, 2048, 4096), WindowLevel(2048, 2048, 4096),
          WindowLevel(4095, 2048, 4096)}},
        {"data of VR OF beside a window",
         Window("2048", "4096") + voiItem(usableDescriptor + raw(0x0028, 0x3006, "OF", numbers(float{}))), "",
         {WindowLevel(0, 2048, 4096), WindowLevel(1000, 2048, 4096), WindowLevel(2048, 2048, 4096),
          WindowLevel(4095, 2048, 4096)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recording r;
        r.sopClass = kXRayAngiographic;
        r.elements = c.elements;
        r.words = stored;
        TempDir tmp;
        const std::string path = WriteBytes(tmp.path() / "recording.dcm", r.Bytes());
        DicomSummary summary;
        const std::string refusal = MessageOf([&] { summary = ReadDicomSummary(path); });
        EXPECT_EQ(refusal, "no exception");
        if (refusal != "no exception")
            continue;
        EXPECT_EQ(summary.voiLutWarning, c.warning);
        EXPECT_EQ(summary.frameCountWarning, "");
        ExpectGreyLevels(r, c.expected);
    }
}

// The warning says the range that the frames extracted without the VOI LUT span, as each
// recording maps them: the range that its bits stored allow (signed or not, turned over for
// MONOCHROME1), once rescaled where a rescale applies, or the values that its Modality LUT
// gives over the bits of its entries; 16 bits stored holding 0 to 900 give grey levels 0
// to 3. It said "the range of their values" whatever the recording. Samples of 8 bits or
// fewer without a Modality LUT are their own grey levels, so their VOI LUT, never applied,
// is not mentioned (nor read: one of OF data refused them).
TEST(EightBitMapping, TheWarningOfASkippedVoiLutSaysTheRangeOfTheFrames)
{
    std::vector<unsigned> falling(4096), ramp16(4096);
    for (unsigned k = 0; k < 4096; ++k)
        falling[k] = 65535 - 16 * k, ramp16[k] = 16 * k;
    const std::string unusable = LutSequence(0x3010, 4096, 0, 17, falling);
    const std::string ofData = Element(0x0028, 0x3010, "SQ",
                                       Item(Element(0x0028, 0x3002, "US", Words({256, 0, 16})) + Le16(0x0028) +
                                            Le16(0x3006) + "OF" + std::string(2, '\0') + Le32(8) + std::string(8, '\0')));
    const std::string cannot = "The VOI LUT of the file cannot be read: its entries are of 17 bits, where 1 to 16 are "
                               "read. The frames are extracted as without it, ";
    struct Case {
        const char* name;
        const char* sopClass;
        std::string photometric;
        unsigned allocated, stored, highBit, pixelRepresentation;
        std::string elements; // before the VOI LUT
        std::vector<unsigned> words;
        std::vector<int> expected;
        std::string range; // in the warning; empty: no warning
        std::string voi = "";
    };
    const Case cases[] = {
        {"16 bits stored holding 0 to 900", kXRayAngiographic, "MONOCHROME2", 16, 16, 15, 0, "", {0, 300, 600, 900},
         {0, 1, 2, 3}, "over the range that their 16 bits stored allow."},
        {"12 bits signed", kXRayAngiographic, "MONOCHROME2", 16, 12, 11, 1, "", {0x800, 0xFFF, 0, 0x7FF},
         {0, 127, 128, 255}, "over the range that their 12 bits stored allow."},
        {"MONOCHROME1", kXRayAngiographic, "MONOCHROME1", 16, 12, 11, 0, "", {0, 1024, 2048, 4095},
         {255, 191, 127, 0}, "over the range that their 12 bits stored allow."},
        {"a rescale", kSecondaryCapture, "MONOCHROME2", 16, 12, 11, 0, Rescale("100", "2"), {0, 1024, 2048, 4095},
         {0, 64, 128, 255}, "over the range that their 12 bits stored allow once rescaled."},
        {"a negative slope", kSecondaryCapture, "MONOCHROME2", 16, 12, 11, 0, Rescale("4095", "-1"),
         {0, 1024, 2048, 4095}, {255, 191, 127, 0}, "over the range that their 12 bits stored allow once rescaled."},
        {"signed, MONOCHROME1, a rescale", kSecondaryCapture, "MONOCHROME1", 16, 12, 11, 1, Rescale("-1024", "1"),
         {0x800, 0xFFF, 0, 0x7FF}, {255, 128, 127, 0},
         "over the range that their 12 bits stored allow once rescaled."},
        {"a rescale in an X-ray angiogram (not applied)", kXRayAngiographic, "MONOCHROME2", 16, 12, 11, 0,
         Rescale("100", "2"), {0, 1024, 2048, 4095}, {0, 64, 128, 255},
         "over the range that their 12 bits stored allow."},
        {"a Modality LUT of 16-bit entries", kSecondaryCapture, "MONOCHROME2", 16, 12, 11, 0,
         LutSequence(0x3000, 4096, 0, 16, ramp16), {0, 1024, 2048, 4095}, {0, 64, 128, 255},
         "over the range that 16 bits allow of the values that the file's Modality LUT gives."},
        {"8 bits with a Modality LUT", kSecondaryCapture, "MONOCHROME2", 8, 8, 7, 0, PackedModalityLut(),
         {0, 100, 200, 255}, {255, 155, 55, 0},
         "over the range that 8 bits allow of the values that the file's Modality LUT gives."},
        {"8 bits", kXRayAngiographic, "MONOCHROME2", 8, 8, 7, 0, "", {0, 100, 200, 255}, {0, 100, 200, 255}, ""},
        {"8 bits with a rescale", kSecondaryCapture, "MONOCHROME2", 8, 8, 7, 0, Rescale("100", "2"),
         {0, 100, 200, 255}, {0, 100, 200, 255}, ""},
        {"8 bits signed", kXRayAngiographic, "MONOCHROME2", 8, 8, 7, 1, "", {0x80, 0xFF, 0, 0x7F}, {0, 127, 128, 255},
         ""},
        {"8 bits, MONOCHROME1", kSecondaryCapture, "MONOCHROME1", 8, 8, 7, 0, "", {0, 100, 200, 255},
         {255, 155, 55, 0}, ""},
        {"6 bits stored", kXRayAngiographic, "MONOCHROME2", 8, 6, 5, 0, "", {0, 1, 32, 63}, {0, 4, 128, 252}, ""},
        {"8 bits, a VOI LUT of OF data", kXRayAngiographic, "MONOCHROME2", 8, 8, 7, 0, "", {0, 100, 200, 255},
         {0, 100, 200, 255}, "", ofData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recording r;
        r.sopClass = c.sopClass;
        r.photometric = c.photometric;
        r.allocated = c.allocated, r.stored = c.stored, r.highBit = c.highBit, r.pixelRepresentation = c.pixelRepresentation;
        r.elements = c.elements + (c.voi.empty() ? unusable : c.voi);
        r.words = c.words;
        TempDir tmp;
        const std::string path = WriteBytes(tmp.path() / "recording.dcm", r.Bytes());
        DicomSummary summary;
        ASSERT_EQ(MessageOf([&] { summary = ReadDicomSummary(path); }), "no exception");
        EXPECT_EQ(summary.voiLutWarning, c.range.empty() ? std::string() : cannot + c.range);
        ExpectGreyLevels(r, c.expected);
    }
}

// Bits that no recording can have, and a palette colour image of three samples a pixel,
// were shown as if they were good (frames of grey levels 0-7, 0-127, all black), or
// refused as a buffer that cannot be allocated. They are refused before the question, as
// the native reader refuses a high bit of 31, whatever the transfer syntax (a JPEG stream
// carries a precision of its own, which the bits stated would misread); the palette where
// its samples are read as stated (natively or as RLE).
TEST(EightBitMapping, BitsThatCannotBeAreRefusedBeforeTheQuestion)
{
    const std::string bits = "The bits allocated, stored or the high bit are not valid";
    const std::string samples = "The samples per pixel (0028,0002) of the file are 3, where a palette colour image has 1";
    std::string palette;
    for (unsigned c = 0; c < 3; ++c)
        palette += Element(0x0028, 0x1101 + c, "US", Words({256, 0, 16}));
    for (unsigned c = 0; c < 3; ++c) {
        std::string data;
        for (unsigned k = 0; k < 256; ++k)
            data += Le16(k * 257);
        palette += Element(0x0028, 0x1201 + c, "OW", data);
    }
    const auto native = [](unsigned allocated, unsigned stored, unsigned highBit) {
        Recording r;
        r.allocated = allocated, r.stored = stored, r.highBit = highBit;
        r.words = {0, 100, 200};
        return r.Bytes();
    };
    std::string palette3;
    {
        std::string pixels;
        for (unsigned k = 0; k < 3 * 8 * 8; ++k)
            pixels += char(k % 256);
        palette3 = ImageFile(ImageElements("PALETTE COLOR", 3, 8, 8, 8, 8, 7, 0) + palette, pixels);
    }
    struct Case {
        const char* name;
        std::string bytes;   // the recording, or empty
        const char* fixture; // else this one
        const char* changes; // with these changes of dcmodify
        std::string message;
        bool damaged; // said of the file as damaged, else as not imported
    };
    const Case cases[] = {
        {"high bit 16 of 16 bits allocated", native(16, 16, 16), nullptr, nullptr, bits, true},
        {"high bit 8 of 8 bits allocated", native(8, 8, 8), nullptr, nullptr, bits, true},
        {"16 bits stored in 8 allocated", native(8, 16, 15), nullptr, nullptr, bits, true},
        {"lossless JPEG, high bit 16 of 16", "", "deep16u_lossless.dcm", "-m '(0028,0102)=16'", bits, true},
        {"baseline JPEG, 16 bits stored in 8", "", "grey8_jpeg_baseline.dcm", "-m '(0028,0101)=16' -m '(0028,0102)=15'",
         bits, true},
        {"RLE, high bit 8 of 8", "", "grey8_rle.dcm", "-m '(0028,0102)=8'", bits, true},
        {"palette colour of 3 samples", palette3, nullptr, nullptr, samples, false},
        {"RLE palette colour of 3 samples", "", "palette8_rle.dcm", "-m '(0028,0002)=3'", samples, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const fs::path path = tmp.path() / "recording.dcm";
        if (c.fixture) {
            fs::copy_file(std::string(KESTROVA_TEST_DATA "/import/dicom/") + c.fixture, path);
            ASSERT_EQ(std::system(("dcmodify -nb " + std::string(c.changes) + " " + path.string() + " > /dev/null 2>&1")
                                      .c_str()),
                      0);
        } else {
            WriteBytes(path, c.bytes);
        }
        EXPECT_EQ(MessageOf([&] { ReadDicomSummary(path.string()); }), c.message);
        const std::exception_ptr refusal = ExtractionRefusal(path, tmp.path() / "frames");
        EXPECT_EQ(MessageOf([&] { if (refusal) std::rethrow_exception(refusal); }), c.message);
        EXPECT_FALSE(fs::exists(tmp.path() / "frames" / "IVUS.0.jpg"));
        // Told as the high bit of 31 is told.
        EXPECT_EQ(Halvoran::Varnix::FileFailureText(path.string(), refusal),
                  c.damaged ? "The file \"recording.dcm\" is damaged.\nDetail: " + c.message
                            : "The file \"recording.dcm\" cannot be imported: " + c.message);
    }
}

// A palette colour image is read through one sample a pixel: natively and as RLE the
// samples stated, in a JPEG stream (baseline, extended or lossless) the components of the
// stream. Where those are 3 the file is refused before the question, naming its samples,
// as its extraction refuses it (a JPEG stream of three components passed the question and
// failed after it: "The stream's components do not match the image"); a JPEG stream of
// one component is extracted whatever the samples stated, its frames those of the same
// file stating 1.
TEST(EightBitMapping, APaletteColourImageIsReadThroughOneSampleWhateverItsCodec)
{
    const std::string samples = "The samples per pixel (0028,0002) of the file are 3, where a palette colour image has 1";
    // PALETTE COLOR with tables of 256 16-bit entries (red rising, green falling, blue flat).
    std::string palette = "-m '(0028,0004)=PALETTE COLOR'";
    for (unsigned c = 0; c < 3; ++c) {
        char descriptor[48], entry[8];
        std::snprintf(descriptor, sizeof descriptor, " -i '(0028,%04X)=256\\0\\16'", 0x1101 + c);
        palette += descriptor;
        std::string data;
        for (unsigned k = 0; k < 256; ++k) {
            std::snprintf(entry, sizeof entry, "%04x", c == 0 ? k * 257 : c == 1 ? (255 - k) * 257 : 0x8000);
            data += (k ? "\\" : "") + std::string(entry);
        }
        char element[24];
        std::snprintf(element, sizeof element, " -i '(0028,%04X)=", 0x1201 + c);
        palette += element + data + "'";
    }
    const auto run = [](const std::string& command) {
        return std::system((command + " > /dev/null 2>&1").c_str());
    };
    struct Case {
        const char* name;
        const char* compression; // the command that compresses the file, or empty
        unsigned components;     // of its pixels
        bool refused;
    };
    const Case cases[] = {
        {"native, 3 samples", "", 3, true},
        {"RLE, 3 samples", "dcmcrle", 3, true},
        {"baseline JPEG, 3 components", "dcmcjpeg +eb", 3, true},
        {"extended JPEG, 3 components", "dcmcjpeg +ee", 3, true},
        {"lossless JPEG, 3 components", "dcmcjpeg +el", 3, true},
        {"lossless JPEG of the first order, 3 components", "dcmcjpeg +e1", 3, true},
        {"RLE, 1 sample stating 3", "dcmcrle", 1, true},
        {"baseline JPEG, 1 component stating 3", "dcmcjpeg +eb", 1, false},
        {"extended JPEG, 1 component stating 3", "dcmcjpeg +ee", 1, false},
        {"lossless JPEG, 1 component stating 3", "dcmcjpeg +el", 1, false},
        {"lossless JPEG of the first order, 1 component stating 3", "dcmcjpeg +e1", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const fs::path source = tmp.path() / "source.dcm", one = tmp.path() / "one.dcm",
                       path = tmp.path() / "recording.dcm";
        // Three samples of colour, or one of grey, compressed as they are, then said to be
        // palette colour.
        fs::copy_file(std::string(KESTROVA_TEST_DATA "/import/dicom/") + (c.components == 3 ? "rgb.dcm" : "palette8.dcm"),
                      source);
        if (c.components == 1) {
            ASSERT_EQ(run("dcmodify -nb -m '(0028,0004)=MONOCHROME2' " + source.string()), 0);
        }
        if (*c.compression) {
            ASSERT_EQ(run(std::string(c.compression) + " " + source.string() + " " + one.string()), 0);
        } else {
            fs::copy_file(source, one);
        }
        ASSERT_EQ(run("dcmodify -nb " + palette + " " + one.string()), 0);
        fs::copy_file(one, path);
        ASSERT_EQ(run("dcmodify -nb -m '(0028,0002)=3' " + path.string()), 0);

        if (c.refused) {
            EXPECT_EQ(MessageOf([&] { ReadDicomSummary(path.string()); }), samples);
            const std::exception_ptr refusal = ExtractionRefusal(path, tmp.path() / "frames");
            EXPECT_EQ(MessageOf([&] { if (refusal) std::rethrow_exception(refusal); }), samples);
            EXPECT_FALSE(fs::exists(tmp.path() / "frames" / "IVUS.0.jpg"));
            EXPECT_EQ(Halvoran::Varnix::FileFailureText(path.string(), refusal),
                      "The file \"recording.dcm\" cannot be imported: " + samples);
            continue;
        }
        ASSERT_EQ(MessageOf([&] { ReadDicomSummary(path.string()); }), "no exception");
        std::vector<FramePixels> stating1, stating3;
        ASSERT_EQ(MessageOf([&] { stating1 = ExtractFrames(one.string(), tmp.path() / "one"); }), "no exception");
        ASSERT_EQ(MessageOf([&] { stating3 = ExtractFrames(path.string(), tmp.path() / "three"); }), "no exception");
        ASSERT_FALSE(stating1.empty());
        ASSERT_EQ(stating3.size(), stating1.size());
        for (std::size_t i = 0; i < stating3.size(); ++i) {
            EXPECT_EQ(stating3[i].channels, 3) << "frame " << i;
            EXPECT_TRUE(stating3[i].bytes == stating1[i].bytes) << "frame " << i;
        }
    }
}

// The descriptions at the edge of what can be are extracted as before: 12 bits stored
// ending at bit 15 or at bit 11 of 16, 8 of 8, 1 bit, a high bit not stated (taken from
// the bits stored); and compressed, without the bits stored or allocated (a JPEG stream
// carries its precision) or with a palette of 3 samples (a JPEG stream of one component):
// their frames those of the fixture as it is.
TEST(EightBitMapping, DescriptionsAtTheEdgeAreExtractedAsBefore)
{
    struct Native {
        const char* name;
        unsigned allocated, stored, highBit;
        bool statesHighBit;
        std::vector<unsigned> words;
        std::vector<int> expected;
    };
    const Native natives[] = {
        {"12 bits stored ending at bit 15", 16, 12, 15, true, {0x0005, 1000u << 4 | 9, 4095u << 4}, {0, 62, 255}},
        {"12 bits stored ending at bit 11", 16, 12, 11, true, {0, 1000, 4095}, {0, 62, 255}},
        {"8 of 8", 8, 8, 7, true, {0, 100, 255}, {0, 100, 255}},
        {"16 of 16", 16, 16, 15, true, {0, 25600, 65535}, {0, 100, 255}},
        {"no high bit", 16, 12, 0, false, {0, 1000, 4095}, {0, 62, 255}},
    };
    for (const Native& c : natives) {
        SCOPED_TRACE(c.name);
        Recording r;
        r.sopClass = kSecondaryCapture;
        r.allocated = c.allocated, r.stored = c.stored, r.highBit = c.highBit;
        r.words = c.words;
        if (!c.statesHighBit) {
            // The element left out of the file.
            const std::string stated = Element(0x0028, 0x0102, "US", Le16(c.highBit));
            std::string bytes = r.Bytes();
            ASSERT_NE(bytes.find(stated), std::string::npos);
            bytes.erase(bytes.find(stated), stated.size());
            TempDir tmp;
            const std::string path = WriteBytes(tmp.path() / "recording.dcm", bytes);
            ASSERT_EQ(MessageOf([&] { ReadDicomSummary(path); }), "no exception");
            std::vector<FramePixels> frames;
            ASSERT_EQ(MessageOf([&] { frames = ExtractFrames(path, tmp.path()); }), "no exception");
            ASSERT_EQ(frames.size(), 1u);
            for (std::size_t k = 0; k < c.words.size(); ++k)
                EXPECT_NEAR(frames[0].bytes[4 * std::size_t(frames[0].width) + 8 * k + 4], c.expected[k], 1)
                    << "block " << k;
            continue;
        }
        ExpectGreyLevels(r, c.expected);
    }
    {
        SCOPED_TRACE("1 bit");
        // 16 x 8 pixels of one bit, least significant first: 0 on the left, 1 on the right.
        std::string pixels;
        for (unsigned y = 0; y < 8; ++y)
            pixels += std::string("\x00\xFF", 2);
        TempDir tmp;
        const std::string path = WriteBytes(tmp.path() / "recording.dcm",
                                            ImageFile(ImageElements("MONOCHROME2", 1, 16, 8, 1, 1, 0, 0), pixels));
        ASSERT_EQ(MessageOf([&] { ReadDicomSummary(path); }), "no exception");
        std::vector<FramePixels> frames;
        ASSERT_EQ(MessageOf([&] { frames = ExtractFrames(path, tmp.path()); }), "no exception");
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_NEAR(frames[0].bytes[4 * 16 + 4], 0, 1);
        EXPECT_GE(frames[0].bytes[4 * 16 + 12], 127);
    }
    struct Compressed {
        const char* fixture;
        const char* changes; // of dcmodify
    };
    const Compressed compressed[] = {
        {"grey8_jpeg_baseline.dcm", "-e '(0028,0101)'"},
        {"grey8_jpeg_baseline.dcm", "-e '(0028,0100)'"},
        {"deep12u_lossless.dcm", "-e '(0028,0100)'"},
        {"deep12u_lossless.dcm", "-e '(0028,0101)'"},
        {"palette8_lossless.dcm", "-m '(0028,0002)=3'"},
    };
    for (const Compressed& c : compressed) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.changes);
        TempDir tmp;
        const std::string fixture = std::string(KESTROVA_TEST_DATA "/import/dicom/") + c.fixture;
        const fs::path path = tmp.path() / "changed.dcm";
        fs::copy_file(fixture, path);
        ASSERT_EQ(
            std::system(("dcmodify -nb " + std::string(c.changes) + " " + path.string() + " > /dev/null 2>&1").c_str()),
            0);
        ASSERT_EQ(MessageOf([&] { ReadDicomSummary(path.string()); }), "no exception");
        std::vector<FramePixels> asItIs, changed;
        ASSERT_EQ(MessageOf([&] { asItIs = ExtractFrames(fixture, tmp.path() / "as_it_is"); }), "no exception");
        ASSERT_EQ(MessageOf([&] { changed = ExtractFrames(path.string(), tmp.path() / "changed"); }), "no exception");
        ASSERT_FALSE(asItIs.empty());
        ASSERT_EQ(changed.size(), asItIs.size());
        for (std::size_t i = 0; i < changed.size(); ++i)
            EXPECT_TRUE(changed[i].bytes == asItIs[i].bytes) << "frame " << i;
    }
}

// The stored value of a decoded word: its Bits Stored bits ending at High Bit,
// sign-extended when signed, whatever the bits above and below (and whether the codec
// has sign-extended the word already).
TEST(EightBitMapping, StoredValuesOfWords)
{
    struct Case {
        int bits, highBit;
        bool isSigned;
        std::int32_t word, stored;
    };
    const Case cases[] = {
        {12, 11, false, 0xF123, 0x123},  {12, 11, true, 0x0800, -2048},  {12, 11, true, 0x0FFF, -1},
        {12, 11, true, 0xF7FF, 2047},    {12, 15, false, 0x1234, 0x123}, {12, 15, true, 0x8005, -2048},
        {12, 15, true, std::int32_t(0xFFFF8000u), -2048},                {10, 9, false, 0x0405, 5},
        {16, 15, true, 0xFFFF, -1},      {16, 15, true, -1, -1},          {8, 7, false, 200, 200},
        {6, 5, false, 0xC3, 3},          {32, 31, true, -5, -5},          {32, 31, false, -5, -5},
    };
    for (const Case& c : cases) {
        PixelDescription p;
        p.bitsStored = c.bits, p.highBit = c.highBit, p.isSigned = c.isSigned;
        std::vector<std::int32_t> samples = {c.word};
        TakeStoredValues(samples, p);
        EXPECT_EQ(samples[0], c.stored) << c.bits << " bits at " << c.highBit << ", word " << c.word;
    }
}

// 8-bit samples are their own grey levels (signed ones moved up by 128), out-of-range
// values clipped; deeper samples than a table holds (20 bits) are mapped one by one, by
// the same rules.
TEST(EightBitMapping, ClosedForms)
{
    EightBitMapping unsigned8({});
    PixelDescription s8;
    s8.isSigned = true;
    const EightBitMapping signed8(s8);
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(unsigned8.Grey(v), v);
        EXPECT_EQ(signed8.Grey(v - 128), v);
    }
    EXPECT_EQ(unsigned8.Grey(300), 255);
    EXPECT_EQ(unsigned8.Grey(-4), 0);

    PixelDescription deep;
    deep.bitsStored = 20, deep.highBit = 19;
    EXPECT_EQ(EightBitMapping(deep).Grey(0x7FFFF), 0x7F);
    deep.window = VoiWindow{1000, 2000};
    deep.monochrome1 = true;
    const EightBitMapping windowed(deep);
    for (const int v : {0, 1, 500, 1000, 1999, 2000, 1 << 19})
        EXPECT_EQ(windowed.Grey(v), 255 - WindowLevel(v, 1000, 2000)) << v;

    // Palette indices of signed samples start at the palette's signed first value.
    PixelDescription palette;
    palette.kind = PixelDescription::Kind::Palette;
    palette.isSigned = true;
    for (LookupTable& t : palette.palette)
        t = LookupTable{-2, 8, {10, 20, 30, 40}};
    RawFrame f;
    f.width = 6, f.height = 1;
    f.samples = {-128, -2, -1, 0, 1, 127};
    EXPECT_EQ(EightBitMapping(palette).Apply(f).samples,
              (std::vector<std::uint8_t>{10, 10, 10, 10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40, 40, 40, 40}));
}

// The tables are read alike in every transfer syntax: implicit VR (whose dictionary calls
// a descriptor SS) and big endian give the frames of explicit VR little endian, for 8-
// and 16-bit palette indices, 8-bit palette entries and a VOI LUT.
TEST(EightBitMapping, TablesAreReadAlikeInEveryTransferSyntax)
{
    for (const char* name : {"palette8", "palette16_idx16", "palette8_offset", "xa12_voi_lut"}) {
        SCOPED_TRACE(name);
        const std::string fixture = std::string(KESTROVA_TEST_DATA "/import/dicom/") + name + ".dcm";
        TempDir tmp;
        std::vector<FramePixels> explicitLittle;
        ASSERT_EQ(MessageOf([&] { explicitLittle = ExtractFrames(fixture, tmp.path() / "el"); }), "no exception");
        for (const char* syntax : {"+ti", "+tb"}) {
            SCOPED_TRACE(syntax);
            const fs::path converted = tmp.path() / (std::string(syntax + 1) + ".dcm");
            ASSERT_EQ(std::system(("dcmconv " + std::string(syntax) + " " + fixture + " " + converted.string() +
                                   " > /dev/null 2>&1")
                                      .c_str()),
                      0);
            std::vector<FramePixels> frames;
            ASSERT_EQ(MessageOf([&] { frames = ExtractFrames(converted.string(), tmp.path() / syntax); }),
                      "no exception");
            ASSERT_EQ(frames.size(), explicitLittle.size());
            for (std::size_t i = 0; i < frames.size(); ++i)
                EXPECT_TRUE(frames[i].bytes == explicitLittle[i].bytes) << "frame " << i;
        }
    }
}
