// The frames of encapsulated pixel data that has a basic offset table: where each fragment
// begins, found in one pass over the fragments, so that a frame's fragments are found by a
// lookup instead of a walk from the first fragment.
#pragma once

#include <cstdint>
#include <vector>

namespace Halvoran::Varnix
{

// The fragments of encapsulated pixel data as the index of their places reads them.
class fragmentSizes
{
public:
    virtual ~fragmentSizes() = default;
    // Whether the fragment exists; its length in bytes when it does.
    virtual bool size(std::uint32_t fragment, std::uint32_t* pLength) = 0;
};

// The fragments 1, 2, ... up to the first that does not exist (the end fragment), each
// after an item header of 8 bytes, and the entries of the basic offset table (the offset
// of a frame's first fragment from the first fragment's header).
class offsetTableFrames
{
public:
    // What a lookup found wrong.
    enum class fault : std::uint8_t
    {
        none,
        // The frame has no entry in the table (or its entry is 0xFFFFFFFF).
        notInTable,
        // The offset falls inside a fragment.
        insideFragment,
        // The offset lies past the end of the last fragment.
        pastTheEnd,
        // The frame's fragments hold more than 4 GB.
        tooLong,
    };

    // No fragments, no table.
    offsetTableFrames() = default;
    // Asks the size of each fragment once, from fragment 1 to the end fragment. bTable:
    // whether the pixel data have an offset table (empty or not), of tableLength bytes
    // (whole little-endian entries of 4 bytes each; a rest is not an entry).
    offsetTableFrames(fragmentSizes& fragments, bool bTable, const std::uint8_t* pTable, std::uint32_t tableLength);

    // The fragment that begins offset bytes after the first fragment's header, the end
    // fragment for an offset of 0xFFFFFFFF or of the end of the last fragment.
    fault fragmentAt(std::uint32_t offset, std::uint32_t* pFragment) const;

    // The first fragment of frame frameId and the one after its last (the next frame's
    // first, the end fragment for the last frame), with their length in bytes. A table
    // without entries makes every fragment frame 0. Takes the same few steps whatever the
    // frame and the number of fragments.
    fault frameFragments(std::uint32_t frameId, std::uint32_t* pFirst, std::uint32_t* pEnd,
                         std::uint32_t* pLength) const;

private:
    // The fragment an entry names, or what is wrong with it (the values above the last
    // fragment id an index holds).
    static constexpr std::uint32_t noEntry = 0xFFFFFFFFu;     // an entry of 0xFFFFFFFF
    static constexpr std::uint32_t pastEnd = 0xFFFFFFFEu;     // an offset past the end
    static constexpr std::uint32_t inFragment = 0xFFFFFFFDu;  // an offset inside a fragment
    static constexpr std::uint32_t lastFragment = 0xFFFFFFF0u;

    // The fragment named by the entry at the frame's start (or end): the table's, or
    // for a frame past the table 0 for frame 0 of an empty table and no entry otherwise.
    std::uint32_t tableEntry(std::uint32_t frameId) const;

    // Where fragment n + 1 begins (from the first fragment's header), then where the end
    // fragment would.
    std::vector<std::uint64_t> m_starts{0};
    bool m_bTable = false;
    // The fragments the table's entries name, found once: 4 bytes an entry, as the table.
    std::vector<std::uint32_t> m_entries;
};

} // namespace Halvoran::Varnix
