// The parts of the PE/COFF format that a 32-bit DLL loader reads, declared
// here from the format itself. Every field is little-endian, as is the x86.
#pragma once

#include <cstdint>

// Windows' own functions, a DLL's entry point and its TLS callbacks take
// their arguments the __stdcall way (the callee pops them); msvcrt's are
// __cdecl, as Linux's are.
#define QEL_WINAPI __attribute__((stdcall))

namespace pe32 {

inline constexpr std::uint16_t kMzMagic = 0x5A4D;          // "MZ"
inline constexpr std::uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
inline constexpr std::uint16_t kMachineI386 = 0x014C;
inline constexpr std::uint16_t kCharacteristicDll = 0x2000;
inline constexpr std::uint16_t kOptionalMagicPe32 = 0x010B;

// The offset of the PE signature within the DOS header.
inline constexpr std::uint32_t kPeOffsetField = 0x3C;

// Windows' page size on x86, the unit of section protections.
inline constexpr std::uint32_t kPageSize = 4096;

struct FileHeader {
    std::uint16_t machine;
    std::uint16_t numberOfSections;
    std::uint32_t timeDateStamp;
    std::uint32_t pointerToSymbolTable;
    std::uint32_t numberOfSymbols;
    std::uint16_t sizeOfOptionalHeader;
    std::uint16_t characteristics;
};
static_assert(sizeof(FileHeader) == 20);

struct DataDirectory {
    std::uint32_t rva;
    std::uint32_t size;
};

enum DirectoryIndex : std::uint32_t {
    kExportDirectory = 0,
    kImportDirectory = 1,
    kRelocationDirectory = 5,
    kTlsDirectory = 9,
};

struct OptionalHeader {
    std::uint16_t magic;
    std::uint8_t majorLinkerVersion;
    std::uint8_t minorLinkerVersion;
    std::uint32_t sizeOfCode;
    std::uint32_t sizeOfInitializedData;
    std::uint32_t sizeOfUninitializedData;
    std::uint32_t addressOfEntryPoint;
    std::uint32_t baseOfCode;
    std::uint32_t baseOfData;
    std::uint32_t imageBase;
    std::uint32_t sectionAlignment;
    std::uint32_t fileAlignment;
    std::uint16_t majorOperatingSystemVersion;
    std::uint16_t minorOperatingSystemVersion;
    std::uint16_t majorImageVersion;
    std::uint16_t minorImageVersion;
    std::uint16_t majorSubsystemVersion;
    std::uint16_t minorSubsystemVersion;
    std::uint32_t win32VersionValue;
    std::uint32_t sizeOfImage;
    std::uint32_t sizeOfHeaders;
    std::uint32_t checkSum;
    std::uint16_t subsystem;
    std::uint16_t dllCharacteristics;
    std::uint32_t sizeOfStackReserve;
    std::uint32_t sizeOfStackCommit;
    std::uint32_t sizeOfHeapReserve;
    std::uint32_t sizeOfHeapCommit;
    std::uint32_t loaderFlags;
    std::uint32_t numberOfRvaAndSizes;
    DataDirectory directories[16];
};
static_assert(sizeof(OptionalHeader) == 224);

struct SectionHeader {
    char name[8];
    std::uint32_t virtualSize;
    std::uint32_t virtualAddress;
    std::uint32_t sizeOfRawData;
    std::uint32_t pointerToRawData;
    std::uint32_t pointerToRelocations;
    std::uint32_t pointerToLinenumbers;
    std::uint16_t numberOfRelocations;
    std::uint16_t numberOfLinenumbers;
    std::uint32_t characteristics;
};
static_assert(sizeof(SectionHeader) == 40);
// A section's characteristics: how Windows maps it.
inline constexpr std::uint32_t kSectionExecute = 0x20000000u;
inline constexpr std::uint32_t kSectionRead = 0x40000000u;
inline constexpr std::uint32_t kSectionWrite = 0x80000000u;

// A block of base relocations: one page's, followed by 16-bit entries whose
// top 4 bits are the type and low 12 bits the offset within the page.
struct RelocationBlock {
    std::uint32_t pageRva;
    std::uint32_t sizeOfBlock;  // this header included
};
inline constexpr std::uint16_t kRelocationAbsolute = 0;  // padding
inline constexpr std::uint16_t kRelocationHighLow = 3;   // a 32-bit address

struct ImportDescriptor {
    std::uint32_t lookupTableRva;  // the names; 0 when only the address table has them
    std::uint32_t timeDateStamp;
    std::uint32_t forwarderChain;
    std::uint32_t nameRva;
    std::uint32_t addressTableRva;
};
static_assert(sizeof(ImportDescriptor) == 20);
// A lookup entry with this bit imports by ordinal; otherwise it is the RVA of
// a 16-bit hint followed by the name.
inline constexpr std::uint32_t kImportByOrdinal = 0x80000000u;

struct ExportDirectory {
    std::uint32_t characteristics;
    std::uint32_t timeDateStamp;
    std::uint16_t majorVersion;
    std::uint16_t minorVersion;
    std::uint32_t nameRva;
    std::uint32_t ordinalBase;
    std::uint32_t numberOfFunctions;
    std::uint32_t numberOfNames;
    std::uint32_t addressTableRva;
    std::uint32_t nameTableRva;
    std::uint32_t ordinalTableRva;  // 16-bit indexes into the address table
};
static_assert(sizeof(ExportDirectory) == 40);

// Addresses here are virtual addresses, which the base relocations adjust.
struct TlsDirectory {
    std::uint32_t startOfRawData;
    std::uint32_t endOfRawData;
    std::uint32_t addressOfIndex;
    std::uint32_t addressOfCallbacks;  // a null-terminated array
    std::uint32_t sizeOfZeroFill;
    std::uint32_t characteristics;
};
static_assert(sizeof(TlsDirectory) == 24);

// The reasons passed to a DLL's entry point and its TLS callbacks.
inline constexpr std::uint32_t kProcessDetach = 0;
inline constexpr std::uint32_t kProcessAttach = 1;

}  // namespace pe32
