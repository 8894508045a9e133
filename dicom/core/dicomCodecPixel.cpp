// Pixel data of the DICOM stream codec: native and RLE frames.
#include "dicom/base/exceptionsManager.h"
#include "dicom/base/streamException.h"
#include "dicom/core/colorTransformsFactory.h"
#include "dicom/core/dicomCodec.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Halvoran::Varnix::codecs
{

using transforms::colorTransforms::colorTransformsFactory;

namespace
{
// The DICOM transfer syntax UID of RLE Lossless. Both getImage and setImage compare the data set's
// transfer syntax against it to choose the RLE path over the native one.
const wchar_t* const rleTransferSyntax = L"1.2.840.10008.1.2.5";

// Segment offsets an RLE header has room for.
constexpr std::uint32_t rleMaxSegments = 15;
// The RLE header is 16 little-endian 32-bit words: the segment count first, then the byte offset
// of each segment. Offsets count from the header's first byte, so the first segment normally sits
// at offset 64.
constexpr std::uint32_t rleHeaderSize = 64;

// Assembles the value from four bytes, least significant first, whatever the host's byte order.
// For example, the bytes 40 00 00 00 give 64.
std::uint32_t readLittleEndian32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The inverse of readLittleEndian32: the value 64 is stored as the bytes 40 00 00 00.
void writeLittleEndian32(std::uint8_t* p, std::uint32_t value)
{
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
    p[2] = static_cast<std::uint8_t>(value >> 16);
    p[3] = static_cast<std::uint8_t>(value >> 24);
}

// PackBits coding of one row: runs of at least 4 equal bytes (at most 128)
// become a control byte and the value, the bytes between them literal
// blocks of at most 128. Appends to pDest (when given) and returns the
// number of bytes produced.
std::uint32_t packRow(const std::uint8_t* pRow, std::uint32_t length, std::vector<std::uint8_t>* pDest)
{
    // Bytes produced so far, counted even when pDest is null. A caller can therefore learn the
    // coded size without building the output.
    std::uint32_t produced = 0;
    // Splits [start, end) into blocks of at most 128 bytes, each behind a control byte of its
    // length minus one (0..127). For example, 130 literal bytes become a control of 127 with 128
    // bytes, then a control of 1 with 2 bytes: 132 bytes in all.
    const auto emitLiteral = [&](std::uint32_t start, std::uint32_t end) {
        while (start < end)
        {
            const std::uint32_t block = std::min<std::uint32_t>(end - start, 128);
            if (pDest != nullptr)
            {
                pDest->push_back(static_cast<std::uint8_t>(block - 1));
                pDest->insert(pDest->end(), pRow + start, pRow + start + block);
            }
            produced += block + 1;
            start += block;
        }
    };

    // Start of the pending literal stretch. It is emitted only when a run is found or the row
    // ends, so adjacent non-run bytes share blocks.
    std::uint32_t literalStart = 0;
    std::uint32_t position = 0;
    while (position < length)
    {
        std::uint32_t runLength = 1;
        // Counts how many bytes from position on equal pRow[position], capped at 128 and at the
        // row's end.
        while (position + runLength < length && runLength < 128 && pRow[position + runLength] == pRow[position])
            ++runLength;
        // Runs of 2 or 3 equal bytes stay literal: a run costs two bytes, so coding that short a
        // run would gain little or nothing over the literal block.
        if (runLength >= 4)
        {
            emitLiteral(literalStart, position);
            if (pDest != nullptr)
            {
                // A run is coded as 257 minus its length, which always lies in 129..253. For
                // example, a run of 4 gives 253 and a run of 128 gives 129. readRLECompressed
                // decodes it back as 257 - control.
                pDest->push_back(static_cast<std::uint8_t>(257 - runLength));
                pDest->push_back(pRow[position]);
            }
            produced += 2;
            position += runLength;
            literalStart = position;
        }
        else
            ++position;
    }
    // Flushes whatever literal bytes follow the last run; this does nothing when the row ended on
    // a run.
    emitLiteral(literalStart, length);
    return produced;
}
} // namespace

// The transfer syntax is ignored. Every syntax this codec handles gets the same cap, so samples
// fit in 16 bits with the high bit at most 15.
std::uint32_t dicomCodec::getMaxHighBit(std::string /* transferSyntax */)
{
    return 15;
}

std::uint32_t dicomCodec::suggestAllocatedBits(std::wstring transferSyntax, std::uint32_t highBit)
{
    // RLE splits samples into whole byte planes, so the allocation is rounded up to a multiple of
    // 8. For example, a high bit of 11 gives (11 + 8) & ~7 = 16, and a high bit of 7 gives 8.
    if (transferSyntax == rleTransferSyntax)
        return (highBit + 8) & ~7u;
    // Native data is bit-packed, so only the bits up to the high bit are allocated: a high bit of
    // 11 gives 12.
    return highBit + 1;
}

void dicomCodec::checkStatedBits(dataSet& pixels)
{
    HALVORAN_FUNCTION_START(L"dicomCodec::checkStatedBits")

    const std::uint32_t allocatedBits = pixels.getUnsignedLong(0x0028, 0, 0x0100, 0);
    // A tag that is absent reads as 0 here, which is what lets an unstated value pass the check
    // below.
    const std::uint32_t storedBits = pixels.getUnsignedLong(0x0028, 0, 0x0101, 0);
    const std::uint32_t highBit = pixels.getUnsignedLong(0x0028, 0, 0x0102, 0);
    // For example, 16 allocated, 12 stored and a high bit of 11 passes. A high bit of 16, or 17
    // stored bits, throws. With 0 allocated nothing is checked.
    if (allocatedBits != 0 && (storedBits > allocatedBits || highBit >= allocatedBits))
        HALVORAN_THROW(codecExceptionCorruptedFile, "The bits allocated, stored or the high bit are not valid");

    HALVORAN_FUNCTION_END()
}

ptr<image> dicomCodec::getImage(const ptr<dataSet>& pData, const ptr<streamReader>& pSourceStream,
                                std::string dataType)
{
    HALVORAN_FUNCTION_START(L"dicomCodec::getImage")

    const std::wstring transferSyntax = pData->getUnicodeString(0x0002, 0, 0x0010, 0);
    const bool bRleCompressed = transferSyntax == rleTransferSyntax;

    // Photometric interpretation. When it is missing, 0 or 1 samples per pixel means MONOCHROME2
    // with one channel, and 3 means RGB. Any other count keeps an empty colour space.
    std::wstring colorSpace = pData->getUnicodeString(0x0028, 0, 0x0004, 0);
    std::uint8_t channelsNumber = static_cast<std::uint8_t>(pData->getUnsignedLong(0x0028, 0, 0x0002, 0));
    if (colorSpace.empty())
    {
        if (channelsNumber == 0 || channelsNumber == 1)
        {
            colorSpace = L"MONOCHROME2";
            channelsNumber = 1;
        }
        else if (channelsNumber == 3)
            colorSpace = L"RGB";
    }

    const std::uint32_t imageSizeX = pData->getUnsignedLong(0x0028, 0, 0x0011, 0);
    const std::uint32_t imageSizeY = pData->getUnsignedLong(0x0028, 0, 0x0010, 0);
    // Planar configuration 0 (or absent) means the samples of a pixel lie together. A single
    // channel is always treated as interleaved, whatever the tag says.
    const bool bInterleaved = channelsNumber <= 1 || pData->getUnsignedLong(0x0028, 0, 0x0006, 0) == 0;
    const bool b2Complement = pData->getUnsignedLong(0x0028, 0, 0x0103, 0) != 0;
    const std::uint8_t allocatedBits = static_cast<std::uint8_t>(pData->getUnsignedLong(0x0028, 0, 0x0100, 0));
    const std::uint8_t storedBits = static_cast<std::uint8_t>(pData->getUnsignedLong(0x0028, 0, 0x0101, 0));
    std::uint8_t highBit = static_cast<std::uint8_t>(pData->getUnsignedLong(0x0028, 0, 0x0102, 0));
    // A high bit below the stored bits minus one is raised to it. For example, 12 stored bits with
    // no high bit stated give a high bit of 11. This keeps highBit + 1 >= storedBits, which the
    // mask below relies on.
    if (storedBits != 0 && highBit < storedBits - 1)
        highBit = static_cast<std::uint8_t>(storedBits - 1);

    if (imageSizeX == 0 || imageSizeY == 0)
        HALVORAN_THROW(codecExceptionCorruptedFile, "The size tags are not available");
    // A stored value must fit the bits allocated, its high bit inside them.
    checkStatedBits(*pData);
    // Without bits the packer would never advance; above 31 the masks and
    // the sign extension do not fit the 32-bit samples.
    if (allocatedBits == 0 || allocatedBits > 32 || storedBits == 0 || highBit >= 31)
        HALVORAN_THROW(codecExceptionCorruptedFile, "The bits allocated, stored or the high bit are not valid");

    // Subsampling is taken from the colour space through colorTransformsFactory, and only for
    // colour images. A monochrome image never has subsampled channels.
    const bool bSubSampledX = channelsNumber > 1 && colorTransformsFactory::isSubsampledX(colorSpace);
    const bool bSubSampledY = channelsNumber > 1 && colorTransformsFactory::isSubsampledY(colorSpace);

    // A high bit below 8 selects an 8-bit image and anything else a 16-bit one. The signed depths
    // are used when pixel representation (0028,0103) is non-zero.
    std::uint8_t depth = 0;
    if (b2Complement)
        depth = highBit < 8 ? image::depthS8 : image::depthS16;
    else
        depth = highBit < 8 ? image::depthU8 : image::depthU16;

    ptr<image> pImage(new image);
    ptr<handlers::imageHandler> handler;
    // With no channels no handler is created, so the next check throws. That check also refuses an
    // image whose channel count differs from samples per pixel, such as an unknown colour space.
    if (channelsNumber != 0)
        handler = pImage->create(imageSizeX, imageSizeY, depth, colorSpace, highBit);
    if (!handler || pImage->getChannelsNumber() != channelsNumber)
        HALVORAN_THROW(codecExceptionCorruptedFile, "Cannot allocate the image's buffer");

    // The bytes of a frame must be in the stream before its samples are
    // allocated: a damaged size does not make a huge block for nothing. An
    // RLE run of two bytes gives at most 128 samples.
    if (bRleCompressed)
    {
        // The bytes of all byte planes of the frame. For example, 512x512, one channel and 16 bits
        // allocated give 524288 bytes, so at least 8192 bytes must remain in the stream.
        const std::uint64_t planeSamples =
            static_cast<std::uint64_t>(imageSizeX) * imageSizeY * channelsNumber * ((allocatedBits + 7u) / 8u);
        const ptr<baseStream> controlled = pSourceStream->getControlledStream();
        // The check is made only when the reader exposes a controlled stream with a known size.
        if (controlled && planeSamples / 64 > controlled->getSize())
            HALVORAN_THROW(streamExceptionEOF, "Attempt to read past the end of the file");
    }
    else
    {
        // Subsampled dimensions are rounded up to even, matching allocChannels. For example, a
        // 3-channel image 5 wide and 4 high, subsampled horizontally only, gives 6x4 = 24
        // luminance samples plus 2 * 3 * 4 = 24 chroma samples. At 8 bits that is 48 bytes.
        const std::uint64_t evenX = bSubSampledX ? (static_cast<std::uint64_t>(imageSizeX) + 1) & ~1ull : imageSizeX;
        const std::uint64_t evenY = bSubSampledY ? (static_cast<std::uint64_t>(imageSizeY) + 1) & ~1ull : imageSizeY;
        std::uint64_t samples = evenX * evenY;
        if (channelsNumber > 1)
            samples += (channelsNumber - 1) * (evenX >> (bSubSampledX ? 1 : 0)) * (evenY >> (bSubSampledY ? 1 : 0));
        // Packed bits rounded up to whole bytes: 48 samples of 12 bits need 72 bytes.
        const std::uint64_t frameBytes = (samples * allocatedBits + 7) / 8;
        const ptr<baseStream> controlled = pSourceStream->getControlledStream();
        if (controlled && frameBytes > controlled->getSize())
            HALVORAN_THROW(streamExceptionEOF, "Attempt to read past the end of the file");
    }

    // Channel buffers are allocated only after the size checks, at the padded even size when
    // subsampled.
    allocChannels(channelsNumber, imageSizeX, imageSizeY, bSubSampledX, bSubSampledY);

    // Keeps only the stored bits, which end at the high bit. For example, a high bit of 11 with 12
    // stored gives (1<<12) - (1<<0) = 0xFFF. A high bit of 15 with 12 stored gives (1<<16) -
    // (1<<4) = 0xFFF0, dropping the four bits below the stored ones.
    const std::uint32_t mask = static_cast<std::uint32_t>((std::uint64_t{1} << (highBit + 1)) -
                                                          (std::uint64_t{1} << (highBit + 1 - storedBits)));

    if (bRleCompressed)
    {
        if (bSubSampledX || bSubSampledY)
            HALVORAN_THROW(codecExceptionCorruptedFile, "Cannot read subsampled RLE images");
        readRLECompressed(imageSizeX, imageSizeY, channelsNumber, pSourceStream.get(), allocatedBits, mask,
                          bInterleaved);
    }
    else
    {
        // A value read as OW is taken in 16-bit words; any other VR is read byte by byte. This
        // matters only to readPixel's 16-bit and packed paths.
        const std::uint8_t wordSize = dataType == "OW" ? 2 : 1;
        if (bInterleaved)
            readUncompressedInterleaved(channelsNumber, bSubSampledX, bSubSampledY, pSourceStream.get(), wordSize,
                                        allocatedBits, mask);
        else
            readUncompressedNotInterleaved(channelsNumber, pSourceStream.get(), wordSize, allocatedBits, mask);
    }

    // Two's complement: samples with the sign bit set get every bit above the high bit set. For
    // example, with a high bit of 11, signBit is 0x800 and extension is 0xFFFFF000, so 0xFFF
    // becomes -1.
    if (b2Complement)
    {
        const std::uint32_t signBit = std::uint32_t{1} << highBit;
        const std::uint32_t extension = ~((signBit << 1) - 1);
        for (const ptr<channel>& pChannel : m_channels)
        {
            std::int32_t* pSample = pChannel->m_pBuffer;
            for (std::uint32_t i = 0; i < pChannel->m_bufferSize; ++i, ++pSample)
                if (static_cast<std::uint32_t>(*pSample) & signBit)
                    *pSample = static_cast<std::int32_t>(static_cast<std::uint32_t>(*pSample) | extension);
        }
    }

    // Channel 0 was given sampling factors equal to factorX and factorY by allocChannels, so its
    // ratio is 1. The ratio passed for every other channel depends on its own sampling factor.
    const std::uint32_t factorX = bSubSampledX ? 2 : 1;
    const std::uint32_t factorY = bSubSampledY ? 2 : 1;
    for (std::uint32_t channelNumber = 0; channelNumber < channelsNumber; ++channelNumber)
    {
        const ptr<channel>& pChannel = m_channels[channelNumber];
        handler->copyFromInt32Interleaved(
            pChannel->m_pBuffer, factorX / pChannel->m_samplingFactorX, factorY / pChannel->m_samplingFactorY, 0, 0,
            pChannel->m_width * factorX / pChannel->m_samplingFactorX,
            pChannel->m_height * factorY / pChannel->m_samplingFactorY, channelNumber, imageSizeX, imageSizeY,
            channelsNumber);
    }
    handler.release();
    return pImage;

    HALVORAN_FUNCTION_END()
}

// The quality and two's complement arguments are ignored: masking at the high bit writes signed
// values in their low bits unchanged.
void dicomCodec::setImage(const ptr<streamWriter>& pDestStream, const ptr<image>& pImage,
                          std::wstring transferSyntax, int /* imageQuality */, std::string dataType,
                          int allocatedBits, bool bSubSampledX, bool bSubSampledY, bool bInterleaved,
                          bool /* b2Complement */)
{
    HALVORAN_FUNCTION_START(L"dicomCodec::setImage")

    std::uint32_t imageSizeX = 0, imageSizeY = 0;
    pImage->getSize(&imageSizeX, &imageSizeY);
    const std::uint32_t highBit = pImage->getHighBit();
    std::uint32_t rowSize = 0, pixelSize = 0, channelsNumber = 0;
    ptr<handlers::imageHandler> handler = pImage->getDataHandler(false, &rowSize, &pixelSize, &channelsNumber);
    if (!handler || imageSizeX == 0 || imageSizeY == 0)
        HALVORAN_THROW(codecExceptionCorruptedFile, "The image has no pixels");
    // The same limits getImage applies, so that what is written here can be read back.
    if (allocatedBits <= 0 || allocatedBits > 32 || highBit >= 31)
        HALVORAN_THROW(codecExceptionCorruptedFile, "The bits allocated, stored or the high bit are not valid");
    // Subsampling is meaningless for one channel, so the flags are cleared rather than refused.
    if (channelsNumber <= 1)
        bSubSampledX = bSubSampledY = false;

    // RLE refuses any subsampling, and native data refuses vertical subsampling. Only horizontal
    // halving of the chroma remains writable.
    const bool bRle = transferSyntax == rleTransferSyntax;
    // The RLE segments hold every channel at full size, and native layouts
    // only halve the chroma horizontally.
    if ((bRle && (bSubSampledX || bSubSampledY)) || bSubSampledY)
        HALVORAN_THROW(codecExceptionCorruptedFile, "Cannot write images subsampled this way");

    // The image's samples are copied into this codec's channel buffers first. All the writers
    // below read from m_channels.
    allocChannels(channelsNumber, imageSizeX, imageSizeY, bSubSampledX, bSubSampledY);
    const std::uint32_t factorX = bSubSampledX ? 2 : 1;
    const std::uint32_t factorY = bSubSampledY ? 2 : 1;
    for (std::uint32_t channelNumber = 0; channelNumber < channelsNumber; ++channelNumber)
    {
        const ptr<channel>& pChannel = m_channels[channelNumber];
        handler->copyToInt32Interleaved(
            pChannel->m_pBuffer, factorX / pChannel->m_samplingFactorX, factorY / pChannel->m_samplingFactorY, 0, 0,
            pChannel->m_width * factorX / pChannel->m_samplingFactorX,
            pChannel->m_height * factorY / pChannel->m_samplingFactorY, channelNumber, imageSizeX, imageSizeY,
            channelsNumber);
    }
    handler.release();

    // Keeps every bit up to the high bit: a high bit of 11 gives 0xFFF. Unlike getImage, no low
    // bits are cleared.
    const std::uint32_t mask = static_cast<std::uint32_t>((std::uint64_t{1} << (highBit + 1)) - 1);
    const std::uint8_t bits = static_cast<std::uint8_t>(allocatedBits);
    if (bRle)
    {
        writeRLECompressed(imageSizeX, imageSizeY, channelsNumber, pDestStream.get(), bits, mask);
        // RLE output is complete here, since its segments are built and written in one block.
        return;
    }
    // OW, SS and US values are written in 16-bit words; any other VR byte by byte.
    const std::uint8_t wordSize = (dataType == "OW" || dataType == "SS" || dataType == "US") ? 2 : 1;
    if (bInterleaved || channelsNumber == 1)
        writeUncompressedInterleaved(channelsNumber, bSubSampledX, bSubSampledY, pDestStream.get(), wordSize, bits,
                                     mask);
    else
        writeUncompressedNotInterleaved(channelsNumber, pDestStream.get(), wordSize, bits, mask);

    HALVORAN_FUNCTION_END()
}

void dicomCodec::allocChannels(std::uint32_t channelsNumber, std::uint32_t sizeX, std::uint32_t sizeY,
                               bool bSubSampledX, bool bSubSampledY)
{
    HALVORAN_FUNCTION_START(L"dicomCodec::allocChannels")

    if (bSubSampledX && (sizeX & 1) != 0)
        ++sizeX;
    if (bSubSampledY && (sizeY & 1) != 0)
        ++sizeY;
    // Every entry is replaced with a new channel, so buffers from an earlier frame are not reused.
    // Only channel 0 gets sampling factors here.
    m_channels.resize(channelsNumber);
    for (std::uint32_t channelNumber = 0; channelNumber < channelsNumber; ++channelNumber)
    {
        ptr<channel> pChannel(new channel);
        if (channelNumber == 0)
        {
            pChannel->m_samplingFactorX = bSubSampledX ? 2 : 1;
            pChannel->m_samplingFactorY = bSubSampledY ? 2 : 1;
            pChannel->allocate(sizeX, sizeY);
        }
        else
            pChannel->allocate(bSubSampledX ? sizeX / 2 : sizeX, bSubSampledY ? sizeY / 2 : sizeY);
        m_channels[channelNumber] = pChannel;
    }

    HALVORAN_FUNCTION_END()
}

void dicomCodec::readUncompressedInterleaved(std::uint32_t channelsNumber, bool bSubSampledX, bool bSubSampledY,
                                             streamReader* pSourceStream, std::uint8_t wordSizeBytes,
                                             std::uint8_t allocatedBits, std::uint32_t mask)
{
    HALVORAN_FUNCTION_START(L"dicomCodec::readUncompressedInterleaved")

    if (bSubSampledY)
        HALVORAN_THROW(codecExceptionCorruptedFile, "Cannot read native images subsampled vertically");

    // One bit position is shared by all samples of the frame, so packed samples continue across
    // pixel and channel boundaries.
    std::uint8_t bitPointer = 0;
    const channel& luminance = *m_channels[0];
    if (channelsNumber == 1)
    {
        // A single channel is read straight into its buffer, with no regrouping.
        readPixel(pSourceStream, luminance.m_pBuffer, luminance.m_bufferSize, &bitPointer, wordSizeBytes,
                  allocatedBits, mask);
        return;
    }

    // Groups of samples: one per pixel, or two luminance samples and one of
    // every other channel per pair of pixels.
    const std::uint32_t groups = bSubSampledX ? (luminance.m_width / 2) * luminance.m_height : luminance.m_bufferSize;
    // For example, 4:2:2 with three channels 6 wide and 2 high gives 3 * 2 = 6 groups of 4 samples
    // each: Y, Y, Cb, Cr.
    const std::uint32_t groupSize = bSubSampledX ? channelsNumber + 1 : channelsNumber;
    // The whole frame is read into one scratch block, then scattered to the channels below.
    std::vector<std::int32_t> samples(static_cast<std::size_t>(groups) * groupSize);
    readPixel(pSourceStream, samples.data(), static_cast<std::uint32_t>(samples.size()), &bitPointer,
              wordSizeBytes, allocatedBits, mask);

    // Each group gives one or two luminance samples in order, and its remaining samples go to the
    // other channels at index group.
    const std::int32_t* pSample = samples.data();
    std::int32_t* pLuminance = luminance.m_pBuffer;
    for (std::uint32_t group = 0; group < groups; ++group)
    {
        *pLuminance++ = *pSample++;
        if (bSubSampledX)
            *pLuminance++ = *pSample++;
        for (std::uint32_t channelNumber = 1; channelNumber < channelsNumber; ++channelNumber)
            m_channels[channelNumber]->m_pBuffer[group] = *pSample++;
    }

    HALVORAN_FUNCTION_END()
}

void dicomCodec::writeUncompressedInterleaved(std::uint32_t channelsNumber, bool bSubSampledX, bool bSubSampledY,
                                              streamWriter* pDestStream, std::uint8_t wordSizeBytes,
                                              std::uint8_t allocatedBits, std::uint32_t mask)
{
    HALVORAN_FUNCTION_START(L"dicomCodec::writeUncompressedInterleaved")

    if (bSubSampledY)
        HALVORAN_THROW(codecExceptionCorruptedFile, "Cannot write images subsampled this way");

    std::uint8_t bitPointer = 0;
    const channel& luminance = *m_channels[0];
    // Mirrors readUncompressedInterleaved, with the same groups and sample order, so its output
    // reads back through it.
    const std::uint32_t groups = bSubSampledX ? (luminance.m_width / 2) * luminance.m_height : luminance.m_bufferSize;
    const std::int32_t* pLuminance = luminance.m_pBuffer;
    for (std::uint32_t group = 0; group < groups; ++group)
    {
        writePixel(pDestStream, *pLuminance++, &bitPointer, wordSizeBytes, allocatedBits, mask);
        if (bSubSampledX)
            writePixel(pDestStream, *pLuminance++, &bitPointer, wordSizeBytes, allocatedBits, mask);
        for (std::uint32_t channelNumber = 1; channelNumber < channelsNumber; ++channelNumber)
            writePixel(pDestStream, m_channels[channelNumber]->m_pBuffer[group], &bitPointer, wordSizeBytes,
                       allocatedBits, mask);
    }
    // Writes out a unit left partly filled by packed samples, its unused upper bits zero.
    flushUnwrittenPixels(pDestStream, &bitPointer, wordSizeBytes);

    HALVORAN_FUNCTION_END()
}

void dicomCodec::readUncompressedNotInterleaved(std::uint32_t channelsNumber, streamReader* pSourceStream,
                                                std::uint8_t wordSizeBytes, std::uint8_t allocatedBits,
                                                std::uint32_t mask)
{
    HALVORAN_FUNCTION_START(L"dicomCodec::readUncompressedNotInterleaved")

    std::uint8_t bitPointer = 0;
    // Planes follow one another in channel order. The shared bit position lets a packed plane end
    // in mid-unit and the next continue there.
    for (std::uint32_t channelNumber = 0; channelNumber < channelsNumber; ++channelNumber)
    {
        const channel& plane = *m_channels[channelNumber];
        readPixel(pSourceStream, plane.m_pBuffer, plane.m_bufferSize, &bitPointer, wordSizeBytes, allocatedBits,
                  mask);
    }

    HALVORAN_FUNCTION_END()
}

void dicomCodec::writeUncompressedNotInterleaved(std::uint32_t channelsNumber, streamWriter* pDestStream,
                                                 std::uint8_t wordSizeBytes, std::uint8_t allocatedBits,
                                                 std::uint32_t mask)
{
    HALVORAN_FUNCTION_START(L"dicomCodec::writeUncompressedNotInterleaved")

    std::uint8_t bitPointer = 0;
    for (std::uint32_t channelNumber = 0; channelNumber < channelsNumber; ++channelNumber)
    {
        const channel& plane = *m_channels[channelNumber];
        for (std::uint32_t i = 0; i < plane.m_bufferSize; ++i)
            writePixel(pDestStream, plane.m_pBuffer[i], &bitPointer, wordSizeBytes, allocatedBits, mask);
    }
    // Done once after all planes, so only the last unit can be padded.
    flushUnwrittenPixels(pDestStream, &bitPointer, wordSizeBytes);

    HALVORAN_FUNCTION_END()
}

void dicomCodec::readRLECompressed(std::uint32_t imageWidth, std::uint32_t imageHeight, std::uint32_t channelsNumber,
                                   streamReader* pSourceStream, std::uint8_t allocatedBits, std::uint32_t mask,
                                   bool /* bInterleaved */)
{
    HALVORAN_FUNCTION_START(L"dicomCodec::readRLECompressed")

    const std::uint32_t headerPosition = pSourceStream->position();
    std::uint8_t header[rleHeaderSize];
    pSourceStream->read(header, rleHeaderSize);
    std::uint32_t values[16];
    for (std::uint32_t i = 0; i < 16; ++i)
        values[i] = readLittleEndian32(header + 4 * i);

    // One byte plane per 8 bits allocated, rounded up: 16 bits give 2 planes, and 12 bits also 2.
    const std::uint32_t planes = (allocatedBits + 7u) / 8u;
    // Computed in 64 bits so that the product cannot wrap before it is compared with the 15 the
    // header holds.
    const std::uint64_t neededSegments = static_cast<std::uint64_t>(planes) * channelsNumber;
    // Every plane needs its own segment, each after the header.
    if (neededSegments > rleMaxSegments || values[0] < neededSegments || values[0] > rleMaxSegments)
        HALVORAN_THROW(codecExceptionCorruptedFile, "The RLE header does not describe the image's segments");
    // Every offset in use must point past the header. An offset inside it would decode header
    // bytes as samples.
    for (std::uint32_t segment = 1; segment <= neededSegments; ++segment)
        if (values[segment] < rleHeaderSize)
            HALVORAN_THROW(codecExceptionCorruptedFile, "The RLE header does not describe the image's segments");

    const std::uint32_t samplesNumber = imageWidth * imageHeight;
    std::vector<std::uint8_t> decoded(samplesNumber);
    // Segments are taken in order, channel by channel and, within a channel, most significant byte
    // plane first. This matches writeRLECompressed.
    std::uint32_t segment = 1;
    for (std::uint32_t channelNumber = 0; channelNumber < channelsNumber; ++channelNumber)
    {
        std::int32_t* pSamples = m_channels[channelNumber]->m_pBuffer;
        for (std::int32_t shift = static_cast<std::int32_t>(8 * (planes - 1)); shift >= 0; shift -= 8)
        {
            // Each segment is reached by seeking from the header, not read in sequence, so padding
            // between segments does not matter.
            pSourceStream->seek(static_cast<std::int64_t>(headerPosition) + values[segment++], false);
            std::uint32_t produced = 0;
            while (produced < samplesNumber)
            {
                std::uint8_t control = 0;
                pSourceStream->readByte(&control);
                // Controls 0..127 copy control + 1 literal bytes; 129..255 repeat the next byte
                // 257 - control times; 128 is skipped. Each count is clipped to the samples still
                // missing, so a segment cannot overrun the plane.
                if (control < 128)
                {
                    const std::uint32_t count = std::min<std::uint32_t>(control + 1u, samplesNumber - produced);
                    pSourceStream->read(decoded.data() + produced, count);
                    produced += count;
                    // Literal bytes past the plane's end are not used.
                    if (count < control + 1u && produced == samplesNumber)
                        break;
                }
                else if (control > 128)
                {
                    std::uint8_t value = 0;
                    pSourceStream->readByte(&value);
                    const std::uint32_t count = std::min<std::uint32_t>(257u - control, samplesNumber - produced);
                    std::memset(decoded.data() + produced, value, count);
                    produced += count;
                }
            }
            const std::uint32_t planeMask = mask;
            // Each decoded byte is shifted into its plane's position and OR-ed into the sample,
            // then masked to the stored bits. For example, with 16 bits allocated the first
            // segment lands in bits 8..15 and the second in bits 0..7.
            for (std::uint32_t i = 0; i < samplesNumber; ++i)
                pSamples[i] |= static_cast<std::int32_t>((static_cast<std::uint32_t>(decoded[i]) << shift) & planeMask);
        }
    }

    HALVORAN_FUNCTION_END()
}

void dicomCodec::writeRLECompressed(std::uint32_t imageWidth, std::uint32_t imageHeight, std::uint32_t channelsNumber,
                                    streamWriter* pDestStream, std::uint8_t allocatedBits, std::uint32_t mask)
{
    HALVORAN_FUNCTION_START(L"dicomCodec::writeRLECompressed")

    const std::uint32_t planes = (allocatedBits + 7u) / 8u;
    // One segment per byte plane per channel: for example, 16-bit RGB needs 2 * 3 = 6 segments,
    // within the 15 the header holds.
    const std::uint32_t segmentsNumber = planes * channelsNumber;
    if (segmentsNumber > rleMaxSegments)
        HALVORAN_THROW(codecExceptionCorruptedFile, "The image needs more RLE segments than the header holds");

    std::vector<std::uint8_t> row(imageWidth);
    std::vector<std::uint8_t> segments;
    // The header starts zeroed, so the offsets of unused segments stay 0.
    std::uint8_t header[rleHeaderSize] = {};
    writeLittleEndian32(header, segmentsNumber);
    std::uint32_t segment = 0;
    for (std::uint32_t channelNumber = 0; channelNumber < channelsNumber; ++channelNumber)
    {
        const std::int32_t* pSamples = m_channels[channelNumber]->m_pBuffer;
        for (std::int32_t shift = static_cast<std::int32_t>(8 * (planes - 1)); shift >= 0; shift -= 8)
        {
            // The offset of each segment is recorded before its rows are coded: 64 plus the bytes
            // of all segments already built.
            writeLittleEndian32(header + 4 * (++segment), static_cast<std::uint32_t>(rleHeaderSize + segments.size()));
            for (std::uint32_t y = 0; y < imageHeight; ++y)
            {
                const std::int32_t* pRow = pSamples + static_cast<std::size_t>(y) * imageWidth;
                for (std::uint32_t x = 0; x < imageWidth; ++x)
                    row[x] = static_cast<std::uint8_t>((static_cast<std::uint32_t>(pRow[x]) & mask) >> shift);
                // Rows are coded one at a time, so no run or literal block crosses a row boundary.
                packRow(row.data(), imageWidth, &segments);
            }
            // Each segment is padded to an even length with 0x80, a control the reader skips. The
            // next offset is therefore always even.
            if ((segments.size() & 1) != 0)
                segments.push_back(0x80);
        }
    }
    // The header is written only after all segments are built, since it needs their offsets.
    pDestStream->write(header, rleHeaderSize);
    if (!segments.empty())
        pDestStream->write(segments.data(), static_cast<std::uint32_t>(segments.size()));

    HALVORAN_FUNCTION_END()
}

void dicomCodec::readPixel(streamReader* pSourceStream, std::int32_t* pDestBuffer, std::uint32_t numPixels,
                           std::uint8_t* pBitPointer, std::uint8_t wordSizeBytes, std::uint8_t allocatedBits,
                           std::uint32_t mask)
{
    HALVORAN_FUNCTION_START(L"dicomCodec::readPixel")

    if (allocatedBits == 8)
    {
        std::vector<std::uint8_t> bytes(numPixels);
        pSourceStream->read(bytes.data(), numPixels);
        for (std::uint32_t i = 0; i < numPixels; ++i)
            pDestBuffer[i] = static_cast<std::int32_t>(bytes[i] & mask);
        return;
    }
    if (allocatedBits == 16)
    {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(numPixels) * 2);
        pSourceStream->read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        const std::uint8_t* p = bytes.data();
        for (std::uint32_t i = 0; i < numPixels; ++i, p += 2)
        {
            std::uint16_t value = 0;
            // With 16-bit words the two bytes are copied in host order; otherwise they are
            // assembled little-endian.
            if (wordSizeBytes == 2)
                std::memcpy(&value, p, 2);
            else
                value = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
            pDestBuffer[i] = static_cast<std::int32_t>(value & mask);
        }
        return;
    }

    // Packed samples, least significant bits first; the scratch value keeps
    // its unused bits at the bottom.
    const std::uint8_t unitBits = wordSizeBytes == 2 ? 16 : 8;
    for (std::uint32_t i = 0; i < numPixels; ++i)
    {
        std::uint64_t value = 0;
        std::uint32_t taken = 0;
        while (taken < allocatedBits)
        {
            // A new unit is read when the previous one is used up. The leftover bits of a unit
            // carry over to the next sample, or the next call, through m_ioWord and *pBitPointer.
            if (*pBitPointer == 0)
            {
                if (wordSizeBytes == 2)
                    pSourceStream->read(reinterpret_cast<std::uint8_t*>(&m_ioWord), 2);
                else
                {
                    pSourceStream->read(&m_ioByte, 1);
                    m_ioWord = m_ioByte;
                }
                *pBitPointer = unitBits;
            }
            // Takes as many bits as the sample still needs or the unit still holds. For example,
            // with 12 bits in bytes, the first sample takes 8 bits of byte 0 and 4 of byte 1. The
            // second takes the other 4 of byte 1 and all of byte 2.
            const std::uint32_t bits = std::min<std::uint32_t>(allocatedBits - taken, *pBitPointer);
            value |= static_cast<std::uint64_t>(m_ioWord & ((1u << bits) - 1)) << taken;
            m_ioWord = static_cast<std::uint16_t>(bits >= 16 ? 0 : m_ioWord >> bits);
            *pBitPointer = static_cast<std::uint8_t>(*pBitPointer - bits);
            taken += bits;
        }
        // The bits gathered are masked to the stored bits, like the whole-byte paths.
        pDestBuffer[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) & mask);
    }

    HALVORAN_FUNCTION_END()
}

void dicomCodec::writePixel(streamWriter* pDestStream, std::int32_t pixelValue, std::uint8_t* pBitPointer,
                            std::uint8_t wordSizeBytes, std::uint8_t allocatedBits, std::uint32_t mask)
{
    HALVORAN_FUNCTION_START(L"dicomCodec::writePixel")

    std::uint32_t value = static_cast<std::uint32_t>(pixelValue) & mask;
    if (allocatedBits == 8)
    {
        const std::uint8_t byte = static_cast<std::uint8_t>(value);
        pDestStream->write(&byte, 1);
        return;
    }
    if (allocatedBits == 16)
    {
        std::uint8_t bytes[2];
        const std::uint16_t word = static_cast<std::uint16_t>(value);
        if (wordSizeBytes == 2)
            std::memcpy(bytes, &word, 2);
        else
        {
            bytes[0] = static_cast<std::uint8_t>(word);
            bytes[1] = static_cast<std::uint8_t>(word >> 8);
        }
        pDestStream->write(bytes, 2);
        return;
    }

    // Packs the value least significant bits first, starting at *pBitPointer within the current
    // unit, and writes each unit as it fills. For example, 12-bit samples in bytes: the first
    // fills one byte and leaves 4 bits pending. The second completes that byte and fills another.
    const std::uint8_t unitBits = wordSizeBytes == 2 ? 16 : 8;
    std::uint32_t remaining = allocatedBits;
    while (remaining != 0)
    {
        const std::uint32_t bits = std::min<std::uint32_t>(remaining, unitBits - *pBitPointer);
        // Bits are OR-ed in, so the pending unit must start at 0. flushUnwrittenPixels clears it
        // after each write.
        m_ioWord = static_cast<std::uint16_t>(m_ioWord | ((value & ((1u << bits) - 1)) << *pBitPointer));
        value = bits >= 32 ? 0 : value >> bits;
        remaining -= bits;
        *pBitPointer = static_cast<std::uint8_t>(*pBitPointer + bits);
        if (*pBitPointer == unitBits)
        {
            flushUnwrittenPixels(pDestStream, pBitPointer, wordSizeBytes);
        }
    }

    HALVORAN_FUNCTION_END()
}

void dicomCodec::flushUnwrittenPixels(streamWriter* pDestStream, std::uint8_t* pBitPointer,
                                      std::uint8_t wordSizeBytes)
{
    HALVORAN_FUNCTION_START(L"dicomCodec::flushUnwrittenPixels")

    if (*pBitPointer == 0)
        return;
    // A word unit is written in host byte order; a byte unit is its low 8 bits.
    if (wordSizeBytes == 2)
        pDestStream->write(reinterpret_cast<const std::uint8_t*>(&m_ioWord), 2);
    else
    {
        m_ioByte = static_cast<std::uint8_t>(m_ioWord);
        pDestStream->write(&m_ioByte, 1);
    }
    // Clears the scratch fields and the bit position, so the next sample starts a fresh unit.
    m_ioWord = 0;
    m_ioByte = 0;
    *pBitPointer = 0;

    HALVORAN_FUNCTION_END()
}

} // namespace Halvoran::Varnix::codecs
