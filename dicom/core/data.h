// One tag of a data set: its value buffers and, for a sequence, its items.
#pragma once

#include "dicom/base/baseObject.h"
#include "dicom/base/streamReader.h"
#include "dicom/core/buffer.h"
#include "dicom/core/charsetsList.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Halvoran::Varnix
{

class dataSet;

namespace handlers
{
class dataHandler;
class dataHandlerRaw;
} // namespace handlers

// One tag: numbered value buffers (0 is the value; encapsulated pixel data
// adds its fragments as 1, 2, ...) and, for a sequence, numbered items.
// The fragments read from a file are kept compactly, a few bytes each (see
// storeBuffer); they are read through the same calls as any other buffer.
class data : public baseObject
{
public:
    explicit data(const ptr<baseObject>& externalLock);
    ~data() override;

    void setBuffer(std::uint32_t bufferId, const ptr<buffer>& newBuffer);
    // A number that no tag has had before, renewed whenever a buffer of the tag is set,
    // kept (storeBuffer) or made for writing, or has a written value committed, once it
    // has been asked for: what is found from the tag's values (a data set's index of its
    // frames) holds while the stamp is the one it was found under.
    std::uint64_t getChangeStamp();
    // VR of buffer 0; empty when there is none.
    std::string getDataType();
    bool bufferExists(std::uint32_t bufferId);
    std::uint32_t getBufferSize(std::uint32_t bufferId);
    // Number of buffers and of item slots.
    std::uint32_t getBuffersCount();
    std::uint32_t getDataSetsCount();

    ptr<handlers::dataHandler> getDataHandler(std::uint32_t bufferId, bool bWrite, const std::string& defaultType);
    ptr<handlers::dataHandlerRaw> getDataHandlerRaw(std::uint32_t bufferId, bool bWrite,
                                                    const std::string& defaultType);
    ptr<streamReader> getStreamReader(std::uint32_t bufferId);

    // Keeps the value of length bytes at the reader's position as buffer bufferId,
    // without a buffer of its own: its place is noted and, when it is at most loadLimit
    // bytes long, its bytes are read (the reader moves past them) into one block shared
    // by the values kept so (brought into the machine's byte order as words of wordSize
    // bytes, as a loaded value is); a longer one stays in the stream and is skipped, read
    // when asked for as a value left in the stream is. For the fragments of encapsulated
    // pixel data, which a file may hold by the hundred thousand. Takes only the buffer
    // after the last one kept so (the first may be any), of the same VR, word size, byte
    // order, load limit and stream; false, with the reader left where it was, otherwise.
    // A buffer set or written later under the same id takes the kept one's place.
    bool storeBuffer(std::uint32_t bufferId, const std::string& dataType, streamReader* pSource,
                     std::uint32_t length, std::uint32_t loadLimit, std::uint32_t wordSize, std::uint32_t endianType);

    // Copies the bytes of the buffers firstId up to (not including) endId one after
    // another to pDestination (a missing buffer adds nothing), in one pass; false, once
    // the buffers copied so far are joined, when the next would go past capacity bytes.
    bool copyBuffers(std::uint32_t firstId, std::uint32_t endId, std::uint8_t* pDestination, std::uint32_t capacity);

    ptr<dataSet> getDataSet(std::uint32_t dataSetId);
    void setDataSet(std::uint32_t dataSetId, const ptr<dataSet>& pDataSet);

    virtual void setCharsetsList(const charsetsList::tCharsetsList* pCharsetsList);
    virtual void getCharsetsList(charsetsList::tCharsetsList* pCharsetsList);

protected:
    struct storedBuffers;

    ptr<buffer> bufferForHandler(std::uint32_t bufferId, bool bWrite, std::string defaultType);
    // Whether bufferId is a kept value that no buffer has replaced.
    bool isStored(std::uint32_t bufferId) const;
    // A buffer reading a kept value, in the stream or in the block of the loaded ones.
    ptr<buffer> storedBuffer(std::uint32_t bufferId);
    // A buffer of the tag: its commits renew the tag's stamp, once there is one.
    void watchBuffer(const ptr<buffer>& valueBuffer);
    // The tag's values change: a new stamp, once there is one.
    void changed();

    std::map<std::uint32_t, ptr<buffer>> m_buffers;
    std::unique_ptr<storedBuffers> m_stored;
    std::vector<ptr<dataSet>> m_embeddedDataSets;
    charsetsList::tCharsetsList m_charsetsList;
    // Made when first asked for (most tags never are), then shared with every buffer
    // the tag holds.
    changeStamp m_changeStamp;
};

} // namespace Halvoran::Varnix
