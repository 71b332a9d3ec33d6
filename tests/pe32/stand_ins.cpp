#include "tests/pe32/stand_ins.h"

#include <asm/ldt.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "tests/pe32/pe32_format.h"
#include "tests/pe32/pe32_library.h"

static_assert(sizeof(void*) == 4, "the PE32 test loader runs in 32-bit processes only");

namespace pe32 {
namespace {

// --- the thread information block ------------------------------------------

// The start of the 32-bit TEB, which the DLL reads at FS:0. MinGW's start-up
// code reads Self and StackBase (to tell threads apart).
struct ThreadBlock {
    void* exceptionList;  // 0xFFFFFFFF ends the (empty) chain
    void* stackBase;
    void* stackLimit;
    void* subSystemTib;
    void* fiberData;
    void* arbitraryUserPointer;
    ThreadBlock* self;
    void* environmentPointer;
    std::uint32_t processId;
    std::uint32_t threadId;
    void* activeRpcHandle;
    void** threadLocalStoragePointer;
    void* processEnvironmentBlock;
    std::uint32_t lastErrorValue;
    std::uint8_t unread[0xE10 - 0x38];
    void* dynamicTlsSlots[64];  // TlsGetValue's
};
static_assert(offsetof(ThreadBlock, self) == 0x18);
static_assert(offsetof(ThreadBlock, threadLocalStoragePointer) == 0x2C);
static_assert(offsetof(ThreadBlock, lastErrorValue) == 0x34);
static_assert(offsetof(ThreadBlock, dynamicTlsSlots) == 0xE10);

ThreadBlock gThreadBlock{};
void* gImplicitTls[kTlsSlotCount]{};
// Nothing reads the process block yet; a zeroed one keeps a stray read benign.
std::uint8_t gProcessBlock[0x1000]{};
bool gThreadBlockInstalled = false;

// --- msvcrt ------------------------------------------------------------------

// msvcrt's FILE records are 32 bytes each; _iob holds stdin, stdout and
// stderr. The stand-ins for functions that take a FILE map these three to the
// C library's streams.
constexpr std::size_t kMsvcrtFileSize = 32;
std::uint8_t gIob[3 * kMsvcrtFileSize]{};
int gMbCurMax = 1;

std::FILE* hostStream(void* pStream) {
    std::FILE* const streams[] = {stdin, stdout, stderr};
    for (std::size_t i = 0; i < 3; ++i)
        if (pStream == gIob + i * kMsvcrtFileSize) return streams[i];
    std::fprintf(stderr, "msvcrt stand-in: a FILE that is none of stdin, stdout, stderr\n");
    std::abort();
}

std::size_t msvcrtFwrite(const void* pData, std::size_t size, std::size_t count, void* pStream) {
    return std::fwrite(pData, size, count, hostStream(pStream));
}

int msvcrtFputc(int c, void* pStream) {
    return std::fputc(c, hostStream(pStream));
}

int msvcrtVfprintf(void* pStream, const char* format, va_list args) {
    return std::vfprintf(hostStream(pStream), format, args);
}

void* msvcrtIobFunc() {
    return gIob;
}

using InitFunction = void (*)();

void msvcrtInitterm(InitFunction* pBegin, InitFunction* pEnd) {
    for (InitFunction* p = pBegin; p < pEnd; ++p)
        if (*p != nullptr) (*p)();
}

[[noreturn]] void msvcrtAmsgExit(int code) {
    std::fprintf(stderr, "msvcrt stand-in: runtime error R60%02d\n", code);
    std::abort();
}

// The tests run one thread: the C runtime's own locks have nothing to guard.
void msvcrtLock(int) {}
void msvcrtUnlock(int) {}

int* msvcrtErrno() {
    return &errno;
}

void msvcrtSetUserMathErr(void*) {}

int msvcrtLcCodepage() {
    return 0;  // the "C" locale
}

int msvcrtMbCurMax() {
    return gMbCurMax;
}

// Category numbers differ between msvcrt and glibc; the DLLs only ask which
// locale is set, and it is the "C" locale.
char* msvcrtSetlocale(int, const char* pLocale) {
    static char cLocale[] = "C";
    return pLocale == nullptr ? cLocale : nullptr;
}

// Windows' wide characters are 16 bits; glibc's wcslen reads 32.
std::size_t msvcrtWcslen(const std::uint16_t* pText) {
    std::size_t length = 0;
    while (pText[length] != 0) ++length;
    return length;
}

// --- KERNEL32 ----------------------------------------------------------------

constexpr std::uint32_t kPageReadWrite = 0x04;
constexpr std::uint32_t kMemCommit = 0x1000;
constexpr std::uint32_t kMemPrivate = 0x20000;
constexpr std::uint32_t kMemImage = 0x1000000;
constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::uint32_t kErrorCallNotImplemented = 120;
constexpr std::uint32_t kErrorModNotFound = 126;
constexpr std::uint32_t kErrorProcNotFound = 127;

std::int32_t QEL_WINAPI freeLibrary(void*) {
    return 1;
}

std::uint32_t QEL_WINAPI getLastError() {
    return gThreadBlock.lastErrorValue;
}

// No other module is loaded: the DLL then uses what it carries itself.
void* QEL_WINAPI getModuleHandleA(const char* pName) {
    if (pName == nullptr) return gProcessBlock;  // some handle for the process
    gThreadBlock.lastErrorValue = kErrorModNotFound;
    return nullptr;
}

void* QEL_WINAPI getModuleHandleW(const std::uint16_t* pName) {
    return getModuleHandleA(reinterpret_cast<const char*>(pName));
}

void* QEL_WINAPI getProcAddress(void*, const char*) {
    gThreadBlock.lastErrorValue = kErrorProcNotFound;
    return nullptr;
}

void* QEL_WINAPI loadLibraryA(const char*) {
    gThreadBlock.lastErrorValue = kErrorModNotFound;
    return nullptr;
}

void QEL_WINAPI sleepFor(std::uint32_t milliseconds) {
    usleep(milliseconds * 1000u);
}

void* QEL_WINAPI tlsGetValue(std::uint32_t index) {
    if (index >= std::size(gThreadBlock.dynamicTlsSlots)) {
        gThreadBlock.lastErrorValue = kErrorInvalidParameter;
        return nullptr;
    }
    gThreadBlock.lastErrorValue = 0;
    return gThreadBlock.dynamicTlsSlots[index];
}

// Windows' page protections, each with the one it stands for here.
struct PageProtection {
    std::uint32_t windows;
    int posix;
};
constexpr PageProtection kPageProtections[] = {
    {0x01, PROT_NONE},
    {0x02, PROT_READ},
    {0x04, PROT_READ | PROT_WRITE},
    {0x08, PROT_READ | PROT_WRITE},  // write-copy
    {0x10, PROT_READ | PROT_EXEC},
    {0x20, PROT_READ | PROT_EXEC},
    {0x40, PROT_READ | PROT_WRITE | PROT_EXEC},
    {0x80, PROT_READ | PROT_WRITE | PROT_EXEC},
};

std::uint32_t windowsProtection(int posix) {
    for (const PageProtection& protection : kPageProtections)
        if (protection.posix == posix) return protection.windows;
    return kPageReadWrite;
}

// The DLL's own pages only: the loader keeps their protections.
std::int32_t QEL_WINAPI virtualProtect(void* pAddress, std::uint32_t size, std::uint32_t wanted,
                                       std::uint32_t* pOld) {
    const int old = Library::protectionAt(pAddress);
    for (const PageProtection& protection : kPageProtections) {
        if (protection.windows != wanted || old < 0 || pOld == nullptr) continue;
        if (!Library::protect(pAddress, size, protection.posix)) break;
        *pOld = windowsProtection(old);
        return 1;
    }
    gThreadBlock.lastErrorValue = kErrorInvalidParameter;
    return 0;
}

struct MemoryBasicInformation {
    void* baseAddress;
    void* allocationBase;
    std::uint32_t allocationProtect;
    std::uint32_t regionSize;
    std::uint32_t state;
    std::uint32_t protect;
    std::uint32_t type;
};

std::uint32_t QEL_WINAPI virtualQuery(const void* pAddress, MemoryBasicInformation* pInfo,
                                      std::uint32_t length) {
    if (pInfo == nullptr || length < sizeof(MemoryBasicInformation)) return 0;
    void* pPage = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(pAddress) & ~(kPageSize - 1));
    const int protection = Library::protectionAt(pAddress);
    const std::uint32_t windows = protection >= 0 ? windowsProtection(protection) : kPageReadWrite;
    *pInfo = {pPage, pPage, windows, kPageSize, kMemCommit, windows, protection >= 0 ? kMemImage : kMemPrivate};
    return sizeof(MemoryBasicInformation);
}

// One thread: a critical section is never contended.
void QEL_WINAPI initializeCriticalSection(void* pSection) {
    std::memset(pSection, 0, 24);
}
void QEL_WINAPI enterCriticalSection(void*) {}
void QEL_WINAPI leaveCriticalSection(void*) {}
void QEL_WINAPI deleteCriticalSection(void*) {}

// An SRW lock is one pointer-sized word, 0 when free. With one thread, taking
// a held lock would wait for ever and releasing a free one is a fault: both
// stop the run.
void QEL_WINAPI acquireSrwLockExclusive(std::uint32_t* pLock) {
    if (*pLock != 0) {
        std::fprintf(stderr, "AcquireSRWLockExclusive: the lock is held already and would never be released\n");
        std::abort();
    }
    *pLock = 1;
}

void QEL_WINAPI releaseSrwLockExclusive(std::uint32_t* pLock) {
    if (*pLock != 1) {
        std::fprintf(stderr, "ReleaseSRWLockExclusive: the lock is not held\n");
        std::abort();
    }
    *pLock = 0;
}

std::int32_t QEL_WINAPI isDbcsLeadByteEx(std::uint32_t, std::uint8_t) {
    return 0;
}

// The DLLs print no wide characters.
std::int32_t QEL_WINAPI multiByteToWideChar(std::uint32_t, std::uint32_t, const char*, std::int32_t,
                                            std::uint16_t*, std::int32_t) {
    gThreadBlock.lastErrorValue = kErrorCallNotImplemented;
    return 0;
}

std::int32_t QEL_WINAPI wideCharToMultiByte(std::uint32_t, std::uint32_t, const std::uint16_t*,
                                            std::int32_t, char*, std::int32_t, const char*,
                                            std::int32_t*) {
    gThreadBlock.lastErrorValue = kErrorCallNotImplemented;
    return 0;
}

// --- USER32 ------------------------------------------------------------------

constexpr std::int32_t kIdOk = 1;

// As the Linux message box shows a message; an owner window or a type other
// than a plain OK box is written after it, for the tests to see.
std::int32_t QEL_WINAPI messageBoxA(void* pOwner, const char* pText, const char* pCaption,
                                    std::uint32_t type) {
    std::fprintf(stderr, "%s: %s", pCaption != nullptr ? pCaption : "(null)",
                 pText != nullptr ? pText : "(null)");
    if (pOwner != nullptr || type != 0) std::fprintf(stderr, " [owner %p, type %u]", pOwner, type);
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    return kIdOk;
}

// --- the table ---------------------------------------------------------------

struct StandIn {
    const char* dll;
    const char* name;
    void* pAddress;
};

template <class Function>
void* address(Function* pFunction) {
    return reinterpret_cast<void*>(pFunction);
}

const StandIn kStandIns[] = {
    {"USER32.dll", "MessageBoxA", address(messageBoxA)},

    {"KERNEL32.dll", "AcquireSRWLockExclusive", address(acquireSrwLockExclusive)},
    {"KERNEL32.dll", "ReleaseSRWLockExclusive", address(releaseSrwLockExclusive)},
    {"KERNEL32.dll", "DeleteCriticalSection", address(deleteCriticalSection)},
    {"KERNEL32.dll", "EnterCriticalSection", address(enterCriticalSection)},
    {"KERNEL32.dll", "InitializeCriticalSection", address(initializeCriticalSection)},
    {"KERNEL32.dll", "LeaveCriticalSection", address(leaveCriticalSection)},
    {"KERNEL32.dll", "FreeLibrary", address(freeLibrary)},
    {"KERNEL32.dll", "GetLastError", address(getLastError)},
    {"KERNEL32.dll", "GetModuleHandleA", address(getModuleHandleA)},
    {"KERNEL32.dll", "GetModuleHandleW", address(getModuleHandleW)},
    {"KERNEL32.dll", "GetProcAddress", address(getProcAddress)},
    {"KERNEL32.dll", "LoadLibraryA", address(loadLibraryA)},
    {"KERNEL32.dll", "Sleep", address(sleepFor)},
    {"KERNEL32.dll", "TlsGetValue", address(tlsGetValue)},
    {"KERNEL32.dll", "VirtualProtect", address(virtualProtect)},
    {"KERNEL32.dll", "VirtualQuery", address(virtualQuery)},
    {"KERNEL32.dll", "IsDBCSLeadByteEx", address(isDbcsLeadByteEx)},
    {"KERNEL32.dll", "MultiByteToWideChar", address(multiByteToWideChar)},
    {"KERNEL32.dll", "WideCharToMultiByte", address(wideCharToMultiByte)},

    // The C library's own functions where the signatures and meanings agree.
    {"msvcrt.dll", "abort", address(std::abort)},
    {"msvcrt.dll", "atoi", address(std::atoi)},
    {"msvcrt.dll", "calloc", address(std::calloc)},
    {"msvcrt.dll", "free", address(std::free)},
    {"msvcrt.dll", "getenv", address(std::getenv)},
    // msvcrt's lconv begins with the same ten string fields as glibc's.
    {"msvcrt.dll", "localeconv", address(std::localeconv)},
    {"msvcrt.dll", "malloc", address(std::malloc)},
    {"msvcrt.dll", "memcpy", address(std::memcpy)},
    {"msvcrt.dll", "memmove", address(std::memmove)},
    {"msvcrt.dll", "memset", address(std::memset)},
    {"msvcrt.dll", "realloc", address(std::realloc)},
    {"msvcrt.dll", "strchr", address(static_cast<const char* (*)(const char*, int)>(std::strchr))},
    {"msvcrt.dll", "strerror", address(std::strerror)},
    {"msvcrt.dll", "strlen", address(std::strlen)},
    {"msvcrt.dll", "strncmp", address(std::strncmp)},
    // msvcrt's data, and functions whose meaning is msvcrt's own.
    {"msvcrt.dll", "_iob", gIob},
    {"msvcrt.dll", "__mb_cur_max", &gMbCurMax},
    {"msvcrt.dll", "__iob_func", address(msvcrtIobFunc)},
    {"msvcrt.dll", "___lc_codepage_func", address(msvcrtLcCodepage)},
    {"msvcrt.dll", "___mb_cur_max_func", address(msvcrtMbCurMax)},
    {"msvcrt.dll", "__setusermatherr", address(msvcrtSetUserMathErr)},
    {"msvcrt.dll", "_amsg_exit", address(msvcrtAmsgExit)},
    {"msvcrt.dll", "_errno", address(msvcrtErrno)},
    {"msvcrt.dll", "_initterm", address(msvcrtInitterm)},
    {"msvcrt.dll", "_lock", address(msvcrtLock)},
    {"msvcrt.dll", "_unlock", address(msvcrtUnlock)},
    {"msvcrt.dll", "fputc", address(msvcrtFputc)},
    {"msvcrt.dll", "fwrite", address(msvcrtFwrite)},
    {"msvcrt.dll", "setlocale", address(msvcrtSetlocale)},
    {"msvcrt.dll", "vfprintf", address(msvcrtVfprintf)},
    {"msvcrt.dll", "wcslen", address(msvcrtWcslen)},
};

}  // namespace

void* standInFor(const char* dll, const char* name) {
    for (const StandIn& standIn : kStandIns)
        if (strcasecmp(standIn.dll, dll) == 0 && std::strcmp(standIn.name, name) == 0) return standIn.pAddress;
    return nullptr;
}

bool installThreadBlock(std::string& error) {
    if (gThreadBlockInstalled) return true;
    ThreadBlock& block = gThreadBlock;
    block.exceptionList = reinterpret_cast<void*>(~std::uintptr_t{0});
    // Some stack addresses of this thread: the start-up code only compares them.
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    block.stackBase = reinterpret_cast<void*>(here + 4096);
    block.stackLimit = reinterpret_cast<void*>(here - 65536);
    block.self = &block;
    block.processId = static_cast<std::uint32_t>(getpid());
    block.threadId = static_cast<std::uint32_t>(syscall(SYS_gettid));
    block.threadLocalStoragePointer = gImplicitTls;
    block.processEnvironmentBlock = gProcessBlock;

    user_desc segment{};
    segment.entry_number = ~0u;  // the kernel picks a free thread-local entry
    segment.base_addr = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(&block));
    segment.limit = sizeof(ThreadBlock) - 1;
    segment.seg_32bit = 1;
    segment.useable = 1;
    if (syscall(SYS_set_thread_area, &segment) != 0) {
        error = std::string("cannot set up a thread block for FS: ") + std::strerror(errno);
        return false;
    }
    const std::uint16_t selector = static_cast<std::uint16_t>(segment.entry_number * 8 + 3);
    asm volatile("movw %0, %%fs" : : "r"(selector));
    gThreadBlockInstalled = true;
    return true;
}

void** tlsSlots() {
    return gImplicitTls;
}

}  // namespace pe32
