#include "import/core/frame_extractor.h"
#include "import/core/eight_bit_mapping.h"

#include "dicom/base/exceptionsManager.h"
#include "dicom/base/memory.h"
#include "dicom/base/memoryStream.h"
#include "dicom/base/stream.h"
#include "dicom/base/streamReader.h"
#include "dicom/base/streamWriter.h"
#include "dicom/core/codecFactory.h"
#include "dicom/core/dataHandlerRaw.h"
#include "dicom/core/dataSet.h"
#include "dicom/core/image.h"
#include "dicom/core/jpegCodec.h"
#include "study/descriptor.h"
#include "study/frame_files.h"
#include "study/replace_file.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <locale>
#include <sstream>
#include <string_view>

namespace studyimport {

using namespace Halvoran;
using namespace Halvoran::Varnix;

namespace {

constexpr std::uint32_t kInspectLoadLimit = 65535;
constexpr std::uint32_t kExtractLoadLimit = 2048;

// Runs a toolkit call; its exceptions become DicomImportError with the toolkit's message,
// holding the toolkit's exception nested so that the message seam can tell the user what
// it means (the calling thread's exception trail is emptied either way).
template <typename F>
auto Toolkit(F&& f) -> decltype(f())
{
    try {
        auto result = f();
        exceptionsManager::getTrailText();
        return result;
    } catch (const DicomImportError&) {
        exceptionsManager::getTrailText();
        throw;
    } catch (const std::exception& e) {
        exceptionsManager::getTrailText();
        std::throw_with_nested(DicomImportError(e.what()));
    }
}

ptr<dataSet> LoadDataSet(const std::string& path, std::uint32_t loadLimit)
{
    return Toolkit([&] {
        ptr<stream> file(new stream);
        file->openFile(path, std::ios::in);
        ptr<streamReader> reader(new streamReader(file, 0, 0));
        ptr<dataSet> loaded = codecs::codecFactory::getCodecFactory()->load(reader, loadLimit);
        if (!loaded)
            throw DicomImportError("none of the codecs recognized the file format");
        return loaded;
    });
}

std::string Trim(std::string s)
{
    const auto notBlank = [](unsigned char c) { return c != ' ' && c != '\0' && c != '\t'; };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notBlank));
    s.erase(std::find_if(s.rbegin(), s.rend(), notBlank).base(), s.end());
    return s;
}

std::string Text(const ptr<dataSet>& ds, std::uint16_t group, std::uint16_t tag)
{
    return Toolkit([&] { return Trim(ds->getString(group, 0, tag, 0)); });
}

// (0028,0008) written as zero ("0", "+00"): a count that states no frame, taken as the
// empty one (the toolkit reads it so too).
bool IsZeroCount(const std::string& text)
{
    std::string_view t(text);
    if (!t.empty() && (t.front() == '+' || t.front() == '-'))
        t.remove_prefix(1);
    return !t.empty() && t.find_first_not_of('0') == std::string_view::npos;
}

// The number of frames to extract, checked against what the pixel data hold before
// anything is sized by it: (0028,0008) when the file states it (missing: one frame),
// the frames of the pixel data when it is empty or 0 (with a warning for the user).
struct FrameCount {
    std::int32_t count = 1;
    std::string warning;
};

FrameCount CountFrames(const ptr<dataSet>& ds)
{
    const bool stated = Toolkit([&] { return !ds->getDataType(0x0028, 0, 0x0008).empty(); });
    const std::string text = Text(ds, 0x0028, 0x0008);
    const std::uint32_t held = Toolkit([&] { return ds->getPixelDataFrames(); });
    const bool encapsulated = Toolkit([&] {
        const ptr<data> pixels = ds->getTag(0x7FE0, 0, 0x0010, false);
        return pixels && pixels->getBufferSize(1) != 0;
    });
    const std::uint64_t pixelBytes = Toolkit([&] {
        const ptr<data> pixels = ds->getTag(0x7FE0, 0, 0x0010, false);
        return pixels ? std::uint64_t{pixels->getBufferSize(0)} : std::uint64_t{0};
    });
    const auto frames = [](std::uint64_t n) { return std::to_string(n) + (n == 1 ? " frame" : " frames"); };
    const std::string pixelData =
        encapsulated ? "its pixel data" : "its pixel data of " + std::to_string(pixelBytes) + " bytes";

    FrameCount result;
    if (stated && (text.empty() || IsZeroCount(text))) {
        const std::string is = text.empty() ? "empty" : "0";
        if (held == 0)
            throw DicomImportError("The number of frames (0028,0008) of the file is " + is +
                                   ", and no frame can be found in its pixel data");
        result.count = static_cast<std::int32_t>(std::min<std::uint32_t>(held, INT32_MAX));
        result.warning = "The number of frames (0028,0008) of the file is " + is + ": the " + frames(held) + " that " +
                         pixelData + " hold " + (held == 1 ? "is" : "are") + " extracted.";
        return result;
    }
    result.count = ParseFrameCount(text);
    // Frames in pixel data groups of their own are not counted against the first group.
    const bool ownGroups = Toolkit([&] { return bool(ds->getTag(0x7FE0, 1, 0x0010, false)); });
    if (!ownGroups && static_cast<std::uint32_t>(result.count) > held && Toolkit([&] {
            return bool(ds->getTag(0x7FE0, 0, 0x0010, false));
        })) {
        // Fragments without an offset table were split by the count wherever a split fits.
        const std::uint32_t fragments = Toolkit([&] {
            const ptr<data> pixels = ds->getTag(0x7FE0, 0, 0x0010, false);
            std::uint32_t n = 0;
            if (pixels && pixels->getBufferSize(0) == 0)
                while (n < 0xFFFFFFFEu && pixels->bufferExists(n + 1))
                    ++n;
            return n;
        });
        if (encapsulated && fragments != 0)
            throw DicomImportError("The number of frames (0028,0008) of the file states " + frames(result.count) +
                                   ", but the " + std::to_string(fragments) +
                                   (fragments == 1 ? " fragment" : " fragments") +
                                   " of its pixel data cannot be split into " + frames(result.count) +
                                   ": they hold " + frames(held));
        throw DicomImportError("The number of frames (0028,0008) of the file states " + frames(result.count) +
                               ", but " + pixelData + " hold " + (held == 0 ? "none" : frames(held)));
    }
    return result;
}

} // namespace

std::int32_t ParseFrameCount(const std::string& text)
{
    const std::string t = Trim(text);
    if (t.empty())
        return 1;
    // An integer string may carry a sign: "+3" is 3.
    const char* first = t.data();
    if (t.size() > 1 && t[0] == '+' && t[1] >= '0' && t[1] <= '9')
        ++first;
    std::int32_t n = 0;
    const auto [end, ec] = std::from_chars(first, t.data() + t.size(), n);
    if (ec != std::errc() || end != t.data() + t.size() || n < 1)
        throw DicomImportError("The number of frames \"" + t + "\" is not a positive whole number");
    return n;
}

double ParseDecimal(const std::string& text)
{
    const std::string t = Trim(text);
    if (t.empty())
        return 0.0;
    std::istringstream in(t);
    in.imbue(std::locale::classic());
    double v = 0.0;
    in >> v;
    if (in.fail() || !std::isfinite(v))
        throw DicomImportError("\"" + t + "\" is not a number");
    return v;
}

bool TransferSyntaxSupported(const std::string& ts)
{
    // What the toolkit's codecs read: native data (an empty syntax: a file without a meta
    // group), RLE, and the baseline, extended and lossless JPEG processes.
    return static_cast<bool>(codecs::codecFactory::getCodec(std::wstring(ts.begin(), ts.end())));
}

DicomSummary ReadDicomSummary(const std::string& path)
{
    const ptr<dataSet> ds = LoadDataSet(path, kInspectLoadLimit);
    DicomSummary s;
    s.patientName = Text(ds, 0x0010, 0x0010);
    s.numberOfFramesText = Text(ds, 0x0028, 0x0008);
    s.birthDate = Text(ds, 0x0010, 0x0030);
    s.pixelSpacingText = Text(ds, 0x0028, 0x0030);
    s.positionerPrimaryAngle = Text(ds, 0x0018, 0x1510);
    s.transferSyntax = Text(ds, 0x0002, 0x0010);
    if (!s.numberOfFramesText.empty() && !IsZeroCount(s.numberOfFramesText))
        s.frameCount = ParseFrameCount(s.numberOfFramesText);
    const double spacing = ParseDecimal(s.pixelSpacingText);
    s.pixelSpacing = spacing > 0.0 ? spacing : 0.0;
    if (!TransferSyntaxSupported(s.transferSyntax))
        throw DicomImportError("The transfer syntax " + s.transferSyntax + " of the file is not supported");
    // Frames come only from (7FE0,0010); say so before the question rather than after it.
    const auto has = [&](std::uint16_t tag) { return Toolkit([&] { return bool(ds->getTag(0x7FE0, 0, tag, false)); }); };
    if (!has(0x0010)) {
        if (has(0x0008) || has(0x0009))
            throw DicomImportError("The file holds floating-point pixel data, which this workstation does not read");
        throw DicomImportError("The file holds no image");
    }
    const FrameCount frames = CountFrames(ds);
    s.frameCount = frames.count;
    s.frameCountWarning = frames.warning;
    // A lookup table its frames cannot be mapped by is said before the question too, and
    // so is a VOI LUT that is skipped.
    s.voiLutWarning = Toolkit([&] { return DescribePixels(*ds); }).voiLutWarning;
    return s;
}

Frame8 MapToEightBits(const RawFrame& frame, const std::optional<VoiWindow>& window)
{
    PixelDescription pixels;
    pixels.kind = frame.channels == 1 ? PixelDescription::Kind::Grey : PixelDescription::Kind::Colour;
    pixels.bitsStored = std::clamp(frame.highBit + 1, 1, 32);
    pixels.highBit = pixels.bitsStored - 1;
    pixels.isSigned = frame.isSigned;
    if (window && window->width > 0.0)
        pixels.window = window;
    return EightBitMapping(std::move(pixels)).Apply(frame);
}

namespace {

// Full-range YCbCr to RGB (the JFIF equations) by tables of the chroma terms in 16-bit
// fixed point, for 8-bit samples; other values go through the same equations directly.
void YbrFullToRgb(std::vector<std::int32_t>& samples)
{
    struct Tables {
        std::int32_t crR[256], cbB[256], crG[256], cbG[256];
        Tables()
        {
            for (int i = 0; i < 256; ++i) {
                const double c = i - 128.0;
                crR[i] = static_cast<std::int32_t>(std::lround(1.402 * c * 65536.0));
                cbB[i] = static_cast<std::int32_t>(std::lround(1.772 * c * 65536.0));
                crG[i] = static_cast<std::int32_t>(std::lround(-0.714136 * c * 65536.0));
                cbG[i] = static_cast<std::int32_t>(std::lround(-0.344136 * c * 65536.0));
            }
        }
    };
    static const Tables t;
    constexpr std::int32_t half = 1 << 15;
    for (std::size_t i = 0; i + 2 < samples.size(); i += 3) {
        const std::int32_t y = samples[i], cb = samples[i + 1], cr = samples[i + 2];
        if ((y | cb | cr) & ~0xFF) {
            const double dcb = cb - 128.0, dcr = cr - 128.0;
            samples[i] = static_cast<std::int32_t>(std::lround(y + 1.402 * dcr));
            samples[i + 1] = static_cast<std::int32_t>(std::lround(y - 0.344136 * dcb - 0.714136 * dcr));
            samples[i + 2] = static_cast<std::int32_t>(std::lround(y + 1.772 * dcb));
            continue;
        }
        const std::int32_t base = y << 16;
        samples[i] = (base + t.crR[cr] + half) >> 16;
        samples[i + 1] = (base + t.cbG[cb] + t.crG[cr] + half) >> 16;
        samples[i + 2] = (base + t.cbB[cb] + half) >> 16;
    }
}

// The frames of a data set, decoded by the toolkit (native, RLE or JPEG pixel data) and
// brought through its modality transform when they are monochrome.
class DicomFrameSource : public FrameSource {
public:
    explicit DicomFrameSource(const std::string& path) : ds_(LoadDataSet(path, kExtractLoadLimit))
    {
        const std::string ts = Text(ds_, 0x0002, 0x0010);
        if (!TransferSyntaxSupported(ts))
            throw DicomImportError("The transfer syntax " + ts + " of the file is not supported");
        frames_ = CountFrames(ds_).count;
        // How the samples become 8 bits is decided here once, from the data set.
        mapping_ = std::make_shared<const EightBitMapping>(Toolkit([&] { return DescribePixels(*ds_); }));
    }

    std::optional<VoiWindow> Window() const override { return mapping_->Pixels().window; }

    Frame8 ToEightBits(const RawFrame& frame) const override { return mapping_->Apply(frame); }

    // The same loaded data set, for another thread: the file is read once however many
    // threads extract (a data set of many sequence items holds far more than the file's
    // bytes). The toolkit's data set takes its lock to find a frame and reads the frame's
    // bytes through a reader of the caller's own (the file is read at positions, under
    // the file's lock); a codec made for the call decodes them outside the lock, so the
    // threads decode their frames at the same time.
    std::unique_ptr<FrameSource> Clone() const override { return std::make_unique<DicomFrameSource>(*this); }

    std::optional<RawFrame> ReadFrame(std::int32_t index) override
    {
        if (index < 0 || index >= frames_)
            return std::nullopt;
        try {
            return Decode(index);
        } catch (const DicomImportError& e) {
            // The toolkit's own failure stays nested inside, for the messages at the edge.
            std::throw_with_nested(DicomImportError("Frame " + std::to_string(index) + " cannot be read: " + e.what()));
        }
    }

private:
    std::optional<RawFrame> Decode(std::int32_t index)
    {
        return Toolkit([&] {
            ptr<image> frame = ds_->getImage(static_cast<std::uint32_t>(index));
            if (!frame)
                throw DicomImportError("The file holds no pixel data");
            const bool damaged = frame->isDamaged();
            const std::wstring space = frame->getColorSpace();
            const PixelDescription& pixels = mapping_->Pixels();
            const bool stored = pixels.kind != PixelDescription::Kind::Colour;
            RawFrame f;
            f.damaged = damaged;
            std::uint32_t width = 0, height = 0, rowSize = 0, pixelSize = 0, channels = 0;
            frame->getSize(&width, &height);
            ptr<handlers::imageHandler> h = frame->getDataHandler(false, &rowSize, &pixelSize, &channels);
            if (!h || channels == 0 || channels > 4 || width == 0 || height == 0 || (stored && channels != 1))
                throw DicomImportError("The image description of the file is not supported");
            f.width = static_cast<int>(width);
            f.height = static_cast<int>(height);
            f.channels = static_cast<int>(channels);
            const std::size_t n = std::size_t(width) * height * channels;
            if (h->getSize() < n)
                throw DicomImportError("The frame " + std::to_string(index) + " of the file is incomplete");
            f.samples.resize(n);
            std::memcpy(f.samples.data(), h->getMemoryBuffer(), n * sizeof(std::int32_t));
            h.release();
            const int decodedHighBit = std::max<int>(0, static_cast<int>(frame->getHighBit()));
            if (stored) {
                // Grey and palette samples are their stored values, taken alike after every
                // codec: a JPEG stream of a higher precision than the bits stored keeps the
                // bits above them (an overlay, noise, no sign), a native word of a high bit
                // above the bits stored keeps the bits below them.
                if (pixels.highBit + 1 != pixels.bitsStored || decodedHighBit != pixels.highBit)
                    TakeStoredValues(f.samples, pixels);
                f.highBit = pixels.bitsStored - 1;
                f.isSigned = pixels.isSigned;
            } else {
                f.highBit = std::min(decodedHighBit, pixels.highBit);
            }
            if ((space == L"YBR_FULL" || space == L"YBR_FULL_422") && channels == 3)
                YbrFullToRgb(f.samples);
            return std::optional<RawFrame>(std::move(f));
        });
    }

    ptr<dataSet> ds_;
    std::int32_t frames_ = 1;
    std::shared_ptr<const EightBitMapping> mapping_; // shared by the clones
};

// The DICOM toolkit's JPEG codec writes each frame as one baseline stream (8-bit DCT,
// Huffman tables of the frame, no chroma subsampling) with its quality-100 tables.
class ToolkitJpegWriter : public FrameFileWriter {
public:
    void Write(const Frame8& frame, const std::string& path) override { WriteFrameFile(path, Encode(frame)); }

    std::unique_ptr<FrameFileWriter> Clone() const override { return std::make_unique<ToolkitJpegWriter>(); }

    std::string Encode(const Frame8& frame) override
    {
        if (frame.channels != 1 && frame.channels != 3)
            throw DicomImportError("Frames with " + std::to_string(frame.channels) + " channels cannot be written");
        codecs::jpegSamples samples;
        samples.m_width = static_cast<std::uint32_t>(frame.width);
        samples.m_height = static_cast<std::uint32_t>(frame.height);
        samples.m_channels = static_cast<std::uint32_t>(frame.channels);
        samples.m_colorSpace = frame.channels == 1 ? "MONOCHROME2" : "RGB";
        samples.m_precision = 8;
        samples.m_values.assign(frame.samples.begin(), frame.samples.end());

        ptr<memory> block(new memory);
        try {
            ptr<codecs::jpegCodec> codec(new codecs::jpegCodec);
            ptr<streamWriter> writer(new streamWriter(ptr<baseStream>(new memoryStream(block))));
            codec->encodeSamples(writer, samples, kBaselineSyntax, 100, 8, false, false, true, false);
            writer->flush();
            // The codec leaves its marker slot in the writer: the writer must not reach it
            // once the codec is gone.
            writer->m_pTagByte = nullptr;
            exceptionsManager::getTrailText();
        } catch (const std::exception& e) {
            exceptionsManager::getTrailText();
            throw DicomImportError(std::string("The frame cannot be encoded: ") + e.what());
        }
        return std::string(reinterpret_cast<const char*>(block->data()), block->size());
    }

private:
    static constexpr const wchar_t* kBaselineSyntax = L"1.2.840.10008.1.2.4.50";
};

} // namespace

void WriteFrameFile(const std::string& path, const std::string& bytes)
{
    // Frame after frame into the working folder: each file appears whole or not at all;
    // the extraction syncs the folder's file system once when it is done.
    try {
        ReplaceFile(path, bytes, Durability::Deferred);
    } catch (const FileWriteError& e) {
        throw DicomImportError("The frame file " + path + " cannot be written: " + e.reason());
    }
}

namespace {

namespace fs = std::filesystem;

// Any writer writes the frame beside its file first, so a failure (a full disk) never
// leaves a frame file cut short, nor removes one that was there.
StagedFile StageFrameWith(FrameFileWriter& writer, const Frame8& frame, const std::string& path)
{
    try {
        return StagedFile::Produce(
            path,
            [&](const fs::path& temporary) {
                writer.Write(frame, temporary.string());
                return std::string();
            },
            Durability::Deferred);
    } catch (const FileWriteError& e) {
        throw DicomImportError("The frame file " + path + " cannot be written: " + e.reason());
    }
}

StagedFile StageFrameBytes(const std::string& path, const std::string& bytes)
{
    try {
        return StagedFile::Write(path, bytes, Durability::Deferred);
    } catch (const FileWriteError& e) {
        throw DicomImportError("The frame file " + path + " cannot be written: " + e.reason());
    }
}

// Puts the frames of a run in place together and syncs them (see CommitTogether): on a
// failure the folder is as the run found it.
void PutFramesInPlace(std::vector<StagedFile>& frames, const std::string& folder)
{
    const fs::path where = folder.empty() ? fs::path(".") : fs::path(folder);
    try {
        CommitTogether(frames, where);
    } catch (const FileWriteError& e) {
        if (e.path() == where)
            throw DicomImportError("The frame files in " + folder + " cannot be written: " + e.reason());
        throw DicomImportError("The frame file " + e.path().string() + " cannot be written: " + e.reason());
    }
}

} // namespace

std::string FrameFileWriter::Encode(const Frame8&) { return {}; }

std::unique_ptr<FrameSource> OpenDicomFrameSource(const std::string& path)
{
    return std::make_unique<DicomFrameSource>(path);
}

std::unique_ptr<FrameFileWriter> NewBaselineJpegWriter() { return std::make_unique<ToolkitJpegWriter>(); }

std::string ExtractedFramePath(const std::string& outputFolder, const std::string& seriesName, std::int32_t index)
{
    const auto dot = seriesName.rfind('.');
    if (dot == std::string::npos)
        return outputFolder + FrameFileName(FramePrefix(seriesName), index);
    // A series named with an extension keeps it: "frame.jpeg" -> "frame.0.jpeg".
    return outputFolder + seriesName.substr(0, dot) + "." + std::to_string(index) + seriesName.substr(dot);
}

FrameExtractor::FrameExtractor(std::unique_ptr<FrameSource> source, std::unique_ptr<FrameFileWriter> writer,
                               std::string outputFolder, std::string seriesName)
    : source_(std::move(source)), writer_(std::move(writer)), outputFolder_(std::move(outputFolder)),
      seriesName_(std::move(seriesName))
{
}

std::string DamagedFramesWarning(const std::vector<std::int32_t>& frames)
{
    if (frames.empty())
        return {};
    std::string list;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        if (k > 0)
            list += k + 1 == frames.size() ? " and " : ", ";
        list += std::to_string(frames[k]);
    }
    return frames.size() == 1
               ? "Frame " + list + " of the recording is damaged: it was stored as far as it could be decoded."
               : "Frames " + list + " of the recording are damaged: they were stored as far as they could be decoded.";
}

namespace {

// The cores this process may run on (its affinity, as taskset sets it).
int UsableCores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return CPU_COUNT(&set);
    return static_cast<int>(std::thread::hardware_concurrency());
}

// Whether `name` names a frame file of the series, as ExtractedFramePath names them in
// their folder: "<series>.<n>.jpg", or "<stem>.<n><extension>" for a series named with an
// extension.
bool IsFrameFileOf(const std::string& seriesName, std::string_view name)
{
    const auto dot = seriesName.rfind('.');
    const std::string stem = dot == std::string::npos ? seriesName : seriesName.substr(0, dot);
    const std::string extension = dot == std::string::npos ? FrameFileName("", 0).substr(1) : seriesName.substr(dot);
    std::string prefix = stem + ".";
    prefix.erase(0, prefix.rfind('/') + 1); // its folder is the frames' folder
    if (extension.find('/') != std::string::npos || name.size() <= prefix.size() + extension.size() ||
        !name.starts_with(prefix) || !name.ends_with(extension))
        return false;
    const std::string_view number = name.substr(prefix.size(), name.size() - prefix.size() - extension.size());
    return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           (number.size() == 1 || number.front() != '0');
}

// The runs into a folder hold it shared, by a lock on the folder itself (flock), for as
// long as they write there: a run that is granted it alone at once knows that no other
// run is at work, and only then clears the folder of what a killed run of its series left
// (its frames' temporaries look the same as a live run's). A killed run's lock goes with
// its process. Where the folder cannot be opened or locked (a file system without
// locks), the run writes as before and clears nothing.
class FramesFolderLock {
public:
    explicit FramesFolderLock(fs::path folder)
        : folder_(std::move(folder)), fd_(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
    }

    // Clears the leftovers of the series when no other run holds the folder, then holds
    // it shared (before the run writes), and so the folders its frame names link into,
    // where the run writes those frames' temporaries. A lock is waited for as long as
    // another run holds it alone to clear, never deaf to a stop: false when `stopped`
    // said so meanwhile.
    bool ClearAndShare(const std::string& seriesName, const std::function<bool()>& stopped)
    {
        ClearIfAlone(seriesName);
        if (fd_.get() >= 0 && !Share(fd_, stopped))
            return false;
        if (fd_.get() < 0)
            return true;
        for (const auto& linked : LinkedFiles(folder_, OfSeries(seriesName))) {
            Descriptor held(::open(linked.first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (held.get() >= 0 && !Share(held, stopped))
                return false;
            if (held.get() >= 0)
                linkedHeld_.push_back(std::move(held));
        }
        return true;
    }

    // Clears the leftovers of the series when no other run holds the folder, and beside
    // the files its frame names link to where no other run holds their folder; again once
    // the run's frames are in place, for what a run at work kept it from clearing at its
    // start.
    void ClearIfAlone(const std::string& seriesName)
    {
        linkedHeld_.clear(); // the run's own hold must not keep it from clearing there
        if (fd_.get() < 0 || !Lock(fd_, LOCK_EX | LOCK_NB))
            return;
        const auto ofSeries = OfSeries(seriesName);
        RemoveLeftovers(folder_, ofSeries, false);
        for (const auto& linked : LinkedFiles(folder_, ofSeries)) {
            const Descriptor alone(::open(linked.first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (alone.get() >= 0 && Lock(alone, LOCK_EX | LOCK_NB)) {
                const std::set<std::string>& files = linked.second;
                RemoveLeftovers(linked.first, [&](std::string_view name) { return files.count(std::string(name)) != 0; },
                                false);
            }
        }
    }

private:
    static std::function<bool(std::string_view)> OfSeries(const std::string& seriesName)
    {
        return [seriesName](std::string_view name) { return IsFrameFileOf(seriesName, name); };
    }

    static bool Lock(const Descriptor& fd, int operation)
    {
        while (::flock(fd.get(), operation) != 0)
            if (errno != EINTR)
                return false;
        return true;
    }

    // Holds a folder shared, waiting while another run holds it alone; a folder that cannot
    // be locked is written as before, unheld (its descriptor closed).
    static bool Share(Descriptor& fd, const std::function<bool()>& stopped)
    {
        while (!Lock(fd, LOCK_SH | LOCK_NB)) {
            if (errno != EWOULDBLOCK) {
                fd.Close();
                return true;
            }
            if (stopped())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    fs::path folder_;
    Descriptor fd_;
    std::vector<Descriptor> linkedHeld_; // the folders the frame names link into
};

} // namespace

std::int32_t FrameExtractor::Run(const Callbacks& callbacks)
{
    damaged_.clear();
    const int threads = threads_ > 0 ? threads_ : std::clamp(UsableCores(), 1, 8);
    // What a killed run left goes first, unless another run is at work in the folder.
    const fs::path firstFrame(ExtractedFramePath(outputFolder_, seriesName_, 0));
    FramesFolderLock folder(firstFrame.has_parent_path() ? firstFrame.parent_path() : fs::path("."));
    if (!folder.ClearAndShare(seriesName_, [this] { return StopRequested(); }))
        return 0; // stopped before the first frame: nothing written
    // Each frame is written beside its file; all are put in place together at the end, so
    // a failure before then only drops their temporaries.
    std::vector<StagedFile> frames;
    if (threads > 1)
        WriteInParallel(callbacks, threads, frames);
    else
        WriteInOrder(callbacks, frames);
    const auto written = static_cast<std::int32_t>(frames.size());
    PutFramesInPlace(frames, outputFolder_);
    folder.ClearIfAlone(seriesName_);
    return written;
}

void FrameExtractor::WriteInOrder(const Callbacks& callbacks, std::vector<StagedFile>& frames)
{
    for (std::int32_t i = 0; !StopRequested(); ++i) {
        if (callbacks.progress)
            callbacks.progress(i);
        std::optional<RawFrame> raw = source_->ReadFrame(i);
        if (!raw)
            break;
        if (raw->damaged)
            damaged_.push_back(i);
        const Frame8 frame = source_->ToEightBits(*raw);
        raw.reset();
        frames.push_back(StageFrameWith(*writer_, frame, ExtractedFramePath(outputFolder_, seriesName_, i)));
    }
}

} // namespace studyimport

namespace studyimport {

namespace {

// What a pool thread made of one frame.
struct EncodedFrame {
    bool end = false; // the recording has no such frame
    bool damaged = false;
    std::string bytes;
    std::exception_ptr error;
};

} // namespace

void FrameExtractor::WriteInParallel(const Callbacks& callbacks, int threads, std::vector<StagedFile>& frames)
{
    // Each pool thread has a source and a writer of its own.
    std::vector<std::unique_ptr<FrameSource>> sources;
    std::vector<std::unique_ptr<FrameFileWriter>> writers;
    for (int t = 0; t < threads; ++t) {
        std::unique_ptr<FrameSource> source = t == 0 ? nullptr : source_->Clone();
        std::unique_ptr<FrameFileWriter> writer = writer_->Clone();
        if ((t > 0 && !source) || !writer) {
            WriteInOrder(callbacks, frames); // not shareable: one thread
            return;
        }
        sources.push_back(std::move(source));
        writers.push_back(std::move(writer));
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::int32_t, EncodedFrame> ready;
    std::int32_t next = 0;        // the next frame a pool thread takes
    std::int32_t writing = 0;     // the frame this thread writes next
    std::int32_t end = INT32_MAX; // the first frame found missing
    bool finished = false;        // the pool threads are to stop
    const std::int32_t ahead = 2 * threads; // frames made ahead of the writing at most

    auto work = [&](int t) {
        FrameSource& source = t == 0 ? *source_ : *sources[std::size_t(t)];
        FrameFileWriter& writer = *writers[std::size_t(t)];
        for (;;) {
            std::int32_t i = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return finished || (next < end && next < writing + ahead); });
                if (finished)
                    return;
                i = next++;
            }
            EncodedFrame result;
            try {
                std::optional<RawFrame> raw = source.ReadFrame(i);
                if (!raw) {
                    result.end = true;
                } else {
                    result.damaged = raw->damaged;
                    const Frame8 frame = source.ToEightBits(*raw);
                    raw.reset();
                    result.bytes = writer.Encode(frame);
                }
            } catch (...) {
                result.error = std::current_exception();
            }
            std::lock_guard<std::mutex> lock(mutex);
            if (result.end)
                end = std::min(end, i);
            ready[i] = std::move(result);
            changed.notify_all();
        }
    };

    std::vector<std::thread> pool;
    auto stopPool = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
        }
        changed.notify_all();
        for (std::thread& thread : pool)
            thread.join();
        pool.clear();
    };
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(work, t);

    // Frames are written here, in order, as the single-thread run does.
    std::int32_t i = 0;
    try {
        while (!StopRequested()) {
            if (callbacks.progress)
                callbacks.progress(i);
            EncodedFrame frame;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return ready.count(i) != 0; });
                frame = std::move(ready[i]);
                ready.erase(i);
            }
            if (frame.error)
                std::rethrow_exception(frame.error);
            if (frame.end)
                break;
            if (frame.damaged)
                damaged_.push_back(i);
            frames.push_back(StageFrameBytes(ExtractedFramePath(outputFolder_, seriesName_, i), frame.bytes));
            ++i;
            {
                std::lock_guard<std::mutex> lock(mutex);
                writing = i;
            }
            changed.notify_all();
        }
    } catch (...) {
        stopPool();
        throw;
    }
    stopPool();
}

} // namespace studyimport
