// Frames of files whose frame count and fragments do not say what the pixel
// data hold: a count far beyond the pixel data, an empty count, and JPEG
// frames that span several fragments without an offset table (also where a
// fragment inside a frame begins with a start-of-image marker).
#include "dicom/base/exceptionsManager.h"
#include "dicom/base/memoryStream.h"
#include "dicom/base/stream.h"
#include "dicom/base/streamException.h"
#include "dicom/base/streamReader.h"
#include "dicom/base/streamWriter.h"
#include "dicom/core/codecFactory.h"
#include "dicom/core/dataHandlerRaw.h"
#include "dicom/core/dataSet.h"
#include "dicom/core/fileFailure.h"
#include "dicom/core/image.h"
#include "dicom_testutil.h"
#include "jpeg_testutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

using namespace Halvoran;
using namespace Halvoran::Varnix;
using namespace dicomtest;

namespace
{

// An 8-bit grey native data set of width x height frames holding the pixel
// bytes, with (0028,0008) as given (nullptr: no such element).
ptr<dataSet> nativeFrames(std::uint32_t width, std::uint32_t height, const wchar_t* count, const std::string& pixels)
{
    ptr<dataSet> frames(new dataSet(ptr<baseObject>(new baseObject)));
    frames->setUnicodeString(0x0002, 0, 0x0010, 0, L"1.2.840.10008.1.2.1");
    frames->setUnsignedLong(0x0028, 0, 0x0002, 0, 1);
    frames->setUnicodeString(0x0028, 0, 0x0004, 0, L"MONOCHROME2");
    if (count)
        frames->setUnicodeString(0x0028, 0, 0x0008, 0, count);
    frames->setUnsignedLong(0x0028, 0, 0x0010, 0, height);
    frames->setUnsignedLong(0x0028, 0, 0x0011, 0, width);
    frames->setUnsignedLong(0x0028, 0, 0x0100, 0, 8);
    frames->setUnsignedLong(0x0028, 0, 0x0101, 0, 8);
    frames->setUnsignedLong(0x0028, 0, 0x0102, 0, 7);
    frames->getTag(0x7FE0, 0, 0x0010, true)->setBuffer(0, makeBuffer("OB", pixels));
    return frames;
}

// The data set written as a file and read back with a load limit, so that
// the pixel data stay in the stream as the frame extraction reads them.
ptr<dataSet> reloaded(const ptr<dataSet>& source, std::uint32_t loadLimit)
{
    ptr<memory> block(new memory);
    {
        ptr<streamWriter> writer(new streamWriter(ptr<baseStream>(new memoryStream(block))));
        codecs::codecFactory::getCodec(L"1.2.840.10008.1.2.1")->writeStream(writer, source);
    }
    ptr<streamReader> reader(new streamReader(ptr<baseStream>(new memoryStream(block))));
    return codecs::codecFactory::getCodecFactory()->load(reader, loadLimit);
}

// 8-bit grey 2 x 3 frames held as encapsulated fragments without an offset
// table (the native codec reads each frame's joined bytes as its samples).
ptr<dataSet> fragments(const std::vector<std::string>& parts)
{
    ptr<dataSet> frames = nativeFrames(2, 3, nullptr, "");
    ptr<data> pixelTag = frames->getTag(0x7FE0, 0, 0x0010, true);
    pixelTag->setBuffer(0, makeBuffer("OB", ""));
    for (std::size_t i = 0; i < parts.size(); ++i)
        pixelTag->setBuffer(static_cast<std::uint32_t>(i + 1), makeBuffer("OB", parts[i]));
    return frames;
}

// Three frames, each from a start-of-image to an end-of-image marker: over
// three fragments (the second of which begins with a start-of-image marker
// too), in one, over two.
const std::vector<std::string> threeFrames = {"\xFF\xD8", "\xFF\xD8", "\xFF\xD9", "\xFF\xD8\5\6\xFF\xD9",
                                              "\xFF\xD8\11\12", "\xFF\xD9"};

// The bytes of an explicit VR little endian file with its (0028,0008)
// replaced by the given text (nullptr: the element left out).
std::string withFrameCount(std::string file, const char* count)
{
    const std::string tag("\x28\x00\x08\x00IS", 6);
    const std::size_t at = file.find(tag);
    if (at == std::string::npos || at + 8 > file.size() || file.find(tag, at + 1) != std::string::npos)
        throw std::runtime_error("the fixture does not state (0028,0008) once");
    const std::size_t length = static_cast<unsigned char>(file[at + 6]) | static_cast<unsigned char>(file[at + 7]) << 8;
    std::string element;
    if (count)
    {
        std::string value(count);
        if (value.size() % 2)
            value.push_back(' ');
        element = tag + static_cast<char>(value.size()) + '\0' + value;
    }
    return file.replace(at, 8 + length, element);
}

ptr<dataSet> loadBytes(const std::string& bytes, std::uint32_t loadLimit)
{
    ptr<memory> block(new memory);
    block->assign(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
    ptr<streamReader> reader(new streamReader(ptr<baseStream>(new memoryStream(block))));
    return codecs::codecFactory::getCodecFactory()->load(reader, loadLimit);
}

std::string fragmentsFixture(const char* name)
{
    return std::string(KESTROVA_TEST_DATA "/dicom/fragments/") + name;
}

// The three 64 x 48 frames of thumbnail_split.dcm as dcmdjpeg decodes them, one after
// another (decoded in dir); empty when it fails.
std::string dcmtkFramesOfThumbnailSplit(const std::string& dir)
{
    const std::size_t frames = 3 * 64 * 48;
    if (!jpegtest::run("dcmdjpeg " + fragmentsFixture("thumbnail_split.dcm") + " " + dir + "/back.dcm"))
        return {};
    const std::string back = jpegtest::readFile(dir + "/back.dcm");
    return back.size() < frames ? std::string() : back.substr(back.size() - frames);
}

// The largest difference between our frame and frame `index` of dcmdjpeg's frames of
// thumbnail_split.dcm (see dcmtkFramesOfThumbnailSplit).
int worstAgainstDcmtk(const std::vector<std::int32_t>& ours, const std::string& theirs, std::size_t index)
{
    int worst = 0;
    for (std::size_t i = 0; i < ours.size(); ++i)
        worst = std::max(worst, std::abs(ours[i] - static_cast<unsigned char>(theirs[index * ours.size() + i])));
    return worst;
}

} // namespace

// A count of frames that the pixel data cannot hold sizes nothing: the frames
// past the data end at once with a message naming the count and the length,
// whether the count is huge (2^31 - 1 frames of an 8 x 8 file, which would
// have made 8 GB of frame positions) or merely too large.
TEST(hostileFrames, aFrameCountBeyondThePixelDataIsRefusedNamingBothNumbers)
{
    struct Case
    {
        const wchar_t* count;
        std::uint32_t dataFrames;
        std::uint32_t asked;
    };
    for (const Case c : {Case{L"2147483647", 1, 1}, Case{L"2147483647", 2, 7}, Case{L"4294967295", 1, 2},
                         Case{L"10", 3, 3}})
    {
        std::string pixels(64 * c.dataFrames, '\0');
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<char>(i / 64 + 1);
        for (const std::uint32_t loadLimit : {0xFFFFFFFFu, 16u})
        {
            SCOPED_TRACE(testing::Message() << "count " << toUtf8(c.count) << " limit " << loadLimit);
            ptr<dataSet> frames = reloaded(nativeFrames(8, 8, c.count, pixels), loadLimit);
            EXPECT_EQ(frames->getPixelDataFrames(), c.dataFrames);
            // The frames that are there decode, also the last one.
            EXPECT_EQ(pixelsOf(frames->getImage(c.dataFrames - 1)),
                      std::vector<std::int32_t>(64, static_cast<std::int32_t>(c.dataFrames)));
            try
            {
                frames->getImage(c.asked);
                FAIL() << "frame " << c.asked << " decoded";
            }
            catch (const streamExceptionEOF& e)
            {
                const std::string text = e.what();
                EXPECT_NE(text.find(toUtf8(c.count) + " frames"), std::string::npos) << text;
                EXPECT_NE(text.find(std::to_string(pixels.size()) + " bytes"), std::string::npos) << text;
            }
        }
    }
    exceptionsManager::getTrailText();
}

// An empty number of frames: the frames the pixel data hold. No number of
// frames at all is one frame, as before.
TEST(hostileFrames, anEmptyFrameCountTakesTheFramesOfThePixelData)
{
    std::string pixels;
    for (int frame = 0; frame < 6; ++frame)
        pixels += std::string(12, static_cast<char>(10 * frame));
    for (const std::uint32_t loadLimit : {0xFFFFFFFFu, 16u})
    {
        SCOPED_TRACE(loadLimit);
        ptr<dataSet> empty = reloaded(nativeFrames(4, 3, L"", pixels), loadLimit);
        EXPECT_EQ(empty->getPixelDataFrames(), 6u);
        for (std::uint32_t frame : {5u, 0u, 1u, 2u, 3u, 4u})
            EXPECT_EQ(pixelsOf(empty->getImage(frame)), std::vector<std::int32_t>(12, 10 * std::int32_t(frame)))
                << frame;
        EXPECT_THROW(empty->getImage(6), dataSetImageDoesntExist);

        ptr<dataSet> missing = reloaded(nativeFrames(4, 3, nullptr, pixels), loadLimit);
        EXPECT_TRUE(missing->getImage(0));
        EXPECT_THROW(missing->getImage(1), dataSetImageDoesntExist);
    }
    exceptionsManager::getTrailText();
}

// What getPixelDataFrames counts for each layout, in closed form.
TEST(hostileFrames, framesHeldByEachLayout)
{
    // Native: whole frames only (a padding byte makes no frame).
    EXPECT_EQ(nativeFrames(3, 3, L"1", std::string(10, '\0'))->getPixelDataFrames(), 1u);
    EXPECT_EQ(nativeFrames(3, 3, L"1", std::string(27, '\0'))->getPixelDataFrames(), 3u);
    EXPECT_EQ(nativeFrames(3, 3, L"1", std::string(8, '\0'))->getPixelDataFrames(), 0u);
    // 1-bit frames of 25 pixels are not padded: 4 bytes hold one, 7 bytes two.
    for (const auto& [bytes, held] : {std::pair{4u, 1u}, std::pair{7u, 2u}})
    {
        ptr<dataSet> bits = nativeFrames(5, 5, L"1", std::string(bytes, '\0'));
        bits->setUnsignedLong(0x0028, 0, 0x0100, 0, 1);
        EXPECT_EQ(bits->getPixelDataFrames(), held) << bytes;
    }
    // No size tags: no frame can be told.
    ptr<dataSet> sizeless = nativeFrames(3, 3, L"1", std::string(9, '\0'));
    sizeless->setUnsignedLong(0x0028, 0, 0x0010, 0, 0);
    EXPECT_EQ(sizeless->getPixelDataFrames(), 0u);
    EXPECT_THROW(sizeless->getImage(1), codecs::codecExceptionCorruptedFile);
    // Encapsulated: one fragment per frame unless JPEG frames continue over
    // fragments that do not start an image.
    EXPECT_EQ(fragments({"\1\1\1\1\1\1", "\2\2\2\2\2\2", "\3\3\3\3\3\3"})->getPixelDataFrames(), 3u);
    EXPECT_EQ(fragments(threeFrames)->getPixelDataFrames(), 3u);
    exceptionsManager::getTrailText();
}

// Without an offset table a frame starts at a fragment that begins with a
// start-of-image marker and takes the fragments up to the next one.
TEST(hostileFrames, framesOverSeveralFragmentsWithoutAnOffsetTable)
{
    ptr<dataSet> frames = fragments(threeFrames);
    EXPECT_EQ(pixelsOf(frames->getImage(1)), (std::vector<std::int32_t>{255, 216, 5, 6, 255, 217}));
    EXPECT_EQ(pixelsOf(frames->getImage(0)), (std::vector<std::int32_t>{255, 216, 255, 216, 255, 217}));
    EXPECT_EQ(pixelsOf(frames->getImage(2)), (std::vector<std::int32_t>{255, 216, 9, 10, 255, 217}));
    EXPECT_THROW(frames->getImage(3), dataSetImageDoesntExist);
    // Fragments added later are found too.
    frames->getTag(0x7FE0, 0, 0x0010, false)->setBuffer(7, makeBuffer("OB", "\xFF\xD8\7\7\xFF\xD9"));
    EXPECT_EQ(pixelsOf(frames->getImage(3)), (std::vector<std::int32_t>{255, 216, 7, 7, 255, 217}));
    exceptionsManager::getTrailText();
}

// A baseline JPEG recording of 6 frames cut by DCMTK into fragments of 1 KB
// with an empty offset table decodes frame for frame as DCMTK's dcmdjpeg
// decodes it.
TEST(hostileFrames, jpegFramesOverFragmentsMatchDcmtk)
{
    using namespace jpegtest;
    if (!haveTools({"dump2dcm", "dcmcjpeg", "dcmdjpeg"}))
        GTEST_SKIP() << "oracle tools missing";
    const std::string dir = scratchDir("fragmented");
    const std::uint32_t width = 64, height = 48, count = 6;
    std::string raw;
    for (std::uint32_t frame = 0; frame < count; ++frame)
    {
        const jpegSamples samples = speckleFrame(width, height, 1, 8, frame + 3);
        for (const std::int32_t v : samples.m_values)
            raw.push_back(static_cast<char>(v));
    }
    writeFile(dir + "/frames.raw", raw);
    std::ostringstream dump;
    dump << "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =SecondaryCaptureImageStorage\n"
         << "(0008,0018) UI 1.2.826.0.1.3680043.2.1125.7\n(0028,0002) US 1\n(0028,0004) CS MONOCHROME2\n"
         << "(0028,0008) IS " << count << "\n(0028,0010) US " << height << "\n(0028,0011) US " << width << "\n"
         << "(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n"
         << "(7fe0,0010) OB =" << dir << "/frames.raw\n";
    writeFile(dir + "/frames.txt", dump.str());
    ASSERT_TRUE(run("dump2dcm --write-xfer-little " + dir + "/frames.txt " + dir + "/native.dcm"));
    ASSERT_TRUE(run("dcmcjpeg +eb +fs 1 -ot " + dir + "/native.dcm " + dir + "/jpeg.dcm"));
    ASSERT_TRUE(run("dcmdjpeg " + dir + "/jpeg.dcm " + dir + "/back.dcm"));
    const std::string back = jpegtest::readFile(dir + "/back.dcm");
    ASSERT_GE(back.size(), raw.size());
    const std::string theirs = back.substr(back.size() - raw.size());

    for (const std::uint32_t loadLimit : {0xFFFFFFFFu, 2048u})
    {
        SCOPED_TRACE(loadLimit);
        ptr<stream> file(new stream);
        file->openFile(dir + "/jpeg.dcm", std::ios_base::in);
        ptr<dataSet> loaded =
            codecs::codecFactory::getCodecFactory()->load(ptr<streamReader>(new streamReader(file)), loadLimit);
        ptr<data> pixelTag = loaded->getTag(0x7FE0, 0, 0x0010, false);
        ASSERT_TRUE(pixelTag);
        ASSERT_EQ(pixelTag->getBufferSize(0), 0u);                // no offset table
        ASSERT_TRUE(pixelTag->bufferExists(2 * count));           // frames over several fragments
        EXPECT_EQ(loaded->getPixelDataFrames(), count);
        for (std::uint32_t frame = 0; frame < count; ++frame)
        {
            const std::vector<std::int32_t> ours = pixelsOf(loaded->getImage(frame));
            ASSERT_EQ(ours.size(), std::size_t{width} * height);
            int worst = 0;
            for (std::size_t i = 0; i < ours.size(); ++i)
                worst = std::max(worst, std::abs(ours[i] - static_cast<unsigned char>(theirs[frame * ours.size() + i])));
            EXPECT_LE(worst, 2) << "frame " << frame;
        }
        EXPECT_THROW(loaded->getImage(count), dataSetImageDoesntExist);
    }
    exceptionsManager::getTrailText();
}

// How the stated number of frames splits fragments without an offset table,
// in closed form (frames of 2 x 3 bytes, read by the native codec as they
// are: a frame's first 6 bytes).
TEST(hostileFrames, theStatedCountSplitsTheFragments)
{
    const std::string a = "\xFF\xD8\1\1\xFF\xD9", b = "\xFF\xD8\2\2\xFF\xD9", c = "\xFF\xD8\3\3\xFF\xD9";
    struct Case
    {
        const char* name;
        const wchar_t* count; // nullptr: no (0028,0008)
        std::vector<std::string> fragments;
        std::vector<std::string> frames; // the joined bytes of each frame
    };
    // (Fragments of even length, as a file holds them.)
    const std::vector<Case> cases = {
        {"as many fragments as frames: one each, whatever they begin with", L"3",
         {"\xFF\xD8\1\1\1\1", "\xFF\xD8\2\2\2\2", "\3\3\3\3\3\3"},
         {"\xFF\xD8\1\1\1\1", "\xFF\xD8\2\2\2\2", "\3\3\3\3\3\3"}},
        {"a count of 1 takes every fragment", L"1", {a, b}, {a + b}},
        {"the same with a sign and blanks", L" +1 ", {a, b}, {a + b}},
        {"the same without a count: two frames", nullptr, {a, b}, {a, b}},
        {"a start inside a frame is not a frame", L"2", {"\xFF\xD8", "\xFF\xD8\xFF\xD9", b}, {"\xFF\xD8\xFF\xD8\xFF\xD9", b}},
        {"the same without a count", nullptr, {"\xFF\xD8", "\xFF\xD8\xFF\xD9", b}, {"\xFF\xD8\xFF\xD8\xFF\xD9", b}},
        {"the same with an empty count", L"", {"\xFF\xD8", "\xFF\xD8\xFF\xD9", b}, {"\xFF\xD8\xFF\xD8\xFF\xD9", b}},
        {"the same with a count of 0", L"0", {"\xFF\xD8", "\xFF\xD8\xFF\xD9", b}, {"\xFF\xD8\xFF\xD8\xFF\xD9", b}},
        {"an end of image padded with a zero", nullptr, {"\xFF\xD8", std::string("\1\xFF\xD9\0", 4), b},
         {std::string("\xFF\xD8\1\xFF\xD9\0", 6), b}},
        {"a frame that lost its end: the count decides", L"3", {a, "\xFF\xD8\2\2", "\2\2", c},
         {a, "\xFF\xD8\2\2\2\2", c}},
        {"a count beyond what fits: the frames that end", L"5", {"\xFF\xD8", "\xFF\xD8\xFF\xD9", b, c},
         {"\xFF\xD8\xFF\xD8\xFF\xD9", b, c}},
        {"a count below the frames: every frame that ends", L"2", {a, b, c, "\xFF\xD8", "\4\4\xFF\xD9"},
         {a, b, c, "\xFF\xD8\4\4\xFF\xD9"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const std::uint32_t loadLimit : {0xFFFFFFFFu, 1u})
        {
            SCOPED_TRACE(loadLimit);
            ptr<dataSet> source = fragments(c.fragments);
            if (c.count)
                source->setUnicodeString(0x0028, 0, 0x0008, 0, c.count, "IS");
            // Through a file, so that fragments left in the stream are read there.
            ptr<memory> block(new memory);
            {
                ptr<streamWriter> writer(new streamWriter(ptr<baseStream>(new memoryStream(block))));
                codecs::codecFactory::getCodec(L"1.2.840.10008.1.2.1")->writeStream(writer, source);
            }
            ptr<dataSet> frames = loadBytes(std::string(reinterpret_cast<const char*>(block->data()), block->size()),
                                            loadLimit);
            ASSERT_TRUE(frames);
            EXPECT_EQ(frames->getPixelDataFrames(), c.frames.size());
            for (std::size_t frame = 0; frame < c.frames.size(); ++frame)
            {
                const std::vector<std::int32_t> ours = pixelsOf(frames->getImage(static_cast<std::uint32_t>(frame)));
                std::vector<std::int32_t> expected;
                for (const char byte : c.frames[frame])
                    expected.push_back(static_cast<unsigned char>(byte));
                expected.resize(6, 0);
                EXPECT_EQ(std::vector<std::int32_t>(ours.begin(), ours.begin() + std::min<std::size_t>(ours.size(), 6)),
                          expected)
                    << "frame " << frame;
            }
            EXPECT_THROW(frames->getImage(static_cast<std::uint32_t>(c.frames.size())), dataSetImageDoesntExist);
        }
    }
    exceptionsManager::getTrailText();
}

// Baseline JPEG frames without an offset table where frame 1 opens with a
// comment segment holding a thumbnail and is cut into two fragments where
// that comment's payload begins (so its second fragment begins FF D8 as well):
// decoded frame for frame as DCMTK's dcmdjpeg decodes the 3-frame file, with
// (0028,0008) stated, empty, signed, 0 or left out; and that frame alone in
// the same two fragments with (0028,0008) 1, decoded as dcmdjpeg decodes it
// in the 3-frame file (dcmdjpeg itself cannot read the single-frame file).
TEST(hostileFrames, jpegFramesCutInsideASegmentMatchDcmtk)
{
    using namespace jpegtest;
    if (!haveTools({"dcmdjpeg"}))
        GTEST_SKIP() << "oracle tools missing";
    const std::uint32_t width = 64, height = 48, frameSize = width * height;
    const std::string theirs = dcmtkFramesOfThumbnailSplit(scratchDir("cutInsideASegment"));
    ASSERT_EQ(theirs.size(), 3u * frameSize);

    struct Case
    {
        const char* file;
        const char* count; // nullptr: no (0028,0008)
        std::vector<std::uint32_t> dcmtkFrames;
    };
    for (const Case& c : {Case{"thumbnail_split.dcm", "3", {0, 1, 2}}, Case{"thumbnail_split.dcm", "", {0, 1, 2}},
                          Case{"thumbnail_split.dcm", "+3", {0, 1, 2}}, Case{"thumbnail_split.dcm", "0", {0, 1, 2}},
                          Case{"thumbnail_split.dcm", nullptr, {0, 1, 2}}, Case{"single_two_fragments.dcm", "1", {1}}})
    {
        SCOPED_TRACE(testing::Message() << c.file << " count \"" << (c.count ? c.count : "(none)") << "\"");
        const std::string file = withFrameCount(jpegtest::readFile(fragmentsFixture(c.file)), c.count);
        for (const std::uint32_t loadLimit : {0xFFFFFFFFu, 16u})
        {
            SCOPED_TRACE(loadLimit);
            ptr<dataSet> loaded = loadBytes(file, loadLimit);
            ASSERT_TRUE(loaded);
            ASSERT_EQ(loaded->getTag(0x7FE0, 0, 0x0010, false)->getBufferSize(0), 0u); // no offset table
            EXPECT_EQ(loaded->getPixelDataFrames(), c.dcmtkFrames.size());
            for (std::uint32_t frame = 0; frame < c.dcmtkFrames.size(); ++frame)
            {
                const std::vector<std::int32_t> ours = pixelsOf(loaded->getImage(frame));
                ASSERT_EQ(ours.size(), std::size_t{frameSize}) << "frame " << frame;
                EXPECT_LE(worstAgainstDcmtk(ours, theirs, c.dcmtkFrames[frame]), 2) << "frame " << frame;
            }
            EXPECT_THROW(loaded->getImage(static_cast<std::uint32_t>(c.dcmtkFrames.size())), dataSetImageDoesntExist);
        }
    }
    exceptionsManager::getTrailText();
}

namespace
{

// The fragments of a fixture's encapsulated pixel data, in order.
std::vector<std::string> fragmentsOfFixture(const char* name)
{
    ptr<dataSet> loaded = loadBytes(jpegtest::readFile(fragmentsFixture(name)), 0xFFFFFFFFu);
    ptr<data> pixelTag = loaded->getTag(0x7FE0, 0, 0x0010, false);
    std::vector<std::string> parts;
    for (std::uint32_t bufferId = 1; pixelTag->bufferExists(bufferId); ++bufferId)
    {
        std::string part(pixelTag->getBufferSize(bufferId), '\0');
        pixelTag->getStreamReader(bufferId)->read(reinterpret_cast<std::uint8_t*>(part.data()),
                                                  static_cast<std::uint32_t>(part.size()));
        parts.push_back(part);
    }
    return parts;
}

} // namespace

// Baseline JPEG fragments without an offset table, as many as (0028,0008)
// states, where some fragments do not begin an image: each of 3 frames cut in
// two (in its entropy-coded data, or in its quantization table) stating 6, and
// 3 frames over 4 fragments stating 4 (frame 1 cut where a thumbnail in its
// comment segment begins, so that its second fragment begins FF D8 inside that
// segment). Such fragments were taken one per frame, and the frame cut short
// failed as an incomplete or foreign stream. They hold the 3 frames that
// dcmdjpeg decodes, whatever the count says; fragments that are each a whole
// image stay one per frame, and a frame that lost a part keeps its place
// between whole ones.
TEST(hostileFrames, jpegFragmentsThatDoNotBeginAnImageAreNoFrames)
{
    using namespace jpegtest;
    if (!haveTools({"dcmdjpeg"}))
        GTEST_SKIP() << "oracle tools missing";
    const std::uint32_t width = 64, height = 48, frameSize = width * height;
    const std::string theirs = dcmtkFramesOfThumbnailSplit(scratchDir("fragmentsNotFrames"));
    ASSERT_EQ(theirs.size(), 3u * frameSize);

    const std::vector<std::string> inScan = fragmentsOfFixture("split_in_scan.dcm");
    const std::vector<std::string> inHeader = fragmentsOfFixture("split_in_header.dcm");
    const std::vector<std::string> thumbnail = fragmentsOfFixture("thumbnail_split.dcm");
    ASSERT_EQ(inScan.size(), 6u);
    ASSERT_EQ(inHeader.size(), 6u);
    ASSERT_EQ(thumbnail.size(), 4u);
    const std::string whole[3] = {inScan[0] + inScan[1], inScan[2] + inScan[3], inScan[4] + inScan[5]};

    constexpr int damaged = -1; // a frame that lost a part: decoded as damaged, or not at all
    struct Case
    {
        const char* name;
        const char* count;
        std::vector<std::string> fragments;
        std::vector<int> dcmtkFrames; // the frame of dcmdjpeg's decode each frame shows
    };
    const std::vector<Case> cases = {
        {"3 frames each cut in two in its scan, stating 6", "6", inScan, {0, 1, 2}},
        {"3 frames each cut in two in its quantization table, stating 6", "6", inHeader, {0, 1, 2}},
        {"3 frames over 4 fragments, cut where a thumbnail begins, stating 4", "4", thumbnail, {0, 1, 2}},
        {"the frames cut in their scan, stating 3", "3", inScan, {0, 1, 2}},
        {"the frames cut in their quantization table, stating nothing", nullptr, inHeader, {0, 1, 2}},
        {"one whole image per fragment", "3", {whole[0], whole[1], whole[2]}, {0, 1, 2}},
        {"a frame that lost its second half", "3", {whole[0], inScan[2], whole[2]}, {0, damaged, 2}},
        {"a frame that lost all after its comment segment's start", "3", {whole[0], thumbnail[1], whole[2]},
         {0, damaged, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ptr<dataSet> source = fragments(c.fragments);
        source->setUnicodeString(0x0002, 0, 0x0010, 0, L"1.2.840.10008.1.2.4.50");
        source->setUnsignedLong(0x0028, 0, 0x0010, 0, height);
        source->setUnsignedLong(0x0028, 0, 0x0011, 0, width);
        if (c.count)
            source->setUnicodeString(0x0028, 0, 0x0008, 0, fromUtf8(c.count), "IS");
        ptr<memory> block(new memory);
        {
            ptr<streamWriter> writer(new streamWriter(ptr<baseStream>(new memoryStream(block))));
            codecs::codecFactory::getCodec(L"1.2.840.10008.1.2.1")->writeStream(writer, source);
        }
        const std::string file(reinterpret_cast<const char*>(block->data()), block->size());
        // Fragments loaded, and left in the stream.
        for (const std::uint32_t loadLimit : {0xFFFFFFFFu, 16u})
        {
            SCOPED_TRACE(loadLimit);
            ptr<dataSet> loaded = loadBytes(file, loadLimit);
            ASSERT_TRUE(loaded);
            ASSERT_EQ(loaded->getUnicodeString(0x0002, 0, 0x0010, 0), L"1.2.840.10008.1.2.4.50");
            EXPECT_EQ(loaded->getPixelDataFrames(), c.dcmtkFrames.size());
            for (std::uint32_t frame = 0; frame < c.dcmtkFrames.size(); ++frame)
            {
                if (c.dcmtkFrames[frame] == damaged)
                {
                    try
                    {
                        EXPECT_TRUE(loaded->getImage(frame)->isDamaged()) << "frame " << frame;
                    }
                    catch (const std::exception&)
                    {
                    }
                    continue;
                }
                std::vector<std::int32_t> ours;
                try
                {
                    ours = pixelsOf(loaded->getImage(frame));
                }
                catch (const std::exception& e)
                {
                    ADD_FAILURE() << "frame " << frame << ": " << e.what();
                    continue;
                }
                ASSERT_EQ(ours.size(), std::size_t{frameSize}) << "frame " << frame;
                EXPECT_LE(worstAgainstDcmtk(ours, theirs, c.dcmtkFrames[frame]), 2) << "frame " << frame;
            }
            EXPECT_THROW(loaded->getImage(static_cast<std::uint32_t>(c.dcmtkFrames.size())), dataSetImageDoesntExist);
            exceptionsManager::getTrailText();
        }
    }
}

// RLE fragments are one frame each when there are as many as stated, whatever
// their first bytes (a JPEG start-of-image marker among them included).
TEST(hostileFrames, rleFragmentsAreOneFrameEach)
{
    // Frames of 2 x 3 samples: one segment each, a literal run of 6 bytes.
    const auto rleFrame = [](const std::string& samples) {
        std::string frame(64, '\0');
        frame[0] = 1;
        frame[4] = 64;
        return frame + '\5' + samples + '\0';
    };
    ptr<dataSet> frames = fragments({rleFrame("\1\1\1\1\1\1"), rleFrame("\xFF\xD8\2\2\2\2"), rleFrame("\3\3\3\3\3\3")});
    frames->setUnicodeString(0x0002, 0, 0x0010, 0, L"1.2.840.10008.1.2.5");
    frames->setUnicodeString(0x0028, 0, 0x0008, 0, L"3", "IS");
    EXPECT_EQ(frames->getPixelDataFrames(), 3u);
    EXPECT_EQ(pixelsOf(frames->getImage(1)), (std::vector<std::int32_t>{255, 216, 2, 2, 2, 2}));
    EXPECT_EQ(pixelsOf(frames->getImage(2)), (std::vector<std::int32_t>{3, 3, 3, 3, 3, 3}));
    exceptionsManager::getTrailText();
}

// A complete file whose encapsulated frames run out before their image does (JPEG
// frames that end before their scan, native frames in fragments shorter than a frame)
// is told as damaged, not as a file cut short: the reader checked every value against
// the file as it read it (a file that ends inside a value is still told incomplete, see
// the file failure texts' tests).
TEST(hostileFrames, aFrameThatRunsOutInACompleteFileIsDamagedNotIncomplete)
{
    const std::string dir = jpegtest::scratchDir("framesRunOut");
    struct Case
    {
        const char* name;
        const wchar_t* syntax;
        std::vector<std::string> fragments;
    };
    const std::string beforeScan("\xFF\xD8\xFF\xFF\xFF\xFF", 6);
    const Case cases[] = {
        {"jpeg.dcm", L"1.2.840.10008.1.2.4.50", {beforeScan, beforeScan, beforeScan}},
        {"native.dcm", L"1.2.840.10008.1.2.1", {"\1\1", "\2\2", "\3\3"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ptr<dataSet> source = fragments(c.fragments);
        source->setUnicodeString(0x0002, 0, 0x0010, 0, c.syntax);
        source->setUnicodeString(0x0028, 0, 0x0008, 0, L"3", "IS");
        ptr<memory> block(new memory);
        {
            ptr<streamWriter> writer(new streamWriter(ptr<baseStream>(new memoryStream(block))));
            codecs::codecFactory::getCodec(L"1.2.840.10008.1.2.1")->writeStream(writer, source);
        }
        const std::string file(reinterpret_cast<const char*>(block->data()), block->size());
        const std::string path = dir + "/" + c.name;
        jpegtest::writeFile(path, file);
        // Fragments loaded, and left in the file.
        for (const std::uint32_t loadLimit : {0xFFFFFFFFu, 2u})
        {
            SCOPED_TRACE(loadLimit);
            ptr<dataSet> loaded = loadBytes(file, loadLimit);
            ASSERT_EQ(loaded->getPixelDataFrames(), 3u);
            std::string told;
            try
            {
                loaded->getImage(1);
            }
            catch (const std::exception&)
            {
                told = FileFailureText(path, std::current_exception());
            }
            EXPECT_EQ(told.substr(0, told.find('\n')), std::string("The file \"") + c.name + "\" is damaged.");
            exceptionsManager::getTrailText();
        }
        EXPECT_EQ(loadRefusal(path, 2), "accepted");
    }
}
