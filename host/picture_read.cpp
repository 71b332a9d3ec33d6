#include "host/picture_io.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <stb_image.h>

// Every picture file is taken as hostile. Its header is read first; then only
// the bytes the header's picture needs, within bounds the header sets, so a
// stream that never ends is refused in bounded memory. The image library
// checks no checksum and reads palette entries and tables a file never
// defined, so the walkers here check those before it decodes what they kept.

namespace {

struct FileCloser {
    void operator()(std::FILE* pFile) const { std::fclose(pFile); }
};

// Chunks, segments and stray bytes beside a picture's pixels: colour
// profiles, text, thumbnails.
constexpr long long kMaxOtherBytes = 64ll << 20;
// A JPEG's coded pixels, for each 8 x 8 block of each colour component: four
// bytes a sample, where the densest coders take under two.
constexpr long long kMaxJpegBlockBytes = 256;

std::uint32_t bigEndian(const std::uint8_t* pBytes, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | pBytes[i];
    return value;
}

std::uint32_t littleEndian(const std::uint8_t* pBytes, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | pBytes[i];
    return value;
}

void putBigEndian(std::uint8_t* pBytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) pBytes[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

std::uint32_t crc32(std::uint32_t crc, const std::uint8_t* pBytes, std::size_t count) {
    static const std::array<std::uint32_t, 256> kTable = [] {
        std::array<std::uint32_t, 256> table{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t value = i;
            for (int bit = 0; bit < 8; ++bit)
                value = (value >> 1) ^ (0xEDB88320u & (0u - (value & 1u)));
            table[i] = value;
        }
        return table;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < count; ++i) crc = kTable[(crc ^ pBytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::uint32_t adler32(const std::uint8_t* pBytes, std::size_t count) {
    std::uint32_t a = 1, b = 0;
    while (count > 0) {
        // The most bytes before b can overflow 32 bits.
        std::size_t part = std::min<std::size_t>(count, 5552);
        count -= part;
        while (part-- > 0) {
            a += *pBytes++;
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    return b << 16 | a;
}

// The largest of a row's `width` values packed `bits` (1, 2, 4 or 8) each,
// the first in a byte's high bits: the palette indices of BMP and PNG rows.
int largestPacked(const std::uint8_t* pRow, long long width, int bits) {
    int largest = 0;
    for (long long x = 0; x < width; ++x) {
        const long long bit = x * bits;
        largest = std::max(largest, pRow[bit / 8] >> (8 - bits - bit % 8) & ((1 << bits) - 1));
    }
    return largest;
}

// A file read forward once: it may be a pipe or a device that never ends.
class Source {
public:
    explicit Source(std::FILE* pFile)
        : fpFile(pFile), fBuffer(1 << 16), fNext(fBuffer.data()), fEnd(fNext) {}

    long long at() const { return fAt; }
    bool failed() const { return std::ferror(fpFile) != 0; }

    // The next byte, or -1 at the end.
    int get() {
        if (fNext == fEnd && !refill()) return -1;
        ++fAt;
        return *fNext++;
    }

    // Up to `count` bytes into pTo; fewer only at the end.
    std::size_t read(std::uint8_t* pTo, std::size_t count) {
        std::size_t got = std::min(count, static_cast<std::size_t>(fEnd - fNext));
        std::memcpy(pTo, fNext, got);
        fNext += got;
        if (got < count) got += std::fread(pTo + got, 1, count - got, fpFile);
        fAt += static_cast<long long>(got);
        return got;
    }

    // Appends the next `count` bytes; false at the end, with what came appended.
    bool append(std::vector<std::uint8_t>& to, std::size_t count) {
        const std::size_t end = to.size() + count;
        while (to.size() < end) {
            // Grown as the bytes come: a stream cut short takes no more than it held.
            const std::size_t at = to.size();
            const std::size_t step = std::min(end - at, std::max<std::size_t>(at, 1 << 16));
            to.resize(at + step);
            const std::size_t got = read(to.data() + at, step);
            to.resize(at + got);
            if (got < step) return false;
        }
        return true;
    }

    // Passes over the next `count` bytes, folding them into `crc`.
    bool skip(std::size_t count, std::uint32_t& crc) {
        while (count > 0) {
            if (fNext == fEnd && !refill()) return false;
            const std::size_t part = std::min(count, static_cast<std::size_t>(fEnd - fNext));
            crc = crc32(crc, fNext, part);
            fNext += part;
            fAt += static_cast<long long>(part);
            count -= part;
        }
        return true;
    }

    // Appends bytes up to the next `stop`, which is left unread, or `most`
    // bytes, or the end; the count appended.
    std::size_t appendUntil(std::vector<std::uint8_t>& to, std::uint8_t stop, std::size_t most) {
        std::size_t count = 0;
        while (count < most && (fNext != fEnd || refill())) {
            const std::size_t part = std::min(most - count, static_cast<std::size_t>(fEnd - fNext));
            const void* pStop = std::memchr(fNext, stop, part);
            const std::size_t take =
                pStop ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(pStop) - fNext)
                      : part;
            to.insert(to.end(), fNext, fNext + take);
            fNext += take;
            fAt += static_cast<long long>(take);
            count += take;
            if (pStop) break;
        }
        return count;
    }

private:
    bool refill() {
        fNext = fBuffer.data();
        fEnd = fNext + std::fread(fBuffer.data(), 1, fBuffer.size(), fpFile);
        return fNext != fEnd;
    }

    std::FILE* fpFile;
    std::vector<std::uint8_t> fBuffer;
    const std::uint8_t* fNext;
    const std::uint8_t* fEnd;
    long long fAt = 0;
};

// The one-line reasons a picture is refused for; each returns false.
class Refusal {
public:
    Refusal(const std::string& path, std::string& error)
        : fName("picture " + path), fError(error) {}

    bool cutShort(const std::string& what) const { return set(fName + " is cut short" + what); }
    bool damaged(const std::string& what) const {
        return set("cannot read " + fName + ": damaged picture (" + what + ")");
    }
    bool unsupported(const std::string& what) const {
        return set("cannot read " + fName + ": unsupported picture (" + what + ")");
    }
    bool tooLarge(const std::string& what) const {
        return set(fName + " is larger than qel-host takes (" + what + ")");
    }
    bool plain(const std::string& what) const { return set("cannot read " + fName + ": " + what); }
    // The file ended, or could not be read, where it had more to say.
    bool ended(const Source& source, const std::string& what) const {
        if (source.failed()) return plain(std::strerror(errno));
        return cutShort(what);
    }
    bool endedAt(const Source& source, const std::string& before) const {
        return ended(source,
                     ": it ends at byte " + std::to_string(source.at()) + ", before " + before);
    }
    // The size the picture's header declares; false when qel-host does not take it.
    bool size(long long width, long long height) {
        fSize = std::to_string(width) + "x" + std::to_string(height);
        const std::string refusal = sizeRefusal(width, height);
        return refusal.empty() || set(fName + " is " + fSize + ", " + refusal);
    }
    const std::string& declaredSize() const { return fSize; }
    bool palette(long long colours, long long largest) const {
        return damaged("a palette of " + std::to_string(colours) +
                       " colours for pixel values up to " + std::to_string(largest));
    }
    bool otherBytes() const {
        // Built by appending: GCC 12 warns of an overlap that cannot happen in
        // "literal" + std::to_string(...) here (-Wrestrict, i686 only).
        return tooLarge(std::string("more than ")
                            .append(std::to_string(kMaxOtherBytes >> 20))
                            .append(" MiB beside its pixels"));
    }

private:
    bool set(const std::string& text) const {
        fError = text;
        return false;
    }

    std::string fName;
    std::string& fError;
    std::string fSize;
};

// --- BMP ---------------------------------------------------------------------

// A BMP's header, palette and rows, exactly as many as its header declares.
// A 12-byte header with a palette is rewritten as a 40-byte one: the decoder
// counts that palette four colours short.
bool readBmp(Source& source, Refusal& refusal, std::vector<std::uint8_t>& bytes) {
    if (!source.append(bytes, 16)) return refusal.ended(source, " in its header");
    const std::uint32_t infoBytes = littleEndian(&bytes[14], 4);
    if (infoBytes != 12 && infoBytes != 40 && infoBytes != 56 && infoBytes != 108 &&
        infoBytes != 124)
        return refusal.unsupported("a BMP header of " + std::to_string(infoBytes) + " bytes");
    if (!source.append(bytes, infoBytes - 4)) return refusal.ended(source, " in its header");
    const bool core = infoBytes == 12;
    const long long width = core ? littleEndian(&bytes[18], 2) : littleEndian(&bytes[18], 4);
    // A negative height: rows stored top first. Its size is taken in a type
    // where the least int has one; the decoder never meets a height beyond the limits.
    const long long height =
        core ? littleEndian(&bytes[20], 2)
             : std::llabs(static_cast<std::int32_t>(littleEndian(&bytes[22], 4)));
    const int bits = static_cast<int>(littleEndian(&bytes[core ? 24 : 28], 2));
    const std::uint32_t compression = core ? 0 : littleEndian(&bytes[30], 4);
    if (compression == 1 || compression == 2)
        return refusal.plain("run-length coded BMP is not supported");
    if (compression > 3)
        return refusal.unsupported("a BMP of compression type " + std::to_string(compression));
    if (!refusal.size(width, height)) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return refusal.unsupported("a BMP of " + std::to_string(bits) + " bits per pixel");
    if (compression == 3 && bits < 16)
        return refusal.damaged("a BMP of " + std::to_string(bits) +
                               " bits per pixel with bit fields");
    // The decoder reads a 40- or 56-byte header's bit fields after it.
    const bool fields = compression == 3 && (infoBytes == 40 || infoBytes == 56);
    if (fields && !source.append(bytes, 12)) return refusal.ended(source, " in its header");

    const long long headersEnd = static_cast<long long>(bytes.size());
    const long long pixelsAt = littleEndian(&bytes[10], 4);
    if (pixelsAt < headersEnd)
        return refusal.damaged("its pixels start at byte " + std::to_string(pixelsAt) +
                               ", inside its headers");
    const long long between = pixelsAt - headersEnd;
    const int entryBytes = core ? 3 : 4;
    const long long colours = bits < 16 ? between / entryBytes : 0;
    if (bits >= 16 && between > 0)
        return refusal.unsupported("a BMP of " + std::to_string(bits) + " bits per pixel with " +
                                   std::to_string(between) +
                                   " bytes between its headers and its pixels");
    if (bits < 16 && (colours == 0 || colours > 256))
        return refusal.damaged("a BMP of " + std::to_string(bits) +
                               " bits per pixel with a palette of " + std::to_string(colours) +
                               " colours");
    const long long rowBytes = (width * bits + 31) / 32 * 4;
    const long long pixelsEnd = pixelsAt + rowBytes * height;
    if (!source.append(bytes, static_cast<std::size_t>(pixelsEnd - headersEnd))) {
        if (source.failed()) return refusal.ended(source, "");
        return refusal.cutShort(": its pixels end at byte " + std::to_string(pixelsEnd) +
                                ", the file at byte " + std::to_string(bytes.size()));
    }
    if (bits >= 16) return true;

    int largest = 0;
    for (long long y = 0; y < height; ++y) {
        const std::uint8_t* pRow = &bytes[static_cast<std::size_t>(pixelsAt + y * rowBytes)];
        largest = std::max(largest, largestPacked(pRow, width, bits));
    }
    if (largest >= colours) return refusal.palette(colours, largest);

    if (core) {
        std::vector<std::uint8_t> info(54 + 4 * colours, 0);
        std::copy(bytes.begin(), bytes.begin() + 14, info.begin());
        const std::uint32_t fields[] = {static_cast<std::uint32_t>(info.size()), 40,
                                        static_cast<std::uint32_t>(width),
                                        static_cast<std::uint32_t>(height)};
        for (int i = 0; i < 4; ++i)
            for (int b = 0; b < 4; ++b)
                info[10 + 4 * i + b] = static_cast<std::uint8_t>(fields[i] >> (8 * b));
        std::copy_n(&bytes[22], 2, &info[26]);  // planes
        info[28] = static_cast<std::uint8_t>(bits);
        for (long long i = 0; i < colours; ++i)
            std::copy_n(&bytes[static_cast<std::size_t>(headersEnd + 3 * i)], 3, &info[54 + 4 * i]);
        info.insert(info.end(), bytes.begin() + pixelsAt, bytes.end());
        bytes.swap(info);
    }
    return true;
}

// --- PNG ---------------------------------------------------------------------

constexpr std::uint32_t chunkType(const char (&name)[5]) {
    return static_cast<std::uint32_t>(name[0]) << 24 | static_cast<std::uint32_t>(name[1]) << 16 |
           static_cast<std::uint32_t>(name[2]) << 8 | static_cast<std::uint32_t>(name[3]);
}

struct PngHeader {
    long long fWidth = 0;
    long long fHeight = 0;
    int fDepth = 0;
    int fColourType = 0;
    bool fInterlaced = false;
};

// Each interlace pass's size, as the decoder takes it (one pass when not interlaced).
template <typename Visit>
void forEachPass(const PngHeader& header, Visit visit) {
    static const int kX[7] = {0, 4, 0, 2, 0, 1, 0}, kY[7] = {0, 0, 4, 0, 2, 0, 1};
    static const int kDx[7] = {8, 8, 4, 4, 2, 2, 1}, kDy[7] = {8, 8, 8, 4, 4, 2, 2};
    if (!header.fInterlaced) return visit(header.fWidth, header.fHeight);
    for (int p = 0; p < 7; ++p) {
        const long long width = (header.fWidth - kX[p] + kDx[p] - 1) / kDx[p];
        const long long height = (header.fHeight - kY[p] + kDy[p] - 1) / kDy[p];
        if (width > 0 && height > 0) visit(width, height);
    }
}

long long pngRowBytes(const PngHeader& header, long long width) {
    static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    return (width * kChannels[header.fColourType] * header.fDepth + 7) / 8;
}

// The largest palette index of a palette picture's unpacked rows, which are
// unfiltered in place; -1 for a row filter that does not exist.
int largestIndex(const PngHeader& header, std::vector<std::uint8_t>& rows) {
    int largest = 0;
    std::size_t at = 0;
    bool bad = false;
    forEachPass(header, [&](long long width, long long height) {
        const std::size_t rowBytes = static_cast<std::size_t>(pngRowBytes(header, width));
        const std::uint8_t* pPrior = nullptr;
        for (long long y = 0; y < height && !bad; ++y, at += 1 + rowBytes) {
            const int filter = rows[at];
            std::uint8_t* pRow = &rows[at + 1];
            for (std::size_t i = 0; i < rowBytes; ++i) {
                const int left = i > 0 ? pRow[i - 1] : 0, up = pPrior ? pPrior[i] : 0;
                const int upLeft = pPrior && i > 0 ? pPrior[i - 1] : 0;
                int add = 0;
                if (filter == 1)
                    add = left;
                else if (filter == 2)
                    add = up;
                else if (filter == 3)
                    add = (left + up) / 2;
                else if (filter == 4) {
                    const int p = left + up - upLeft;
                    const int pa = std::abs(p - left), pb = std::abs(p - up),
                              pc = std::abs(p - upLeft);
                    add = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
                } else if (filter != 0) {
                    bad = true;
                }
                pRow[i] = static_cast<std::uint8_t>(pRow[i] + add);
            }
            largest = std::max(largest, largestPacked(pRow, width, header.fDepth));
            pPrior = pRow;
        }
    });
    return bad ? -1 : largest;
}

bool readPngHeader(const std::uint8_t* pData, Refusal& refusal, PngHeader& header) {
    header.fWidth = bigEndian(pData, 4);
    header.fHeight = bigEndian(pData + 4, 4);
    header.fDepth = pData[8];
    header.fColourType = pData[9];
    header.fInterlaced = pData[12] == 1;
    if (!refusal.size(header.fWidth, header.fHeight)) return false;
    const int depth = header.fDepth, type = header.fColourType;
    // The kinds the decoder takes.
    if ((depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) ||
        (type != 0 && type != 2 && type != 3 && type != 4 && type != 6) ||
        (type == 3 && depth == 16))
        return refusal.unsupported("a PNG of bit depth " + std::to_string(depth) +
                                   " and colour type " + std::to_string(type));
    if (pData[10] != 0 || pData[11] != 0 || pData[12] > 1)
        return refusal.unsupported("a PNG of compression, filter or interlace method " +
                                   std::to_string(pData[10]) + ", " + std::to_string(pData[11]) +
                                   ", " + std::to_string(pData[12]));
    return true;
}

// A PNG's header, palette, transparency and pixels up to its end chunk, every
// chunk's checksum checked and the others dropped; its pixels kept as one
// chunk. The pixels are unpacked once here to check the zlib checksum (and a
// palette picture's indices) before the decoder unpacks them again.
bool readPng(Source& source, Refusal& refusal, std::vector<std::uint8_t>& bytes) {
    PngHeader header;
    long long pixelBytes = 0, pixelLimit = 0, rawBytes = 0;
    std::size_t pixelsAt = 0;  // where the kept pixel chunk starts
    long long colours = -1;
    bool transparency = false;
    bool first = true;
    auto endedHere = [&] {
        return first ? refusal.ended(source, " in its header")
                     : refusal.endedAt(source, "its IEND chunk");
    };
    for (;; first = false) {
        const std::size_t chunkAt = bytes.size();
        if (!source.append(bytes, 8)) return endedHere();
        const std::uint32_t length = bigEndian(&bytes[chunkAt], 4);
        const std::uint32_t type = bigEndian(&bytes[chunkAt + 4], 4);
        const std::string name(bytes.begin() + chunkAt + 4, bytes.begin() + chunkAt + 8);
        if (first != (type == chunkType("IHDR")))
            return refusal.damaged(first ? "a PNG without IHDR first"
                                         : "a PNG with two IHDR chunks");
        if (!std::all_of(name.begin(), name.end(),
                         [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
            return refusal.damaged("a PNG chunk whose type is not four letters");
        if (length > 0x7FFFFFFFu)
            return refusal.damaged("a PNG chunk of " + std::to_string(length) + " bytes");
        if (source.at() - pixelBytes + (type == chunkType("IDAT") ? 0 : length) + 4 >
            kMaxOtherBytes)
            return refusal.otherBytes();

        std::uint32_t crc = crc32(0, &bytes[chunkAt + 4], 4);
        bool kept = true;
        if (type == chunkType("IHDR")) {
            if (length != 13)
                return refusal.damaged("a PNG header of " + std::to_string(length) + " bytes");
        } else if (type == chunkType("PLTE") || type == chunkType("tRNS")) {
            const bool palette = type == chunkType("PLTE");
            if (palette ? colours >= 0 : transparency)
                return refusal.damaged("a PNG with two " + name + " chunks");
            if (pixelsAt != 0) return refusal.damaged("a PNG " + name + " chunk after its pixels");
            if (palette ? length > 768 || length % 3 != 0 : length > 256)
                return refusal.damaged("a PNG " + name + " chunk of " + std::to_string(length) +
                                       " bytes");
            if (palette)
                colours = length / 3;
            else
                transparency = true;
        } else if (type == chunkType("IDAT")) {
            if (header.fColourType == 3 && colours < 0)
                return refusal.damaged("a PNG palette picture without PLTE before its pixels");
            if (pixelBytes + length > pixelLimit)
                return refusal.tooLarge("more than " + std::to_string(pixelLimit) +
                                        " bytes of compressed pixels for a " +
                                        std::to_string(header.fWidth) + "x" +
                                        std::to_string(header.fHeight) + " picture");
            bytes.resize(chunkAt);
            if (pixelsAt == 0) {
                pixelsAt = chunkAt;
                bytes.insert(bytes.end(), {0, 0, 0, 0, 'I', 'D', 'A', 'T'});
            }
            pixelBytes += length;
        } else if (type != chunkType("IEND") && !(name[0] & 0x20)) {
            return refusal.unsupported("a PNG chunk " + name + " qel-host does not know");
        } else {
            kept = false;
            bytes.resize(chunkAt);
        }
        if (kept) {
            const std::size_t dataAt = bytes.size();
            if (!source.append(bytes, length)) return endedHere();
            crc = crc32(crc, &bytes[dataAt], length);
        } else if (!source.skip(length, crc)) {
            return endedHere();
        }
        std::uint8_t stored[4];
        if (source.read(stored, 4) < 4) return endedHere();
        if (bigEndian(stored, 4) != crc)
            return refusal.damaged("the checksum of its " + name + " chunk does not match");
        if (type == chunkType("IHDR")) {
            if (!readPngHeader(&bytes[chunkAt + 8], refusal, header)) return false;
            forEachPass(header, [&](long long width, long long height) {
                rawBytes += (1 + pngRowBytes(header, width)) * height;
            });
            // Room for the densest data no coder shrinks, stored or coded as fixed literals.
            pixelLimit = rawBytes + rawBytes / 4 + (64 << 10);
        }
        if (type == chunkType("IEND")) break;
        if (kept && type != chunkType("IDAT")) bytes.insert(bytes.end(), stored, stored + 4);
    }
    if (pixelsAt == 0) return refusal.damaged("a PNG without IDAT");

    const std::uint8_t* pPixels = &bytes[pixelsAt + 8];
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(rawBytes));
    const int unpacked = stbi_zlib_decode_buffer(
        reinterpret_cast<char*>(rows.data()), static_cast<int>(rawBytes),
        reinterpret_cast<const char*>(pPixels), static_cast<int>(pixelBytes));
    if (unpacked != rawBytes)
        return refusal.damaged("its compressed pixels do not unpack to the " +
                               std::to_string(rawBytes) + " bytes of a " +
                               std::to_string(header.fWidth) + "x" +
                               std::to_string(header.fHeight) + " picture");
    if (pixelBytes < 6 ||
        bigEndian(pPixels + pixelBytes - 4, 4) != adler32(rows.data(), rows.size()))
        return refusal.damaged("the zlib checksum of its pixels does not match");
    if (header.fColourType == 3) {
        const int largest = largestIndex(header, rows);
        if (largest < 0) return refusal.damaged("a PNG row filter that does not exist");
        if (largest >= colours) return refusal.palette(colours, largest);
    }
    putBigEndian(&bytes[pixelsAt], static_cast<std::uint32_t>(pixelBytes));
    // The decoder reads no checksum: this chunk's is left zero.
    bytes.insert(bytes.end(), {0, 0, 0, 0, 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
    return true;
}

// --- JPEG --------------------------------------------------------------------

// A JPEG's segments and scans up to its end marker: the ones the decoder reads
// are kept, comments and application data other than JFIF and Adobe's dropped.
// A scan whose tables are not defined, or a colour component no scan codes,
// would be decoded from memory the file never set.
bool readJpeg(Source& source, Refusal& refusal, std::vector<std::uint8_t>& bytes) {
    struct Component {
        int fId;
        int fTable;
        bool fCoded;
    };
    std::vector<Component> components;  // empty before the frame header
    bool progressive = false;
    bool quantization[4] = {}, dcTables[4] = {}, acTables[4] = {};
    long long pixelBytes = 0, pixelLimit = 0;
    std::vector<std::uint8_t> segment;
    auto endedHere = [&] {
        return components.empty() ? refusal.ended(source, " in its header")
                                  : refusal.endedAt(source, "its end marker");
    };
    int marker = -1;  // found at the end of a scan's data
    for (;;) {
        if (source.at() - pixelBytes > kMaxOtherBytes) return refusal.otherBytes();
        if (marker < 0) {
            int c = source.get();
            if (c < 0) return endedHere();
            // Stray bytes before the frame header are passed over, as the decoder does.
            if (c != 0xFF && components.empty()) continue;
            if (c != 0xFF) return refusal.damaged("stray bytes between JPEG segments");
            while (c == 0xFF) {
                if (source.at() - pixelBytes > kMaxOtherBytes) return refusal.otherBytes();
                c = source.get();
            }
            if (c < 0) return endedHere();
            marker = c;
        }
        const int m = marker;
        marker = -1;
        if (m == 0xD9) {
            if (components.empty()) return refusal.damaged("a JPEG without a frame header");
            for (const Component& component : components)
                if (!component.fCoded)
                    return refusal.damaged("a JPEG colour component no scan codes");
            bytes.insert(bytes.end(), {0xFF, 0xD9});
            return true;
        }
        if (m == 0xDA && components.empty())
            return refusal.damaged("a JPEG scan before its frame header");
        const bool frame = m >= 0xC0 && m <= 0xC2;
        if (frame && !components.empty()) return refusal.damaged("a JPEG with two frame headers");
        if (m >= 0xC3 && m <= 0xCF && m != 0xC4 && m != 0xC8)
            return refusal.unsupported("a lossless, hierarchical or arithmetic-coded JPEG");
        const bool app = m >= 0xE0 && m <= 0xEF;
        if (!frame && !app && m != 0xFE && m != 0xC4 && m != 0xDB && m != 0xDD && m != 0xDA &&
            !(m == 0xDC && !components.empty())) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "FF%02X", m);
            return refusal.damaged(std::string("a JPEG marker ") + hex + " out of place");
        }

        std::uint8_t lengthBytes[2];
        if (source.read(lengthBytes, 2) < 2) return endedHere();
        const int length = static_cast<int>(bigEndian(lengthBytes, 2));
        if (length < 2)
            return refusal.damaged("a JPEG segment of " + std::to_string(length) + " bytes");
        if (source.at() + length - pixelBytes > kMaxOtherBytes) return refusal.otherBytes();
        segment.clear();
        if (!source.append(segment, static_cast<std::size_t>(length - 2))) return endedHere();
        const std::uint8_t* p = segment.data();
        const std::size_t size = segment.size();

        bool wellFormed = true;
        if (frame) {
            progressive = m == 0xC2;
            const int count = size >= 6 ? p[5] : 0;
            if (size < 6 || size != 6 + 3u * count)
                return refusal.damaged("a JPEG frame header of the wrong length");
            if (p[0] != 8)
                return refusal.unsupported("a JPEG of " + std::to_string(p[0]) +
                                           " bits per sample");
            const long long height = bigEndian(p + 1, 2), width = bigEndian(p + 3, 2);
            if (!refusal.size(width, height)) return false;
            if (count != 1 && count != 3 && count != 4)
                return refusal.unsupported("a JPEG of " + std::to_string(count) +
                                           " colour components");
            long long maxH = 1, maxV = 1;
            for (int i = 0; i < count; ++i) {
                const int h = p[7 + 3 * i] >> 4, v = p[7 + 3 * i] & 15;
                if (h < 1 || h > 4 || v < 1 || v > 4 || p[8 + 3 * i] > 3)
                    return refusal.damaged(
                        "a JPEG colour component of sampling or table out of range");
                maxH = std::max<long long>(maxH, h);
                maxV = std::max<long long>(maxV, v);
            }
            const long long unitsAcross = (width + 8 * maxH - 1) / (8 * maxH);
            const long long unitsDown = (height + 8 * maxV - 1) / (8 * maxV);
            for (int i = 0; i < count; ++i) {
                components.push_back({p[6 + 3 * i], p[8 + 3 * i], false});
                pixelLimit += unitsAcross * (p[7 + 3 * i] >> 4) * unitsDown * (p[7 + 3 * i] & 15) *
                              kMaxJpegBlockBytes;
            }
        } else if (m == 0xDB) {  // quantization tables: 64 entries of 1 or 2 bytes each
            for (std::size_t at = 0; at < size && wellFormed;) {
                const int precision = p[at] >> 4, table = p[at] & 15;
                wellFormed = precision <= 1 && table <= 3 && at + 1 + 64 * (precision + 1) <= size;
                if (wellFormed) quantization[table] = true;
                at += 1 + 64 * (precision + 1);
            }
        } else if (m == 0xC4) {  // Huffman tables: 16 counts, then the codes
            for (std::size_t at = 0; at < size && wellFormed;) {
                const int kind = p[at] >> 4, table = p[at] & 15;
                int codes = 0;
                for (std::size_t i = at + 1; i < at + 17 && i < size; ++i) codes += p[i];
                wellFormed = kind <= 1 && table <= 3 && at + 17 + codes <= size;
                if (wellFormed) (kind == 0 ? dcTables : acTables)[table] = true;
                at += 17 + codes;
            }
        } else if (m == 0xDA) {
            const std::size_t count = size > 0 ? p[0] : 0;
            if (count < 1 || count > components.size() || size != 4 + 2 * count)
                return refusal.damaged("a JPEG scan header of the wrong length");
            const int start = p[1 + 2 * count], high = p[3 + 2 * count] >> 4;
            for (std::size_t i = 0; i < count; ++i) {
                auto component =
                    std::find_if(components.begin(), components.end(),
                                 [&](const Component& c) { return c.fId == p[1 + 2 * i]; });
                if (component == components.end())
                    return refusal.damaged("a JPEG scan of a colour component its frame lacks");
                const int dc = p[2 + 2 * i] >> 4, ac = p[2 + 2 * i] & 15;
                // A progressive scan codes the DC or the AC coefficients; refinements use no table.
                const bool needsDc = !progressive || (start == 0 && high == 0);
                const bool needsAc = !progressive || start > 0;
                if ((needsDc && (dc > 3 || !dcTables[dc])) ||
                    (needsAc && (ac > 3 || !acTables[ac])))
                    return refusal.damaged("a JPEG scan whose Huffman table is not defined");
                if (!quantization[component->fTable])
                    return refusal.damaged(
                        "a JPEG colour component whose quantization table is not defined");
                if (!progressive || (start == 0 && high == 0)) component->fCoded = true;
            }
        }
        if (!wellFormed) return refusal.damaged("a JPEG table segment of the wrong length");
        if ((!app && m != 0xFE) || m == 0xE0 || m == 0xEE) {
            bytes.insert(bytes.end(),
                         {0xFF, static_cast<std::uint8_t>(m), lengthBytes[0], lengthBytes[1]});
            bytes.insert(bytes.end(), segment.begin(), segment.end());
        }
        if (m != 0xDA) continue;

        // The scan's coded data, up to a marker other than a restart; 0xFF 0x00
        // is a coded 0xFF, and fill bytes of 0xFF may stand before any marker.
        const std::string tooMany =
            "more than " + std::to_string(pixelLimit) + " bytes of coded pixels";
        for (;;) {
            if (pixelBytes > pixelLimit) return refusal.tooLarge(tooMany);
            const auto room = static_cast<std::size_t>(pixelLimit - pixelBytes);
            pixelBytes += static_cast<long long>(source.appendUntil(bytes, 0xFF, room + 1));
            int c = source.get();
            long long fills = 0;
            for (; c == 0xFF && pixelBytes + fills <= pixelLimit; c = source.get()) ++fills;
            if (pixelBytes + fills > pixelLimit) return refusal.tooLarge(tooMany);
            if (c < 0) return endedHere();
            if (c != 0 && (c < 0xD0 || c > 0xD7)) {
                marker = c;
                break;
            }
            bytes.insert(bytes.end(), static_cast<std::size_t>(fills), 0xFF);
            bytes.push_back(static_cast<std::uint8_t>(c));
            pixelBytes += fills + 1;
        }
    }
}

}  // namespace

std::string sizeRefusal(long long width, long long height) {
    if (width <= 0 || height <= 0) return "with no pixels";
    if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels)
        return "larger than qel-host takes (" + std::to_string(kMaxPictureSide) +
               " pixels on a side, " + std::to_string(kMaxPicturePixels) + " pixels)";
    return "";
}

bool readPicture(const std::string& path, int bytesPerPixel, Picture& picture, std::string& error) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = "cannot read picture " + path + ": " + std::strerror(errno);
        return false;
    }
    Source source(file.get());
    Refusal refusal(path, error);

    // Known from the first bytes: a file that is no picture may never end (a device).
    static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> bytes;
    source.append(bytes, 2);
    const bool bmp = bytes.size() == 2 && bytes[0] == 'B' && bytes[1] == 'M';
    const bool jpeg = bytes.size() == 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
    bool png = false;
    if (bytes.size() == 2 && bytes[0] == kPng[0] && bytes[1] == kPng[1]) {
        source.append(bytes, 6);
        png = std::equal(bytes.begin(), bytes.end(), kPng, kPng + 8);
    }
    if (source.failed()) return refusal.plain(std::strerror(errno));
    if (!bmp && !jpeg && !png) return refusal.plain("not a PNG, JPEG or BMP picture");
    if (!(bmp   ? readBmp(source, refusal, bytes)
          : png ? readPng(source, refusal, bytes)
                : readJpeg(source, refusal, bytes)))
        return false;

    int width = 0, height = 0, channels = 0;
    stbi_uc* pData = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width,
                                           &height, &channels, bytesPerPixel);
    if (pData == nullptr) {
        // The library tries PNG first: a failure without a reason of its own shows that one's.
        const std::string reason = stbi_failure_reason() ? stbi_failure_reason() : "";
        return refusal.damaged(!png && reason == "Not a PNG" ? "the image library refuses it"
                                                             : reason);
    }
    std::unique_ptr<stbi_uc, void (*)(void*)> data(pData, stbi_image_free);
    // The limits hold only if the decoder read the header read above.
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (size != refusal.declaredSize())
        return refusal.damaged("its header says " + refusal.declaredSize() + ", its pixels " +
                               size);
    const std::size_t count = static_cast<std::size_t>(width) * height * bytesPerPixel;
    picture.fWidth = width;
    picture.fHeight = height;
    picture.fBytesPerPixel = bytesPerPixel;
    picture.fPixels.assign(pData, pData + count);
    for (std::size_t o = 0; o < count; o += bytesPerPixel)
        std::swap(picture.fPixels[o], picture.fPixels[o + 2]);
    return true;
}
