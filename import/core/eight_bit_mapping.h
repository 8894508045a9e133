#pragma once
// How the samples of one recording become the 8-bit grey levels (or RGB colours) of its
// frame files: decided once per recording from its data set, then applied to frame after
// frame.
//
// A grey sample goes the DICOM way: its stored value (Bits Stored bits ending at High
// Bit, sign-extended when signed), the modality transform (a Modality LUT, else a
// rescale; X-ray angiography and fluoroscopy take none, their windows being given in
// stored values), the VOI transform (the window when there is one, else the first VOI
// LUT, else the range of the values), and MONOCHROME1's turning over last. Samples of 8
// bits or fewer span the grey range by their stored range alone. A palette colour
// sample becomes the RGB of its Red, Green and Blue Palette Color Lookup Tables.
#include "import/core/frame_extractor.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Halvoran::Varnix {
class dataSet;
}

namespace studyimport {

// One lookup table of a data set: the value mapped to its first entry, the bits of an
// entry and its entries (never none). Values before the first take the first entry,
// values past the last the last.
struct LookupTable {
    std::int32_t firstMapped = 0;
    int bits = 16;
    std::vector<std::int32_t> entries;

    std::int32_t Entry(std::int64_t value) const
    {
        const std::int64_t k = value - firstMapped;
        if (k <= 0)
            return entries.front();
        if (k >= std::int64_t(entries.size()))
            return entries.back();
        return entries[std::size_t(k)];
    }
};

// What a recording's data set says of the meaning of its samples.
struct PixelDescription {
    enum class Kind { Grey, Palette, Colour };
    Kind kind = Kind::Grey;
    int bitsStored = 8;  // of a sample, 1..32
    int highBit = 7;     // the word's bit that holds a stored value's top bit
    bool isSigned = false;
    bool monochrome1 = false;
    // The modality transform: a LUT, else a rescale (slope 1, intercept 0: none).
    std::optional<LookupTable> modalityLut;
    double rescaleSlope = 1.0;
    double rescaleIntercept = 0.0;
    // The VOI transform: a window of a positive width, else a LUT.
    std::optional<VoiWindow> window;
    std::optional<LookupTable> voiLut;
    // Said to the user when the data set's VOI LUT would map the values but cannot be used
    // (it is then skipped, and the values are mapped as without it): the table named with
    // what is wrong with it, and the range the grey levels then span; empty otherwise.
    std::string voiLutWarning;
    // Red, green and blue, for palette colour.
    std::array<LookupTable, 3> palette;
};

// Reads the description of a data set's pixels. Throws DicomImportError naming the table
// when a table that applies cannot be read: its data hold fewer entries than its
// descriptor states, a palette's entries are neither 8 nor 16 bits, a colour's table is
// missing or segmented; and when a palette colour image has more than one sample a pixel
// (as stated, and in the JPEG stream of its first frame for a JPEG transfer syntax). The
// VOI LUT is read only where it maps the values (no window, and samples deeper than 8 bits
// or a Modality LUT); one that cannot be read (its descriptor or data holding no 16-bit
// words included) is not used, and voiLutWarning says why. Bits that no sample can have
// (more bits stored than allocated, a high bit at or past the bits allocated) throw the
// DICOM toolkit's codecExceptionCorruptedFile, as its native reader refuses them.
PixelDescription DescribePixels(Halvoran::Varnix::dataSet& ds);

// The stored value of each sample decoded as a word: its bits from highBit down over
// bitsStored bits, sign-extended when signed (whatever the bits above or below).
void TakeStoredValues(std::vector<std::int32_t>& samples, const PixelDescription& pixels);

class EightBitMapping {
public:
    explicit EightBitMapping(PixelDescription pixels);

    // Output channels: 1 for grey, 3 for palette colour and colour.
    int Channels() const;
    // A frame of stored values (one channel, for grey and palette colour) as 8 bits.
    Frame8 Apply(const RawFrame& frame) const;

    // The grey level of one stored value (grey recordings).
    std::uint8_t Grey(std::int32_t stored) const;

    const PixelDescription& Pixels() const { return pixels_; }

private:
    std::uint8_t GreyOf(std::int64_t stored) const;

    PixelDescription pixels_;
    std::int64_t lowest_ = 0;  // the lowest stored value: entry 0 of the table
    std::int64_t highest_ = 0;
    // The level of every stored value (for up to 16 bits), three bytes a value for palette
    // colour; deeper samples are mapped one by one.
    std::vector<std::uint8_t> table_;
};

} // namespace studyimport
