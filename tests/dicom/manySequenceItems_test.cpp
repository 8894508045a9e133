// Files of very many sequence items: each item read becomes a data set of its own, some
// hundreds of bytes for the 8 an empty item takes in the file (the 8 MB file of 2^20 empty
// items holds about 400 MB once read, under no sanitizer), so the reader takes at
// most dicomCodec::maxSequenceItems of them in a file, every sequence at every depth
// counted together, and refuses a file holding more as it reads it, with the user's text.
#include "dicom/base/exceptionsManager.h"
#include "dicom/base/memoryStream.h"
#include "dicom/base/stream.h"
#include "dicom/base/streamReader.h"
#include "dicom/core/codecFactory.h"
#include "dicom/core/dataSet.h"
#include "dicom/core/dicomCodec.h"
#include "dicom/core/fileFailure.h"
#include "dicom_testutil.h"
#include "jpeg_testutil.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace Halvoran;
using namespace Halvoran::Varnix;
using namespace dicomtest;

namespace
{

constexpr std::uint32_t most = codecs::dicomCodec::maxSequenceItems;
// Per-frame items for a file of about `most` items: 4 items a frame, 4 left for (0008,1140).
static_assert(most % 4 == 0);
constexpr std::uint32_t frames = most / 4 - 1;

// A file in explicit VR, low byte first, holding the elements.
std::string fileOf(const std::string& elements)
{
    const std::string syntax("1.2.840.10008.1.2.1\0", 20);
    return std::string(128, '\0') + "DICM" + le16(0x0002) + le16(0x0010) + "UI" + le16(20) + syntax + elements;
}

const std::string endOfItem = le16(0xFFFE) + le16(0xE00D) + le32(0);
const std::string endOfSequence = le16(0xFFFE) + le16(0xE0DD) + le32(0);
const std::string emptyItem = le16(0xFFFE) + le16(0xE000) + le32(0);

// A sequence of undefined length holding the items.
std::string sequence(std::uint16_t group, std::uint16_t element, const std::string& items)
{
    return le16(group) + le16(element) + "SQ" + le16(0) + le32(0xFFFFFFFFu) + items + endOfSequence;
}

std::string emptyItems(std::uint32_t count)
{
    std::string items;
    items.reserve(std::size_t{count} * emptyItem.size());
    for (std::uint32_t n = 0; n < count; ++n)
        items += emptyItem;
    return items;
}

// (0008,1140) of `referenced` empty items, then a per-frame sequence (5200,9230) of
// `frames` items of undefined length, each holding a sequence (0020,9111) of 3 empty items:
// 4 items a frame, the last one read nested.
std::string perFrameFile(std::uint32_t referenced, std::uint32_t frames)
{
    const std::string frame = le16(0xFFFE) + le16(0xE000) + le32(0xFFFFFFFFu) +
                              sequence(0x0020, 0x9111, emptyItems(3)) + endOfItem;
    std::string perFrame;
    perFrame.reserve(std::size_t{frames} * frame.size());
    for (std::uint32_t n = 0; n < frames; ++n)
        perFrame += frame;
    return fileOf(sequence(0x0008, 0x1140, emptyItems(referenced)) + sequence(0x5200, 0x9230, perFrame));
}

ptr<dataSet> load(const std::string& bytes)
{
    ptr<memory> block(new memory);
    block->assign(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
    ptr<streamReader> reader(new streamReader(ptr<baseStream>(new memoryStream(block))));
    return codecs::codecFactory::getCodecFactory()->load(reader, 2048);
}

std::uint32_t itemsOf(const ptr<dataSet>& set, std::uint16_t group, std::uint16_t element)
{
    ptr<data> tag = set ? set->getTag(group, 0, element, false) : ptr<data>();
    return tag ? tag->getDataSetsCount() : 0;
}

} // namespace

// A file of exactly maxSequenceItems items is read whole; one more item, wherever it
// lies, refuses the file with the user's text naming the count and the tag the item past
// them is in. Items in one sequence, and items spread over two sequences and the
// sequences nested in the items of one (each alone under the limit, the last one read
// nested) count alike.
TEST(manySequenceItems, aFileOfMoreItemsThanTheReaderTakesIsRefused)
{
    struct Case
    {
        const char* name;
        std::function<std::string(std::uint32_t items)> file; // a file holding that many items
        std::string pastTag;
        std::function<void(const ptr<dataSet>&)> checkRead; // the file of `most` items, read
    };
    const Case cases[] = {
        {"one sequence of empty items", [](std::uint32_t items) { return fileOf(sequence(0x0008, 0x1115, emptyItems(items))); },
         "(0008,1115)",
         [](const ptr<dataSet>& read) {
             EXPECT_EQ(itemsOf(read, 0x0008, 0x1115), most);
             EXPECT_TRUE(read->getSequenceItem(0x0008, 0, 0x1115, most - 1));
         }},
        {"per-frame items with nested items, after another sequence",
         [](std::uint32_t items) { return perFrameFile(items - 4 * frames, frames); }, "(0020,9111)",
         [](const ptr<dataSet>& read) {
             EXPECT_EQ(itemsOf(read, 0x0008, 0x1140), 4u);
             EXPECT_EQ(itemsOf(read, 0x5200, 0x9230), frames);
             EXPECT_EQ(itemsOf(read->getSequenceItem(0x5200, 0, 0x9230, frames - 1), 0x0020, 0x9111), 3u);
         }},
    };

    const std::string dir = jpegtest::scratchDir("many_sequence_items");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/many.dcm";
        jpegtest::writeFile(path, c.file(most + 1));

        EXPECT_EQ(loadRefusal(path, 2048), "The file \"many.dcm\" holds more sequence items than this workstation reads.\n"
                           "Detail: The file holds more than " +
                               std::to_string(most) + " sequence items (the one past them is in the tag " + c.pastTag +
                               ")");

        ptr<dataSet> atTheLimit;
        EXPECT_NO_THROW(atTheLimit = load(c.file(most)));
        if (atTheLimit)
            c.checkRead(atTheLimit);
        exceptionsManager::getTrailText();
    }
}
