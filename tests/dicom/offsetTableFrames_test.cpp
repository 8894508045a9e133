// Frames of encapsulated pixel data with a basic offset table: a frame's fragments are
// found by a lookup in an index made in one pass over the fragments, not by a walk from
// the first fragment for every frame; the offset table of a file is read once, not for
// every frame; what the walk refused is refused the same way; and the index never
// outlives a change of the pixel data (the table rewritten, a fragment set, written or
// added, the pixel data set anew).
#include "dicom/base/exceptionsManager.h"
#include "dicom/base/memoryStream.h"
#include "dicom/base/streamReader.h"
#include "dicom/core/codecFactory.h"
#include "dicom/core/dataHandlerRaw.h"
#include "dicom/core/dataSet.h"
#include "dicom/core/offsetTableFrames.h"
#include "dicom_testutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Halvoran;
using namespace Halvoran::Varnix;
using namespace dicomtest;

namespace
{

std::string table(const std::vector<std::uint32_t>& offsets)
{
    std::string bytes;
    for (const std::uint32_t offset : offsets)
        bytes += le32(offset);
    return bytes;
}

// Fragments of the given lengths, asked for by the index, each ask a step.
class countedSizes : public fragmentSizes
{
public:
    explicit countedSizes(std::vector<std::uint32_t> lengths) : m_lengths(std::move(lengths)) {}

    bool size(std::uint32_t fragment, std::uint32_t* pLength) override
    {
        ++m_steps;
        if (fragment == 0 || fragment > m_lengths.size())
            return false;
        *pLength = m_lengths[fragment - 1];
        return true;
    }

    std::uint64_t m_steps = 0;

private:
    std::vector<std::uint32_t> m_lengths;
};

offsetTableFrames indexOf(countedSizes& sizes, const std::string& tableBytes)
{
    return offsetTableFrames(sizes, true, reinterpret_cast<const std::uint8_t*>(tableBytes.data()),
                             static_cast<std::uint32_t>(tableBytes.size()));
}

// A data set of 8-bit grey frames of 2 x 2 pixels (explicit little endian, as the
// toolkit's other tests of fragments take), the fragments after the offset table.
ptr<dataSet> encapsulated(const std::vector<std::uint32_t>& offsets, const std::vector<std::string>& fragments)
{
    ptr<dataSet> frames(new dataSet(ptr<baseObject>(new baseObject)));
    frames->setUnicodeString(0x0002, 0, 0x0010, 0, L"1.2.840.10008.1.2.1");
    frames->setUnsignedLong(0x0028, 0, 0x0002, 0, 1);
    frames->setUnsignedLong(0x0028, 0, 0x0011, 0, 2);
    frames->setUnsignedLong(0x0028, 0, 0x0010, 0, 2);
    frames->setUnsignedLong(0x0028, 0, 0x0100, 0, 8);
    ptr<data> pixelTag = frames->getTag(0x7FE0, 0, 0x0010, true);
    pixelTag->setBuffer(0, makeBuffer("OB", table(offsets)));
    for (std::size_t i = 0; i < fragments.size(); ++i)
        pixelTag->setBuffer(static_cast<std::uint32_t>(i + 1), makeBuffer("OB", fragments[i]));
    return frames;
}

// What getFrameBufferIds gives for a frame: "first end length", or the refusal's type
// and text.
std::string located(const ptr<dataSet>& frames, std::uint32_t frame)
{
    std::uint32_t first = 0, end = 0;
    try
    {
        const std::uint32_t length = frames->getFrameBufferIds(frame, &first, &end);
        return std::to_string(first) + " " + std::to_string(end) + " " + std::to_string(length);
    }
    catch (const dataSetCorruptedOffsetTable& e)
    {
        return std::string("corrupted: ") + e.what();
    }
    catch (const dataSetImageDoesntExist& e)
    {
        return std::string("doesn't exist: ") + e.what();
    }
}

// A file of frames of one fragment each after an offset table, as a recording is
// stored (JPEG baseline syntax; the fragments' bytes are not decoded here).
std::string recording(const std::vector<std::string>& fragments)
{
    auto shortElement = [](std::uint16_t group, std::uint16_t tag, const char* vr, const std::string& value) {
        return le16(group) + le16(tag) + vr + le16(static_cast<std::uint16_t>(value.size())) + value;
    };
    std::vector<std::uint32_t> offsets;
    std::uint32_t at = 0;
    std::string items;
    for (const std::string& fragment : fragments)
    {
        offsets.push_back(at);
        at += static_cast<std::uint32_t>(fragment.size()) + 8;
        items += le16(0xFFFE) + le16(0xE000) + le32(static_cast<std::uint32_t>(fragment.size())) + fragment;
    }
    const std::string offsetTable = table(offsets);
    std::string frames = std::to_string(fragments.size());
    if (frames.size() % 2 != 0)
        frames += ' ';
    return std::string(128, '\0') + "DICM" + shortElement(0x0002, 0x0010, "UI", std::string("1.2.840.10008.1.2.4.50", 22)) +
           shortElement(0x0028, 0x0002, "US", le16(1)) + shortElement(0x0028, 0x0004, "CS", "MONOCHROME2 ") +
           shortElement(0x0028, 0x0008, "IS", frames) +
           shortElement(0x0028, 0x0010, "US", le16(8)) + shortElement(0x0028, 0x0011, "US", le16(8)) +
           shortElement(0x0028, 0x0100, "US", le16(8)) + shortElement(0x0028, 0x0101, "US", le16(8)) +
           shortElement(0x0028, 0x0102, "US", le16(7)) + shortElement(0x0028, 0x0103, "US", le16(0)) + le16(0x7FE0) +
           le16(0x0010) + std::string("OB\0\0", 4) + le32(0xFFFFFFFFu) + le16(0xFFFE) + le16(0xE000) +
           le32(static_cast<std::uint32_t>(offsetTable.size())) + offsetTable + items + le16(0xFFFE) + le16(0xE0DD) +
           le32(0);
}

// A file in memory that counts the bytes read from it.
class readCountingStream : public memoryStream
{
public:
    using memoryStream::memoryStream;
    std::uint32_t read(std::uint32_t position, std::uint8_t* pDestination, std::uint32_t length) override
    {
        m_bytesRead += length;
        return memoryStream::read(position, pDestination, length);
    }
    std::uint64_t m_bytesRead = 0;
};

} // namespace

// Frames of one fragment each, and of three: locating every frame asks each fragment's
// size once (the index's one pass, then lookups that ask nothing), at 10,000 and 20,000
// frames; the walk from the first fragment for each frame asked half the fragments per
// frame on average. Every frame's fragments and length are those of the closed form.
TEST(offsetTableFrames, locatingEveryFrameVisitsEachFragmentOnce)
{
    for (const std::uint32_t perFrame : {1u, 3u})
    {
        std::uint64_t steps[2] = {};
        for (const std::uint32_t frames : {10000u, 20000u})
        {
            SCOPED_TRACE(std::to_string(frames) + " frames of " + std::to_string(perFrame) + " fragments");
            // Fragment i holds 2 + 2 (i % 5) bytes.
            std::vector<std::uint32_t> lengths;
            std::vector<std::uint32_t> offsets;
            std::uint32_t at = 0;
            for (std::uint32_t i = 0; i < frames * perFrame; ++i)
            {
                if (i % perFrame == 0)
                    offsets.push_back(at);
                lengths.push_back(2 + 2 * (i % 5));
                at += lengths.back() + 8;
            }
            countedSizes sizes(lengths);
            const offsetTableFrames index = indexOf(sizes, table(offsets));
            std::uint32_t wrong = 0;
            for (std::uint32_t frame = 0; frame < frames; ++frame)
            {
                std::uint32_t first = 0, end = 0, length = 0;
                const bool found = index.frameFragments(frame, &first, &end, &length) == offsetTableFrames::fault::none;
                std::uint32_t expectedLength = 0;
                for (std::uint32_t i = frame * perFrame; i < (frame + 1) * perFrame; ++i)
                    expectedLength += 2 + 2 * (i % 5);
                if (!found || first != frame * perFrame + 1 || end != (frame + 1) * perFrame + 1 ||
                    length != expectedLength)
                    ++wrong;
            }
            EXPECT_EQ(wrong, 0u);
            EXPECT_EQ(sizes.m_steps, std::uint64_t{frames} * perFrame + 1);
            steps[frames == 10000u ? 0 : 1] = sizes.m_steps;
        }
        EXPECT_LE(steps[1], steps[0] * 21 / 10) << steps[0] << " steps for 10,000 frames, " << steps[1]
                                                 << " for 20,000";
    }
}

// A recording loaded as the frame extraction loads it (values over 2,048 bytes left in
// the file, so its offset table is too): locating every frame reads the table from the
// file once, not twice a frame, at 2,000 and 4,000 frames.
TEST(offsetTableFrames, aFilesOffsetTableIsReadOnceForAllFrames)
{
    std::uint64_t bytesRead[2] = {};
    for (const std::uint32_t frames : {2000u, 4000u})
    {
        SCOPED_TRACE(std::to_string(frames) + " frames");
        std::vector<std::string> fragments;
        for (std::uint32_t i = 0; i < frames; ++i)
            fragments.push_back(std::string(2 + 2 * (i % 5), static_cast<char>(i)));
        const std::string file = recording(fragments);
        ptr<memory> block(new memory);
        block->assign(reinterpret_cast<const std::uint8_t*>(file.data()), static_cast<std::uint32_t>(file.size()));
        ptr<readCountingStream> counting(new readCountingStream(block));
        ptr<dataSet> loaded = codecs::codecFactory::getCodecFactory()->load(
            ptr<streamReader>(new streamReader(ptr<baseStream>(counting))), 2048);
        ASSERT_EQ(loaded->getPixelDataFrames(), frames);

        counting->m_bytesRead = 0;
        std::uint32_t wrong = 0;
        for (std::uint32_t frame = 0; frame < frames; ++frame)
        {
            std::uint32_t first = 0, end = 0;
            const std::uint32_t length = loaded->getFrameBufferIds(frame, &first, &end);
            if (first != frame + 1 || end != frame + 2 || length != 2 + 2 * (frame % 5))
                ++wrong;
        }
        EXPECT_EQ(wrong, 0u);
        // The table is 4 bytes a frame.
        EXPECT_LE(counting->m_bytesRead, 8u * frames);
        bytesRead[frames == 2000u ? 0 : 1] = counting->m_bytesRead;
    }
    EXPECT_LE(bytesRead[1], bytesRead[0] * 21 / 10) << bytesRead[0] << " bytes read for 2,000 frames, " << bytesRead[1]
                                                     << " for 4,000";
    exceptionsManager::getTrailText();
}

// What a walk from the first fragment refused, refused alike, with the same types and
// texts; fragments of 10, 6 and 2 bytes begin at offsets 0, 18 and 32 and end at 42.
TEST(offsetTableFrames, aTableThatNamesNoFragmentIsRefusedAsTheWalkRefusedIt)
{
    const std::vector<std::string> fragments = {std::string(10, '\1'), std::string(6, '\2'), std::string(2, '\3')};
    const std::string inside = "doesn't exist: Image not in the offset table";
    const std::string notInTable = "doesn't exist: Image not in the table offset";
    const std::string corrupted = "corrupted: The basic offset table is corrupted";
    struct Case
    {
        const char* name;
        std::vector<std::uint32_t> offsets;
        std::vector<std::string> frames; // frames 0, 1, ...
    };
    const std::vector<Case> cases = {
        {"one fragment a frame", {0, 18, 32}, {"1 2 10", "2 3 6", "3 4 2", notInTable}},
        {"a frame of two fragments", {0, 32}, {"1 3 16", "3 4 2", notInTable}},
        {"a start inside a fragment (the frame before ends there)", {0, 20, 32}, {inside, inside, "3 4 2"}},
        {"an end inside a fragment", {0, 5}, {inside, inside}},
        {"a start past the end", {0, 50}, {corrupted, corrupted}},
        {"a start at the end", {0, 42}, {"1 4 18", "4 4 0"}},
        {"an entry of 0xFFFFFFFF", {0, 0xFFFFFFFFu, 18}, {"1 4 18", notInTable, "2 4 8"}},
        {"entries going back", {32, 0}, {"3 1 0", "1 4 18"}},
        {"an empty table", {}, {"1 4 18", notInTable}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ptr<dataSet> frames = encapsulated(c.offsets, fragments);
        for (std::size_t frame = 0; frame < c.frames.size(); ++frame)
            EXPECT_EQ(located(frames, static_cast<std::uint32_t>(frame)), c.frames[frame]) << "frame " << frame;
    }

    // Without a table (no buffer 0) no frame is in it; without pixel data no fragment is.
    ptr<dataSet> noTable = encapsulated({}, fragments);
    noTable->getTag(0x7FE0, 0, 0x0010, false)->setBuffer(0, ptr<buffer>());
    EXPECT_EQ(located(noTable, 0), notInTable);
    ptr<dataSet> noPixels(new dataSet(ptr<baseObject>(new baseObject)));
    EXPECT_EQ(located(noPixels, 0), notInTable);
    EXPECT_EQ(noPixels->getFrameBufferId(0), 0u);
    EXPECT_EQ(encapsulated({0}, fragments)->getFrameBufferId(0xFFFFFFFFu), 4u);
    exceptionsManager::getTrailText();
}

// Frames of more than 4 GB cannot be joined in one block: refused as a corrupted table
// (fragments of 2 and 3 GB, asked for their sizes only). A table's offsets reach no
// further than 4 GB, so such a frame begins before and runs on past it.
TEST(offsetTableFrames, aFrameOfMoreThan4GBIsRefused)
{
    const std::uint32_t twoGB = 2u << 30, threeGB = 3u << 30;
    struct Case
    {
        const char* name;
        std::vector<std::uint32_t> lengths;
        std::vector<std::uint32_t> offsets;
        std::uint32_t frame;
        offsetTableFrames::fault found;
        std::uint32_t first, end, length;
    };
    const std::vector<Case> cases = {
        {"the last frame, of 6 GB", {threeGB, threeGB}, {0}, 0, offsetTableFrames::fault::tooLong, 1, 3, 0},
        {"a frame of 5 GB after one of 3 GB", {threeGB, twoGB, threeGB}, {0, threeGB + 8}, 1,
         offsetTableFrames::fault::tooLong, 2, 4, 0},
        {"the frame of 3 GB before it", {threeGB, twoGB, threeGB}, {0, threeGB + 8}, 0,
         offsetTableFrames::fault::none, 1, 2, threeGB},
        {"a frame of 3 GB after 3 GB", {threeGB, threeGB}, {0, threeGB + 8}, 1, offsetTableFrames::fault::none, 2, 3,
         threeGB},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        countedSizes sizes(c.lengths);
        std::uint32_t first = 0, end = 0, length = 0;
        EXPECT_EQ(indexOf(sizes, table(c.offsets)).frameFragments(c.frame, &first, &end, &length), c.found);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(length, c.length);
    }
}

// Every way the toolkit changes pixel data gives the frames of the pixel data as they
// are after the change, whether or not frames were located before it: the fragments
// 10, 6 and 2 bytes long, one a frame, then the change.
TEST(offsetTableFrames, framesFollowEveryChangeOfThePixelData)
{
    const std::vector<std::string> fragments = {std::string(10, '\1'), std::string(6, '\2'), std::string(2, '\3')};
    auto writeBuffer = [](const ptr<dataSet>& frames, std::uint32_t bufferId, const std::string& bytes) {
        ptr<handlers::dataHandlerRaw> raw = frames->getDataHandlerRaw(0x7FE0, 0, 0x0010, bufferId, true, "OB");
        raw->setSize(static_cast<std::uint32_t>(bytes.size()));
        std::memcpy(raw->getMemoryBuffer(), bytes.data(), bytes.size());
    };
    struct Case
    {
        const char* name;
        std::function<void(const ptr<dataSet>&)> change;
        std::vector<std::string> frames; // frames 0, 1, ... after the change
    };
    const std::vector<Case> cases = {
        {"the table written anew (as the encoder writes it)",
         [&](const ptr<dataSet>& f) { writeBuffer(f, 0, table({0, 32})); },
         {"1 3 16", "3 4 2"}},
        {"the first fragment set in its place, shorter",
         [&](const ptr<dataSet>& f) {
             f->getTag(0x7FE0, 0, 0x0010, false)->setBuffer(1, makeBuffer("OB", std::string(4, '\4')));
         },
         {"doesn't exist: Image not in the offset table", "doesn't exist: Image not in the offset table",
          "doesn't exist: Image not in the offset table"}},
        {"the last fragment set in its place, longer",
         [&](const ptr<dataSet>& f) {
             f->getTag(0x7FE0, 0, 0x0010, false)->setBuffer(3, makeBuffer("OB", std::string(12, '\4')));
         },
         {"1 2 10", "2 3 6", "3 4 12"}},
        {"the last fragment written to another length",
         [&](const ptr<dataSet>& f) { writeBuffer(f, 3, std::string(14, '\5')); },
         {"1 2 10", "2 3 6", "3 4 14"}},
        {"the middle fragment written to another length",
         [&](const ptr<dataSet>& f) { writeBuffer(f, 2, std::string(14, '\5')); },
         {"1 2 10", "doesn't exist: Image not in the offset table", "doesn't exist: Image not in the offset table"}},
        {"a fragment added and the table written for it",
         [&](const ptr<dataSet>& f) {
             f->getTag(0x7FE0, 0, 0x0010, false)->setBuffer(4, makeBuffer("OB", std::string(8, '\6')));
             writeBuffer(f, 0, table({0, 18, 32, 42}));
         },
         {"1 2 10", "2 3 6", "3 4 2", "4 5 8"}},
        {"a fragment added after the last frame",
         [&](const ptr<dataSet>& f) {
             f->getTag(0x7FE0, 0, 0x0010, false)->setBuffer(4, makeBuffer("OB", std::string(8, '\6')));
         },
         {"1 2 10", "2 3 6", "3 5 10"}},
        {"the pixel data set anew",
         [&](const ptr<dataSet>& f) {
             ptr<data> pixels(new data(ptr<baseObject>(f->getLockRoot())));
             pixels->setBuffer(0, makeBuffer("OB", table({0, 12})));
             pixels->setBuffer(1, makeBuffer("OB", std::string(4, '\7')));
             pixels->setBuffer(2, makeBuffer("OB", std::string(4, '\7')));
             f->getGroup(0x7FE0, 0, true)->setData(0x0010, 0, pixels);
         },
         {"1 2 4", "2 3 4", "doesn't exist: Image not in the table offset"}},
        {"the pixel data group set anew",
         [&](const ptr<dataSet>& f) {
             ptr<dataGroup> group(new dataGroup(ptr<baseObject>(f->getLockRoot())));
             group->getTag(0x0010, true)->setBuffer(0, makeBuffer("OB", table({0})));
             group->getTag(0x0010, true)->setBuffer(1, makeBuffer("OB", std::string(4, '\7')));
             f->setGroup(0x7FE0, 0, group);
         },
         {"1 2 4", "doesn't exist: Image not in the table offset"}},
    };
    for (const Case& c : cases)
    {
        for (const bool locatedBefore : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (locatedBefore ? ", frames located before" : ""));
            const ptr<dataSet> frames = encapsulated({0, 18, 32}, fragments);
            if (locatedBefore)
            {
                ASSERT_EQ(located(frames, 0), "1 2 10");
                ASSERT_EQ(located(frames, 2), "3 4 2");
            }
            c.change(frames);
            for (std::size_t frame = 0; frame < c.frames.size(); ++frame)
                EXPECT_EQ(located(frames, static_cast<std::uint32_t>(frame)), c.frames[frame]) << "frame " << frame;
        }
    }
    exceptionsManager::getTrailText();
}
