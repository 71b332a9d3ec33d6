#include "tests/pe32/pe32_library.h"

#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "framework/freeframe.h"
#include "host/loader.h"
#include "tests/pe32/pe32_format.h"
#include "tests/pe32/stand_ins.h"

namespace pe32 {
namespace {

using EntryPoint = std::int32_t(QEL_WINAPI*)(void* pModule, std::uint32_t reason, void* pReserved);
using TlsCallback = void(QEL_WINAPI*)(void* pModule, std::uint32_t reason, void* pReserved);

// Far more than any plug-in needs; a larger size is a damaged header.
constexpr std::uint32_t kMaxImageSize = 256u << 20;
// plugMain's three 32-bit words, which a __stdcall callee pops.
constexpr std::int32_t kPlugMainArguments = 12;

// The libraries loaded, for the fault handler and the memory stand-ins.
Library* gLoaded[16]{};
// The SIGSEGV action in place before onFault was installed; onFault restores it for faults outside
// every loaded image.
struct sigaction gPreviousFaultAction {};
// Set once the handler is installed, so later loads keep the first saved previous action and never
// save onFault as its own predecessor.
bool gFaultHandlerInstalled = false;

// Bounds-checked reads from the file as read or from the mapped image, at
// offsets that come from the file and so may point anywhere.
class Bytes {
public:
    // Holds a pointer and a size, not a copy, so the bytes must outlive the Bytes object.
    Bytes(const std::uint8_t* pData, std::uint32_t size) : fData(pData), fSize(size) {}

    bool contains(std::uint32_t offset, std::uint32_t length) const {
        // Written as `length <= fSize - offset`, not `offset + length <= fSize`, so that a huge
        // offset or length from the file cannot wrap around and pass; the first test keeps the
        // subtraction from going below zero.
        return offset <= fSize && length <= fSize - offset;
    }

    template <class T>
    bool read(std::uint32_t offset, T& value) const {
        // A failed read leaves `value` unchanged, so callers zero-initialise it first.
        if (!contains(offset, sizeof(T))) return false;
        // memcpy rather than a cast, because file offsets need not be aligned for T.
        std::memcpy(&value, fData + offset, sizeof(T));
        return true;
    }

    // The NUL-terminated text at `offset`, or null when it runs past the end.
    const char* text(std::uint32_t offset) const {
        if (offset >= fSize) return nullptr;
        // The NUL must lie inside the buffer, so the returned pointer is always safe to use as a C
        // string.
        const void* pEnd = std::memchr(fData + offset, 0, fSize - offset);
        return pEnd != nullptr ? reinterpret_cast<const char*>(fData + offset) : nullptr;
    }

private:
    const std::uint8_t* fData;
    std::uint32_t fSize;
};

std::string hex(std::uint32_t value) {
    // Enough for "0x", eight hex digits and the NUL.
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

std::string sectionName(const SectionHeader& section, std::size_t index) {
    // The name field is NUL-padded but need not be NUL-terminated when all 8 bytes are used, hence
    // strnlen.
    const std::size_t length = strnlen(section.name, sizeof section.name);
    if (length != 0) return std::string(section.name, length);
    // A section with an empty name is called by its index, such as "#3" for index 3.
    std::string number = std::to_string(index);
    number.insert(number.begin(), '#');
    return number;
}

std::uint32_t sectionSize(const SectionHeader& section) {
    // A virtual size of 0 falls back to the raw size, so such a section still occupies its file
    // data's length in the image.
    return section.virtualSize != 0 ? section.virtualSize : section.sizeOfRawData;
}

// What readHeaders produces and every later step reads: the optional header, with absent
// directories zeroed, and the section table.
struct Headers {
    OptionalHeader optional{};
    std::vector<SectionHeader> sections;
};

// The headers of a PE32 DLL for i386, or a fault.
bool readHeaders(const std::vector<std::uint8_t>& file, Headers& headers, std::string& fault) {
    // The cast is exact because load rejects files larger than kMaxImageSize first.
    const Bytes bytes(file.data(), static_cast<std::uint32_t>(file.size()));
    std::uint16_t mz = 0;
    if (!bytes.read(0, mz) || mz != kMzMagic) {
        fault = "not a PE32 DLL: it does not start with \"MZ\"";
        return false;
    }
    std::uint32_t peOffset = 0, signature = 0;
    FileHeader fileHeader{};
    // peOffset comes from the file, so the signature read is bounds-checked like any other.
    if (!bytes.read(kPeOffsetField, peOffset) || !bytes.read(peOffset, signature)) {
        fault = "truncated: it ends before its PE header";
        return false;
    }
    if (signature != kPeSignature) {
        fault = "not a PE32 DLL: no PE signature";
        return false;
    }
    if (!bytes.read(peOffset + 4, fileHeader)) {
        fault = "truncated: it ends within its PE header";
        return false;
    }
    if (fileHeader.machine != kMachineI386) {
        fault = "not a PE32 DLL: machine " + hex(fileHeader.machine) + ", not i386";
        return false;
    }
    if ((fileHeader.characteristics & kCharacteristicDll) == 0) {
        fault = "not a PE32 DLL: not marked as a DLL";
        return false;
    }
    // The optional header may be shorter than ours: fewer data directories.
    const std::uint32_t optionalOffset = peOffset + 4 + sizeof(FileHeader);
    const std::uint32_t optionalSize = fileHeader.sizeOfOptionalHeader;
    // The 96 bytes before the directories are required, and at most the 224 bytes of the struct
    // are accepted, so the memcpy below never overflows headers.optional.
    if (optionalSize < offsetof(OptionalHeader, directories) || optionalSize > sizeof(OptionalHeader)) {
        fault = "not a PE32 DLL: optional header of " + std::to_string(optionalSize) + " bytes";
        return false;
    }
    if (!bytes.contains(optionalOffset, optionalSize)) {
        fault = "truncated: it ends within its optional header";
        return false;
    }
    // Any bytes past optionalSize keep the zeros of headers.optional's initialisation.
    std::memcpy(&headers.optional, file.data() + optionalOffset, optionalSize);
    OptionalHeader& optional = headers.optional;
    if (optional.magic != kOptionalMagicPe32) {
        fault = "not a PE32 DLL: optional header magic " + hex(optional.magic);
        return false;
    }
    // For example, 224 bytes give (224 - 96) / 8 = 16 directories.
    const std::uint32_t directoryCount =
        (optionalSize - offsetof(OptionalHeader, directories)) / sizeof(DataDirectory);
    const std::uint32_t present = std::min(optional.numberOfRvaAndSizes, directoryCount);
    // Directories past the count the header claims, or past what it holds, are zeroed, so every
    // later step treats them as absent by their zero size.
    for (std::uint32_t i = present; i < std::size(optional.directories); ++i) optional.directories[i] = {};
    if (optional.sizeOfImage == 0 || optional.sizeOfImage > kMaxImageSize) {
        fault = "not a PE32 DLL: image of " + std::to_string(optional.sizeOfImage) + " bytes";
        return false;
    }
    // This and the next test keep mapSections' copy of the headers within both the mapping and the
    // file.
    if (optional.sizeOfHeaders > optional.sizeOfImage) {
        fault = "not a PE32 DLL: headers of " + std::to_string(optional.sizeOfHeaders) +
                " bytes in an image of " + std::to_string(optional.sizeOfImage);
        return false;
    }
    if (!bytes.contains(0, optional.sizeOfHeaders)) {
        fault = "truncated: it ends within its headers";
        return false;
    }
    const std::uint32_t sectionsOffset = optionalOffset + optionalSize;
    // numberOfSections is 16-bit, so the table holds at most 65535 entries.
    headers.sections.resize(fileHeader.numberOfSections);
    for (std::uint32_t i = 0; i < fileHeader.numberOfSections; ++i) {
        // Each entry is read on its own, so a table cut short by the end of the file is reported
        // instead of read past.
        if (!bytes.read(sectionsOffset + i * sizeof(SectionHeader), headers.sections[i])) {
            fault = "truncated: it ends within its section table";
            return false;
        }
    }
    return true;
}

// Copies the headers and each section's data to its place in the image.
bool mapSections(const std::vector<std::uint8_t>& file, const Headers& headers, std::uint8_t* pImage,
                 std::string& fault) {
    const std::uint32_t imageSize = headers.optional.sizeOfImage;
    // Bounds for writes into the mapping, checked separately from those for reads from the file.
    const Bytes image(pImage, imageSize);
    const Bytes bytes(file.data(), static_cast<std::uint32_t>(file.size()));
    // The whole header area is copied, so the DLL can read its own headers at RVA 0.
    std::memcpy(pImage, file.data(), headers.optional.sizeOfHeaders);
    for (std::size_t i = 0; i < headers.sections.size(); ++i) {
        const SectionHeader& section = headers.sections[i];
        const std::uint32_t size = sectionSize(section);
        // An image-contained section is required even when it has no raw data, because its pages
        // are later protected by its virtual range.
        if (!image.contains(section.virtualAddress, size)) {
            fault = "section " + sectionName(section, i) + " lies outside the image";
            return false;
        }
        // Raw data beyond the section's size is the file's alignment padding.
        const std::uint32_t raw = std::min(size, section.sizeOfRawData);
        // A section with no file data, such as zero-initialised data, needs only the mapping's
        // zeros.
        if (raw == 0) continue;
        if (!bytes.contains(section.pointerToRawData, raw)) {
            fault = "truncated: section " + sectionName(section, i) + " ends past the end of the file";
            return false;
        }
        std::memcpy(pImage + section.virtualAddress, file.data() + section.pointerToRawData, raw);
    }
    return true;
}

// Adds the distance between the image's place and the one it was linked for
// to every 32-bit address the relocation table names.
bool relocate(std::uint8_t* pImage, const Headers& headers, std::string& fault) {
    const OptionalHeader& optional = headers.optional;
    const Bytes image(pImage, optional.sizeOfImage);
    // The image's own address taken as 32 bits, which is what the DLL's 32-bit addresses hold.
    const auto place = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pImage));
    // Unsigned subtraction wraps, so a place below imageBase still gives a delta that, added
    // modulo 2^32, moves every address correctly.
    const std::uint32_t delta = place - optional.imageBase;
    const DataDirectory table = optional.directories[kRelocationDirectory];
    // Loaded exactly where it was linked, nothing needs fixing, even without a relocation table.
    if (delta == 0) return true;
    if (table.size == 0) {
        fault = "has no base relocations and cannot be placed at " + hex(place);
        return false;
    }
    if (!image.contains(table.rva, table.size)) {
        fault = "its relocation table lies outside the image";
        return false;
    }
    for (std::uint32_t offset = 0; offset < table.size;) {
        RelocationBlock block{};
        // This read can fail only at the table's tail, leaving a zeroed block whose size of 0 the
        // next test rejects.
        image.read(table.rva + offset, block);
        // A block must hold at least its own header and end within the table, which also keeps
        // every entry read below within the checked table.
        if (block.sizeOfBlock < sizeof block || block.sizeOfBlock > table.size - offset) {
            fault = "a relocation block at " + hex(table.rva + offset) + " has a bad size";
            return false;
        }
        if (block.pageRva >= optional.sizeOfImage) {
            fault = "a relocation block at " + hex(table.rva + offset) + " names a page outside the image";
            return false;
        }
        // For example, a block size of 16 holds (16 - 8) / 2 = 4 entries.
        const std::uint32_t entries = (block.sizeOfBlock - sizeof block) / 2;
        for (std::uint32_t i = 0; i < entries; ++i) {
            std::uint16_t entry = 0;
            image.read(table.rva + offset + sizeof block + 2 * i, entry);
            const std::uint16_t type = entry >> 12;
            // For example, entry 0x3A10 in the block for page 0x2000 is type 3 at RVA 0x2A10.
            const std::uint32_t target = block.pageRva + (entry & 0x0FFFu);
            if (type == kRelocationAbsolute) continue;
            if (type != kRelocationHighLow) {
                fault = "relocation type " + std::to_string(type) + " at " + hex(target) + " is not supported";
                return false;
            }
            std::uint32_t word = 0;
            // The target's four bytes must lie inside the image; a page inside the image does not
            // guarantee that for an offset near its end.
            if (!image.read(target, word)) {
                fault = "a relocation at " + hex(target) + " lies outside the image";
                return false;
            }
            word += delta;
            std::memcpy(pImage + target, &word, sizeof word);
        }
        offset += block.sizeOfBlock;
    }
    return true;
}

// Writes each import's stand-in into the DLL's import address table.
bool bindImports(std::uint8_t* pImage, const Headers& headers, std::string& fault) {
    const Bytes image(pImage, headers.optional.sizeOfImage);
    const DataDirectory table = headers.optional.directories[kImportDirectory];
    if (table.size == 0) return true;
    // Descriptors are read until an all-zero one; table.size only marks whether the table exists.
    for (std::uint32_t offset = table.rva;; offset += sizeof(ImportDescriptor)) {
        ImportDescriptor descriptor{};
        if (!image.read(offset, descriptor)) {
            fault = "its import table lies outside the image";
            return false;
        }
        // A descriptor with neither a name nor an address table ends the list.
        if (descriptor.nameRva == 0 && descriptor.addressTableRva == 0) return true;
        const char* dll = image.text(descriptor.nameRva);
        if (dll == nullptr) {
            fault = "an import names a DLL outside the image";
            return false;
        }
        const std::uint32_t lookup =
            descriptor.lookupTableRva != 0 ? descriptor.lookupTableRva : descriptor.addressTableRva;
        for (std::uint32_t i = 0;; ++i) {
            std::uint32_t entry = 0;
            const std::uint32_t slot = descriptor.addressTableRva + 4 * i;
            // Both the lookup entry and the slot it fills must lie in the image; the two tables
            // advance in step, 4 bytes per import.
            if (!image.read(lookup + 4 * i, entry) || !image.contains(slot, 4)) {
                fault = std::string("its imports from ") + dll + " lie outside the image";
                return false;
            }
            // A zero lookup entry ends this DLL's imports.
            if (entry == 0) break;
            if ((entry & kImportByOrdinal) != 0) {
                fault = std::string("imports ") + dll + " ordinal " + std::to_string(entry & 0xFFFFu) +
                        ", for which the loader has no stand-in";
                return false;
            }
            const char* name = image.text(entry + 2);  // after the 16-bit hint
            if (name == nullptr) {
                fault = std::string("an import from ") + dll + " is named outside the image";
                return false;
            }
            void* pStandIn = standInFor(dll, name);
            if (pStandIn == nullptr) {
                fault = std::string("imports ") + dll + "!" + name + ", for which the loader has no stand-in";
                return false;
            }
            const auto address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pStandIn));
            std::memcpy(pImage + slot, &address, sizeof address);
        }
    }
}

// plugMain's RVA: ordinal 1, exported under that name.
bool findPlugMain(const std::uint8_t* pImage, const Headers& headers, std::uint32_t& rva,
                  std::string& fault) {
    const Bytes image(pImage, headers.optional.sizeOfImage);
    // The export directory's RVA and size also bound the forwarder test below.
    const DataDirectory table = headers.optional.directories[kExportDirectory];
    ExportDirectory exports{};
    if (table.size == 0 || !image.read(table.rva, exports)) {
        fault = "exports nothing";
        return false;
    }
    // Ordinal 1's index into the address table is 1 - ordinalBase, so a base above 1 cannot
    // contain it; for example, base 1 gives index 0 and base 0 gives index 1.
    if (exports.ordinalBase > 1 || 1 - exports.ordinalBase >= exports.numberOfFunctions ||
        !image.read(exports.addressTableRva + 4 * (1 - exports.ordinalBase), rva) || rva == 0) {
        fault = "exports nothing at ordinal 1";
        return false;
    }
    // An RVA inside the export directory's own range is a forwarder string, not code; the unsigned
    // subtraction makes one comparison cover both ends.
    if (rva - table.rva < table.size) {
        fault = "forwards ordinal 1 to another DLL";
        return false;
    }
    if (!image.contains(rva, 1)) {
        fault = "exports ordinal 1 at an address outside the image";
        return false;
    }
    // The same index as above, which the ordinal table stores for ordinal 1's names.
    const std::uint16_t index = static_cast<std::uint16_t>(1 - exports.ordinalBase);
    for (std::uint32_t i = 0; i < exports.numberOfNames; ++i) {
        std::uint16_t ordinalIndex = 0;
        std::uint32_t nameRva = 0;
        if (!image.read(exports.ordinalTableRva + 2 * i, ordinalIndex) ||
            !image.read(exports.nameTableRva + 4 * i, nameRva)) {
            fault = "its export names lie outside the image";
            return false;
        }
        // The first name bound to ordinal 1 decides: any other name fails the load.
        if (ordinalIndex != index) continue;
        const char* name = image.text(nameRva);
        // A name that runs out of the image counts as not plugMain.
        if (name != nullptr && std::strcmp(name, "plugMain") == 0) return true;
        fault = std::string("exports ordinal 1 as \"") + (name != nullptr ? name : "?") + "\", not as plugMain";
        return false;
    }
    fault = "exports ordinal 1 without a name, not as plugMain";
    return false;
}

// The offset within the image of a virtual address, which the relocations
// have fixed up to the image's place.
bool imageOffset(const std::uint8_t* pImage, std::uint32_t imageSize, std::uint32_t address,
                 std::uint32_t length, std::uint32_t& offset) {
    // An address below the image wraps to a huge offset, which contains rejects.
    offset = address - static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pImage));
    return Bytes(pImage, imageSize).contains(offset, length);
}

// What Windows maps a section as, from its characteristics: the headers and
// any page no section covers are read-only.
int sectionProtection(const SectionHeader& section) {
    // A section with none of the three flags maps as PROT_NONE, so any access to it faults.
    int protection = 0;
    if ((section.characteristics & kSectionRead) != 0) protection |= PROT_READ;
    // Writable and executable pages are also made readable, as x86 pages cannot be written or run
    // without being read.
    if ((section.characteristics & kSectionWrite) != 0) protection |= PROT_READ | PROT_WRITE;
    if ((section.characteristics & kSectionExecute) != 0) protection |= PROT_READ | PROT_EXEC;
    return protection;
}

// Writes `text` to standard error unbuffered, as a fault handler may.
void writeLine(const char* pText) {
    // Only strlen and write are used, so this works inside onFault.
    const std::size_t length = std::strlen(pText);
    for (std::size_t done = 0; done < length;) {
        const ssize_t written = write(STDERR_FILENO, pText + done, length - done);
        // An error or a zero-length write gives up, so a broken stderr cannot make this loop
        // forever.
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

// What setUpTls hands back to load for the Library: the callback list, the slot taken and the
// block to free.
struct TlsSetUp {
    // Left null when the DLL has no TLS callbacks, which runTlsCallbacks treats as none.
    void* const* pCallbacks = nullptr;  // null-terminated, in the image
    std::uint32_t index = 0;
    void* pBlock = nullptr;
};

// Gives the DLL's implicit TLS a slot in the thread block and a copy of its
// initial data, and writes the slot's index where the DLL reads it.
bool setUpTls(std::uint8_t* pImage, const Headers& headers, TlsSetUp& setUp, std::string& fault) {
    // The directory's addresses are virtual, so this must run after relocate has moved them to the
    // image's place.
    const std::uint32_t imageSize = headers.optional.sizeOfImage;
    const Bytes image(pImage, imageSize);
    const DataDirectory table = headers.optional.directories[kTlsDirectory];
    // A DLL without a TLS directory leaves setUp at its defaults.
    if (table.size == 0) return true;
    TlsDirectory tls{};
    std::uint32_t start = 0, indexAt = 0, callbacksAt = 0;
    // Checks every address before any write: the initial data range, the 4-byte index slot and,
    // when present, the callback array's first entry.
    if (!image.read(table.rva, tls) || tls.endOfRawData < tls.startOfRawData ||
        tls.sizeOfZeroFill > kMaxImageSize ||
        !imageOffset(pImage, imageSize, tls.startOfRawData, tls.endOfRawData - tls.startOfRawData, start) ||
        !imageOffset(pImage, imageSize, tls.addressOfIndex, 4, indexAt) ||
        (tls.addressOfCallbacks != 0 && !imageOffset(pImage, imageSize, tls.addressOfCallbacks, 4, callbacksAt))) {
        fault = "its TLS directory points outside the image";
        return false;
    }
    // Each callback pointer, and each function it names, must lie in the image up to the
    // terminating null, so runTlsCallbacks only calls into the image.
    for (std::uint32_t at = callbacksAt; tls.addressOfCallbacks != 0; at += 4) {
        std::uint32_t callback = 0, unused = 0;
        if (!image.read(at, callback) || (callback != 0 && !imageOffset(pImage, imageSize, callback, 1, unused))) {
            fault = "its TLS callbacks lie outside the image";
            return false;
        }
        if (callback == 0) break;
    }
    void** pSlots = tlsSlots();
    std::uint32_t index = 0;
    while (index < kTlsSlotCount && pSlots[index] != nullptr) ++index;
    const std::uint32_t dataSize = tls.endOfRawData - tls.startOfRawData;
    // The extra byte keeps the request above zero for an empty TLS template, so null means only no
    // slot or no memory; calloc also supplies the zero fill.
    auto* pBlock = index < kTlsSlotCount
                       ? static_cast<std::uint8_t*>(std::calloc(1, dataSize + tls.sizeOfZeroFill + 1))
                       : nullptr;
    if (pBlock == nullptr) {
        fault = "no TLS slot or memory for its TLS block";
        return false;
    }
    // The block starts as a copy of the initial data; bytes past it stay zero.
    std::memcpy(pBlock, pImage + start, dataSize);
    pSlots[index] = pBlock;
    // The DLL's own code reads its slot index from here.
    std::memcpy(pImage + indexAt, &index, sizeof index);
    setUp.index = index;
    setUp.pBlock = pBlock;
    if (tls.addressOfCallbacks != 0) setUp.pCallbacks = reinterpret_cast<void* const*>(pImage + callbacksAt);
    return true;
}

}  // namespace

// Any failure returns null with `error` naming the file; destroying the partial Library releases
// whatever was set up before it.
std::unique_ptr<Library> Library::load(const std::string& path, std::string& error) {
    std::string fault;
    // Returns null so each `return fail(...)` fits the function's return type.
    auto fail = [&](const std::string& why) {
        error = path + ": " + why;
        return nullptr;
    };

    std::ifstream stream(path, std::ios::binary);
    if (!stream) return fail(std::string("cannot read it: ") + std::strerror(errno));
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    // Also keeps the file's size within 32 bits for Bytes.
    if (file.size() > kMaxImageSize) return fail("not a PE32 DLL: larger than any plug-in");

    Headers headers;
    if (!readHeaders(file, headers, fault)) return fail(fault);
    const OptionalHeader& optional = headers.optional;

    std::unique_ptr<Library> library(new Library());
    // A slot is chosen now so a full table fails before anything is mapped; it is taken only once
    // the mapping exists.
    std::size_t slot = 0;
    while (slot < std::size(gLoaded) && gLoaded[slot] != nullptr) ++slot;
    if (slot == std::size(gLoaded)) return fail("too many DLLs loaded at once");
    library->fPath = path;
    // Writable until the loader's own writes are done.
    void* pMapping = mmap(nullptr, optional.sizeOfImage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pMapping == MAP_FAILED)
        return fail("cannot map " + std::to_string(optional.sizeOfImage) + " bytes: " + std::strerror(errno));
    library->fImage = static_cast<std::uint8_t*>(pMapping);
    library->fImageSize = optional.sizeOfImage;
    // Entering the table here lets the destructor remove it on any later failure and lets holding
    // find the image.
    gLoaded[slot] = library.get();
    std::uint8_t* pImage = library->fImage;

    std::uint32_t plugMainRva = 0;
    // Sections first, so relocations and imports are applied to copied data; plugMain is looked up
    // in the bound image.
    if (!mapSections(file, headers, pImage, fault) || !relocate(pImage, headers, fault) ||
        !bindImports(pImage, headers, fault) || !findPlugMain(pImage, headers, plugMainRva, fault))
        return fail(fault);
    library->fPlugMain = pImage + plugMainRva;
    // An entry point of 0 means the DLL has none, and fEntryPoint stays null.
    if (optional.addressOfEntryPoint != 0) {
        if (!Bytes(pImage, optional.sizeOfImage).contains(optional.addressOfEntryPoint, 1))
            return fail("its entry point lies outside the image");
        library->fEntryPoint = pImage + optional.addressOfEntryPoint;
    }

    // The thread block must exist before setUpTls takes a slot in it.
    if (!installThreadBlock(fault)) return fail(fault);

    TlsSetUp tls;
    if (!setUpTls(pImage, headers, tls, fault)) return fail(fault);
    library->fTlsCallbacks = tls.pCallbacks;
    library->fTlsIndex = tls.index;
    library->fTlsBlock = tls.pBlock;

    // Then each page as Windows maps it, before any of the DLL's code runs.
    std::vector<std::uint8_t>& pages = library->fPageProtections;
    // Every page starts read-only, which holds for the headers and any gap between sections; for
    // example, a 0x5001-byte image has 6 pages.
    pages.assign((optional.sizeOfImage + kPageSize - 1) / kPageSize, PROT_READ);
    for (std::size_t i = 0; i < headers.sections.size(); ++i) {
        const SectionHeader& section = headers.sections[i];
        const std::uint32_t size = sectionSize(section);
        if (size == 0) continue;
        library->fSections.push_back({sectionName(section, i), section.virtualAddress, size});
        // For example, a section at 0x1000 of 0x1800 bytes sets pages 1 and 2; a later section
        // sharing a page overrides the earlier one's protection there.
        for (std::uint32_t page = section.virtualAddress / kPageSize;
             page <= (section.virtualAddress + size - 1) / kPageSize; ++page)
            pages[page] = static_cast<std::uint8_t>(sectionProtection(section));
    }
    // A protection of -1 applies the stored per-page protections without changing them, ending the
    // loader's write access.
    if (!protect(pImage, optional.sizeOfImage, -1))
        return fail(std::string("cannot protect its pages: ") + std::strerror(errno));
    if (!gFaultHandlerInstalled) {
        // SA_SIGINFO is needed so onFault receives the faulting address and the machine context.
        struct sigaction action {};
        action.sa_sigaction = onFault;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGSEGV, &action, &gPreviousFaultAction);
        gFaultHandlerInstalled = true;
    }

    // For either reason the TLS callbacks run first, then the entry point.
    library->fAttached = true;
    library->runTlsCallbacks(kProcessAttach);
    // The entry point's answer to process attach decides the load.
    if (library->fEntryPoint != nullptr &&
        reinterpret_cast<EntryPoint>(library->fEntryPoint)(pImage, kProcessAttach, nullptr) == 0)
        return fail("its entry point refused process attach");
    // A host's first question: here also whether plugMain pops its arguments.
    std::int32_t popped = 0;
    // The answer to this call is unused; only the popped count is checked.
    PluginLibrary::callOffAlignment(library->fPlugMain, FF_GETINFO, 0, 0, &popped);
    // A plugMain that is not __stdcall with three 32-bit arguments would leave a Windows host's
    // stack off, so it fails the load.
    if (popped != kPlugMainArguments)
        return fail("plugMain pops " + std::to_string(popped) + " bytes of arguments, not its " +
                    std::to_string(kPlugMainArguments));
    return library;
}

void Library::runTlsCallbacks(std::uint32_t reason) {
    // A null list, from a DLL without TLS callbacks, runs nothing.
    for (void* const* p = fTlsCallbacks; p != nullptr && *p != nullptr; ++p)
        reinterpret_cast<TlsCallback>(*p)(fImage, reason, nullptr);
}

Library::~Library() {
    // Detach runs in the same order as attach, while the image and the TLS block still exist for
    // the DLL's code.
    if (fAttached) {
        runTlsCallbacks(kProcessDetach);
        if (fEntryPoint != nullptr) reinterpret_cast<EntryPoint>(fEntryPoint)(fImage, kProcessDetach, nullptr);
    }
    if (fTlsBlock != nullptr) {
        // The slot is freed before the block, so the thread block never points at freed memory.
        tlsSlots()[fTlsIndex] = nullptr;
        std::free(fTlsBlock);
    }
    if (fImage != nullptr) munmap(fImage, fImageSize);
    // Removing the entry last keeps holding and onFault finding the image for as long as its code
    // may run.
    for (Library*& pLoaded : gLoaded)
        if (pLoaded == this) pLoaded = nullptr;
}

std::uint32_t Library::callPlugMain(std::uint32_t functionCode, std::uint32_t parameter,
                                    std::uint32_t instance) const {
    std::int32_t popped = 0;
    const std::uint32_t result =
        PluginLibrary::callOffAlignment(fPlugMain, functionCode, parameter, instance, &popped);
    // On Windows the host's stack would now be off: stop here, as it would.
    if (popped != kPlugMainArguments) {
        // stdout is flushed first so the program's earlier output appears before this message.
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s: plugMain popped %d bytes of arguments, not its %d, for function code %u\n",
                     program_invocation_short_name, fPath.c_str(), popped, kPlugMainArguments, functionCode);
        // Ends the process instead of returning, as a host whose stack was left off could not go
        // on either.
        std::exit(1);
    }
    return result;
}

Library* Library::holding(const void* pAddress) {
    // Unsigned subtraction makes one comparison test both ends: an address below an image wraps to
    // a huge value.
    const auto address = reinterpret_cast<std::uintptr_t>(pAddress);
    for (Library* pLibrary : gLoaded)
        if (pLibrary != nullptr && address - reinterpret_cast<std::uintptr_t>(pLibrary->fImage) < pLibrary->fImageSize)
            return pLibrary;
    return nullptr;
}

int Library::protectionAt(const void* pAddress) {
    const Library* pLibrary = holding(pAddress);
    if (pLibrary == nullptr) return -1;
    // The stored value, which is what protect last applied, not one read back from the system.
    return pLibrary->fPageProtections[(static_cast<const std::uint8_t*>(pAddress) - pLibrary->fImage) / kPageSize];
}

bool Library::protect(const void* pAddress, std::uint32_t size, int protection) {
    Library* pLibrary = holding(pAddress);
    if (pLibrary == nullptr || size == 0) return false;
    const auto offset = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(pAddress) - pLibrary->fImage);
    const std::uint32_t first = offset / kPageSize;
    // For example, offset 0x2000 with size 0x1001 gives first 2 and end 4, covering pages 2 and 3.
    const std::uint32_t end = first + (size - 1) / kPageSize + 1;
    std::vector<std::uint8_t>& pages = pLibrary->fPageProtections;
    // A range running past the image fails before any page changes.
    if (end > pages.size()) return false;
    for (std::uint32_t page = first; page < end; ++page) {
        // A negative protection keeps each page's stored value and only applies it.
        if (protection >= 0) pages[page] = static_cast<std::uint8_t>(protection);
        // Each page is changed on its own because neighbouring pages may hold different
        // protections.
        if (mprotect(pLibrary->fImage + page * kPageSize, kPageSize, pages[page]) != 0) return false;
    }
    return true;
}

// A fault in a loaded image is the DLL's: one line says where, and the
// process stops with status 1. Any other fault is left to the handler before.
void Library::onFault(int, siginfo_t* pInfo, void* pContext) {
    const Library* pLibrary = holding(pInfo->si_addr);
    if (pLibrary == nullptr) {
        // Returning with the previous action restored retries the faulting instruction, so the
        // fault is delivered again to that handler.
        sigaction(SIGSEGV, &gPreviousFaultAction, nullptr);
        return;  // the fault happens again, for the handler before
    }
    // The fault's offset within the image, given as an RVA in the report.
    const auto rva = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(pInfo->si_addr) - pLibrary->fImage);
    const char* pSection = "the headers";
    // The last section containing the RVA names it; an RVA in no section keeps "the headers".
    for (const Section& section : pLibrary->fSections)
        if (rva - section.rva < section.size) pSection = section.name.c_str();
    // Bit 1 of the page fault's error code marks a write.
    const auto* pUser = static_cast<const ucontext_t*>(pContext);
    // Only two causes are reported: a write, or otherwise code run from a page that is not
    // executable.
    const bool write = (pUser->uc_mcontext.gregs[REG_ERR] & 2) != 0;
    char line[512];
    std::snprintf(line, sizeof line, "%s: %s: %s RVA 0x%x in section %s\n", program_invocation_short_name,
                  pLibrary->fPath.c_str(),
                  write ? "writes to read-only memory at" : "runs code that is not executable at", rva, pSection);
    // stdout is flushed so earlier output comes before the report, which writeLine writes
    // unbuffered.
    std::fflush(stdout);
    writeLine(line);
    // _exit rather than exit, so no atexit handlers or destructors run inside the fault handler.
    _exit(1);
}

}  // namespace pe32
