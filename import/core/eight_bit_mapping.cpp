#include "import/core/eight_bit_mapping.h"

#include "dicom/base/exceptionsManager.h"
#include "dicom/core/buffer.h"
#include "dicom/core/codecFactory.h"
#include "dicom/core/dataHandler.h"
#include "dicom/core/dataSet.h"
#include "dicom/core/dicomCodec.h"
#include "dicom/core/jpegCodec.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace studyimport {

using namespace Halvoran;
using namespace Halvoran::Varnix;

namespace {

// X-Ray Angiographic, Enhanced XA, X-Ray Radiofluoroscopic, Enhanced XRF and the biplane
// XA image: their modality transform only scales back to beam intensity, and their
// windows are given in stored values.
bool IsXRayAngiography(const std::string& sopClass)
{
    for (const char* uid : {"1.2.840.10008.5.1.4.1.1.12.1", "1.2.840.10008.5.1.4.1.1.12.1.1",
                            "1.2.840.10008.5.1.4.1.1.12.2", "1.2.840.10008.5.1.4.1.1.12.2.1",
                            "1.2.840.10008.5.1.4.1.1.12.3"})
        if (sopClass == uid)
            return true;
    return false;
}

std::string Trimmed(std::string s)
{
    const auto blank = [](unsigned char c) { return c == ' ' || c == '\0'; };
    while (!s.empty() && blank(static_cast<unsigned char>(s.back())))
        s.pop_back();
    std::size_t first = 0;
    while (first < s.size() && blank(static_cast<unsigned char>(s[first])))
        ++first;
    return s.substr(first);
}

std::string Tag(std::uint16_t group, std::uint16_t element)
{
    char text[12];
    std::snprintf(text, sizeof text, "(%04X,%04X)", group, element);
    return text;
}

// Where a table's descriptor and data are, and how it is named to the user.
struct TableElements {
    std::string name;
    std::uint16_t descriptor;
    std::uint16_t data;
    // Refused, naming the element, when its descriptor or data hold no 16-bit words,
    // whatever their VR (the VOI LUT, which is then skipped); otherwise a descriptor of
    // other values is taken as no table, and a VR the toolkit reads no values of fails
    // with the toolkit's own words (the palette and modality tables, as they always were).
    bool valuesOtherThanWordsRefused = false;
};

[[noreturn]] void Refuse(const TableElements& table, const std::string& why)
{
    throw DicomImportError("The " + table.name + " of the file cannot be read: " + why);
}

// The values of an element of a table read as 16-bit words.
struct ElementWords {
    bool hasValues = false; // false: missing, or a sequence
    bool ofWords = false;   // its values are 16-bit words (when it has any)
    std::string type;       // its VR
    std::vector<std::uint16_t> words; // low byte first
};

// Reads an element as 16-bit words. A VR that the toolkit reads no values of (OF, ...)
// throws the toolkit's bufferExceptionUnknownType, unless `unknownTypeHoldsNoWords`: its
// values are then not words.
ElementWords Words(dataSet& ds, std::uint16_t element, bool unknownTypeHoldsNoWords)
{
    ElementWords e;
    ptr<handlers::dataHandler> h;
    try {
        h = ds.getDataHandler(0x0028, 0, element, 0, false, "");
    } catch (const bufferExceptionUnknownType&) {
        if (!unknownTypeHoldsNoWords)
            throw;
        // Handled here: no trail of it is left for a failure that comes later.
        exceptionsManager::getTrailText();
        e.hasValues = true;
        return e;
    }
    if (!h)
        return e;
    e.hasValues = true;
    e.type = h->getDataType();
    if (h->getUnitSize() != 2)
        return e;
    e.ofWords = true;
    const std::uint32_t n = h->getSize();
    std::vector<std::int32_t> values(n);
    h->copyToInt32(values.data(), n);
    e.words.reserve(n);
    for (const std::int32_t v : values)
        e.words.push_back(static_cast<std::uint16_t>(v));
    return e;
}

// A table of a data set (or of its sequence item): nullopt when its descriptor is not
// there. Entries of 8 bits are packed two to a word (the first in the low byte) when the
// data hold half as many words as entries, else one to a word; never is a value read past
// the data. Throws naming the table when the data hold fewer entries than stated.
std::optional<LookupTable> ReadTable(dataSet& ds, const TableElements& table, bool signedFirst)
{
    const bool refused = table.valuesOtherThanWordsRefused;
    const ElementWords stated = Words(ds, table.descriptor, refused);
    // There, but of values other than 16-bit words (another VR, or a sequence).
    if (refused && !stated.ofWords && ds.getTag(0x0028, 0, table.descriptor, false))
        Refuse(table, "its descriptor " + Tag(0x0028, table.descriptor) + " holds no 16-bit words");
    const std::vector<std::uint16_t>& descriptor = stated.words;
    if (descriptor.empty())
        return std::nullopt;
    if (descriptor.size() < 3)
        Refuse(table, "its descriptor " + Tag(0x0028, table.descriptor) + " does not hold three values");
    LookupTable t;
    const std::size_t entries = descriptor[0] == 0 ? 65536 : descriptor[0];
    // Signed where the values mapped can be negative, whatever the VR (the dictionary's
    // SS for an implicit-VR file).
    t.firstMapped = signedFirst ? std::int32_t(std::int16_t(descriptor[1])) : std::int32_t(descriptor[1]);
    t.bits = descriptor[2];
    const ElementWords values = Words(ds, table.data, refused);
    if (!values.hasValues)
        Refuse(table, "its data " + Tag(0x0028, table.data) + " are missing");
    const std::vector<std::uint16_t>& data = values.words;
    if (data.empty())
        Refuse(table, "its data " + Tag(0x0028, table.data) + " hold no 16-bit words");
    const bool packed = t.bits <= 8 && data.size() < entries && data.size() >= (entries + 1) / 2;
    const std::size_t held = packed ? 2 * data.size() : data.size();
    if (held < entries)
        Refuse(table, "its descriptor states " + std::to_string(entries) + " entries, but its data hold " +
                          std::to_string(held));
    t.entries.resize(entries);
    for (std::size_t k = 0; k < entries; ++k) {
        if (packed)
            t.entries[k] = (data[k / 2] >> (k % 2 ? 8 : 0)) & 0xFF;
        else
            t.entries[k] = values.type == "SS" ? std::int32_t(std::int16_t(data[k])) : std::int32_t(data[k]);
    }
    return t;
}

std::optional<LookupTable> ReadSequenceTable(dataSet& ds, std::uint16_t sequence, const TableElements& table,
                                             bool signedFirst)
{
    const ptr<dataSet> item = ds.getSequenceItem(0x0028, 0, sequence, 0);
    if (!item)
        return std::nullopt;
    return ReadTable(*item, table, signedFirst);
}

// Whether every entry fits the bits of the table (a modality LUT that does not is not
// used, its rescale is).
bool EntriesFit(const LookupTable& t)
{
    const std::int32_t low = t.bits == 8 ? -128 : -32768;
    const std::int32_t high = t.bits == 8 ? 255 : 65535;
    return t.bits != 0 && std::all_of(t.entries.begin(), t.entries.end(),
                                      [&](std::int32_t e) { return e >= low && e <= high; });
}

// The 8-bit level of a value of `bits` bits (0 .. 2^bits - 1, clamped to that range): its
// bits above the top 8 dropped, or those it has moved up to the top (6 bits: 0, 4 .. 252).
std::uint8_t Spread(std::int64_t value, int bits)
{
    bits = std::clamp(bits, 1, 32);
    const std::int64_t v = std::clamp<std::int64_t>(value, 0, (std::int64_t{1} << bits) - 1);
    return std::uint8_t(bits >= 8 ? v >> (bits - 8) : v << (8 - bits));
}

// The modality transform's rescale as the toolkit computes it: rounded half up toward
// zero, within the 32-bit range.
std::int64_t Rescale(std::int64_t stored, double slope, double intercept)
{
    const double v = double(stored) * slope + intercept + 0.5;
    if (!(v > -2147483648.0))
        return std::numeric_limits<std::int32_t>::min();
    if (!(v < 2147483647.0))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

// The linear VOI function of a window (centre - 0.5 and width - 1, as DICOM gives it).
std::uint8_t Windowed(double x, const VoiWindow& window)
{
    const double c = window.centre - 0.5;
    const double w = window.width - 1.0;
    if (w <= 0.0)
        return x <= c ? 0 : 255;
    if (x <= c - w / 2)
        return 0;
    if (x > c + w / 2)
        return 255;
    return static_cast<std::uint8_t>(std::clamp(std::round(((x - c) / w + 0.5) * 255.0), 0.0, 255.0));
}

constexpr int kTableBits = 16; // deeper samples are mapped one by one

// Whether the stored range alone spreads the samples over the grey levels (GreyOf): samples
// of 8 bits or fewer without a Modality LUT, whose rescale and VOI transform are not used.
bool SpreadByStoredRange(const PixelDescription& p) { return p.bitsStored <= 8 && !p.modalityLut; }

// Whether a rescale other than the identity is stated.
bool Rescaled(const PixelDescription& p) { return p.rescaleSlope != 1.0 || p.rescaleIntercept != 0.0; }

// The range that the grey levels of a recording span without a VOI transform, as GreyOf
// maps samples deeper than 8 bits or through a Modality LUT: the values that its Modality
// LUT gives, over the bits of its entries (8 at least); else the values that the bits
// stored allow, rescaled when a rescale applies (turned over, as MONOCHROME1 is, just as
// without a VOI LUT).
std::string RangeWithoutVoi(const PixelDescription& p)
{
    if (p.modalityLut)
        return "over the range that " + std::to_string(std::max(8, p.modalityLut->bits)) +
               " bits allow of the values that the file's Modality LUT gives";
    return "over the range that their " + std::to_string(p.bitsStored) + " bits stored allow" +
           (Rescaled(p) ? " once rescaled" : "");
}

// Whether the frames of a data set are decoded by the JPEG codec, which takes their
// components from its streams, not from the data set.
bool ReadByJpegCodec(dataSet& ds)
{
    const ptr<codecs::codec> codec = codecs::codecFactory::getCodec(ds.getUnicodeString(0x0002, 0, 0x0010, 0));
    return dynamic_cast<const codecs::jpegCodec*>(codec.get()) != nullptr;
}

} // namespace

PixelDescription DescribePixels(dataSet& ds)
{
    // Bits that no sample can have are refused as the native reader refuses them, whatever
    // the codec (a JPEG stream brings its own precision, but its samples are still taken
    // from the bits stated here).
    codecs::dicomCodec::checkStatedBits(ds);
    PixelDescription p;
    const std::string photometric = Trimmed(ds.getString(0x0028, 0, 0x0004, 0));
    std::uint32_t storedBits = ds.getUnsignedLong(0x0028, 0, 0x0101, 0);
    const std::uint32_t highBit = ds.getUnsignedLong(0x0028, 0, 0x0102, 0);
    if (storedBits == 0) {
        // Not stated: the bits up to the high bit, else the bits allocated.
        const std::uint32_t allocated = ds.getUnsignedLong(0x0028, 0, 0x0100, 0);
        storedBits = highBit != 0 ? highBit + 1 : allocated != 0 ? allocated : 8;
    }
    p.bitsStored = int(std::clamp<std::uint32_t>(storedBits, 1, 32));
    p.highBit = int(std::clamp<std::uint32_t>(std::max<std::uint32_t>(highBit, std::uint32_t(p.bitsStored - 1)), 0, 31));
    p.isSigned = ds.getUnsignedLong(0x0028, 0, 0x0103, 0) != 0;
    p.monochrome1 = photometric == "MONOCHROME1";

    if (photometric == "PALETTE COLOR") {
        p.kind = PixelDescription::Kind::Palette;
        // The native and RLE readers take the samples a pixel as stated, the JPEG codec the
        // components of its stream (whatever its process): more than one of a palette cannot
        // be read. A JPEG stream of one component is read whatever the samples stated, so it
        // is the first frame's stream that is asked (one whose header cannot be read is left
        // to the decoder to tell).
        if (const std::uint32_t samples = ds.getUnsignedLong(0x0028, 0, 0x0002, 0);
            samples > 1 && (!ReadByJpegCodec(ds) || ds.getJpegFrameComponents(0) > 1))
            throw DicomImportError("The samples per pixel (0028,0002) of the file are " + std::to_string(samples) +
                                   ", where a palette colour image has 1");
        if (p.bitsStored > kTableBits)
            throw DicomImportError("The palette colour samples of the file are of " + std::to_string(p.bitsStored) +
                                   " bits, where at most " + std::to_string(kTableBits) + " are read");
        const char* colours[] = {"Red", "Green", "Blue"};
        for (std::uint16_t c = 0; c < 3; ++c) {
            const TableElements table{std::string(colours[c]) + " Palette Color Lookup Table",
                                      std::uint16_t(0x1101 + c), std::uint16_t(0x1201 + c)};
            const std::uint16_t segmented = std::uint16_t(0x1221 + c);
            if (!ds.getTag(0x0028, 0, table.data, false) && ds.getTag(0x0028, 0, segmented, false))
                Refuse(table, "it is segmented " + Tag(0x0028, segmented) + ", which this workstation does not read");
            std::optional<LookupTable> t = ReadTable(ds, table, p.isSigned);
            if (!t)
                Refuse(table, "it is missing");
            if (t->bits < 1 || t->bits > 16)
                Refuse(table, "its entries are of " + std::to_string(t->bits) + " bits, where 1 to 16 are read");
            p.palette[c] = std::move(*t);
        }
        return p;
    }
    // Without a photometric interpretation, one sample a pixel is grey (as the codecs read it).
    const bool grey = photometric == "MONOCHROME1" || photometric == "MONOCHROME2" ||
                      (photometric.empty() && ds.getUnsignedLong(0x0028, 0, 0x0002, 0) <= 1);
    if (!grey) {
        p.kind = PixelDescription::Kind::Colour;
        return p;
    }

    const double width = ds.getDouble(0x0028, 0, 0x1051, 0);
    if (width > 0.0)
        p.window = VoiWindow{ds.getDouble(0x0028, 0, 0x1050, 0), width};
    std::string sopClass = Trimmed(ds.getString(0x0008, 0, 0x0016, 0));
    if (sopClass.empty())
        sopClass = Trimmed(ds.getString(0x0002, 0, 0x0002, 0));
    if (!IsXRayAngiography(sopClass)) {
        std::optional<LookupTable> modality =
            ReadSequenceTable(ds, 0x3000, {"Modality LUT", 0x3002, 0x3006}, p.isSigned);
        if (modality && EntriesFit(*modality))
            p.modalityLut = std::move(modality);
        const double slope = ds.getDouble(0x0028, 0, 0x1053, 0);
        p.rescaleSlope = slope == 0.0 ? 1.0 : slope;
        p.rescaleIntercept = ds.getDouble(0x0028, 0, 0x1052, 0);
    }
    // The VOI LUT maps the values only where there is no window, and where the values are
    // mapped at all: samples of 8 bits or fewer without a Modality LUT span the grey levels
    // by their stored range alone (GreyOf), so their VOI LUT is not read.
    if (!p.window && !SpreadByStoredRange(p)) {
        // The VOI LUT's first value is signed where the values it maps can be negative.
        const bool signedInput = p.modalityLut ? false
                                               : p.isSigned || p.rescaleIntercept < 0.0 || p.rescaleSlope < 0.0;
        // A VOI LUT only chooses the grey levels: one that cannot be used is skipped, with a
        // word to the user, and the frames are mapped as when there is none.
        const TableElements voi{"VOI LUT", 0x3002, 0x3006, true};
        try {
            p.voiLut = ReadSequenceTable(ds, 0x3010, voi, signedInput);
            if (p.voiLut && (p.voiLut->bits < 1 || p.voiLut->bits > 16))
                Refuse(voi, "its entries are of " + std::to_string(p.voiLut->bits) + " bits, where 1 to 16 are read");
        } catch (const DicomImportError& e) {
            p.voiLut.reset();
            p.voiLutWarning =
                std::string(e.what()) + ". The frames are extracted as without it, " + RangeWithoutVoi(p) + ".";
        }
    }
    return p;
}

void TakeStoredValues(std::vector<std::int32_t>& samples, const PixelDescription& pixels)
{
    const int low = pixels.highBit + 1 - pixels.bitsStored;
    const std::uint32_t mask = std::uint32_t((std::uint64_t{1} << pixels.bitsStored) - 1);
    const std::uint32_t sign = std::uint32_t{1} << (pixels.bitsStored - 1);
    for (std::int32_t& v : samples) {
        std::uint32_t s = (static_cast<std::uint32_t>(v) >> low) & mask;
        if (pixels.isSigned && (s & sign))
            s |= ~mask;
        v = static_cast<std::int32_t>(s);
    }
}

EightBitMapping::EightBitMapping(PixelDescription pixels) : pixels_(std::move(pixels))
{
    const int bits = pixels_.bitsStored;
    lowest_ = pixels_.isSigned ? -(std::int64_t{1} << (bits - 1)) : 0;
    highest_ = lowest_ + (std::int64_t{1} << bits) - 1;
    if (pixels_.kind == PixelDescription::Kind::Colour || bits > kTableBits)
        return;
    const std::size_t values = std::size_t{1} << bits;
    if (pixels_.kind == PixelDescription::Kind::Palette) {
        table_.resize(3 * values);
        for (std::size_t k = 0; k < values; ++k)
            for (int c = 0; c < 3; ++c) {
                const LookupTable& t = pixels_.palette[std::size_t(c)];
                table_[3 * k + std::size_t(c)] = Spread(t.Entry(lowest_ + std::int64_t(k)), t.bits);
            }
        return;
    }
    table_.resize(values);
    for (std::size_t k = 0; k < values; ++k)
        table_[k] = GreyOf(lowest_ + std::int64_t(k));
}

int EightBitMapping::Channels() const { return pixels_.kind == PixelDescription::Kind::Grey ? 1 : 3; }

std::uint8_t EightBitMapping::Grey(std::int32_t stored) const
{
    if (!table_.empty())
        return table_[std::size_t(std::clamp<std::int64_t>(stored, lowest_, highest_) - lowest_)];
    return GreyOf(std::clamp<std::int64_t>(stored, lowest_, highest_));
}

std::uint8_t EightBitMapping::GreyOf(std::int64_t stored) const
{
    const PixelDescription& p = pixels_;
    const int bits = p.bitsStored;
    // The level within the stored range, as the range alone spreads it.
    const auto inRange = [&] { return Spread(stored - lowest_, bits); };
    std::uint8_t level = 0;
    if (SpreadByStoredRange(p)) {
        level = inRange();
    } else {
        // The modality transform: a LUT, else a rescale.
        std::int64_t x = stored;
        const bool rescaled = Rescaled(p);
        if (p.modalityLut)
            x = p.modalityLut->Entry(stored);
        else if (rescaled)
            x = Rescale(stored, p.rescaleSlope, p.rescaleIntercept);
        // The VOI transform.
        if (p.window) {
            level = Windowed(double(x), *p.window);
        } else if (p.voiLut) {
            level = Spread(p.voiLut->Entry(x), p.voiLut->bits);
        } else if (p.modalityLut) {
            // The range of the table's entries.
            const int lutBits = std::max(1, p.modalityLut->bits);
            level = std::uint8_t(std::clamp<std::int64_t>(lutBits <= 8 ? x : x >> (lutBits - 8), 0, 255));
        } else {
            // The range of the rescaled values is the stored range, turned over by a
            // negative slope.
            level = inRange();
            if (rescaled && p.rescaleSlope < 0.0)
                level = std::uint8_t(255 - level);
        }
    }
    return p.monochrome1 ? std::uint8_t(255 - level) : level;
}

Frame8 EightBitMapping::Apply(const RawFrame& frame) const
{
    Frame8 out;
    out.width = frame.width;
    out.height = frame.height;
    if (pixels_.kind == PixelDescription::Kind::Colour) {
        // Colour samples of 8 bits are taken as they are; deeper ones lose their low bits.
        out.channels = frame.channels;
        out.samples.resize(frame.samples.size());
        const int shift = std::clamp(frame.highBit, 7, 39) - 7;
        std::transform(frame.samples.begin(), frame.samples.end(), out.samples.begin(), [&](std::int32_t v) {
            return static_cast<std::uint8_t>(std::clamp<std::int64_t>(std::int64_t{v} >> shift, 0, 255));
        });
        return out;
    }
    out.channels = Channels();
    out.samples.resize(frame.samples.size() * std::size_t(out.channels));
    std::uint8_t* o = out.samples.data();
    if (pixels_.kind == PixelDescription::Kind::Palette) {
        if (table_.empty())
            throw DicomImportError("Palette colour samples of " + std::to_string(pixels_.bitsStored) +
                                   " bits cannot be read");
        for (const std::int32_t v : frame.samples) {
            const std::uint8_t* rgb =
                &table_[3 * std::size_t(std::clamp<std::int64_t>(v, lowest_, highest_) - lowest_)];
            *o++ = rgb[0];
            *o++ = rgb[1];
            *o++ = rgb[2];
        }
        return out;
    }
    if (table_.empty()) {
        for (const std::int32_t v : frame.samples)
            *o++ = GreyOf(std::clamp<std::int64_t>(v, lowest_, highest_));
        return out;
    }
    const std::uint8_t* table = table_.data();
    const std::int64_t lowest = lowest_, highest = highest_;
    for (const std::int32_t v : frame.samples)
        *o++ = table[std::clamp<std::int64_t>(v, lowest, highest) - lowest];
    return out;
}

} // namespace studyimport
