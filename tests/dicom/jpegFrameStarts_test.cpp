// Telling JPEG frames apart in fragments without an offset table: what a header walk
// decides on headers cut where a thumbnail begins, on a frame cut inside its header, and
// what the search costs on fragments made to send every walk over all that follow.
#include "dicom/core/jpegFrameStarts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace Halvoran::Varnix;

namespace
{

// Fragments held in memory (fragment 1 is fragments[0]), counting the sizes asked and
// the reads made: each is a step of the search over the fragments.
class countedFragments : public fragmentBytes
{
public:
    explicit countedFragments(std::vector<std::string> fragments) : m_fragments(std::move(fragments)) {}

    std::uint32_t size(std::uint32_t fragment) override
    {
        ++m_steps;
        return static_cast<std::uint32_t>(at(fragment).size());
    }

    bool read(std::uint32_t fragment, std::uint32_t offset, std::uint8_t* destination, std::uint32_t length) override
    {
        ++m_steps;
        const std::string& bytes = at(fragment);
        if (offset > bytes.size() || length > bytes.size() - offset)
        {
            ADD_FAILURE() << "read past fragment " << fragment;
            return false;
        }
        std::memcpy(destination, bytes.data() + offset, length);
        return true;
    }

    std::uint32_t end() const { return static_cast<std::uint32_t>(m_fragments.size()) + 1; }
    std::uint64_t m_steps = 0;

private:
    const std::string& at(std::uint32_t fragment) const
    {
        static const std::string none;
        if (fragment == 0 || fragment > m_fragments.size())
        {
            ADD_FAILURE() << "no fragment " << fragment;
            return none;
        }
        return m_fragments[fragment - 1];
    }

    std::vector<std::string> m_fragments;
};

std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (const int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

// A marker segment: the marker, its length (the payload and the two length bytes), the payload.
std::string segment(int code, const std::string& payload)
{
    const std::size_t length = payload.size() + 2;
    return bytes({0xFF, code, static_cast<int>(length >> 8), static_cast<int>(length & 0xFF)}) + payload;
}

// A small image as the walk sees it: its header of marker segments, a scan, its end.
std::string image(const std::string& header, char fill)
{
    return bytes({0xFF, 0xD8}) + header + segment(0xDB, std::string(65, '\1')) + segment(0xC0, std::string(9, '\2')) +
           segment(0xDA, std::string(8, '\3')) + std::string(40, fill) + bytes({0xFF, 0xD9});
}

} // namespace

// Headers cut where a thumbnail held in a segment begins (once, or in two segments), a
// frame that lost all after the start of a segment whose length runs into the next frame,
// and frames that are one fragment each: the frames each layout holds.
TEST(jpegFrameStarts, fragmentsInsideAHeaderAreNoFrames)
{
    const std::string thumbnail = image("", '\x11');
    const std::string withOne = image(segment(0xFE, thumbnail), '\x22');
    const std::string withTwo = image(segment(0xFE, thumbnail) + segment(0xE1, "Exif" + thumbnail), '\x33');
    const std::size_t firstCut = 2 + 4;                              // where the comment's thumbnail begins
    const std::size_t secondCut = firstCut + thumbnail.size() + 4 + 4; // and the second one
    const auto cut = [](const std::string& frame, std::vector<std::size_t> at) {
        std::vector<std::string> pieces;
        std::size_t from = 0;
        at.push_back(frame.size());
        for (const std::size_t to : at)
        {
            pieces.push_back(frame.substr(from, to - from));
            from = to;
        }
        return pieces;
    };
    const auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    ASSERT_EQ(withTwo.substr(secondCut, 2), bytes({0xFF, 0xD8}));
    // A frame cut inside its comment segment, whose length then lands in the scan of the
    // frame after it.
    const std::string lostItsRest = withOne.substr(0, firstCut);

    struct Case
    {
        const char* name;
        std::vector<std::string> fragments;
        std::uint32_t stated;
        std::vector<std::uint32_t> starts;
    };
    const std::vector<Case> cases = {
        {"one whole image a fragment", {withOne, withOne, withOne}, 3, {1, 2, 3, 4}},
        {"each frame cut where its thumbnail begins", join({cut(withOne, {firstCut}), cut(withOne, {firstCut})}), 4,
         {1, 3, 5}},
        {"the same, no count stated", join({cut(withOne, {firstCut}), cut(withOne, {firstCut})}), 0, {1, 3, 5}},
        {"a frame cut where each of its two thumbnails begins",
         join({cut(withTwo, {firstCut, secondCut}), cut(withTwo, {firstCut, secondCut}), {withOne}}), 7, {1, 4, 7, 8}},
        {"a frame that lost all after its comment segment's start", {withOne, lostItsRest, withOne}, 3, {1, 2, 3, 4}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        countedFragments fragments(c.fragments);
        EXPECT_EQ(jpegFrameStarts(fragments, fragments.end(), c.stated), c.starts);
    }
}

// Fragments that each begin with a start-of-image marker and a segment whose length
// lands the next marker on the same pattern again, so that a walk from any of them would
// run on to the last (a comment of 65,530 bytes over fragments of 6 bytes), or a chain of
// short segments two fragments long: the steps of the search (sizes asked, reads made)
// grow in proportion to the fragments, at two sizes, with the count stated or not.
TEST(jpegFrameStarts, theSearchStepsInProportionToTheFragments)
{
    struct Case
    {
        const char* name;
        std::string fragment;
        bool statesEveryFragment;
    };
    const std::vector<Case> cases = {
        {"a long comment, 2 frames stated", bytes({0xFF, 0xD8, 0xFF, 0xFE, 0xFF, 0xFA}), false},
        {"a long comment, a frame a fragment stated", bytes({0xFF, 0xD8, 0xFF, 0xFE, 0xFF, 0xFA}), true},
        {"short segments, 2 frames stated", bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x0A}), false},
        {"short segments, a frame a fragment stated", bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x0A}), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::uint64_t steps[2] = {};
        for (const std::uint32_t count : {5000u, 10000u})
        {
            countedFragments fragments(std::vector<std::string>(count, c.fragment));
            const std::vector<std::uint32_t> starts =
                jpegFrameStarts(fragments, fragments.end(), c.statesEveryFragment ? count : 2);
            ASSERT_GE(starts.size(), 2u);
            EXPECT_EQ(starts.front(), 1u);
            EXPECT_EQ(starts.back(), fragments.end());
            EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end()));
            steps[count == 5000u ? 0 : 1] = fragments.m_steps;
            EXPECT_LE(fragments.m_steps, 16u * count) << count << " fragments";
        }
        EXPECT_LE(steps[1], steps[0] * 22 / 10) << steps[0] << " steps for 5,000 fragments, " << steps[1]
                                                 << " for 10,000";
    }
}

// The components of an image told by its frame header alone, whatever its process and
// wherever its fragments cut its header; 0 where no well-formed frame header comes before
// the scan, or the data do not begin an image (RLE). The image is never read past its
// start of scan.
TEST(jpegFrameStarts, theComponentsOfAnImageAreThoseOfItsFrameHeader)
{
    // A frame header: precision 8, 16 x 8, then the components (id, sampling, table).
    const auto frameHeader = [](int code, int components) {
        std::string payload = bytes({8, 0, 8, 0, 16, components});
        for (int c = 1; c <= components; ++c)
            payload += bytes({c, 0x11, 0});
        return segment(code, payload);
    };
    const auto headed = [](const std::string& header) {
        return bytes({0xFF, 0xD8}) + header + segment(0xDA, std::string(8, '\3')) + std::string(40, '\x44') +
               bytes({0xFF, 0xD9});
    };
    const std::string tables = segment(0xE0, "JFIF" + std::string(10, '\0')) + segment(0xDB, std::string(65, '\1')) +
                               segment(0xC4, std::string(30, '\5'));
    const std::string grey = headed(tables + frameHeader(0xC0, 1));
    struct Case
    {
        const char* name;
        std::vector<std::string> fragments;
        std::uint32_t components;
    };
    const std::vector<Case> cases = {
        {"baseline, 1 component", {grey}, 1},
        {"baseline, 3 components", {headed(tables + frameHeader(0xC0, 3))}, 3},
        {"extended, 3 components", {headed(tables + frameHeader(0xC1, 3))}, 3},
        {"lossless, 3 components", {headed(segment(0xC4, std::string(30, '\5')) + frameHeader(0xC3, 3))}, 3},
        {"lossless, 1 component, fill bytes before it", {headed(tables + bytes({0xFF, 0xFF}) + frameHeader(0xC3, 1))}, 1},
        {"cut inside the tables", {grey.substr(0, 9), grey.substr(9)}, 1},
        {"cut inside the frame header, before its components",
         {grey.substr(0, grey.find(frameHeader(0xC0, 1)) + 8), grey.substr(grey.find(frameHeader(0xC0, 1)) + 8)},
         1},
        {"three fragments", {grey.substr(0, 3), grey.substr(3, 80), grey.substr(83)}, 1},
        {"no frame header before the scan", {headed(tables)}, 0},
        {"a frame header too short for its components", {headed(tables + segment(0xC0, bytes({8, 0, 8, 0})))}, 0},
        {"a frame header stating none", {headed(tables + frameHeader(0xC0, 0))}, 0},
        {"a header whose segments run past the data", {bytes({0xFF, 0xD8}) + segment(0xE0, "JFIF").substr(0, 3)}, 0},
        {"no start of image (RLE)", {bytes({1, 0, 0, 0, 64, 0, 0, 0}) + std::string(56, '\0')}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        countedFragments fragments(c.fragments);
        EXPECT_EQ(jpegFrameComponents(fragments, 1, fragments.end()), c.components);
    }
    // Only the image asked about: the header of the image in the next fragment is not read.
    countedFragments two({headed(tables), grey});
    EXPECT_EQ(jpegFrameComponents(two, 1, 2), 0u);
    EXPECT_EQ(jpegFrameComponents(two, 2, 3), 1u);
}
