#pragma once
// Small DICOM files written byte by byte for the tests: explicit VR, low byte first.
#include <exception>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <fstream>
#include <stdexcept>
#include <string>

namespace studyimport::testing {

inline std::string Le16(unsigned v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
inline std::string Le32(std::size_t v) { return Le16(unsigned(v & 0xFFFF)) + Le16(unsigned(v >> 16)); }

// One explicit-VR element with a short length (a long one for OB, OW and SQ).
inline std::string Element(unsigned group, unsigned element, const std::string& vr, std::string value)
{
    if (value.size() % 2)
        value.push_back(vr == "UI" || vr == "OB" ? '\0' : ' ');
    std::string e = Le16(group) + Le16(element) + vr;
    if (vr == "OB" || vr == "OW" || vr == "SQ")
        e += std::string(2, '\0') + Le32(value.size());
    else
        e += Le16(static_cast<unsigned>(value.size()));
    return e + value;
}

// A DICOM file of 8-bit grey width x height frames, explicit VR little endian, with
// (0028,0008) as given (nullptr: none) and the pixel bytes (in the file as they are,
// whatever the transfer syntax says).
inline std::string GreyFile(unsigned width, unsigned height, const char* frames, const std::string& pixels,
                            const std::string& transferSyntax = "1.2.840.10008.1.2.1")
{
    const std::string syntax = Element(0x0002, 0x0010, "UI", transferSyntax);
    std::string file = std::string(128, '\0') + "DICM" + syntax;
    file += Element(0x0010, 0x0010, "PN", "Hostile^File");
    file += Element(0x0028, 0x0002, "US", Le16(1)) + Element(0x0028, 0x0004, "CS", "MONOCHROME2");
    if (frames)
        file += Element(0x0028, 0x0008, "IS", frames);
    file += Element(0x0028, 0x0010, "US", Le16(height)) + Element(0x0028, 0x0011, "US", Le16(width));
    file += Element(0x0028, 0x0100, "US", Le16(8)) + Element(0x0028, 0x0101, "US", Le16(8)) +
            Element(0x0028, 0x0102, "US", Le16(7)) + Element(0x0028, 0x0103, "US", Le16(0));
    return file + Element(0x7FE0, 0x0010, "OB", pixels);
}

// Unsigned 16-bit values, low byte first (a US element's value, or OW words).
inline std::string Words(std::initializer_list<unsigned> values)
{
    std::string bytes;
    for (const unsigned v : values)
        bytes += Le16(v);
    return bytes;
}

// One sequence item of a defined length holding the given elements.
inline std::string Item(const std::string& elements) { return Le16(0xFFFE) + Le16(0xE000) + Le32(elements.size()) + elements; }

// A DICOM file, explicit VR little endian: its meta group, the given elements of the data
// set (in tag order, before the pixel data) and the pixel bytes as OB.
inline std::string ImageFile(const std::string& elements, const std::string& pixels)
{
    return std::string(128, '\0') + "DICM" + Element(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1") + elements +
           Element(0x7FE0, 0x0010, "OB", pixels);
}

// The bytes of an explicit-VR little-endian file with its (0028,0008) element replaced
// by one holding `frames` (nullptr: the element left out). Throws when the file does not
// hold the element exactly once.
inline std::string WithFrameCount(std::string file, const char* frames)
{
    const std::string tag = Le16(0x0028) + Le16(0x0008) + "IS";
    const std::size_t at = file.find(tag);
    if (at == std::string::npos || at + 8 > file.size() || file.find(tag, at + 1) != std::string::npos)
        throw std::runtime_error("the file does not hold (0028,0008) once");
    const std::size_t length = static_cast<unsigned char>(file[at + 6]) | static_cast<unsigned char>(file[at + 7]) << 8;
    return file.replace(at, 8 + length, frames ? Element(0x0028, 0x0008, "IS", frames) : std::string());
}

// What a call throws, as its message ("no exception" when it returns): how a recording
// written here is refused.
inline std::string MessageOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

// Writes the bytes as the file at `path`; returns the path as text.
inline std::string WriteBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

} // namespace studyimport::testing
