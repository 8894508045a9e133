/*
 * Holds the values of one tag: buffers by id, nested data sets, the charset list and an optional
 * change stamp. Values read in one run can instead be kept compactly by storeBuffer: short ones
 * are appended to one shared block with their byte order fixed once, and long ones are recorded as
 * positions in the source stream. Any m_buffers entry of the same id hides a kept value. Readers
 * reach kept values through temporary on-demand buffers, and a write promotes such a buffer into
 * m_buffers. The stamp exists only after getChangeStamp and is then renewed by each change here
 * and by each watched buffer's commit.
 */
#include "dicom/core/data.h"

#include "dicom/base/exceptionsManager.h"
#include "dicom/base/lockObject.h"
#include "dicom/core/dataHandler.h"
#include "dicom/core/dataHandlerRaw.h"
#include "dicom/core/dataSet.h"

#include <cstring>
#include <iterator>

namespace Halvoran::Varnix
{

// The values kept by storeBuffer: ids firstId, firstId + 1, ... in the order they were
// read, 8 bytes each beside the bytes of the loaded ones.
struct data::storedBuffers
{
    struct place
    {
        // In the block when the value is at most loadLimit bytes long, else in the stream.
        std::uint32_t position;
        std::uint32_t length;
    };

    // The subtraction runs only after the lower-bound check, so it cannot wrap: with firstId 2 and
    // three places, ids 2 to 4 are contained and 5 is not.
    bool contains(std::uint32_t bufferId) const
    {
        return bufferId >= firstId && bufferId - firstId < places.size();
    }
    const place& at(std::uint32_t bufferId) const { return places[bufferId - firstId]; }
    // Zero-length values count as loaded.
    bool isLoaded(const place& value) const { return value.length <= loadLimit; }

    std::uint32_t firstId = 0;
    std::string dataType;
    std::uint32_t loadLimit = 0;
    std::uint32_t wordSize = 0;
    std::uint32_t endianType = 0;
    ptr<baseStream> file;
    ptr<memory> loaded;
    std::vector<place> places;
};

data::data(const ptr<baseObject>& externalLock) : baseObject(externalLock) {}

data::~data() = default;

void data::setBuffer(std::uint32_t bufferId, const ptr<buffer>& newBuffer)
{
    HALVORAN_FUNCTION_START(L"data::setBuffer")

    lockObject lockAccess(this);
    // The buffer is watched before it is stored, so its later commits renew this tag's stamp.
    watchBuffer(newBuffer);
    m_buffers[bufferId] = newBuffer;
    changed();

    HALVORAN_FUNCTION_END()
}

std::uint64_t data::getChangeStamp()
{
    HALVORAN_FUNCTION_START(L"data::getChangeStamp")

    lockObject lockAccess(this);
    // The stamp is made on first request, and only then are the present buffers watched. Before
    // that, changed() does nothing.
    if (!m_changeStamp)
    {
        m_changeStamp = std::make_shared<std::atomic<std::uint64_t>>(newChangeStamp());
        for (const auto& entry : m_buffers)
            watchBuffer(entry.second);
    }
    return m_changeStamp->load();

    HALVORAN_FUNCTION_END()
}

void data::watchBuffer(const ptr<buffer>& valueBuffer)
{
    if (m_changeStamp && valueBuffer)
        valueBuffer->addChangeStamp(m_changeStamp);
}

void data::changed()
{
    if (m_changeStamp)
        m_changeStamp->store(newChangeStamp());
}

std::string data::getDataType()
{
    HALVORAN_FUNCTION_START(L"data::getDataType")

    lockObject lockAccess(this);
    // Only buffer 0 in the map is consulted, not kept values, so a tag holding only kept values
    // reports an empty type.
    const auto found = m_buffers.find(0);
    return found == m_buffers.end() || !found->second ? std::string() : found->second->getDataType();

    HALVORAN_FUNCTION_END()
}

bool data::bufferExists(std::uint32_t bufferId)
{
    HALVORAN_FUNCTION_START(L"data::bufferExists")

    lockObject lockAccess(this);
    const auto found = m_buffers.find(bufferId);
    // A map entry hides a kept value even when its pointer is null, and the id then reports false.
    if (found == m_buffers.end())
        return m_stored && m_stored->contains(bufferId);
    return static_cast<bool>(found->second);

    HALVORAN_FUNCTION_END()
}

std::uint32_t data::getBufferSize(std::uint32_t bufferId)
{
    HALVORAN_FUNCTION_START(L"data::getBufferSize")

    lockObject lockAccess(this);
    const auto found = m_buffers.find(bufferId);
    // A kept value's length comes from its place; the value is not read.
    if (found == m_buffers.end())
        return m_stored && m_stored->contains(bufferId) ? m_stored->at(bufferId).length : 0;
    return found->second ? found->second->getBufferSizeBytes() : 0;

    HALVORAN_FUNCTION_END()
}

std::uint32_t data::getBuffersCount()
{
    lockObject lockAccess(this);
    std::size_t count = m_buffers.size();
    if (m_stored && !m_stored->places.empty())
    {
        // The kept values that no buffer has replaced.
        const std::uint64_t end = static_cast<std::uint64_t>(m_stored->firstId) + m_stored->places.size();
        const auto replacedEnd = end > 0xFFFFFFFFu ? m_buffers.end() : m_buffers.lower_bound(static_cast<std::uint32_t>(end));
        const auto replaced = std::distance(m_buffers.lower_bound(m_stored->firstId), replacedEnd);
        // With kept ids 1 to 4 and map ids 0, 2 and 7, one map id lies in [1, 5), so the count is
        // 3 + 4 - 1 = 6. lower_bound takes a 32-bit id, so an end past 0xFFFFFFFF uses the map's
        // end instead.
        count += m_stored->places.size() - static_cast<std::size_t>(replaced);
    }
    return static_cast<std::uint32_t>(count);
}

std::uint32_t data::getDataSetsCount()
{
    lockObject lockAccess(this);
    return static_cast<std::uint32_t>(m_embeddedDataSets.size());
}

ptr<buffer> data::bufferForHandler(std::uint32_t bufferId, bool bWrite, std::string defaultType)
{
    const auto found = m_buffers.find(bufferId);
    // The VR of the lowest-id buffer in the map, when there is one, overrides the caller's
    // defaultType for a new buffer.
    if (!m_buffers.empty() && m_buffers.begin()->second)
        defaultType = m_buffers.begin()->second->getDataType();
    if (found != m_buffers.end() && found->second)
        return found->second;
    if (found == m_buffers.end() && m_stored && m_stored->contains(bufferId))
    {
        // A kept value is read through a buffer made for the purpose; one written to
        // becomes a buffer of the tag.
        ptr<buffer> value = storedBuffer(bufferId);
        if (bWrite)
        {
            watchBuffer(value);
            m_buffers[bufferId] = value;
            changed();
        }
        return value;
    }
    // Reading a missing id, or an id whose map entry is null, gives null; a write replaces a null
    // entry with a new buffer.
    if (!bWrite)
        return ptr<buffer>();
    // The new buffer shares the tag's external lock and starts from the tag's charsets.
    ptr<buffer> newBuffer(new buffer(ptr<baseObject>(getExternalLock()), defaultType));
    newBuffer->setCharsetsList(&m_charsetsList);
    watchBuffer(newBuffer);
    m_buffers[bufferId] = newBuffer;
    changed();
    return newBuffer;
}

ptr<handlers::dataHandler> data::getDataHandler(std::uint32_t bufferId, bool bWrite, const std::string& defaultType)
{
    HALVORAN_FUNCTION_START(L"data::getDataHandler")

    lockObject lockAccess(this);
    ptr<buffer> valueBuffer = bufferForHandler(bufferId, bWrite, defaultType);
    if (!valueBuffer)
        return ptr<handlers::dataHandler>();
    // Size 0: a newly written empty buffer starts as an empty block.
    return valueBuffer->getDataHandler(bWrite, 0);

    HALVORAN_FUNCTION_END()
}

ptr<handlers::dataHandlerRaw> data::getDataHandlerRaw(std::uint32_t bufferId, bool bWrite,
                                                      const std::string& defaultType)
{
    HALVORAN_FUNCTION_START(L"data::getDataHandlerRaw")

    lockObject lockAccess(this);
    ptr<buffer> valueBuffer = bufferForHandler(bufferId, bWrite, defaultType);
    if (!valueBuffer)
        return ptr<handlers::dataHandlerRaw>();
    return valueBuffer->getDataHandlerRaw(bWrite, 0);

    HALVORAN_FUNCTION_END()
}

ptr<streamReader> data::getStreamReader(std::uint32_t bufferId)
{
    HALVORAN_FUNCTION_START(L"data::getStreamReader")

    lockObject lockAccess(this);
    if (isStored(bufferId))
    {
        // Straight over the block or the stream, without a copy of the value.
        const storedBuffers::place& value = m_stored->at(bufferId);
        // A zero length gets its own empty stream rather than being passed as the reader's length.
        if (value.length == 0)
            return ptr<streamReader>(new streamReader(ptr<baseStream>(new memoryStream(ptr<memory>(new memory)))));
        // Loaded values are read from the shared block at their offset; long ones are read from
        // the source stream at their absolute position.
        if (m_stored->isLoaded(value))
            return ptr<streamReader>(new streamReader(ptr<baseStream>(new memoryStream(m_stored->loaded)),
                                                      value.position, value.length));
        return ptr<streamReader>(new streamReader(m_stored->file, value.position, value.length));
    }
    const auto found = m_buffers.find(bufferId);
    if (found == m_buffers.end() || !found->second)
        return ptr<streamReader>();
    return found->second->getStreamReader();

    HALVORAN_FUNCTION_END()
}

bool data::storeBuffer(std::uint32_t bufferId, const std::string& dataType, streamReader* pSource,
                       std::uint32_t length, std::uint32_t loadLimit, std::uint32_t wordSize, std::uint32_t endianType)
{
    HALVORAN_FUNCTION_START(L"data::storeBuffer")

    lockObject lockAccess(this);
    // The stamp is renewed even when the value is then refused.
    changed();
    const ptr<baseStream> file = pSource->getControlledStream();
    // The first call fixes the run's first id, VR, load limit, word size, byte order and source
    // stream.
    if (!m_stored)
    {
        m_stored = std::make_unique<storedBuffers>();
        m_stored->firstId = bufferId;
        m_stored->dataType = dataType;
        m_stored->loadLimit = loadLimit;
        m_stored->wordSize = wordSize;
        m_stored->endianType = endianType;
        m_stored->file = file;
        m_stored->loaded = new memory;
    }
    storedBuffers& stored = *m_stored;
    // A later value joins only if it continues the run: its id must equal firstId plus the count
    // kept so far, and every parameter must match. Otherwise false is returned and nothing is
    // read; id 0xFFFFFFFF is always refused.
    if (bufferId < stored.firstId || bufferId - stored.firstId != stored.places.size() || bufferId == 0xFFFFFFFFu ||
        dataType != stored.dataType || loadLimit != stored.loadLimit || wordSize != stored.wordSize ||
        endianType != stored.endianType || !(file == stored.file))
        return false;

    // A long value is not read: its absolute position is recorded and the source moves past it
    // with a relative seek.
    if (length > loadLimit)
    {
        const std::uint32_t position = pSource->absolutePosition();
        pSource->seek(length, true);
        stored.places.push_back({position, length});
        return true;
    }

    const std::uint32_t at = stored.loaded->size();
    // Written as a subtraction so the check cannot wrap: with 0xFFFFFF00 bytes loaded, a length of
    // 0x200 is refused.
    if (length > 0xFFFFFFFFu - at)
        return false;
    stored.loaded->resize(at + length);
    // A failed read shrinks the block back and rethrows, so no place is recorded for the value.
    try
    {
        pSource->read(stored.loaded->data() + at, length);
    }
    catch (...)
    {
        stored.loaded->resize(at);
        throw;
    }
    // Byte order is fixed once here, over whole words only; this is why storedBuffer passes word
    // length 1 and the platform order for loaded values.
    if (wordSize != 0 && length != 0)
        streamController::fixByteOrder(stored.loaded->data() + at, wordSize, endianType, length / wordSize);
    stored.places.push_back({at, length});
    return true;

    HALVORAN_FUNCTION_END()
}

bool data::copyBuffers(std::uint32_t firstId, std::uint32_t endId, std::uint8_t* pDestination, std::uint32_t capacity)
{
    HALVORAN_FUNCTION_START(L"data::copyBuffers")

    lockObject lockAccess(this);
    std::uint32_t offset = 0;
    // Values are appended in id order; ids with no value are skipped.
    for (std::uint32_t bufferId = firstId; bufferId < endId; ++bufferId)
    {
        if (isStored(bufferId) && m_stored->isLoaded(m_stored->at(bufferId)))
        {
            const storedBuffers::place& value = m_stored->at(bufferId);
            // offset never exceeds capacity, so capacity - offset cannot wrap: with capacity 10
            // and offset 6, a 5-byte value returns false and leaves the 6 bytes already copied.
            if (value.length > capacity - offset)
                return false;
            if (value.length != 0)
                std::memcpy(pDestination + offset, m_stored->loaded->data() + value.position, value.length);
            offset += value.length;
            continue;
        }
        // Buffers of their own, and values left in the stream (long enough that a
        // handler for each costs nothing beside them).
        ptr<buffer> value = bufferForHandler(bufferId, false, "");
        if (!value)
            continue;
        ptr<handlers::dataHandlerRaw> raw = value->getDataHandlerRaw(false, 0);
        const std::uint32_t size = raw ? raw->getSize() : 0;
        if (size > capacity - offset)
            return false;
        if (size != 0)
            std::memcpy(pDestination + offset, raw->getMemoryBuffer(), size);
        offset += size;
    }
    return true;

    HALVORAN_FUNCTION_END()
}

bool data::isStored(std::uint32_t bufferId) const
{
    // Any map entry, even a null one, hides the kept value of its id.
    return m_stored && m_stored->contains(bufferId) && m_buffers.find(bufferId) == m_buffers.end();
}

ptr<buffer> data::storedBuffer(std::uint32_t bufferId)
{
    // Each call makes a new buffer and nothing is cached; only a write through bufferForHandler
    // keeps it.
    const storedBuffers::place& value = m_stored->at(bufferId);
    ptr<buffer> reader;
    if (m_stored->isLoaded(value))
        // Already in the machine's byte order.
        reader = new buffer(ptr<baseObject>(getExternalLock()), m_stored->dataType,
                            ptr<baseStream>(new memoryStream(m_stored->loaded)), value.position, value.length, 1,
                            streamController::getPlatformEndian());
    else
        reader = new buffer(ptr<baseObject>(getExternalLock()), m_stored->dataType, m_stored->file, value.position,
                            value.length, m_stored->wordSize, m_stored->endianType);
    // Kept values get the tag's present charsets, as new buffers from bufferForHandler do.
    reader->setCharsetsList(&m_charsetsList);
    return reader;
}

ptr<dataSet> data::getDataSet(std::uint32_t dataSetId)
{
    HALVORAN_FUNCTION_START(L"data::getDataSet")

    lockObject lockAccess(this);
    // An id past the end, or a gap left by setDataSet, gives null.
    return dataSetId < m_embeddedDataSets.size() ? m_embeddedDataSets[dataSetId] : ptr<dataSet>();

    HALVORAN_FUNCTION_END()
}

void data::setDataSet(std::uint32_t dataSetId, const ptr<dataSet>& pDataSet)
{
    HALVORAN_FUNCTION_START(L"data::setDataSet")

    lockObject lockAccess(this);
    // Growing fills gaps with null items: setting id 3 on an empty list gives four items, with 0
    // to 2 null.
    if (dataSetId >= m_embeddedDataSets.size())
        m_embeddedDataSets.resize(static_cast<std::size_t>(dataSetId) + 1);
    m_embeddedDataSets[dataSetId] = pDataSet;

    HALVORAN_FUNCTION_END()
}

void data::setCharsetsList(const charsetsList::tCharsetsList* pCharsetsList)
{
    HALVORAN_FUNCTION_START(L"data::setCharsetsList")

    lockObject lockAccess(this);
    m_charsetsList.clear();
    // The same list goes to every item and buffer; kept values receive it when storedBuffer makes
    // their buffer.
    charsetsList::updateCharsets(pCharsetsList, &m_charsetsList);
    // Items left empty by a damaged file are passed over.
    for (ptr<dataSet>& item : m_embeddedDataSets)
    {
        if (item)
            item->setCharsetsList(pCharsetsList);
    }
    for (auto& entry : m_buffers)
    {
        if (entry.second)
            entry.second->setCharsetsList(pCharsetsList);
    }

    HALVORAN_FUNCTION_END()
}

void data::getCharsetsList(charsetsList::tCharsetsList* pCharsetsList)
{
    HALVORAN_FUNCTION_START(L"data::getCharsetsList")

    lockObject lockAccess(this);
    // The tag's own list is rebuilt from its items and buffers and then copied out, so after this
    // call m_charsetsList holds only what they report.
    m_charsetsList.clear();
    for (ptr<dataSet>& item : m_embeddedDataSets)
    {
        if (!item)
            continue;
        charsetsList::tCharsetsList itemList;
        item->getCharsetsList(&itemList);
        charsetsList::updateCharsets(&itemList, &m_charsetsList);
    }
    for (auto& entry : m_buffers)
    {
        if (!entry.second)
            continue;
        charsetsList::tCharsetsList bufferList;
        entry.second->getCharsetsList(&bufferList);
        charsetsList::updateCharsets(&bufferList, &m_charsetsList);
    }
    charsetsList::copyCharsets(&m_charsetsList, pCharsetsList);

    HALVORAN_FUNCTION_END()
}

} // namespace Halvoran::Varnix
