// Frames of the pixel data and lookup tables of a data set.
#include "dicom/base/exceptionsManager.h"
#include "dicom/base/lockObject.h"
#include "dicom/base/memoryPool.h"
#include "dicom/base/memoryStream.h"
#include "dicom/base/streamController.h"
#include "dicom/base/streamException.h"
#include "dicom/core/codec.h"
#include "dicom/core/codecFactory.h"
#include "dicom/core/colorTransformsFactory.h"
#include "dicom/core/dataHandlerRaw.h"
#include "dicom/core/dataSet.h"
#include "dicom/core/buffer.h"
#include "dicom/core/jpegCodec.h"
#include "dicom/core/jpegFrameStarts.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace Halvoran::Varnix
{

namespace
{
// A reader over a buffer of the pixel data. A value left in a big-endian
// stream is read through a reordered copy, so that the codec always finds
// 16-bit words in the machine's order, loaded or not.
ptr<streamReader> pixelReader(const ptr<data>& imageTag, std::uint32_t bufferId, bool bReorderWords)
{
    if (!bReorderWords)
        return imageTag->getStreamReader(bufferId);
    ptr<handlers::dataHandlerRaw> raw = imageTag->getDataHandlerRaw(bufferId, false, "");
    if (!raw)
        return ptr<streamReader>();
    return ptr<streamReader>(new streamReader(ptr<baseStream>(new bufferStream(raw)), 0, 0));
}

// Bits of one native frame of 1-bit samples (rows x columns x samples), 0 for frames of
// any other bits allocated, which start on a byte.
std::uint64_t oneBitFrameBits(dataSet& frames)
{
    if (frames.getUnsignedLong(0x0028, 0, 0x0100, 0) != 1)
        return 0;
    std::uint64_t samplesPerPixel = frames.getUnsignedLong(0x0028, 0, 0x0002, 0);
    if (samplesPerPixel == 0)
        samplesPerPixel = 1;
    return static_cast<std::uint64_t>(frames.getUnsignedLong(0x0028, 0, 0x0010, 0)) *
           frames.getUnsignedLong(0x0028, 0, 0x0011, 0) * samplesPerPixel;
}

// Native frames of 1-bit samples follow each other without padding, so frame n starts at bit n x frameBits, which need not be the first bit of a
// byte. Reads the frame's bits from the pixel data and gives a reader over them moved
// to start on a byte (samples are packed least significant bit first).
ptr<streamReader> bitAlignedFrame(const ptr<streamReader>& pixels, std::uint32_t frameNumber,
                                  std::uint64_t frameBits)
{
    HALVORAN_FUNCTION_START(L"dataSet::bitAlignedFrame")

    const std::uint64_t firstBit = frameBits * frameNumber;
    const std::uint64_t firstByte = firstBit / 8;
    const std::uint32_t shift = static_cast<std::uint32_t>(firstBit % 8);
    const std::uint64_t frameBytes = (frameBits + 7) / 8;
    const std::uint64_t spanBytes = (shift + frameBits + 7) / 8;
    if (firstByte > 0xFFFFFFFFu || spanBytes > 0xFFFFFFFFu)
        HALVORAN_THROW(dataSetImageDoesntExist, "The requested image doesn't exist");
    const ptr<baseStream> controlled = pixels->getControlledStream();
    if (controlled && firstByte + spanBytes > controlled->getSize())
        HALVORAN_THROW(streamExceptionEOF, "Attempt to read past the end of the file");

    std::vector<std::uint8_t> span(static_cast<std::size_t>(spanBytes) + 1, 0);
    pixels->seek(static_cast<std::uint32_t>(firstByte), false);
    pixels->read(span.data(), static_cast<std::uint32_t>(spanBytes));
    ptr<memory> aligned(memoryPool::instance()->obtain(static_cast<std::uint32_t>(frameBytes)));
    std::uint8_t* out = aligned->data();
    for (std::uint64_t i = 0; i < frameBytes; ++i)
        out[i] = shift == 0 ? span[i]
                            : static_cast<std::uint8_t>((span[i] >> shift) | (span[i + 1] << (8 - shift)));
    return ptr<streamReader>(new streamReader(ptr<baseStream>(new memoryStream(aligned)), 0, 0));

    HALVORAN_FUNCTION_END()
}

// The fragments of a pixel data tag as the search for frames reads them; the reader of
// the fragment read last is kept, since its bytes are mostly read a few at a time.
class tagFragments : public fragmentBytes
{
public:
    explicit tagFragments(const ptr<data>& imageTag) : m_imageTag(imageTag) {}

    std::uint32_t size(std::uint32_t fragment) override { return m_imageTag->getBufferSize(fragment); }

    bool read(std::uint32_t fragment, std::uint32_t offset, std::uint8_t* destination, std::uint32_t length) override
    {
        if (!m_reader || m_readerFragment != fragment)
        {
            m_reader = m_imageTag->getStreamReader(fragment);
            m_readerFragment = fragment;
        }
        if (!m_reader)
            return false;
        m_reader->seek(offset, false);
        m_reader->read(destination, length);
        return true;
    }

private:
    ptr<data> m_imageTag;
    std::uint32_t m_readerFragment = 0;
    ptr<streamReader> m_reader;
};
} // namespace

ptr<image> dataSet::getImage(std::uint32_t frameNumber)
{
    HALVORAN_FUNCTION_START(L"dataSet::getImage")

    // The codec is made before the data set is locked: threads that read frames of one
    // data set wait for each other only while a frame is found.
    const std::wstring transferSyntax = getUnicodeString(0x0002, 0, 0x0010, 0);
    ptr<codecs::codec> pCodec = codecs::codecFactory::getCodec(transferSyntax);
    if (!pCodec)
        HALVORAN_THROW(dataSetExceptionUnknownTransferSyntax,
                       "None of the codecs support the specified transfer syntax");

    lockObject lockAccess(this);

    ptr<data> imageTag = getTag(0x7FE0, 0, 0x0010, false);
    if (!imageTag)
        HALVORAN_THROW(dataSetImageDoesntExist, "The requested image doesn't exist");
    const std::string imageDataType = imageTag->getDataType();
    const bool bReorderWords = transferSyntax == L"1.2.840.10008.1.2.2" && imageDataType == "OW" &&
                               streamController::getPlatformEndian() != streamController::highByteEndian;

    ptr<streamReader> imageStream;
    bool bPositionsNeeded = true;
    const bool bEncapsulated = imageTag->getBufferSize(1) != 0;

    if (bEncapsulated)
    {
        std::uint32_t firstBuffer = 0, endBuffer = 0, totalLength = 0;
        if (imageTag->getBufferSize(0) == 0)
        {
            // No offset table: the frames are found in the fragments.
            const std::vector<std::uint32_t>& starts = frameStartFragments(imageTag);
            if (starts.size() < 2 || frameNumber >= starts.size() - 1)
                HALVORAN_THROW(dataSetImageDoesntExist, "The requested image doesn't exist");
            firstBuffer = starts[frameNumber];
            endBuffer = starts[frameNumber + 1];
            std::uint64_t frameLength = 0;
            for (std::uint32_t bufferId = firstBuffer; bufferId < endBuffer; ++bufferId)
                frameLength += imageTag->getBufferSize(bufferId);
            // A frame of more than 4 GB cannot be joined in one block.
            if (frameLength > 0xFFFFFFFFu)
                HALVORAN_THROW(dataSetImageDoesntExist, "The requested image doesn't exist");
            totalLength = static_cast<std::uint32_t>(frameLength);
        }
        else
            totalLength = getFrameBufferIds(frameNumber, &firstBuffer, &endBuffer);

        if (endBuffer - firstBuffer <= 1)
        {
            imageStream = imageTag->getStreamReader(firstBuffer);
            if (!imageStream)
                HALVORAN_THROW(dataSetImageDoesntExist, "The requested image doesn't exist");
        }
        else
        {
            // The frame's fragments joined in one block, in one pass.
            ptr<memory> joined(memoryPool::instance()->obtain(totalLength));
            // Never past the block, whatever the fragments say now.
            if (!imageTag->copyBuffers(firstBuffer, endBuffer, joined->data(), totalLength))
                HALVORAN_THROW(dataSetCorruptedOffsetTable, "The basic offset table is corrupted");
            imageStream = new streamReader(ptr<baseStream>(new memoryStream(joined)), 0, 0);
        }
        bPositionsNeeded = false;
    }

    if (!imageStream && frameNumber <= 0xFFFFu)
    {
        ptr<data> frameTag = getTag(0x7FE0, static_cast<std::uint16_t>(frameNumber), 0x0010, false);
        if (frameTag)
            imageStream = pixelReader(frameTag, 0, bReorderWords);
        if (imageStream)
            bPositionsNeeded = false;
    }

    if (!imageStream)
    {
        imageStream = pixelReader(imageTag, 0, bReorderWords);
        if (!imageStream)
            HALVORAN_THROW(dataSetImageDoesntExist, "The requested image doesn't exist");

        // The frames the pixel data hold bound everything the stated count
        // would size: a count of 2^31 frames over a few bytes sizes nothing.
        bool bBits = false;
        const std::uint64_t frameLength = nativeFrameLength(imageDataType, &bBits);
        if (frameLength == 0)
        {
            // Without the size tags no frame can be found; the codec says
            // what is missing.
            pCodec->getImage(ptr<dataSet>(this), imageStream, imageDataType);
            HALVORAN_THROW(codecs::codecExceptionCorruptedFile, "The size tags are not available");
        }
        const std::uint64_t pixelDataLength = imageTag->getBufferSize(0);
        const std::uint64_t heldFrames =
            std::min<std::uint64_t>(bBits ? pixelDataLength * 8 / frameLength : pixelDataLength / frameLength,
                                    0xFFFFFFFFu);

        std::uint32_t framesNumber = 1;
        if (!getDataType(0x0028, 0, 0x0008).empty())
        {
            framesNumber = getUnsignedLong(0x0028, 0, 0x0008, 0);
            // An empty (or zero) count: the frames the pixel data hold.
            if (framesNumber == 0)
                framesNumber = static_cast<std::uint32_t>(heldFrames);
        }
        if (frameNumber >= framesNumber)
            HALVORAN_THROW(dataSetImageDoesntExist, "The requested image doesn't exist");
        if (frameNumber >= heldFrames)
            HALVORAN_THROW(streamExceptionEOF,
                           "The pixel data of " + std::to_string(pixelDataLength) + " bytes hold " +
                               std::to_string(heldFrames) + (heldFrames == 1 ? " frame" : " frames") + " of " +
                               std::to_string(frameLength) + (bBits ? " bits" : " bytes") +
                               ", not the " + std::to_string(framesNumber) +
                               " frames that the number of frames (0028,0008) states");
        framesNumber = static_cast<std::uint32_t>(std::min<std::uint64_t>(framesNumber, heldFrames));

        // 1-bit frames that do not end on a byte are found by their first bit, not by
        // the reader positions where the frames before them ended.
        const std::uint64_t frameBits = oneBitFrameBits(*this);
        if (frameBits % 8 != 0)
        {
            imageStream = bitAlignedFrame(imageStream, frameNumber, frameBits);
            bPositionsNeeded = false;
        }
        else
        {
            if (m_imagesPositions.size() != framesNumber)
            {
                m_imagesPositions.clear();
                m_imagesPositions.resize(framesNumber, 0);
            }
            for (std::uint32_t scanFrame = 0; scanFrame < frameNumber; ++scanFrame)
            {
                if (m_imagesPositions[scanFrame] == 0)
                {
                    pCodec->getImage(ptr<dataSet>(this), imageStream, imageDataType);
                    m_imagesPositions[scanFrame] = imageStream->position();
                }
                else if (m_imagesPositions[scanFrame + 1] == 0 || scanFrame == frameNumber - 1)
                    imageStream->seek(m_imagesPositions[scanFrame], false);
            }
        }
    }

    const double spacingY = getDouble(0x0028, 0, 0x0030, 0);
    const double spacingX = getDouble(0x0028, 0, 0x0030, 1);

    if (!bPositionsNeeded)
        lockAccess.unlock();

    ptr<image> pImage;
    try
    {
        pImage = pCodec->getImage(ptr<dataSet>(this), imageStream, imageDataType);
    }
    catch (const streamExceptionEOF&)
    {
        // Every fragment was checked against the file as the file was read: a frame that
        // runs out is damaged, not the file cut short.
        if (!bEncapsulated)
            throw;
        HALVORAN_THROW(codecs::codecExceptionCorruptedFile,
                       "The data of frame " + std::to_string(frameNumber) + " end before its image");
    }

    if (bPositionsNeeded && frameNumber < m_imagesPositions.size())
        m_imagesPositions[frameNumber] = imageStream->position();

    if (pImage)
    {
        std::uint32_t sizeX = 0, sizeY = 0;
        pImage->getSize(&sizeX, &sizeY);
        pImage->setSizeMm(sizeX * spacingX, sizeY * spacingY);
    }
    return pImage;

    HALVORAN_FUNCTION_END()
}

std::uint32_t dataSet::getFrameBufferIds(std::uint32_t frameId, std::uint32_t* pFirstBuffer,
                                         std::uint32_t* pEndBuffer)
{
    HALVORAN_FUNCTION_START(L"dataSet::getFrameBufferIds")

    lockObject lockAccess(this);
    ptr<data> imageTag = getTag(0x7FE0, 0, 0x0010, false);
    if (!imageTag)
        HALVORAN_THROW(dataSetImageDoesntExist, "Image not in the table offset");
    std::uint32_t length = 0;
    switch (offsetFrames(imageTag).frameFragments(frameId, pFirstBuffer, pEndBuffer, &length))
    {
    case offsetTableFrames::fault::none: return length;
    case offsetTableFrames::fault::notInTable: HALVORAN_THROW(dataSetImageDoesntExist, "Image not in the table offset");
    case offsetTableFrames::fault::insideFragment: HALVORAN_THROW(dataSetImageDoesntExist, "Image not in the offset table");
    case offsetTableFrames::fault::pastTheEnd:
    // A frame of more than 4 GB cannot be joined in one block.
    case offsetTableFrames::fault::tooLong: break;
    }
    HALVORAN_THROW(dataSetCorruptedOffsetTable, "The basic offset table is corrupted");

    HALVORAN_FUNCTION_END()
}

std::uint32_t dataSet::getFrameBufferId(std::uint32_t offset)
{
    HALVORAN_FUNCTION_START(L"dataSet::getFrameBufferId")

    lockObject lockAccess(this);
    ptr<data> imageTag = getTag(0x7FE0, 0, 0x0010, false);
    if (!imageTag)
        return 0;
    std::uint32_t fragment = 0;
    switch (offsetFrames(imageTag).fragmentAt(offset, &fragment))
    {
    case offsetTableFrames::fault::none: return fragment;
    case offsetTableFrames::fault::insideFragment: HALVORAN_THROW(dataSetImageDoesntExist, "Image not in the offset table");
    default: break;
    }
    HALVORAN_THROW(dataSetCorruptedOffsetTable, "The basic offset table is corrupted");

    HALVORAN_FUNCTION_END()
}

std::uint32_t dataSet::getJpegFrameComponents(std::uint32_t frameNumber)
{
    HALVORAN_FUNCTION_START(L"dataSet::getJpegFrameComponents")

    lockObject lockAccess(this);
    ptr<data> imageTag = getTag(0x7FE0, 0, 0x0010, false);
    if (!imageTag)
        return 0;
    // Native data: the value itself, as one fragment.
    std::uint32_t firstBuffer = 0, endBuffer = 1;
    if (imageTag->getBufferSize(1) != 0)
    {
        if (imageTag->getBufferSize(0) == 0)
        {
            const std::vector<std::uint32_t>& starts = frameStartFragments(imageTag);
            if (starts.size() < 2 || frameNumber >= starts.size() - 1)
                return 0;
            firstBuffer = starts[frameNumber];
            endBuffer = starts[frameNumber + 1];
        }
        else
            getFrameBufferIds(frameNumber, &firstBuffer, &endBuffer);
    }
    else if (frameNumber != 0 || !imageTag->bufferExists(0))
        return 0;
    tagFragments fragments(imageTag);
    return jpegFrameComponents(fragments, firstBuffer, endBuffer);

    HALVORAN_FUNCTION_END()
}

const offsetTableFrames& dataSet::offsetFrames(const ptr<data>& imageTag)
{
    // The stamp is taken before the fragments are read: a change while they are read
    // gives a stamp this index was not found under.
    const std::uint64_t stamp = imageTag->getChangeStamp();
    if (stamp == m_offsetFramesStamp)
        return m_offsetFrames;

    // The sizes of the tag's fragments, up to the first it does not hold.
    class tagSizes : public fragmentSizes
    {
    public:
        explicit tagSizes(const ptr<data>& tag) : m_tag(tag) {}
        bool size(std::uint32_t fragment, std::uint32_t* pLength) override
        {
            if (!m_tag->bufferExists(fragment))
                return false;
            *pLength = m_tag->getBufferSize(fragment);
            return true;
        }

    private:
        const ptr<data>& m_tag;
    } sizes(imageTag);
    ptr<handlers::dataHandlerRaw> table = imageTag->getDataHandlerRaw(0, false, "");
    m_offsetFramesStamp = 0;
    m_offsetFrames = offsetTableFrames(sizes, static_cast<bool>(table), table ? table->getMemoryBuffer() : nullptr,
                                       table ? table->getSize() : 0);
    m_offsetFramesStamp = stamp;
    return m_offsetFrames;
}

const std::vector<std::uint32_t>& dataSet::frameStartFragments(const ptr<data>& imageTag)
{
    // The stated number of frames: 0 when (0028,0008) is missing, empty, 0 or not a number.
    const std::uint32_t statedFrames = getUnsignedLong(0x0028, 0, 0x0008, 0);
    const std::wstring transferSyntax = getUnicodeString(0x0002, 0, 0x0010, 0);

    // Found once per set of fragments, stated count and transfer syntax: kept while the
    // fragment before the end exists and the end does not.
    if (m_frameStarts.size() >= 2 && m_frameStartsCount == statedFrames && m_frameStartsSyntax == transferSyntax &&
        imageTag->bufferExists(m_frameStarts.back() - 1) && !imageTag->bufferExists(m_frameStarts.back()))
        return m_frameStarts;

    std::uint32_t endFragment = 1;
    while (imageTag->bufferExists(endFragment) && endFragment != 0xFFFFFFFFu)
        ++endFragment;
    const std::uint32_t fragments = endFragment - 1;

    m_frameStarts.clear();
    m_frameStartsCount = statedFrames;
    m_frameStartsSyntax = transferSyntax;
    // JPEG frames are told by their markers: a fragment that does not begin an image is
    // not a frame, even when there are as many fragments as frames stated.
    const ptr<codecs::codec> syntaxCodec = codecs::codecFactory::getCodec(transferSyntax);
    const bool bJpegSyntax = dynamic_cast<codecs::jpegCodec*>(syntaxCodec.get()) != nullptr;
    if (fragments != 0 && statedFrames == fragments && !bJpegSyntax)
    {
        // As many fragments as frames: one fragment per frame.
        for (std::uint32_t bufferId = 1; bufferId <= endFragment; ++bufferId)
            m_frameStarts.push_back(bufferId);
        return m_frameStarts;
    }
    if (statedFrames == 1 && fragments != 0)
    {
        // Every fragment of a single frame belongs to it.
        m_frameStarts = {1, endFragment};
        return m_frameStarts;
    }

    // JPEG frames are told by their markers; other pixel data (RLE) have one fragment per
    // frame.
    tagFragments fragmentsRead(imageTag);
    m_frameStarts = jpegFrameStarts(fragmentsRead, endFragment, statedFrames);
    return m_frameStarts;
}

std::uint64_t dataSet::nativeFrameLength(const std::string& imageDataType, bool* pBits)
{
    *pBits = false;
    const std::wstring colorSpace = getUnicodeString(0x0028, 0, 0x0004, 0);
    std::uint64_t channels = getUnsignedLong(0x0028, 0, 0x0002, 0);
    if (channels == 0)
        channels = 1;
    const std::uint64_t width = getUnsignedLong(0x0028, 0, 0x0011, 0);
    const std::uint64_t height = getUnsignedLong(0x0028, 0, 0x0010, 0);
    const std::uint64_t allocatedBits = getUnsignedLong(0x0028, 0, 0x0100, 0);
    if (width == 0 || height == 0 || allocatedBits == 0 || width > 0xFFFFFFFFu || height > 0xFFFFFFFFu ||
        channels > 0xFFu || allocatedBits > 0xFFu)
        return 0;
    // The samples as the codec reads them: chroma of half the width (and
    // height) when sub-sampled, the luminance of an even width (height).
    const bool bSubSampledX = channels > 1 && transforms::colorTransforms::colorTransformsFactory::isSubsampledX(colorSpace);
    const bool bSubSampledY = channels > 1 && transforms::colorTransforms::colorTransformsFactory::isSubsampledY(colorSpace);
    const std::uint64_t evenX = bSubSampledX ? (width + 1) & ~1ull : width;
    const std::uint64_t evenY = bSubSampledY ? (height + 1) & ~1ull : height;
    const std::uint64_t samples =
        evenX * evenY + (channels - 1) * (evenX >> (bSubSampledX ? 1 : 0)) * (evenY >> (bSubSampledY ? 1 : 0));
    const std::uint64_t bits = samples * allocatedBits;
    if (allocatedBits == 1)
    {
        // 1-bit frames follow each other without padding.
        *pBits = true;
        return bits;
    }
    // Other frames start on a byte, or on a word for packed samples in words.
    const bool bWords = imageDataType == "OW" && allocatedBits != 8 && allocatedBits != 16;
    return bWords ? (bits + 15) / 16 * 2 : (bits + 7) / 8;
}

std::uint32_t dataSet::getPixelDataFrames()
{
    HALVORAN_FUNCTION_START(L"dataSet::getPixelDataFrames")

    lockObject lockAccess(this);
    ptr<data> imageTag = getTag(0x7FE0, 0, 0x0010, false);
    if (!imageTag)
        return 0;
    if (imageTag->getBufferSize(1) != 0)
    {
        const std::uint32_t tableLength = imageTag->getBufferSize(0);
        if (tableLength != 0)
            return tableLength / 4;
        return static_cast<std::uint32_t>(frameStartFragments(imageTag).size() - 1);
    }
    if (getTag(0x7FE0, 1, 0x0010, false))
    {
        // One pixel data group per frame.
        std::uint32_t groups = 1;
        while (groups <= 0xFFFFu && getTag(0x7FE0, static_cast<std::uint16_t>(groups), 0x0010, false))
            ++groups;
        return groups;
    }
    bool bBits = false;
    const std::uint64_t frameLength = nativeFrameLength(imageTag->getDataType(), &bBits);
    if (frameLength == 0)
        return 0;
    const std::uint64_t pixelDataLength = imageTag->getBufferSize(0);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(
        bBits ? pixelDataLength * 8 / frameLength : pixelDataLength / frameLength, 0xFFFFFFFFu));

    HALVORAN_FUNCTION_END()
}

ptr<lut> dataSet::getLut(std::uint16_t groupId, std::uint16_t tagId, std::uint32_t lutId)
{
    HALVORAN_FUNCTION_START(L"dataSet::getLut")

    lockObject lockAccess(this);
    ptr<dataSet> item = getSequenceItem(groupId, 0, tagId, lutId);
    if (!item)
        return ptr<lut>();
    ptr<lut> table(new lut);
    ptr<handlers::dataHandler> descriptor = item->getDataHandler(0x0028, 0, 0x3002, 0, false, "");
    ptr<handlers::dataHandler> lutData = item->getDataHandler(0x0028, 0, 0x3006, 0, false, "");
    const std::wstring description = item->getUnicodeString(0x0028, 0, 0x3003, 0);
    table->setLut(descriptor, lutData, description);
    return table;

    HALVORAN_FUNCTION_END()
}

} // namespace Halvoran::Varnix
