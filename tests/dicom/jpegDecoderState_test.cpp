// The decoder's state between blocks, scans, frames and codecs: every 8 x 8
// block of every frame must decode as libjpeg-turbo's djpeg decodes it, whether
// the codec is new (on memory that held other data, as a pool thread's heap
// gives it) or has already decoded other frames, including frames that failed
// half-way through a block.
#include "jpeg_testutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

using namespace Halvoran;
using namespace Halvoran::Varnix::codecs;
using namespace jpegtest;

namespace
{

// A codec whose memory starts as leftovers of other data: every byte 0xA5.
class codecOnUsedMemory : public jpegCodec
{
public:
    static void* operator new(std::size_t size)
    {
        void* pMemory = ::operator new(size);
        std::memset(pMemory, 0xA5, size);
        return pMemory;
    }
    static void operator delete(void* pMemory) { ::operator delete(pMemory); }
};

struct independentStream
{
    std::string name;
    std::string bytes;
    jpegSamples reference; // djpeg's decode, RGB for colour
    int tolerance;         // per sample: the two inverse transforms and colour conversions
};

// Streams written by cjpeg from speckle frames, with djpeg's decode of each.
std::vector<independentStream> independentStreams()
{
    const std::string dir = scratchDir("decoder-state");
    writePnm(dir + "/grey.pgm", speckleFrame(64, 48, 1, 8, 11));
    writePnm(dir + "/odd.pgm", speckleFrame(37, 29, 1, 8, 12));
    writePnm(dir + "/colour.ppm", speckleFrame(40, 32, 3, 8, 13));
    // A scan of its own for each component, in the order Cr, Y, Cb.
    writeFile(dir + "/scans.txt", "2;\n0;\n1;\n");
    struct recipe
    {
        const char* name;
        const char* input;
        std::string options;
        int tolerance;
    };
    std::vector<independentStream> streams;
    for (const recipe& r : {recipe{"grey", "grey.pgm", "-quality 83", 2}, recipe{"odd size", "odd.pgm", "-quality 95", 2},
                            recipe{"grey restarts", "grey.pgm", "-restart 2B -optimize", 2},
                            recipe{"colour 4:4:4", "colour.ppm", "-sample 1x1", 3},
                            recipe{"colour 4:2:0", "colour.ppm", "-sample 2x2 -restart 1", 3},
                            recipe{"RGB", "colour.ppm", "-rgb", 2},
                            recipe{"colour in three scans", "colour.ppm", "-sample 2x1 -scans " + dir + "/scans.txt", 3}})
    {
        const std::string jpg = dir + "/" + std::to_string(streams.size()) + ".jpg";
        const std::string pnm = jpg + ".pnm";
        EXPECT_TRUE(run(std::string("cjpeg ") + r.options + " -outfile " + jpg + " " + dir + "/" + r.input)) << r.name;
        EXPECT_TRUE(run("djpeg -nosmooth -dct int -pnm -outfile " + pnm + " " + jpg)) << r.name;
        const auto reference = readPnm(pnm);
        EXPECT_TRUE(reference) << r.name;
        if (reference)
            streams.push_back({r.name, readFile(jpg), *reference, r.tolerance});
    }
    return streams;
}

// Our decode of the stream, in djpeg's colours, block by block against djpeg's.
std::string compareWithDjpeg(jpegCodec& codec, const independentStream& stream)
{
    jpegSamples ours = decodeWith(codec, stream.bytes);
    if (ours.m_damaged)
        return "decoded as damaged";
    if (ours.m_colorSpace == "YBR_FULL")
        ours = ybrToRgb(ours);
    return blocksBeyond(ours, stream.reference, stream.tolerance);
}

// The stream with 16 bytes of its scan data, from `offset` on, made into
// stuffed 0xFF bytes: all-one bits, which no Huffman table codes, so the
// decoder stops inside the scan with an error.
std::string withInvalidCodes(const std::string& bytes, std::size_t offset)
{
    const std::size_t sos = findMarker(bytes, 0xDA);
    const std::size_t length = (static_cast<unsigned char>(bytes[sos + 2]) << 8) | static_cast<unsigned char>(bytes[sos + 3]);
    std::string damaged = bytes;
    const std::size_t at = sos + 2 + length + offset;
    std::string ones;
    for (int i = 0; i < 8; ++i)
        ones += std::string("\xFF\x00", 2);
    damaged.replace(at, ones.size(), ones);
    return damaged;
}

// The stream with the data of its first scan cut to its first `kept` bytes, so that the
// scan ends inside a block; the next scan's header follows.
std::string withFirstScanCut(const std::string& bytes, std::size_t kept)
{
    const std::size_t sos = findMarker(bytes, 0xDA);
    const std::size_t length = (static_cast<unsigned char>(bytes[sos + 2]) << 8) | static_cast<unsigned char>(bytes[sos + 3]);
    const std::size_t data = sos + 2 + length;
    const std::size_t next = bytes.find(std::string("\xFF\xDA", 2), data);
    if (static_cast<unsigned char>(bytes[data + kept - 1]) == 0xFF)
        ++kept; // not between a 0xFF byte and its stuffed 0x00
    return bytes.substr(0, data + kept) + bytes.substr(next);
}

// The samples of one channel.
std::vector<std::int32_t> channelOf(const jpegSamples& samples, std::uint32_t channel)
{
    std::vector<std::int32_t> values;
    for (std::size_t i = channel; i < samples.m_values.size(); i += samples.m_channels)
        values.push_back(samples.m_values[i]);
    return values;
}

} // namespace

TEST(JpegDecoderState, NewCodecsDecodeEveryBlockAsDjpeg)
{
    if (!haveTools({"cjpeg", "djpeg"}))
        GTEST_SKIP() << "oracle tools missing";
    const std::vector<independentStream> streams = independentStreams();
    ASSERT_EQ(streams.size(), 7u);
    for (const independentStream& stream : streams)
    {
        SCOPED_TRACE(stream.name);
        ptr<jpegCodec> onUsedMemory(new codecOnUsedMemory);
        EXPECT_EQ(compareWithDjpeg(*onUsedMemory, stream), "");
        ptr<jpegCodec> plain(new jpegCodec);
        EXPECT_EQ(compareWithDjpeg(*plain, stream), "");
    }
}

TEST(JpegDecoderState, AReusedCodecDecodesEveryBlockAsDjpeg)
{
    if (!haveTools({"cjpeg", "djpeg"}))
        GTEST_SKIP() << "oracle tools missing";
    const std::vector<independentStream> streams = independentStreams();
    ASSERT_EQ(streams.size(), 7u);
    // One codec for a run of frames of every kind, twice over, with frames
    // that fail inside a block in between: the next frame must not start
    // from what the failed one left.
    ptr<jpegCodec> codec(new codecOnUsedMemory);
    int failed = 0;
    for (int round = 0; round < 2; ++round)
    {
        for (std::size_t i = 0; i < streams.size(); ++i)
        {
            SCOPED_TRACE(streams[i].name + " in round " + std::to_string(round));
            EXPECT_EQ(compareWithDjpeg(*codec, streams[i]), "");
            const std::string damaged = withInvalidCodes(streams[i].bytes, 3 + 7 * i + 13 * round);
            if (messageOf([&] { decodeWith(*codec, damaged); }) != "no exception")
                ++failed;
        }
    }
    EXPECT_GE(failed, 7) << "the damaged frames must stop the decoder inside their scans";
    for (const independentStream& stream : streams)
    {
        SCOPED_TRACE(stream.name + " at the end");
        EXPECT_EQ(compareWithDjpeg(*codec, stream), "");
    }
}

// A scan whose data ends inside a block leaves nothing of that block to the scans after
// it: their components decode as in the whole stream, which decodes as djpeg decodes it,
// on a new codec and on one that decoded other frames (failed ones among them) before.
TEST(JpegDecoderState, ScansAfterOneCutInsideABlockDecodeAsInTheWholeStream)
{
    if (!haveTools({"cjpeg", "djpeg"}))
        GTEST_SKIP() << "oracle tools missing";
    const std::string dir = scratchDir("decoder-state-cut-scan");
    writePnm(dir + "/colour.ppm", speckleFrame(48, 40, 3, 8, 21));
    writeFile(dir + "/scans.txt", "0;\n1;\n2;\n");
    ASSERT_TRUE(run("cjpeg -sample 1x1 -quality 90 -scans " + dir + "/scans.txt -outfile " + dir + "/three.jpg " +
                    dir + "/colour.ppm"));
    ASSERT_TRUE(run("djpeg -nosmooth -dct int -pnm -outfile " + dir + "/three.ppm " + dir + "/three.jpg"));
    const std::string bytes = readFile(dir + "/three.jpg");
    const auto reference = readPnm(dir + "/three.ppm");
    ASSERT_TRUE(reference);

    const jpegSamples whole = decode(bytes);
    ASSERT_FALSE(whole.m_damaged);
    ASSERT_EQ(whole.m_colorSpace, "YBR_FULL");
    EXPECT_EQ(blocksBeyond(ybrToRgb(whole), *reference, 3), "");

    ptr<jpegCodec> reused(new codecOnUsedMemory);
    for (const std::size_t kept : {std::size_t(1), std::size_t(9), std::size_t(40), std::size_t(150)})
    {
        SCOPED_TRACE("the first scan cut to " + std::to_string(kept) + " bytes");
        const std::string cut = withFirstScanCut(bytes, kept);
        ptr<jpegCodec> fresh(new codecOnUsedMemory);
        for (jpegCodec* codec : {fresh.get(), reused.get()})
        {
            const jpegSamples decoded = decodeWith(*codec, cut);
            EXPECT_TRUE(decoded.m_damaged);
            ASSERT_EQ(decoded.m_values.size(), whole.m_values.size());
            EXPECT_NE(channelOf(decoded, 0), channelOf(whole, 0)) << "the cut scan must have lost blocks";
            EXPECT_EQ(channelOf(decoded, 1), channelOf(whole, 1));
            EXPECT_EQ(channelOf(decoded, 2), channelOf(whole, 2));
        }
        // Between the cut streams the reused codec decodes a frame that fails inside a block.
        EXPECT_NE(messageOf([&] { decodeWith(*reused, withInvalidCodes(bytes, 2 + kept)); }), "no exception");
    }
}
