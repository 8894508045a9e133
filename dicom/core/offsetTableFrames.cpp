/*
 * Maps the basic offset table onto fragments in one pass: each fragment's start offset is summed
 * from its size plus its 8-byte item header, then each table entry is turned once into the
 * fragment it names. Entries that land inside a fragment or past the end become sentinel ids above
 * any fragment id, which frameFragments reports as faults. A frame spans from its entry's fragment
 * to the next entry's, or to the end fragment.
 */
#include "dicom/core/offsetTableFrames.h"

#include <algorithm>

namespace Halvoran::Varnix
{

namespace
{
// The bytes of an item header before each fragment.
constexpr std::uint64_t itemHeader = 8;
} // namespace

offsetTableFrames::offsetTableFrames(fragmentSizes& fragments, bool bTable, const std::uint8_t* pTable,
                                     std::uint32_t tableLength)
    : m_bTable(bTable)
{
    std::uint32_t length = 0;
    // Stops at the first missing fragment or at lastFragment, so no fragment id reaches the
    // sentinels and m_starts.size() is the end fragment.
    for (std::uint32_t fragment = 1; fragment <= lastFragment && fragments.size(fragment, &length); ++fragment)
        m_starts.push_back(m_starts.back() + length + itemHeader);

    if (!bTable || pTable == nullptr)
        return;
    m_entries.resize(tableLength / 4);
    for (std::size_t index = 0; index < m_entries.size(); ++index)
    {
        const std::uint8_t* bytes = pTable + index * 4;
        // Entries are read little-endian.
        const std::uint32_t offset = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                                     static_cast<std::uint32_t>(bytes[2]) << 16 |
                                     static_cast<std::uint32_t>(bytes[3]) << 24;
        std::uint32_t fragment = 0;
        switch (fragmentAt(offset, &fragment))
        {
        case fault::insideFragment: fragment = inFragment; break;
        case fault::pastTheEnd: fragment = pastEnd; break;
        default: break;
        }
        m_entries[index] = offset == 0xFFFFFFFFu ? noEntry : fragment;
    }
}

offsetTableFrames::fault offsetTableFrames::fragmentAt(std::uint32_t offset, std::uint32_t* pFragment) const
{
    *pFragment = 0;
    const std::uint32_t endFragment = static_cast<std::uint32_t>(m_starts.size());
    if (offset == 0xFFFFFFFFu)
    {
        *pFragment = endFragment;
        return fault::none;
    }
    // The last place at or before the offset (the first is 0).
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), static_cast<std::uint64_t>(offset));
    // m_starts[0] is 0, so some start is never above the offset and index cannot underflow.
    const std::size_t index = static_cast<std::size_t>(after - m_starts.begin()) - 1;
    if (m_starts[index] == offset)
    {
        *pFragment = static_cast<std::uint32_t>(index + 1);
        return fault::none;
    }
    // Example: fragments of 10 and 20 bytes give starts 0, 18, 46; offset 18 names fragment 2, 46
    // the end fragment 3, 20 lies inside, 50 past the end.
    return index + 1 == m_starts.size() ? fault::pastTheEnd : fault::insideFragment;
}

std::uint32_t offsetTableFrames::tableEntry(std::uint32_t frameId) const
{
    if (frameId < m_entries.size())
        return m_entries[frameId];
    // Reached for frame 0 only when the table has no entries: fragment 1 starts it and the end
    // fragment ends it.
    return m_bTable && frameId == 0 ? 1 : noEntry;
}

offsetTableFrames::fault offsetTableFrames::frameFragments(std::uint32_t frameId, std::uint32_t* pFirst,
                                                           std::uint32_t* pEnd, std::uint32_t* pLength) const
{
    *pFirst = 0;
    *pEnd = 0;
    *pLength = 0;
    const std::uint32_t start = tableEntry(frameId);
    if (start == noEntry)
        return fault::notInTable;
    // A frame with an entry is not the last id (a table holds fewer than 2^30 entries).
    std::uint32_t end = tableEntry(frameId + 1);
    if (end == noEntry)
        end = static_cast<std::uint32_t>(m_starts.size());
    const auto faultOf = [](std::uint32_t fragment) {
        return fragment == inFragment ? fault::insideFragment : fragment == pastEnd ? fault::pastTheEnd : fault::none;
    };
    if (faultOf(start) != fault::none)
        return faultOf(start);
    *pFirst = start;
    if (faultOf(end) != fault::none)
        return faultOf(end);
    *pEnd = end;

    // A next entry at or before the start gives no fragments and length 0, not a fault.
    if (start >= end)
        return fault::none;
    // The fragments' bytes without their item headers.
    const std::uint64_t length =
        m_starts[end - 1] - m_starts[start - 1] - itemHeader * static_cast<std::uint64_t>(end - start);
    if (length > 0xFFFFFFFFu)
        return fault::tooLong;
    *pLength = static_cast<std::uint32_t>(length);
    return fault::none;
}

} // namespace Halvoran::Varnix
