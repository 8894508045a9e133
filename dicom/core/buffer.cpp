/*
 * Holds one tag value's bytes and hands out typed or raw handlers over them. A buffer either owns
 * a memory block or, when made on demand, records a region of a stream and reads it into a pooled
 * block on each handler request, until a committed write replaces it. Read handlers parse the
 * current block. Write handlers get a private copy and are registered with the transactions
 * manager. Their bytes come back in two steps: copyBack stages memory, type and charsets, and
 * commit swaps them in, drops the stream and renews every watched change stamp.
 */
#include "dicom/core/buffer.h"

#include "dicom/base/exceptionsManager.h"
#include "dicom/base/lockObject.h"
#include "dicom/base/memoryPool.h"
#include "dicom/base/streamException.h"
#include "dicom/core/dataHandlerDate.h"
#include "dicom/core/dataHandlerDateTime.h"
#include "dicom/core/dataHandlerNumeric.h"
#include "dicom/core/dataHandlerRaw.h"
#include "dicom/core/dataHandlerStringAE.h"
#include "dicom/core/dataHandlerStringAS.h"
#include "dicom/core/dataHandlerStringCS.h"
#include "dicom/core/dataHandlerStringDS.h"
#include "dicom/core/dataHandlerStringIS.h"
#include "dicom/core/dataHandlerStringLO.h"
#include "dicom/core/dataHandlerStringLT.h"
#include "dicom/core/dataHandlerStringPN.h"
#include "dicom/core/dataHandlerStringSH.h"
#include "dicom/core/dataHandlerStringST.h"
#include "dicom/core/dataHandlerStringUI.h"
#include "dicom/core/dataHandlerStringUT.h"
#include "dicom/core/dataHandlerTime.h"
#include "dicom/core/transaction.h"

#include <algorithm>
#include <cstring>

namespace Halvoran::Varnix
{

// fetch_add is atomic, so concurrent callers each get a distinct number even with relaxed
// ordering; the first call returns 1.
std::uint64_t newChangeStamp()
{
    static std::atomic<std::uint64_t> lastStamp{0};
    return lastStamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

namespace
{
// The handler class of a VR, or null.
handlers::dataHandler* createHandler(const std::string& vr)
{
    using namespace handlers;
    // A VR that is not exactly two characters gets no handler, which getDataHandler reports as
    // bufferExceptionUnknownType.
    if (vr.size() != 2)
        return nullptr;
    // The two characters are packed into one integer, the first in the high byte, so each case
    // label is a constant: "US" becomes ('U' << 8) | 'S'.
    switch ((vr[0] << 8) | vr[1])
    {
    case ('A' << 8) | 'E': return new dataHandlerStringAE;
    case ('A' << 8) | 'S': return new dataHandlerStringAS;
    case ('C' << 8) | 'S': return new dataHandlerStringCS;
    case ('D' << 8) | 'S': return new dataHandlerStringDS;
    case ('I' << 8) | 'S': return new dataHandlerStringIS;
    case ('L' << 8) | 'O': return new dataHandlerStringLO;
    case ('L' << 8) | 'T': return new dataHandlerStringLT;
    case ('P' << 8) | 'N': return new dataHandlerStringPN;
    case ('S' << 8) | 'H': return new dataHandlerStringSH;
    case ('S' << 8) | 'T': return new dataHandlerStringST;
    case ('U' << 8) | 'I': return new dataHandlerStringUI;
    case ('U' << 8) | 'T': return new dataHandlerStringUT;
    // OB and UN share the byte handler; OW, AT and US share the unsigned 16-bit one.
    case ('O' << 8) | 'B':
    case ('U' << 8) | 'N': return new dataHandlerUint8;
    case ('S' << 8) | 'B': return new dataHandlerInt8;
    case ('O' << 8) | 'W':
    case ('A' << 8) | 'T':
    case ('U' << 8) | 'S': return new dataHandlerUint16;
    case ('S' << 8) | 'S': return new dataHandlerInt16;
    case ('U' << 8) | 'L': return new dataHandlerUint32;
    case ('S' << 8) | 'L': return new dataHandlerInt32;
    case ('F' << 8) | 'L': return new dataHandlerFloat;
    case ('F' << 8) | 'D': return new dataHandlerDouble;
    case ('D' << 8) | 'A': return new dataHandlerDate;
    case ('D' << 8) | 'T': return new dataHandlerDateTime;
    case ('T' << 8) | 'M': return new dataHandlerTime;
    default: return nullptr;
    }
}
} // namespace

// With no stream this buffer is never on demand, so its word length 1 and endian type 1 are not
// used: loadFromStream runs only when a stream is set.
buffer::buffer(const ptr<baseObject>& externalLock, const std::string& dataType)
    : baseObject(externalLock), m_bufferType(dataType.size() == 2 ? dataType : std::string("OB")),
      m_originalBufferPosition(0), m_originalBufferLength(0), m_originalWordLength(1), m_originalEndianType(1)
{
}

// Nothing is read here; the region and its byte layout are kept for loadFromStream,
// getStreamReader and getBufferSizeBytes.
buffer::buffer(const ptr<baseObject>& externalLock, const std::string& dataType,
               const ptr<baseStream>& originalStream, std::uint32_t bufferPosition, std::uint32_t bufferLength,
               std::uint32_t wordLength, std::uint32_t endianType)
    : baseObject(externalLock), m_bufferType(dataType.size() == 2 ? dataType : std::string("OB")),
      m_originalStream(originalStream), m_originalBufferPosition(bufferPosition),
      m_originalBufferLength(bufferLength), m_originalWordLength(wordLength), m_originalEndianType(endianType)
{
}

std::string buffer::getDataType() const
{
    return m_bufferType;
}

ptr<memory> buffer::loadFromStream()
{
    HALVORAN_FUNCTION_START(L"buffer::getDataHandler")

    // A length read from a damaged file must not allocate more than the
    // stream can deliver.
    const std::uint64_t end = static_cast<std::uint64_t>(m_originalBufferPosition) + m_originalBufferLength;
    // The sum is taken in 64 bits so it cannot wrap: position 0xFFFFFFF0 with length 0x20 gives
    // 0x100000010 and is refused, where a 32-bit sum would give 0x10.
    if (end > m_originalStream->getSize())
        HALVORAN_THROW(streamExceptionEOF, "Attempt to read past the end of the file");

    // A zero-length value returns this block without reading the stream.
    ptr<memory> loaded(memoryPool::instance()->obtain(m_originalBufferLength));
    if (m_originalBufferLength != 0)
    {
        ptr<streamReader> reader(new streamReader(m_originalStream, m_originalBufferPosition, m_originalBufferLength));
        reader->read(loaded->data(), m_originalBufferLength);

        // Floating-point values are reordered by their own size, whatever
        // word size the creator passed.
        std::uint32_t wordLength = m_originalWordLength;
        if (m_bufferType == "FL")
            wordLength = 4;
        else if (m_bufferType == "FD")
            wordLength = 8;
        // Only whole words are reordered: a 10-byte FD value has 10 / 8 = 1 word fixed and its
        // last 2 bytes left as read. A word length of 0 skips the step and the division.
        if (wordLength != 0)
            streamController::fixByteOrder(loaded->data(), wordLength, m_originalEndianType,
                                           m_originalBufferLength / wordLength);
    }
    return loaded;

    HALVORAN_FUNCTION_END()
}

ptr<handlers::dataHandler> buffer::getDataHandler(bool bWrite, bool bRaw, std::uint32_t size)
{
    HALVORAN_FUNCTION_START(L"buffer::getDataHandler")

    lockObject lockAccess(this);

    ptr<memory> working(m_memory);
    // The loaded block is not kept in m_memory, so an on-demand buffer reads its stream again on
    // every call until commit.
    if (m_originalStream && (!working || working->empty()))
        working = loadFromStream();

    // bRaw picks the raw handler whatever the VR; otherwise the VR chooses, and an unknown one
    // gives null and the throw below.
    ptr<handlers::dataHandler> handler(bRaw ? new handlers::dataHandlerRaw : createHandler(m_bufferType));
    if (!handler)
        HALVORAN_THROW(bufferExceptionUnknownType, "Unknown data type requested");

    if (!working)
        working = new memory;

    ptr<memory> handlerMemory(working);
    // A writing handler never gets the buffer's own block but a pooled copy, so readers of the
    // value see no change until commit.
    if (bWrite)
    {
        const std::uint32_t currentSize = working->size();
        std::uint64_t newSize = currentSize;
        // Only an empty value takes the requested size, counted in units: with a unit size of 2
        // and size 3 the handler gets 6 zeroed bytes. A non-empty value keeps its size, and size
        // is ignored.
        if (currentSize == 0)
            newSize = static_cast<std::uint64_t>(handler->getUnitSize()) * size;
        // The product is in 64 bits, so 0x10000 units of 0x10000 bytes are refused instead of
        // wrapping to 0.
        if (newSize > 0xFFFFFFFFu)
            HALVORAN_THROW(handlers::dataHandlerExceptionTooLarge, "The requested data size is too large");
        handlerMemory = memoryPool::instance()->obtain(static_cast<std::uint32_t>(newSize));
        if (currentSize != 0)
            handlerMemory->copyFrom(working);
        else if (!handlerMemory->empty())
            std::memset(handlerMemory->data(), 0, handlerMemory->size());
    }

    // The handler carries the VR because copyBack reads it back as the type to commit.
    handler->m_bufferType = m_bufferType;
    handler->setCharsetInfo(&m_charsetsList);
    handler->parseBuffer(handlerMemory);
    if (handler->getSize() != 0)
        handler->setPointer(0);

    // Connected last: a handler whose preparation failed never writes back.
    if (bWrite)
    {
        handler->m_buffer = this;
        transactionsManager::addHandlerToTransaction(handler);
    }
    return handler;

    HALVORAN_FUNCTION_END()
}

ptr<handlers::dataHandler> buffer::getDataHandler(bool bWrite, std::uint32_t size)
{
    HALVORAN_FUNCTION_START(L"buffer::getDataHandler")

    return getDataHandler(bWrite, false, size);

    HALVORAN_FUNCTION_END()
}

ptr<handlers::dataHandlerRaw> buffer::getDataHandlerRaw(bool bWrite, std::uint32_t size)
{
    HALVORAN_FUNCTION_START(L"buffer::getDataHandlerRaw")

    ptr<handlers::dataHandler> handler = getDataHandler(bWrite, true, size);
    // The downcast holds because getDataHandler with bRaw true only creates a dataHandlerRaw.
    return ptr<handlers::dataHandlerRaw>(static_cast<handlers::dataHandlerRaw*>(handler.get()));

    HALVORAN_FUNCTION_END()
}

ptr<streamReader> buffer::getStreamReader()
{
    HALVORAN_FUNCTION_START(L"buffer::getStreamReader")

    lockObject lockAccess(this);
    // An on-demand value is read straight from its stream region, with no copy loaded first.
    if (m_originalStream && (!m_memory || m_memory->empty()))
        return ptr<streamReader>(new streamReader(m_originalStream, m_originalBufferPosition, m_originalBufferLength));

    // Otherwise a read-only raw handler exposes the current block, and bufferStream holds that
    // handler for as long as the reader uses the stream.
    ptr<handlers::dataHandlerRaw> raw = getDataHandlerRaw(false, 0);
    if (!raw)
        return ptr<streamReader>();
    return ptr<streamReader>(new streamReader(ptr<baseStream>(new bufferStream(raw)), 0, 0));

    HALVORAN_FUNCTION_END()
}

std::uint32_t buffer::getBufferSizeBytes()
{
    HALVORAN_FUNCTION_START(L"buffer::getBufferSizeBytes")

    lockObject lockAccess(this);
    // An on-demand value reports its recorded length; nothing is read to answer.
    if (m_originalStream && (!m_memory || m_memory->empty()))
        return m_originalBufferLength;
    if (!m_memory)
        return 0;
    return m_memory->size();

    HALVORAN_FUNCTION_END()
}

void buffer::copyBack(handlers::dataHandler* pDisconnectHandler)
{
    HALVORAN_FUNCTION_START(L"buffer::copyBack")

    lockObject lockAccess(this);
    // The handler's bytes are staged in a fresh block; m_memory and the other live fields change
    // only in commit.
    m_temporaryMemory = new memory;
    pDisconnectHandler->buildBuffer(m_temporaryMemory);

    // The staged charsets start from the buffer's own list and are then updated with the list the
    // handler reports.
    m_temporaryCharsets.clear();
    charsetsList::copyCharsets(&m_charsetsList, &m_temporaryCharsets);
    charsetsList::tCharsetsList handlerCharsets;
    pDisconnectHandler->getCharsetList(&handlerCharsets);
    charsetsList::updateCharsets(&handlerCharsets, &m_temporaryCharsets);

    const std::uint32_t size = m_temporaryMemory->size();
    // An odd length is padded with the handler's padding byte: 5 bytes become 6, with the pad at
    // index 5.
    if ((size & 1) != 0)
    {
        m_temporaryMemory->resize(size + 1);
        m_temporaryMemory->data()[size] = pDisconnectHandler->getPaddingByte();
    }
    m_temporaryBufferType = pDisconnectHandler->m_bufferType;

    HALVORAN_FUNCTION_END()
}

void buffer::commit()
{
    HALVORAN_FUNCTION_START(L"buffer::commit")

    lockObject lockAccess(this);
    // The staged block becomes the value, and the staged fields are emptied.
    m_memory = m_temporaryMemory;
    m_temporaryMemory.release();
    if (m_temporaryBufferType.size() == 2)
        m_bufferType = m_temporaryBufferType;
    m_temporaryBufferType.clear();
    m_charsetsList = m_temporaryCharsets;
    m_temporaryCharsets.clear();
    // Dropping the stream ends on-demand reading: from here on getDataHandler, getStreamReader and
    // getBufferSizeBytes use m_memory.
    m_originalStream.release();
    // Each watching tag's stamp gets a fresh number, so data::getChangeStamp returns a different
    // value after the commit.
    if (m_changeStamps)
    {
        for (const changeStamp& stamp : *m_changeStamps)
            stamp->store(newChangeStamp());
    }

    HALVORAN_FUNCTION_END()
}

void buffer::addChangeStamp(const changeStamp& stamp)
{
    HALVORAN_FUNCTION_START(L"buffer::addChangeStamp")

    lockObject lockAccess(this);
    // The vector is made only when a tag first watches this buffer. The same shared stamp is never
    // added twice, so repeated watchBuffer calls do not grow the list.
    if (!m_changeStamps)
        m_changeStamps = std::make_unique<std::vector<changeStamp>>();
    if (std::find(m_changeStamps->begin(), m_changeStamps->end(), stamp) == m_changeStamps->end())
        m_changeStamps->push_back(stamp);

    HALVORAN_FUNCTION_END()
}

void buffer::setCharsetsList(const charsetsList::tCharsetsList* pCharsetsList)
{
    HALVORAN_FUNCTION_START(L"buffer::setCharsetsList")

    lockObject lockAccess(this);
    m_charsetsList.clear();
    charsetsList::updateCharsets(pCharsetsList, &m_charsetsList);

    HALVORAN_FUNCTION_END()
}

void buffer::getCharsetsList(charsetsList::tCharsetsList* pCharsetsList) const
{
    HALVORAN_FUNCTION_START(L"buffer::getCharsetsList")

    charsetsList::copyCharsets(&m_charsetsList, pCharsetsList);

    HALVORAN_FUNCTION_END()
}

// The stream reads the handler's block in place and holds the handler so the block outlives the
// stream's use of it.
bufferStream::bufferStream(const ptr<handlers::dataHandlerRaw>& pDataHandler)
    : memoryStream(pDataHandler->getMemory()), m_dataHandler(pDataHandler)
{
}

bufferStream::~bufferStream()
{
    m_dataHandler.release();
}

} // namespace Halvoran::Varnix
