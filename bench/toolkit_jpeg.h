// Frames for the benchmarks, encoded by the toolkit's own JPEG encoder.
#pragma once

#include "dicom/base/memory.h"
#include "dicom/base/memoryStream.h"
#include "dicom/base/streamWriter.h"
#include "dicom/core/jpegCodec.h"

#include <string>

namespace benchjpeg {

// The samples as a baseline JPEG at the encoder's quality 12 (libjpeg's 98), padded to an
// even length as a fragment is.
inline std::string BaselineJpeg(const Halvoran::Varnix::codecs::jpegSamples& samples)
{
    using namespace Halvoran;
    using namespace Halvoran::Varnix;
    ptr<memory> block(new memory);
    {
        ptr<streamWriter> writer(new streamWriter(ptr<baseStream>(new memoryStream(block))));
        ptr<codecs::jpegCodec> codec(new codecs::jpegCodec);
        codec->encodeSamples(writer, samples, L"1.2.840.10008.1.2.4.50", 12, 8, false, false, false, false);
        writer->m_pTagByte = nullptr;
    }
    std::string bytes(reinterpret_cast<const char*>(block->data()), block->size());
    if (bytes.size() % 2 != 0)
        bytes.push_back('\0');
    return bytes;
}

} // namespace benchjpeg
