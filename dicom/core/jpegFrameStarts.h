// The frames of JPEG pixel data cut into fragments without an offset table, told by the
// markers the fragments begin and end with.
#pragma once

#include <cstdint>
#include <vector>

namespace Halvoran::Varnix
{

// The fragments of encapsulated pixel data as the search for frames reads them.
class fragmentBytes
{
public:
    virtual ~fragmentBytes() = default;
    // The length of a fragment in bytes.
    virtual std::uint32_t size(std::uint32_t fragment) = 0;
    // Reads length bytes from offset on (within the fragment); false when they cannot be read.
    virtual bool read(std::uint32_t fragment, std::uint32_t offset, std::uint8_t* destination,
                      std::uint32_t length) = 0;
};

// The first fragment of each frame of fragments 1 to endFragment - 1, then endFragment.
// When fragment 1 does not begin a JPEG image (RLE data), one fragment a frame.
// Otherwise a frame starts at a fragment that begins with a start-of-image marker after a
// fragment that ends with an end-of-image marker; when that does not give statedFrames
// (0: none stated) but the fragments that begin an image do, those are the frames. A
// fragment that begins with a start-of-image marker inside a marker segment of the image
// before it (a thumbnail in a comment segment, cut where it begins) does not begin an image.
// The bytes read, and the fragments stepped over, grow in proportion to the fragments,
// whatever they hold.
std::vector<std::uint32_t> jpegFrameStarts(fragmentBytes& fragments, std::uint32_t endFragment,
                                           std::uint32_t statedFrames);

// The number of components that the frame header of the JPEG image beginning at
// firstFragment states, read from its marker segments (across the fragments before
// endFragment) without decoding it; 0 when the fragment does not begin a JPEG image, or
// no well-formed frame header comes before its first scan. The bytes read are bounded
// whatever the fragments hold.
std::uint32_t jpegFrameComponents(fragmentBytes& fragments, std::uint32_t firstFragment, std::uint32_t endFragment);

} // namespace Halvoran::Varnix
