#include <windows.h>

#include "framework/framework.h"

namespace {

// Statically initialised and never torn down: no start-up or unload work.
SRWLOCK gLibraryLock = SRWLOCK_INIT;

}  // namespace

LibraryLockGuard::LibraryLockGuard() {
    AcquireSRWLockExclusive(&gLibraryLock);
}

LibraryLockGuard::~LibraryLockGuard() {
    ReleaseSRWLockExclusive(&gLibraryLock);
}
