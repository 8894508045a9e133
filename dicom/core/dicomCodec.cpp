/*
 * Reads a DICOM stream into a dataSet and writes a dataSet back out as a DICOM file. readStream
 * checks for the "DICM" prefix or an old NEMA signature. parseStream then walks the tags,
 * recursing into sequence items, and hands each value to readTag, which keeps it in memory, as a
 * fragment, or as a buffer that points back into the stream. Writing runs writeStream →
 * buildStream → writeGroup → writeTag. The getTagLength, getGroupLength and getDataSetLength
 * methods size everything first, so an oversized value throws before any byte is written. The
 * itemsRead counter is shared by every parseStream call, so the sequence-item limit applies to the
 * whole file.
 */
#include "dicom/core/dicomCodec.h"

#include "dicom/base/exceptionsManager.h"
#include "dicom/base/streamException.h"
#include "dicom/core/dataHandlerRaw.h"
#include "dicom/core/dicomDictionary.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace Halvoran::Varnix::codecs
{

namespace
{
// The 32-bit length DICOM uses to mark an undefined length; it also bounds every length this codec
// writes.
constexpr std::uint32_t undefinedLength = 0xFFFFFFFFu;
// Passed as subItemLength to mean that no byte limit applies.
constexpr std::uint64_t noLimit = std::numeric_limits<std::uint64_t>::max();
const std::wstring implicitLittleEndian = L"1.2.840.10008.1.2";
const std::wstring explicitBigEndian = L"1.2.840.10008.1.2.2";

// Reads two bytes and converts them from endianType to host order, as one word of size 2.
std::uint16_t readUint16(streamReader* pStream, std::uint32_t endianType)
{
    std::uint16_t value;
    pStream->read(reinterpret_cast<std::uint8_t*>(&value), 2);
    streamController::fixByteOrder(reinterpret_cast<std::uint8_t*>(&value), 2, endianType, 1);
    return value;
}

std::uint32_t readUint32(streamReader* pStream, std::uint32_t endianType)
{
    std::uint32_t value;
    pStream->read(reinterpret_cast<std::uint8_t*>(&value), 4);
    streamController::fixByteOrder(reinterpret_cast<std::uint8_t*>(&value), 4, endianType, 1);
    return value;
}

// Decodes bytes that have already been read, without touching the stream, so group bytes can be
// decoded again once the byte order is known. For example, bytes 08 00 give 0x0008 low byte first
// and 0x0800 high byte first.
std::uint16_t uint16From(const std::uint8_t* bytes, std::uint32_t endianType)
{
    return endianType == streamController::lowByteEndian ? static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8))
                                                         : static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

// The value is a by-value copy, so swapping it in place leaves the caller's variable unchanged.
void writeUint16(streamWriter* pStream, std::uint16_t value, std::uint32_t endianType)
{
    streamController::fixByteOrder(reinterpret_cast<std::uint8_t*>(&value), 2, endianType, 1);
    pStream->write(reinterpret_cast<const std::uint8_t*>(&value), 2);
}

void writeUint32(streamWriter* pStream, std::uint32_t value, std::uint32_t endianType)
{
    streamController::fixByteOrder(reinterpret_cast<std::uint8_t*>(&value), 4, endianType, 1);
    pStream->write(reinterpret_cast<const std::uint8_t*>(&value), 4);
}

// Bytes left in the reader's stream after its position.
std::uint64_t bytesLeft(streamReader* pStream)
{
    const std::uint64_t size = pStream->getControlledStream()->getSize();
    const std::uint64_t position = pStream->absolutePosition();
    // Clamps to 0 when the position is past the recorded size, so the subtraction cannot wrap.
    return size > position ? size - position : 0;
}

// "(7FE0,0010)"
std::string tagText(std::uint16_t groupId, std::uint16_t tagId)
{
    // Eleven characters of "(XXXX,XXXX)" plus the terminator fit in 12.
    char text[12];
    std::snprintf(text, sizeof(text), "(%04X,%04X)", groupId, tagId);
    return text;
}

// Narrows a 64-bit sum to 32 bits. Any value from 0xFFFFFFFF up throws, because 0xFFFFFFFF itself
// would be read back as an undefined length.
std::uint32_t checkedLength(std::uint64_t length)
{
    if (length >= undefinedLength)
        throw codecExceptionValueTooLong("The data set is too large for 32-bit lengths");
    return static_cast<std::uint32_t>(length);
}
} // namespace

ptr<codec> dicomCodec::createCodec()
{
    return ptr<codec>(new dicomCodec);
}

// An empty syntax is accepted, which covers data sets with no transfer syntax tag.
bool dicomCodec::canHandleTransferSyntax(const std::wstring& transferSyntax)
{
    HALVORAN_FUNCTION_START(L"dicomCodec::canHandleTransferSyntax")

    return transferSyntax.empty() || transferSyntax == implicitLittleEndian ||
           transferSyntax == L"1.2.840.10008.1.2.1" || transferSyntax == explicitBigEndian ||
           transferSyntax == L"1.2.840.10008.1.2.5";

    HALVORAN_FUNCTION_END()
}

// Throws for an unsupported syntax instead of returning false; only the ".5" UID returns true.
bool dicomCodec::hasEncapsulatedPixelData(const std::wstring& transferSyntax)
{
    HALVORAN_FUNCTION_START(L"dicomCodec::hasEncapsulatedPixelData")

    if (!canHandleTransferSyntax(transferSyntax))
        HALVORAN_THROW(codecExceptionWrongTransferSyntax, "Cannot handle the transfer syntax");
    return transferSyntax == L"1.2.840.10008.1.2.5";

    HALVORAN_FUNCTION_END()
}

void dicomCodec::readStream(const ptr<streamReader>& pSourceStream, const ptr<dataSet>& pDataSet,
                            std::uint32_t maxSizeBufferLoad)
{
    HALVORAN_FUNCTION_START(L"dicomCodec::readStream")

    streamReader* pStream = pSourceStream.get();
    // Kept so the stream can be rewound when no "DICM" prefix is found.
    const std::uint32_t startPosition = pStream->position();

    std::uint8_t first[8];
    try
    {
        // A stream shorter than 8 bytes ends up as a wrong-format error rather than an end-of-file
        // error.
        pStream->read(first, 8);
    }
    catch (const streamExceptionEOF&)
    {
        HALVORAN_THROW(codecExceptionWrongFormat, "detected a wrong format");
    }

    // A relative seek: 8 bytes were already read, so 8 + 120 puts the reader at offset 128, just
    // past the preamble, where the prefix sits.
    pStream->seek(120, true);
    std::uint8_t prefix[4];
    pStream->read(prefix, 4);

    bool bExplicitDataType = true;
    if (std::memcmp(prefix, "DICM", 4) != 0)
    {
        // Without the prefix, the first 8 bytes must read as group 0x0008 low byte first, with a
        // zero high byte in the element and zeros in the top two bytes of a 32-bit implicit length
        // (so that length is below 65536).
        if (first[0] != 0x08 || first[1] != 0 || first[3] != 0 || first[6] != 0 || first[7] != 0)
            HALVORAN_THROW(codecExceptionWrongFormat, "detected a wrong format (checked old NEMA signature)");
        // Parsing restarts at the first byte in implicit VR, since old files carry no preamble.
        pStream->seek(startPosition);
        bExplicitDataType = false;
    }

    std::uint32_t itemsRead = 0;
    // Parsing always starts low byte first; parseStream switches the order itself when the first
    // group or the transfer syntax calls for it.
    parseStream(pSourceStream, pDataSet, bExplicitDataType, streamController::lowByteEndian, maxSizeBufferLoad,
                noLimit, true, 0, itemsRead);

    HALVORAN_FUNCTION_END()
}

// Returns the number of bytes it consumed. Callers compare that count with a defined item length
// to detect items that overrun.
std::uint64_t dicomCodec::parseStream(const ptr<streamReader>& pSourceStream, const ptr<dataSet>& pDataSet,
                                      bool bExplicitDataType, std::uint32_t endianType,
                                      std::uint32_t maxSizeBufferLoad, std::uint64_t subItemLength, bool bOutermost,
                                      std::uint32_t depth, std::uint32_t& itemsRead)
{
    HALVORAN_FUNCTION_START(L"dicomCodec::parseStream")

    if (depth > maxDepth)
        HALVORAN_THROW(dicomCodecExceptionDepthLimitReached, "Depth for embedded dataset reached");

    streamReader* pStream = pSourceStream.get();
    const dicomDictionary* dictionary = dicomDictionary::instance();
    // Together with order, these track the previous tag so that a group seen again out of sequence
    // is stored under a separate order index.
    std::uint16_t lastGroupId = 0;
    std::uint16_t lastTagId = 0;
    std::uint16_t order = 0;
    std::uint64_t counter = 0;
    // The byte-order probe and the transfer-syntax switch run only at the top level; nested items
    // inherit the settings through the parameters.
    bool bCheckByteOrder = bOutermost;
    bool bCheckTransferSyntax = bOutermost;

    // subItemLength stops a defined-length item at its end; noLimit leaves only the stream end or
    // a delimiter to stop the loop.
    while (!pStream->atEnd() && counter < subItemLength)
    {
        std::uint8_t groupBytes[2];
        pStream->read(groupBytes, 2);
        counter += 2;
        // A stream ending right after a group number is treated as the end, and the dangling two
        // bytes are dropped.
        if (pStream->atEnd())
            break;
        std::uint16_t tagId = uint16From(groupBytes, endianType);

        if (bCheckByteOrder)
        {
            bCheckByteOrder = false;
            // A first group decoded as 0x0200 means the bytes were 00 02, that is, group 0x0002
            // stored high byte first. The whole stream is then switched to high-byte order.
            if (tagId == 0x0200)
            {
                endianType = streamController::highByteEndian;
                tagId = 0x0002;
            }
        }
        // The first group other than 0x0002 means the meta group is complete. Its transfer syntax
        // (0002,0010) is read from pDataSet to pick the byte order and VR mode for the rest of the
        // stream.
        if (bCheckTransferSyntax && tagId != 0x0002)
        {
            bCheckTransferSyntax = false;
            const std::wstring transferSyntax = pDataSet->getUnicodeString(0x0002, 0, 0x0010, 0);
            if (transferSyntax == explicitBigEndian)
                endianType = streamController::highByteEndian;
            else if (transferSyntax == implicitLittleEndian)
                bExplicitDataType = false;
            // The group bytes are decoded again because the byte order may have just changed.
            tagId = uint16From(groupBytes, endianType);
        }

        const std::uint16_t tagSubId = readUint16(pStream, endianType);
        counter += 2;

        // An item delimitation tag ends this nested data set; its 4-byte length is consumed and
        // counted but otherwise ignored.
        if (tagId == 0xFFFE && tagSubId == 0xE00D)
        {
            readUint32(pStream, endianType);
            counter += 4;
            break;
        }

        std::uint32_t wordSize = 1;
        std::string tagType;
        std::uint32_t tagLength = 0;
        // Tags in group 0xFFFE carry no VR even in explicit mode.
        if (bExplicitDataType && tagId != 0xFFFE)
        {
            std::uint8_t typeBytes[4];
            pStream->read(typeBytes, 4);
            counter += 4;
            // The VR occupies the first two bytes. For short VRs the next two bytes are the 16-bit
            // length; for long VRs they are skipped and a 32-bit length follows.
            const std::string readType(reinterpret_cast<const char*>(typeBytes), 2);
            if (dictionary->isDataTypeValid(readType))
            {
                tagType = readType;
                wordSize = dictionary->getWordSize(readType);
                tagLength = uint16From(typeBytes + 2, endianType);
                if (dictionary->getLongLength(readType))
                {
                    tagLength = readUint32(pStream, endianType);
                    counter += 4;
                }
                // A value that passed through a node that did not know its tag
                // arrives as UN; when the dictionary knows the tag, the value is
                // read as what it is (a Specific Character Set as text, sizes as
                // numbers).
                if (tagType == "UN" && tagLength != undefinedLength)
                {
                    const std::string knownType = pDataSet->getDefaultDataType(tagId, tagSubId);
                    if (knownType.size() == 2 && knownType != "SQ" && knownType != "UN")
                    {
                        tagType = knownType;
                        wordSize = dictionary->getWordSize(knownType);
                    }
                }
            }
            else
            {
                // Not a VR: the four bytes are the 32-bit length of an
                // implicit tag.
                tagLength = endianType == streamController::lowByteEndian
                                ? static_cast<std::uint32_t>(typeBytes[0]) | (typeBytes[1] << 8) |
                                      (typeBytes[2] << 16) | (static_cast<std::uint32_t>(typeBytes[3]) << 24)
                                : (static_cast<std::uint32_t>(typeBytes[0]) << 24) | (typeBytes[1] << 16) |
                                      (typeBytes[2] << 8) | typeBytes[3];
                // tagType keeps the unrecognised bytes up to the first NUL, so the value is stored
                // with that type.
                tagType = readType.substr(0, readType.find('\0'));
            }
        }
        else
        {
            tagLength = readUint32(pStream, endianType);
            counter += 4;
            // Element 0 of any group is the group length, typed UL.
            if (tagSubId == 0)
            {
                tagType = "UL";
                wordSize = dictionary->getWordSize(tagType);
            }
            else
            {
                // When the dictionary gives no two-character default, tagType stays empty and
                // wordSize stays 1.
                const std::string defaultType = pDataSet->getDefaultDataType(tagId, tagSubId);
                if (defaultType.size() == 2)
                {
                    tagType = defaultType;
                    wordSize = dictionary->getWordSize(defaultType);
                }
            }
        }

        // A sequence delimitation met among tags ends the current data set without being stored.
        if (tagId == 0xFFFE && tagSubId == 0xE0DD)
            break;

        // Example: (0008,0020) followed by (0008,0010) gives 8 ≤ 8 and 0x10 ≤ 0x20, so order
        // becomes 1. A higher group resets order to 0.
        if (tagId <= lastGroupId && tagSubId <= lastTagId)
            ++order;
        else if (tagId > lastGroupId)
            order = 0;
        lastGroupId = tagId;
        lastTagId = tagSubId;

        // A defined-length value that is not a sequence is read in one piece; readTag returns its
        // length for the counter.
        if (tagLength != undefinedLength && tagType != "SQ")
        {
            counter += readTag(pSourceStream, pDataSet, tagLength, tagId, order, tagSubId, tagType, endianType,
                               wordSize, 0, maxSizeBufferLoad);
            continue;
        }

        // A sequence, or a value of undefined length: a list of items.
        const bool bUndefined = tagLength == undefinedLength;
        // Tracks the bytes left in a defined-length list; an undefined-length list ends only at a
        // sequence delimitation.
        std::uint64_t remaining = tagLength;
        std::uint32_t itemNumber = 0;
        while (bUndefined || remaining != 0)
        {
            // Recorded before the item header so the nested data set knows where its item starts
            // in the stream.
            const std::uint32_t itemPosition = pStream->absolutePosition();
            const std::uint16_t itemGroup = readUint16(pStream, endianType);
            const std::uint16_t itemElement = readUint16(pStream, endianType);
            const std::uint32_t itemLength = readUint32(pStream, endianType);
            counter += 8;
            if (!bUndefined)
            {
                if (remaining < 8)
                    HALVORAN_THROW(codecExceptionCorruptedFile, "dicomCodec::readTag detected a corrupted tag");
                // Each item header takes 8 bytes: group, element and a 32-bit length.
                remaining -= 8;
            }
            if (itemGroup == 0xFFFE && itemElement == 0xE0DD)
                break;

            // A defined-length item in a value that is not a sequence is an encapsulated fragment,
            // stored under buffer id itemNumber.
            if (itemLength != undefinedLength && tagType != "SQ")
            {
                if (!bUndefined && itemLength > remaining)
                    HALVORAN_THROW(codecExceptionCorruptedFile, "dicomCodec::readTag detected a corrupted tag");
                // The first item is the offset table, the others are fragments.
                if (itemNumber > maxFragments)
                    HALVORAN_THROW(dicomCodecExceptionTooManyFragments,
                                   "The value of the tag " + tagText(tagId, tagSubId) + " is cut into more than " +
                                       std::to_string(maxFragments) + " fragments");
                counter += readTag(pSourceStream, pDataSet, itemLength, tagId, order, tagSubId, tagType, endianType,
                                   wordSize, itemNumber++, maxSizeBufferLoad);
                if (!bUndefined)
                    remaining -= itemLength;
                continue;
            }

            if (!bUndefined && itemLength != undefinedLength && itemLength > remaining)
                HALVORAN_THROW(codecExceptionCorruptedFile, "dicomCodec::readTag detected a corrupted tag");
            // Every item is a data set of its own, however little of the file it takes:
            // the items of the whole file are counted, at every depth.
            if (itemsRead == maxSequenceItems)
                HALVORAN_THROW(dicomCodecExceptionTooManySequenceItems,
                               "The file holds more than " + std::to_string(maxSequenceItems) +
                                   " sequence items (the one past them is in the tag " + tagText(tagId, tagSubId) +
                                   ")");
            ++itemsRead;
            ptr<dataSet> item(new dataSet(ptr<baseObject>(new baseObject)));
            item->setItemPosition(itemPosition);
            // An undefined item length lets the nested parse run until its item delimitation tag.
            const std::uint64_t itemLimit = itemLength == undefinedLength ? noLimit : itemLength;
            const std::uint64_t itemCount = parseStream(pSourceStream, item, bExplicitDataType, endianType,
                                                        maxSizeBufferLoad, itemLimit, false, depth + 1, itemsRead);
            // The nested parse read past the item's declared length.
            if (itemLimit != noLimit && itemCount > itemLimit)
                HALVORAN_THROW(codecExceptionCorruptedFile, "dicomCodec::readTag detected a corrupted tag");
            counter += itemCount;
            if (!bUndefined)
            {
                if (itemCount > remaining)
                    HALVORAN_THROW(codecExceptionCorruptedFile, "dicomCodec::readTag detected a corrupted tag");
                remaining -= itemCount;
            }
            // Items are stored under order 0 of the tag, numbered in the order they were read.
            pDataSet->getTag(tagId, 0, tagSubId, true)->setDataSet(itemNumber++, item);
        }
    }
    return counter;

    HALVORAN_FUNCTION_END()
}

// Stores one value, or one fragment when bufferId is non-zero, and returns the number of bytes it
// consumed. bufferId 0 is a plain value.
std::uint32_t dicomCodec::readTag(const ptr<streamReader>& pSourceStream, const ptr<dataSet>& pDataSet,
                                  std::uint32_t tagLengthDWord, std::uint16_t tagId, std::uint16_t order,
                                  std::uint16_t tagSubId, const std::string& tagType, std::uint32_t endianType,
                                  std::uint32_t wordSize, std::uint32_t bufferId, std::uint32_t maxSizeBufferLoad)
{
    HALVORAN_FUNCTION_START(L"dicomCodec::readTag")

    streamReader* pStream = pSourceStream.get();

    // A length beyond the end of the stream is refused before anything is
    // allocated or skipped. A value within the bytes the reader holds already
    // needs no look at the stream's size (a system call for a file, once per
    // fragment of a file of a million fragments otherwise).
    if (tagLengthDWord > pStream->bufferedBytes() && tagLengthDWord > bytesLeft(pStream))
    {
        // A length past the end that is also over maxSizeBufferLoad is reported as corruption; a
        // smaller one as end of file.
        if (tagLengthDWord > maxSizeBufferLoad)
            HALVORAN_THROW(codecExceptionCorruptedFile, "dicomCodec::readTag detected a corrupted tag");
        HALVORAN_THROW(streamExceptionEOF, "Attempt to read past the end of the file");
    }

    if (bufferId != 0 && !(tagId == 0xFFFC && tagSubId == 0xFFFC))
    {
        // A fragment of an encapsulated value: its tag keeps it in a few bytes, not in a
        // buffer of its own.
        ptr<data> tag = pDataSet->getGroup(tagId, order, true)->getTag(tagSubId, true);
        // Saved so the check below can confirm that storeBuffer consumed exactly tagLengthDWord
        // bytes. If storeBuffer returns false, the fragment falls through to the ordinary paths.
        const std::uint32_t position = pStream->position();
        if (tag->storeBuffer(bufferId, tagType, pStream, tagLengthDWord, maxSizeBufferLoad, wordSize, endianType))
        {
            if (static_cast<std::uint64_t>(pStream->position()) != static_cast<std::uint64_t>(position) + tagLengthDWord)
                HALVORAN_THROW(codecExceptionCorruptedFile, "dicomCodec::readTag detected a corrupted tag");
            return tagLengthDWord;
        }
    }

    // A value larger than maxSizeBufferLoad is not read now. The stream skips over it, and a
    // buffer records the stream, absolute offset, length, word size and byte order so the value
    // can be loaded later.
    if (tagLengthDWord > maxSizeBufferLoad)
    {
        const std::uint32_t position = pStream->position();
        const std::uint32_t absolutePosition = pStream->absolutePosition();
        pStream->seek(tagLengthDWord, true);
        // A seek that stopped short of the full length means the value runs past the data.
        if (static_cast<std::uint64_t>(pStream->position()) != static_cast<std::uint64_t>(position) + tagLengthDWord)
            HALVORAN_THROW(codecExceptionCorruptedFile, "dicomCodec::readTag detected a corrupted tag");

        ptr<data> tag = pDataSet->getGroup(tagId, order, true)->getTag(tagSubId, true);
        ptr<buffer> onDemand(new buffer(ptr<baseObject>(tag->getLockRoot()), tagType,
                                        pStream->getControlledStream(), absolutePosition, tagLengthDWord, wordSize,
                                        endianType));
        tag->setBuffer(bufferId, onDemand);
        return tagLengthDWord;
    }

    // The handler is created before the zero-length check, so an empty value still leaves its tag
    // in the data set.
    ptr<handlers::dataHandlerRaw> handler =
        pDataSet->getDataHandlerRaw(tagId, order, tagSubId, bufferId, true, tagType);
    if (tagLengthDWord == 0)
        return 0;
    handler->setSize(tagLengthDWord);
    pStream->read(handler->getMemoryBuffer(), tagLengthDWord);
    // Converts in words of wordSize bytes; with wordSize 2 and length 8, four words are converted.
    // Tag (FFFC,FFFC) and types with word size 0 are left as read.
    if (!(tagId == 0xFFFC && tagSubId == 0xFFFC) && wordSize != 0)
        streamController::fixByteOrder(handler->getMemoryBuffer(), wordSize, endianType, tagLengthDWord / wordSize);
    return tagLengthDWord;

    HALVORAN_FUNCTION_END()
}

// An unknown type is written as SQ when item 0 is a data set, otherwise as OB.
std::string dicomCodec::writtenDataType(const ptr<data>& pData)
{
    std::string dataType = pData->getDataType();
    if (!dicomDictionary::instance()->isDataTypeValid(dataType))
        dataType = pData->getDataSet(0) ? "SQ" : "OB";
    return dataType;
}

// Returns the value length and reports the header size and whether the value is written as an item
// list. Indices are scanned until one has neither a buffer nor a data set.
std::uint32_t dicomCodec::getTagLength(const ptr<data>& pData, bool bExplicitDataType, std::uint32_t* pHeaderLength,
                                       bool* pbSequence)
{
    HALVORAN_FUNCTION_START(L"dicomCodec::getTagLength")

    std::uint64_t length = 0;
    std::uint32_t items = 0;
    std::uint32_t bufferItems = 0;
    bool bSequence = false;
    for (std::uint32_t n = 0;; ++n)
    {
        ptr<dataSet> item = pData->getDataSet(n);
        const bool bBuffer = pData->bufferExists(n);
        if (!item && !bBuffer)
            break;
        if (bBuffer)
        {
            length += pData->getBufferSize(n);
            ++bufferItems;
            ++items;
        }
        if (item)
        {
            // Each nested data set adds its 8-byte item header.
            length += 8 + static_cast<std::uint64_t>(getDataSetLength(item, bExplicitDataType));
            bSequence = true;
            ++items;
        }
    }
    const std::string dataType = writtenDataType(pData);
    // Several buffers also make a list. For example, fragments of 100 and 200 bytes give 300 + 2 ×
    // 8 item headers + 8 delimiter = 324.
    if (dataType == "SQ" || items > 1)
        bSequence = true;
    if (bSequence)
        length += 8ull * bufferItems + 8;

    *pHeaderLength = 8;
    // The header is 8 bytes in implicit mode (tag 4 + length 4) and for explicit short VRs (tag 4
    // + VR 2 + length 2). It is 12 bytes for lists and long VRs.
    if (bExplicitDataType && (bSequence || dicomDictionary::instance()->getLongLength(dataType)))
        *pHeaderLength = 12;
    // Throwing here is what lets writeTag cast a short-VR length to 16 bits.
    if (bExplicitDataType && *pHeaderLength == 8 && length > 0xFFFF)
        HALVORAN_THROW(codecExceptionValueTooLong,
                       "A value is too long for the 16-bit length of its value representation");
    *pbSequence = bSequence;
    return checkedLength(length);

    HALVORAN_FUNCTION_END()
}

// Sums header plus value length for every tag except element 0, whose value is the length being
// computed.
std::uint32_t dicomCodec::getGroupLength(const ptr<dataGroup>& pGroup, bool bExplicitDataType)
{
    HALVORAN_FUNCTION_START(L"dicomCodec::getGroupLength")

    std::uint64_t length = 0;
    ptr<dataCollectionIterator<data>> tags = pGroup->getDataIterator();
    for (; tags->isValid(); tags->incIterator())
    {
        if (tags->getId() == 0)
            continue;
        std::uint32_t headerLength = 0;
        bool bSequence = false;
        length += getTagLength(tags->getData(), bExplicitDataType, &headerLength, &bSequence);
        length += headerLength;
    }
    return checkedLength(length);

    HALVORAN_FUNCTION_END()
}

std::uint32_t dicomCodec::getDataSetLength(const ptr<dataSet>& pDataSet, bool bExplicitDataType)
{
    HALVORAN_FUNCTION_START(L"dicomCodec::getDataSetLength")

    std::uint64_t length = 0;
    ptr<dataCollectionIterator<dataGroup>> groups = pDataSet->getDataIterator();
    for (; groups->isValid(); groups->incIterator())
        length += 12 + static_cast<std::uint64_t>(getGroupLength(groups->getData(), bExplicitDataType));
    return checkedLength(length);

    HALVORAN_FUNCTION_END()
}

void dicomCodec::writeStream(const ptr<streamWriter>& pDestStream, const ptr<dataSet>& pDataSet)
{
    HALVORAN_FUNCTION_START(L"dicomCodec::writeStream")

    const std::wstring transferSyntax = pDataSet->getUnicodeString(0x0002, 0, 0x0010, 0);
    // Any syntax other than implicit little endian is written with explicit VR, an empty one
    // included.
    const bool bExplicitDataType = transferSyntax != implicitLittleEndian;
    const std::uint32_t endianType =
        transferSyntax == explicitBigEndian ? streamController::highByteEndian : streamController::lowByteEndian;

    // Every length is computed (and every value checked) before the first
    // byte goes out.
    getDataSetLength(pDataSet, bExplicitDataType);
    if (ptr<dataGroup> metaGroup = pDataSet->getGroup(0x0002, 0, false))
        getGroupLength(metaGroup, true);

    const std::uint8_t preamble[128] = {};
    // A 128-byte zero preamble and then "DICM", which puts the prefix at offset 128, where
    // readStream looks for it.
    pDestStream->write(preamble, 128);
    pDestStream->write(reinterpret_cast<const std::uint8_t*>("DICM"), 4);
    buildStream(pDestStream, pDataSet, bExplicitDataType, endianType, true);
    pDestStream->flush();

    HALVORAN_FUNCTION_END()
}

// Writes groups in iterator order; nested items call it with bOutermost false so their group
// 0x0002 follows the stream's settings.
void dicomCodec::buildStream(const ptr<streamWriter>& pDestStream, const ptr<dataSet>& pDataSet,
                             bool bExplicitDataType, std::uint32_t endianType, bool bOutermost)
{
    HALVORAN_FUNCTION_START(L"dicomCodec::buildStream")

    ptr<dataCollectionIterator<dataGroup>> groups = pDataSet->getDataIterator();
    for (; groups->isValid(); groups->incIterator())
    {
        const std::uint16_t groupId = groups->getId();
        // The file-meta group is always explicit VR, low byte first.
        if (bOutermost && groupId == 0x0002)
            writeGroup(pDestStream, groups->getData(), groupId, true, streamController::lowByteEndian);
        else
            writeGroup(pDestStream, groups->getData(), groupId, bExplicitDataType, endianType);
    }

    HALVORAN_FUNCTION_END()
}

void dicomCodec::writeGroup(const ptr<streamWriter>& pDestStream, const ptr<dataGroup>& pGroup, std::uint16_t groupId,
                            bool bExplicitDataType, std::uint32_t endianType)
{
    HALVORAN_FUNCTION_START(L"dicomCodec::writeGroup")

    streamWriter* pStream = pDestStream.get();
    // Recomputed here for this group's own VR mode and written first as element 0.
    const std::uint32_t groupLength = getGroupLength(pGroup, bExplicitDataType);
    writeUint16(pStream, groupId, endianType);
    // Element 0, then UL with a 16-bit length of 4 in explicit mode, or a 32-bit length of 4 in
    // implicit mode, then the 4-byte value.
    writeUint16(pStream, 0, endianType);
    if (bExplicitDataType)
    {
        pStream->write(reinterpret_cast<const std::uint8_t*>("UL"), 2);
        writeUint16(pStream, 4, endianType);
    }
    else
        writeUint32(pStream, 4, endianType);
    writeUint32(pStream, groupLength, endianType);

    ptr<dataCollectionIterator<data>> tags = pGroup->getDataIterator();
    for (; tags->isValid(); tags->incIterator())
    {
        if (tags->getId() == 0)
            continue;
        // The group number is written here because writeTag starts with the element number.
        writeUint16(pStream, groupId, endianType);
        writeTag(pDestStream, tags->getData(), tags->getId(), bExplicitDataType, endianType);
    }

    HALVORAN_FUNCTION_END()
}

// Writes the element number, VR and length, then each buffer and item in index order, and a
// sequence delimitation after a list.
void dicomCodec::writeTag(const ptr<streamWriter>& pDestStream, const ptr<data>& pData, std::uint16_t tagId,
                          bool bExplicitDataType, std::uint32_t endianType)
{
    HALVORAN_FUNCTION_START(L"dicomCodec::writeTag")

    streamWriter* pStream = pDestStream.get();
    std::uint32_t headerLength = 0;
    bool bSequence = false;
    const std::uint32_t tagLength = getTagLength(pData, bExplicitDataType, &headerLength, &bSequence);
    const std::string dataType = writtenDataType(pData);
    // Lists go out with undefined length and end with a delimiter; other values carry
    // getTagLength's count.
    const std::uint32_t writtenLength = bSequence ? undefinedLength : tagLength;

    writeUint16(pStream, tagId, endianType);
    if (bExplicitDataType)
    {
        pStream->write(reinterpret_cast<const std::uint8_t*>(dataType.data()), 2);
        if (headerLength == 12)
        {
            // Long-length explicit headers keep two zero bytes between the VR and the 32-bit
            // length.
            writeUint16(pStream, 0, endianType);
            writeUint32(pStream, writtenLength, endianType);
        }
        else
            writeUint16(pStream, static_cast<std::uint16_t>(writtenLength), endianType);
    }
    else
        writeUint32(pStream, writtenLength, endianType);

    const std::uint32_t wordSize = dicomDictionary::instance()->getWordSize(dataType);
    // Reused across buffers so byte swapping works on a copy and the stored value keeps its
    // in-memory order.
    std::vector<std::uint8_t> swapped;
    for (std::uint32_t n = 0;; ++n)
    {
        ptr<dataSet> item = pData->getDataSet(n);
        const bool bBuffer = pData->bufferExists(n);
        if (!item && !bBuffer)
            break;
        if (bBuffer)
        {
            ptr<handlers::dataHandlerRaw> raw = pData->getDataHandlerRaw(n, false, "");
            const std::uint32_t size = raw->getSize();
            // In a list, each buffer gets its own item header carrying its size.
            if (bSequence)
            {
                writeUint16(pStream, 0xFFFE, endianType);
                writeUint16(pStream, 0xE000, endianType);
                writeUint32(pStream, size, endianType);
            }
            if (size != 0)
            {
                if (wordSize > 1)
                {
                    swapped.assign(raw->getMemoryBuffer(), raw->getMemoryBuffer() + size);
                    streamController::fixByteOrder(swapped.data(), wordSize, endianType, size / wordSize);
                    pStream->write(swapped.data(), size);
                }
                else
                    pStream->write(raw->getMemoryBuffer(), size);
            }
        }
        if (item)
        {
            // Records where the item starts in the output, as parseStream does when reading.
            item->setItemPosition(pStream->absolutePosition());
            writeUint16(pStream, 0xFFFE, endianType);
            writeUint16(pStream, 0xE000, endianType);
            // Items are written with a defined length computed ahead of time, so they need no item
            // delimitation tag.
            writeUint32(pStream, getDataSetLength(item, bExplicitDataType), endianType);
            buildStream(pDestStream, item, bExplicitDataType, endianType, false);
        }
    }
    // A sequence delimitation with zero length closes every undefined-length list.
    if (bSequence)
    {
        writeUint16(pStream, 0xFFFE, endianType);
        writeUint16(pStream, 0xE0DD, endianType);
        writeUint32(pStream, 0, endianType);
    }

    HALVORAN_FUNCTION_END()
}

} // namespace Halvoran::Varnix::codecs
