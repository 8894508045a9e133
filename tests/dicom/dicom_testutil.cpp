/*
 * Helpers for DICOM tests: they convert text between UTF-8 and wide strings through iconv, convert
 * hex to bytes and back, wrap raw bytes in a toolkit buffer and read them back, walk explicit-VR
 * short-form element headers, copy decoded pixels, and turn a load failure into text.
 * dcmtkPersonNameUtf8 runs the dcmtk command-line tools, when they are installed, to get a second
 * UTF-8 rendering of a person name to compare against. It returns nothing when the tools are
 * missing or fail.
 */
#include "dicom_testutil.h"

#include "dicom/base/stream.h"
#include "dicom/base/streamReader.h"
#include "dicom/core/codecFactory.h"
#include "dicom/core/dataHandlerRaw.h"
#include "dicom/core/fileFailure.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iconv.h>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

using namespace Halvoran;
using namespace Halvoran::Varnix;

namespace dicomtest
{

namespace
{
// Converts through glibc's iconv, which shares no code with the toolkit's own UTF-8
// writer; input that is not valid in its encoding throws, so a test sees it at once.
std::string convert(const char* to, const char* from, const char* bytes, std::size_t size)
{
    iconv_t codec = iconv_open(to, from);
    if (codec == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    // Four output bytes per input byte plus 16 covers both directions. A one-byte UTF-8 character
    // becomes one wchar_t of at most four bytes. A wchar_t becomes at most four UTF-8 bytes. So
    // one iconv call is enough.
    std::string result(size * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes);
    std::size_t inLeft = size;
    char* out = result.data();
    std::size_t outLeft = result.size();
    const std::size_t status = iconv(codec, &in, &inLeft, &out, &outLeft);
    iconv_close(codec);
    if (status == static_cast<std::size_t>(-1))
        throw std::runtime_error(std::string("not valid ") + from + " at byte " + std::to_string(size - inLeft));
    // outLeft counts the unwritten bytes at the end, so trimming them leaves only the converted
    // text.
    result.resize(result.size() - outLeft);
    return result;
}
} // namespace

std::wstring fromUtf8(const std::string& text)
{
    const std::string wide = convert("WCHAR_T", "UTF-8", text.data(), text.size());
    // iconv returns raw native-order wchar_t bytes, so they are copied rather than cast. For
    // example, "é" (C3 A9) gives four bytes on glibc, which is one wchar_t.
    std::wstring result(wide.size() / sizeof(wchar_t), L'\0');
    if (!result.empty())
        std::memcpy(result.data(), wide.data(), result.size() * sizeof(wchar_t));
    return result;
}

std::string toUtf8(const std::wstring& text)
{
    return convert("UTF-8", "WCHAR_T", reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

std::string fromHex(const std::string& hex)
{
    std::string bytes;
    // Reads pairs of digits, so a trailing odd digit is dropped: "0a1" gives the single byte 0x0A.
    // A non-hex pair makes stoi throw.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string toHex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (char c : bytes)
    {
        // High nibble first, in uppercase, so the byte 0x5C becomes "5C".
        hex.push_back(digits[(static_cast<unsigned char>(c) >> 4) & 0xF]);
        hex.push_back(digits[static_cast<unsigned char>(c) & 0xF]);
    }
    return hex;
}

ptr<buffer> makeBuffer(const std::string& vr, const std::string& bytes, const charsetsList::tCharsetsList& charsets)
{
    ptr<buffer> valueBuffer(new buffer(ptr<baseObject>(new baseObject), vr));
    valueBuffer->setCharsetsList(&charsets);
    {
        ptr<handlers::dataHandlerRaw> raw = valueBuffer->getDataHandlerRaw(true, 0);
        // The size is set first so that the memory buffer has room for the copy.
        raw->setSize(static_cast<std::uint32_t>(bytes.size()));
        if (!bytes.empty())
            std::memcpy(raw->getMemoryBuffer(), bytes.data(), bytes.size());
    }
    return valueBuffer;
}

std::string bufferBytes(const ptr<buffer>& valueBuffer)
{
    ptr<handlers::dataHandlerRaw> raw = valueBuffer->getDataHandlerRaw(false, 0);
    // An empty value returns early without touching the memory pointer.
    if (raw->getSize() == 0)
        return std::string();
    return std::string(reinterpret_cast<const char*>(raw->getMemoryBuffer()), raw->getSize());
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::optional<std::string> dcmtkPersonNameUtf8(const std::string& specificCharacterSet, const std::string& bytes)
{
    // If either tool is missing, the function returns nullopt so the caller can skip the
    // comparison.
    if (std::system("command -v dump2dcm >/dev/null 2>&1 && command -v dcmconv >/dev/null 2>&1") != 0)
        return std::nullopt;
    static int counter = 0;
    // The process id and the counter keep file names distinct across calls and across test
    // processes running at once.
    const std::string base = "/tmp/dicom_charset_oracle_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    {
        std::ofstream dump(base + ".dump", std::ios::binary);
        // Writes Specific Character Set and Patient's Name, with the name bytes copied unchanged
        // between the brackets.
        dump << "(0008,0005) CS [" << specificCharacterSet << "]\n";
        dump << "(0010,0010) PN [" << bytes << "]\n";
    }
    // dump2dcm builds the file, dcmconv +U8 rewrites it in UTF-8, and dcmdump prints only tag
    // 0010,0010. Each step runs only if the one before it succeeded.
    const std::string command = "dump2dcm -q '" + base + ".dump' '" + base + ".dcm' 2>/dev/null && dcmconv -q +U8 '" +
                                base + ".dcm' '" + base + "_u8.dcm' 2>/dev/null && dcmdump -q +P 0010,0010 '" + base +
                                "_u8.dcm' > '" + base + ".txt' 2>/dev/null";
    const int status = std::system(command.c_str());
    // The output is read before the cleanup, and all four files are removed even when the command
    // failed.
    const std::string output = readFile(base + ".txt");
    for (const char* suffix : {".dump", ".dcm", "_u8.dcm", ".txt"})
        std::remove((base + suffix).c_str());
    if (status != 0)
        return std::nullopt;
    // The value lies between the first '[' and the last ']'. For example, "(0010,0010) PN [A^B]"
    // gives "A^B".
    const std::size_t open = output.find('[');
    const std::size_t close = output.rfind(']');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    return output.substr(open + 1, close - open - 1);
}

std::vector<element> walkExplicitShort(const std::string& bytes, bool bBigEndian)
{
    auto u16 = [&](std::size_t at) {
        const unsigned char a = static_cast<unsigned char>(bytes[at]);
        const unsigned char b = static_cast<unsigned char>(bytes[at + 1]);
        // Bytes 01 02 give 0x0102 when big-endian and 0x0201 otherwise.
        return static_cast<std::uint16_t>(bBigEndian ? (a << 8) | b : (b << 8) | a);
    };
    std::vector<element> elements;
    for (std::size_t at = 0; at + 8 <= bytes.size();)
    {
        // Each 8-byte header holds the group, the element, a two-character VR and a 16-bit length.
        // The value starts at offset at + 8, so a length of 4 puts the next header at at + 12.
        element e{u16(at), u16(at + 2), bytes.substr(at + 4, 2), static_cast<std::uint32_t>(at + 8), u16(at + 6)};
        elements.push_back(e);
        at += 8 + e.length;
    }
    return elements;
}

std::vector<std::int32_t> pixelsOf(const ptr<image>& decoded)
{
    std::uint32_t rowSize = 0, pixelSize = 0, channels = 0;
    ptr<handlers::imageHandler> handler = decoded->getDataHandler(false, &rowSize, &pixelSize, &channels);
    std::vector<std::int32_t> values(handler->getSize());
    if (!values.empty())
        std::memcpy(values.data(), handler->getMemoryBuffer(), values.size() * 4);
    return values;
}

std::string loadRefusal(const std::string& path, std::uint32_t maxSizeBufferLoad)
{
    try
    {
        ptr<stream> file(new stream);
        file->openFile(path, std::ios_base::in);
        codecs::codecFactory::getCodecFactory()->load(ptr<streamReader>(new streamReader(file)), maxSizeBufferLoad);
    }
    catch (const std::exception&)
    {
        // Any std::exception from opening or loading becomes FileFailureText's message. A
        // successful load returns "accepted", so tests can compare plain strings.
        return FileFailureText(path, std::current_exception());
    }
    return "accepted";
}

} // namespace dicomtest
