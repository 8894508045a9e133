// Frames of JPEG pixel data in fragments without an offset table.
#include "dicom/core/jpegFrameStarts.h"

#include <algorithm>

namespace Halvoran::Varnix
{

namespace
{

// Whether a fragment begins with a start-of-image marker.
bool beginsImage(fragmentBytes& fragments, std::uint32_t fragment)
{
    std::uint8_t marker[2] = {0, 0};
    return fragments.size(fragment) >= 2 && fragments.read(fragment, 0, marker, 2) && marker[0] == 0xFF &&
           marker[1] == 0xD8;
}

// Whether a fragment ends with an end-of-image marker, before the zero bytes that pad it
// to an even length.
bool endsImage(fragmentBytes& fragments, std::uint32_t fragment)
{
    const std::uint32_t size = fragments.size(fragment);
    const std::uint32_t tailLength = std::min<std::uint32_t>(size, 16);
    std::uint8_t tail[16] = {};
    if (tailLength < 2 || !fragments.read(fragment, size - tailLength, tail, tailLength))
        return false;
    std::uint32_t last = tailLength;
    while (last > 0 && tail[last - 1] == 0)
        --last;
    return last >= 2 && tail[last - 2] == 0xFF && tail[last - 1] == 0xD9;
}

// The marker segments of a JPEG image from its start-of-image marker, at the start of a
// fragment, to its start of scan, read across the fragments that follow (without an offset
// table a frame may span several), and only as far as a question needs them: never into
// the next fragment that begins with a start-of-image marker, unless that is asked about.
// A walk that finds a fragment to begin an image gives way to a walk from there, so the
// fragments between two such are read at most twice, whatever the segment lengths say.
class headerWalk
{
public:
    headerWalk(fragmentBytes& fragments, std::uint32_t firstFragment, std::uint32_t endFragment)
        : m_fragments(&fragments), m_endFragment(endFragment), m_offsetFragment(firstFragment),
          m_readFragment(firstFragment)
    {
    }

    // Whether fragment `fragment` (after the first; asked in increasing order) begins
    // inside the image's header: the segments are well formed from the start-of-image
    // marker up to its start of scan, or, when that lies further, up to `nextImage` (the
    // next fragment that begins with a start-of-image marker, or the end), and the
    // fragment begins before the start of scan. A fragment that begins where a marker
    // should stand is not well formed there.
    bool segmentRunsInto(std::uint32_t fragment, std::uint32_t nextImage)
    {
        const std::uint64_t begins = offsetOf(fragment);
        const std::uint64_t limit = offsetOf(nextImage);
        while (m_state == walking && m_position < limit)
            step();
        if (m_state == failed)
            return false;
        return m_state == walking || begins < m_scanAt;
    }

    // The components that the image's frame header states, read up to it (never past its
    // start of scan); 0 when no frame header comes before the scan or the segments before
    // it are not well formed.
    std::uint32_t frameComponents()
    {
        m_componentsAsked = true;
        while (m_state == walking && !m_frameHeaderRead)
            step();
        return m_components;
    }

private:
    enum state
    {
        walking,
        scanFound,
        failed
    };

    // Reads the marker at m_position and moves past its segment.
    void step()
    {
        // A bound on the reading (a fill byte counts 1, a segment 4): a header of a few
        // segments takes some tens.
        if (m_budget == 0)
        {
            m_state = failed;
            return;
        }
        const std::uint64_t markerAt = m_position;
        if (byteAt(m_position++) != 0xFF)
        {
            m_state = failed;
            return;
        }
        int code = byteAt(m_position++);
        while (code == 0xFF && --m_budget > 0) // fill bytes
            code = byteAt(m_position++);
        if (code == 0xDA)
        {
            m_state = scanFound;
            m_scanAt = markerAt;
            return;
        }
        if (code < 0 || code == 0x00 || code == 0xFF || code == 0xD8 || code == 0xD9)
        {
            m_state = failed;
            return;
        }
        m_budget -= std::min<std::uint32_t>(m_budget, 4);
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7))
            return; // no length
        const int high = byteAt(m_position);
        const int low = byteAt(m_position + 1);
        if (high < 0 || low < 0 || (high << 8 | low) < 2)
        {
            m_state = failed;
            return;
        }
        // A frame header (SOF0 to SOF15 but DHT, JPG and DAC): its length, precision,
        // lines and samples a line, then its number of components.
        const bool frameHeader = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (frameHeader && m_componentsAsked && !m_frameHeaderRead)
        {
            m_frameHeaderRead = true;
            const int components = (high << 8 | low) >= 8 ? byteAt(m_position + 7) : -1;
            m_components = components > 0 ? static_cast<std::uint32_t>(components) : 0;
        }
        m_position += static_cast<std::uint32_t>(high << 8 | low);
    }

    // The offset of a fragment's start from the start of the first; fragments are asked
    // in increasing order.
    std::uint64_t offsetOf(std::uint32_t fragment)
    {
        while (m_offsetFragment < fragment)
            m_offset += m_fragments->size(m_offsetFragment++);
        return m_offset;
    }

    // The byte at an offset from the start of the first fragment, -1 past the last
    // fragment; offsets only grow from call to call.
    int byteAt(std::uint64_t offset)
    {
        if (!m_readSizeKnown)
        {
            m_readSize = m_fragments->size(m_readFragment);
            m_readSizeKnown = true;
        }
        while (offset >= m_readStart + m_readSize)
        {
            if (m_readFragment + 1 >= m_endFragment)
                return -1;
            m_readStart += m_readSize;
            m_readSize = m_fragments->size(++m_readFragment);
        }
        std::uint8_t byte = 0;
        if (!m_fragments->read(m_readFragment, static_cast<std::uint32_t>(offset - m_readStart), &byte, 1))
            return -1;
        return byte;
    }

    fragmentBytes* m_fragments;
    std::uint32_t m_endFragment;
    state m_state = walking;
    std::uint32_t m_budget = 1024;
    std::uint64_t m_position = 2; // the next marker's offset
    std::uint64_t m_scanAt = 0;
    // Asked for the components: the first frame header met, and the components it states.
    bool m_componentsAsked = false;
    bool m_frameHeaderRead = false;
    std::uint32_t m_components = 0;
    // A fragment and where it begins, moved on by offsetOf.
    std::uint32_t m_offsetFragment;
    std::uint64_t m_offset = 0;
    // The fragment being read, where it begins and its size.
    std::uint32_t m_readFragment;
    std::uint64_t m_readStart = 0;
    std::uint32_t m_readSize = 0;
    bool m_readSizeKnown = false;
};

} // namespace

std::vector<std::uint32_t> jpegFrameStarts(fragmentBytes& fragments, std::uint32_t endFragment,
                                           std::uint32_t statedFrames)
{
    std::vector<std::uint32_t> starts;
    if (endFragment <= 1 || !beginsImage(fragments, 1))
    {
        for (std::uint32_t fragment = 1; fragment <= endFragment; ++fragment)
            starts.push_back(fragment);
        return starts;
    }

    // The fragments after the first that begin with a start-of-image marker, then the end.
    std::vector<std::uint32_t> marked;
    for (std::uint32_t fragment = 2; fragment < endFragment; ++fragment)
        if (beginsImage(fragments, fragment))
            marked.push_back(fragment);
    marked.push_back(endFragment);

    // A frame starts at a fragment that begins with a start-of-image marker, and the
    // fragments up to the next start continue it. A fragment inside a frame may begin with
    // that marker too (cut where a segment holds an embedded image, a thumbnail), so a
    // frame starts there only when the fragment before it ends the previous frame with an
    // end-of-image marker. Where that does not give the stated count but every fragment
    // that begins an image does, the count decides (a damaged frame that lost its end); a
    // fragment whose start-of-image marker lies inside a segment of the image before it
    // does not begin an image.
    std::vector<std::uint32_t> imageStarts{1};
    std::vector<std::uint32_t> frameStarts{1};
    headerWalk header(fragments, 1, endFragment);
    for (std::size_t i = 0; i + 1 < marked.size(); ++i)
    {
        const std::uint32_t fragment = marked[i];
        if (endsImage(fragments, fragment - 1))
            frameStarts.push_back(fragment);
        else if (header.segmentRunsInto(fragment, marked[i + 1]))
            continue;
        imageStarts.push_back(fragment);
        header = headerWalk(fragments, fragment, endFragment);
    }
    if (statedFrames != 0 && frameStarts.size() != statedFrames && imageStarts.size() == statedFrames)
        frameStarts.swap(imageStarts);
    frameStarts.push_back(endFragment);
    return frameStarts;
}

std::uint32_t jpegFrameComponents(fragmentBytes& fragments, std::uint32_t firstFragment, std::uint32_t endFragment)
{
    if (firstFragment >= endFragment || !beginsImage(fragments, firstFragment))
        return 0;
    return headerWalk(fragments, firstFragment, endFragment).frameComponents();
}

} // namespace Halvoran::Varnix
