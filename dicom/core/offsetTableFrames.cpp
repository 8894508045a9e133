#include "dicom/core/offsetTableFrames.h"

#include <algorithm>

namespace Halvoran::Varnix
{

namespace
{
// The bytes of an item header before each fragment.
constexpr std::uint64_t itemHeader = 8;
// The most fragments indexed: fragment ids stay below 0xFFFFFFFF, which names the end.
constexpr std::uint32_t lastFragment = 0xFFFFFFFEu;
} // namespace

offsetTableFrames::offsetTableFrames(fragmentSizes& fragments, bool bTable, const std::uint8_t* pTable,
                                     std::uint32_t tableLength)
    : m_bTable(bTable)
{
    std::uint32_t length = 0;
    for (std::uint32_t fragment = 1; fragment <= lastFragment && fragments.size(fragment, &length); ++fragment)
        m_starts.push_back(m_starts.back() + length + itemHeader);

    if (!bTable || pTable == nullptr)
        return;
    m_entries.resize(tableLength / 4);
    for (std::size_t index = 0; index < m_entries.size(); ++index)
    {
        const std::uint8_t* bytes = pTable + index * 4;
        entry& tableEntry = m_entries[index];
        tableEntry.offset = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                            static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
        tableEntry.found = fragmentAt(tableEntry.offset, &tableEntry.fragment);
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
    const std::size_t index = static_cast<std::size_t>(after - m_starts.begin()) - 1;
    if (m_starts[index] == offset)
    {
        *pFragment = static_cast<std::uint32_t>(index + 1);
        return fault::none;
    }
    return index + 1 == m_starts.size() ? fault::pastTheEnd : fault::insideFragment;
}

offsetTableFrames::entry offsetTableFrames::tableEntry(std::uint32_t frameId) const
{
    if (frameId < m_entries.size())
        return m_entries[frameId];
    entry beyond;
    if (!m_bTable || frameId != 0)
    {
        beyond.offset = 0xFFFFFFFFu;
        beyond.fragment = static_cast<std::uint32_t>(m_starts.size());
    }
    else
        beyond.fragment = 1;
    return beyond;
}

offsetTableFrames::fault offsetTableFrames::frameFragments(std::uint32_t frameId, std::uint32_t* pFirst,
                                                           std::uint32_t* pEnd, std::uint32_t* pLength) const
{
    *pFirst = 0;
    *pEnd = 0;
    *pLength = 0;
    const entry start = tableEntry(frameId);
    if (start.offset == 0xFFFFFFFFu)
        return fault::notInTable;
    // A frame with an entry is not the last id (a table holds fewer than 2^30 entries).
    const entry end = tableEntry(frameId + 1);
    if (start.found != fault::none)
        return start.found;
    *pFirst = start.fragment;
    if (end.found != fault::none)
        return end.found;
    *pEnd = end.fragment;

    if (*pFirst >= *pEnd)
        return fault::none;
    // The fragments' bytes without their item headers.
    const std::uint64_t length =
        m_starts[*pEnd - 1] - m_starts[*pFirst - 1] - itemHeader * static_cast<std::uint64_t>(*pEnd - *pFirst);
    if (length > 0xFFFFFFFFu)
        return fault::tooLong;
    *pLength = static_cast<std::uint32_t>(length);
    return fault::none;
}

} // namespace Halvoran::Varnix
