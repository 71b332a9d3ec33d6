/*
 * A process-wide std::mutex that LibraryLockGuard holds for as long as the guard exists.
 */
#include <mutex>

#include "framework/framework.h"

namespace {

std::mutex gLibraryLock;

}  // namespace

LibraryLockGuard::LibraryLockGuard() {
    gLibraryLock.lock();
}

LibraryLockGuard::~LibraryLockGuard() {
    gLibraryLock.unlock();
}
