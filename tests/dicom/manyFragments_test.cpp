// Encapsulated pixel data cut into very many fragments: a 512 x 512 JPEG frame in 2-byte
// fragments, and a whole frame followed by 300,000 fragments of 4 bytes. Reading them
// takes memory in proportion to the file and gives the frame; a value in more fragments
// than the reader takes is refused with the user's text. The fragments, kept compactly,
// read and write back as any buffer does and give way to a buffer written in their place.
#include "dicom/base/exceptionsManager.h"
#include "dicom/base/memoryStream.h"
#include "dicom/base/stream.h"
#include "dicom/base/streamReader.h"
#include "dicom/base/streamWriter.h"
#include "dicom/core/codecFactory.h"
#include "dicom/core/dataHandlerRaw.h"
#include "dicom/core/dataSet.h"
#include "dicom/core/dicomCodec.h"
#include "dicom/core/fileFailure.h"
#include "dicom/core/image.h"
#include "dicom_testutil.h"
#include "jpeg_testutil.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstring>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's count of the bytes allocated and not freed (its own allocator).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace Halvoran;
using namespace Halvoran::Varnix;
using namespace dicomtest;

namespace
{

std::string shortElement(std::uint16_t group, std::uint16_t tag, const char* vr, const std::string& value)
{
    return le16(group) + le16(tag) + vr + le16(static_cast<std::uint16_t>(value.size())) + value;
}

// Encapsulated pixel data: an empty offset table, then the fragments.
std::string pixelElement(const std::vector<std::string>& fragments)
{
    std::string element = le16(0x7FE0) + le16(0x0010) + std::string("OB\0\0", 4) + le32(0xFFFFFFFFu) +
                          le16(0xFFFE) + le16(0xE000) + le32(0);
    for (const std::string& fragment : fragments)
        element += le16(0xFFFE) + le16(0xE000) + le32(static_cast<std::uint32_t>(fragment.size())) + fragment;
    return element + le16(0xFFFE) + le16(0xE0DD) + le32(0);
}

// A JPEG baseline file of one 8-bit grey frame of the given size whose pixel data hold
// the fragments.
std::string fragmentedFile(std::uint16_t width, std::uint16_t height, const std::vector<std::string>& fragments)
{
    return std::string(128, '\0') + "DICM" + shortElement(0x0002, 0x0010, "UI", std::string("1.2.840.10008.1.2.4.50", 22)) +
           shortElement(0x0028, 0x0002, "US", le16(1)) + shortElement(0x0028, 0x0004, "CS", "MONOCHROME2 ") +
           shortElement(0x0028, 0x0008, "IS", "1 ") + shortElement(0x0028, 0x0010, "US", le16(height)) +
           shortElement(0x0028, 0x0011, "US", le16(width)) + shortElement(0x0028, 0x0100, "US", le16(8)) +
           shortElement(0x0028, 0x0101, "US", le16(8)) + shortElement(0x0028, 0x0102, "US", le16(7)) +
           shortElement(0x0028, 0x0103, "US", le16(0)) + pixelElement(fragments);
}

ptr<memory> blockOf(const std::string& bytes)
{
    ptr<memory> block(new memory);
    block->assign(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
    return block;
}

ptr<dataSet> load(const ptr<memory>& block, std::uint32_t loadLimit)
{
    ptr<streamReader> reader(new streamReader(ptr<baseStream>(new memoryStream(block))));
    return codecs::codecFactory::getCodecFactory()->load(reader, loadLimit);
}

std::string writeToBytes(const ptr<dataSet>& source)
{
    ptr<memory> block(new memory);
    {
        ptr<streamWriter> writer(new streamWriter(ptr<baseStream>(new memoryStream(block))));
        codecs::codecFactory::getCodec(L"1.2.840.10008.1.2.1")->writeStream(writer, source);
    }
    return std::string(reinterpret_cast<const char*>(block->data()), block->size());
}

// The bytes the process has allocated and not freed (counted by the address sanitizer
// under it, by the C library otherwise).
std::size_t heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// A stream over a memory block that counts how often it is asked for its size (for a
// file, a system call each time).
class sizeCountingStream : public memoryStream
{
public:
    using memoryStream::memoryStream;
    std::uint64_t getSize() override
    {
        ++m_sizeAsked;
        return memoryStream::getSize();
    }
    std::uint32_t m_sizeAsked = 0;
};

std::string bytesOf(const ptr<handlers::dataHandlerRaw>& raw)
{
    return raw && raw->getSize() != 0
               ? std::string(reinterpret_cast<const char*>(raw->getMemoryBuffer()), raw->getSize())
               : std::string();
}

// All the bytes a reader gives, up to its end.
std::string readAll(const ptr<streamReader>& reader)
{
    std::string bytes;
    std::uint8_t byte = 0;
    while (!reader->atEnd())
    {
        reader->read(&byte, 1);
        bytes.push_back(static_cast<char>(byte));
    }
    return bytes;
}

} // namespace

// The two files of tiny fragments, read as the frame extraction reads them (load limit
// 2048 bytes): the data set holds less than three times the file's bytes (the fragments'
// places and bytes, with room for their tables to grow; a buffer each took 40 and 135 MB
// for these files of 0.9 and 3.8 MB), and the frame joined from the fragments is the
// frame the JPEG stream decodes to whole.
TEST(manyFragments, aFrameInTinyFragmentsTakesMemoryInProportionToTheFile)
{
    const std::string jpeg = jpegtest::encode(jpegtest::speckleFrame(512, 512, 1), L"1.2.840.10008.1.2.4.50", 12);
    const std::string stream = jpeg.size() % 2 == 0 ? jpeg : jpeg + '\0';
    const std::vector<std::int32_t> frame = jpegtest::decode(jpeg).m_values;

    std::vector<std::string> twoBytes;
    for (std::size_t at = 0; at < stream.size(); at += 2)
        twoBytes.push_back(stream.substr(at, 2));
    std::vector<std::string> fourByteTail{stream};
    fourByteTail.resize(300001, std::string(4, '\0'));

    // The toolkit's tables made on first use (its dictionary) are not the file's.
    load(blockOf(fragmentedFile(512, 512, {stream})), 2048)->getImage(0);

    struct Case
    {
        const char* name;
        const std::vector<std::string>& fragments;
    };
    for (const Case& c : {Case{"the frame in 2-byte fragments", twoBytes}, Case{"300,000 4-byte fragments after it", fourByteTail}})
    {
        SCOPED_TRACE(c.name);
        const ptr<memory> file = blockOf(fragmentedFile(512, 512, c.fragments));
        ASSERT_GT(c.fragments.size(), 80000u);

        const std::size_t before = heapInUse();
        ptr<dataSet> loaded = load(file, 2048);
        const std::size_t held = heapInUse() - before;
        EXPECT_LT(held, 3 * std::size_t{file->size()}) << c.fragments.size() << " fragments in " << file->size()
                                                      << " bytes";

        ptr<data> pixels = loaded->getTag(0x7FE0, 0, 0x0010, false);
        ASSERT_TRUE(pixels);
        EXPECT_TRUE(pixels->bufferExists(static_cast<std::uint32_t>(c.fragments.size())));
        EXPECT_FALSE(pixels->bufferExists(static_cast<std::uint32_t>(c.fragments.size()) + 1));
        EXPECT_EQ(loaded->getPixelDataFrames(), 1u);
        EXPECT_TRUE(pixelsOf(loaded->getImage(0)) == frame);
    }
    exceptionsManager::getTrailText();
}

// Reading 300,000 fragments of 4 bytes does not ask the file for its size once a
// fragment (each fragment's length is checked against what the file holds after it: the
// bytes read ahead answer for a short one, unless it runs past them, about once in 4 KB).
TEST(manyFragments, tinyFragmentsAreReadWithoutAskingTheFileItsSizeEachTime)
{
    std::vector<std::string> fragments{"\xFF\xD8"};
    fragments.resize(300000, "\1\2\3\4");
    const ptr<memory> file = blockOf(fragmentedFile(8, 8, fragments));
    ptr<sizeCountingStream> counting(new sizeCountingStream(file));
    ptr<dataSet> loaded = codecs::codecFactory::getCodecFactory()->load(
        ptr<streamReader>(new streamReader(ptr<baseStream>(counting))), 2048);
    EXPECT_LT(counting->m_sizeAsked, fragments.size() / 100);
    ptr<data> pixels = loaded->getTag(0x7FE0, 0, 0x0010, false);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->getBufferSize(300000), 4u);
    EXPECT_EQ(readAll(pixels->getStreamReader(299999)), "\1\2\3\4");
    exceptionsManager::getTrailText();
}

// A value in more fragments than any recording has (dicomCodec::maxFragments, a file of
// more than 8 MB of empty fragments) is refused as it is read, and the user is told so;
// a value of exactly that many fragments is read.
TEST(manyFragments, aValueInMoreFragmentsThanTheReaderTakesIsRefused)
{
    constexpr std::uint32_t most = codecs::dicomCodec::maxFragments;
    const std::string dir = jpegtest::scratchDir("many_fragments");
    const std::string path = dir + "/many.dcm";
    jpegtest::writeFile(path, fragmentedFile(8, 8, std::vector<std::string>(most + 1)));

    EXPECT_EQ(loadRefusal(path, 2048), "The file \"many.dcm\" holds a value cut into more fragments than this workstation reads.\n"
                       "Detail: The value of the tag (7FE0,0010) is cut into more than " +
                           std::to_string(most) + " fragments");

    ptr<dataSet> atTheLimit = load(blockOf(fragmentedFile(8, 8, std::vector<std::string>(most))), 2048);
    ptr<data> pixels = atTheLimit->getTag(0x7FE0, 0, 0x0010, false);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->getBuffersCount(), most + 1);
    EXPECT_TRUE(pixels->bufferExists(most));
    EXPECT_FALSE(pixels->bufferExists(most + 1));
    exceptionsManager::getTrailText();
}

// Fragments kept in the block of loaded bytes (at most the load limit of 16 bytes, empty
// ones too) and left in the stream (longer) read as the file holds them through every
// call, are written back as they were read, and a fragment set or written later takes
// the kept one's place without moving the others.
TEST(manyFragments, keptFragmentsReadWriteAndGiveWayLikeBuffers)
{
    const std::vector<std::string> fragments = {"", "ab", std::string(40, 'x') + "end of a long fragment", "cdef",
                                                "0123456789abcdefghij", std::string(16, 'y')};
    const std::string element = pixelElement(fragments);
    for (const std::uint32_t loadLimit : {16u, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(loadLimit);
        ptr<dataSet> loaded = load(blockOf(fragmentedFile(2, 2, fragments)), loadLimit);
        ptr<data> pixels = loaded->getTag(0x7FE0, 0, 0x0010, false);
        ASSERT_TRUE(pixels);
        EXPECT_EQ(pixels->getDataType(), "OB");
        EXPECT_EQ(pixels->getBuffersCount(), fragments.size() + 1);
        for (std::uint32_t id = 1; id <= fragments.size(); ++id)
        {
            SCOPED_TRACE(id);
            const std::string& expected = fragments[id - 1];
            EXPECT_TRUE(pixels->bufferExists(id));
            EXPECT_EQ(pixels->getBufferSize(id), expected.size());
            EXPECT_EQ(bytesOf(pixels->getDataHandlerRaw(id, false, "")), expected);
            EXPECT_EQ(readAll(pixels->getStreamReader(id)), expected);
        }
        EXPECT_FALSE(pixels->bufferExists(7));
        EXPECT_FALSE(pixels->getStreamReader(7));

        // Written back, the pixel data are the bytes the file held.
        EXPECT_NE(writeToBytes(loaded).find(element), std::string::npos);

        // Fragment 2 set anew, fragment 4 written through a handler.
        pixels->setBuffer(2, makeBuffer("OB", "zz"));
        {
            ptr<handlers::dataHandlerRaw> writer = pixels->getDataHandlerRaw(4, true, "");
            ASSERT_EQ(bytesOf(writer), "cdef");
            writer->setSize(6);
            std::memcpy(writer->getMemoryBuffer(), "uvwxyz", 6);
        }
        std::vector<std::string> changed = fragments;
        changed[1] = "zz";
        changed[3] = "uvwxyz";
        EXPECT_EQ(pixels->getBuffersCount(), fragments.size() + 1);
        for (std::uint32_t id = 1; id <= changed.size(); ++id)
        {
            SCOPED_TRACE(id);
            EXPECT_EQ(pixels->getBufferSize(id), changed[id - 1].size());
            EXPECT_EQ(bytesOf(pixels->getDataHandlerRaw(id, false, "")), changed[id - 1]);
            EXPECT_EQ(readAll(pixels->getStreamReader(id)), changed[id - 1]);
        }
        EXPECT_NE(writeToBytes(loaded).find(pixelElement(changed)), std::string::npos);
    }
    exceptionsManager::getTrailText();
}
