// Whether someone waits for the lock of a file or folder (a FolderLock), for tests that must act while a waiter
// is blocked rather than after a guessed time. Tests only; any thread.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/core/testing/HangBound.h"
#include "base/thread/testing/TurnUntil.h"

namespace base::testing {

// The system's table of locks lists each waiter after the lock it waits for, its line marked "->", with the
// locked file's device and inode.
inline bool someoneWaitsToLock(const std::filesystem::path& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) return false;
    char file[64];
    std::snprintf(file, sizeof file, " %02x:%02x:%lu ", major(info.st_dev), minor(info.st_dev),
                  static_cast<unsigned long>(info.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);)
        if (line.find(" -> ") != std::string::npos && line.find(file) != std::string::npos) return true;
    return false;
}

// Turns the calling thread's run loop until someone waits to lock `path`; false only on a hang.
inline bool untilSomeoneWaitsToLock(const std::filesystem::path& path, Where where = {}) {
    return turnUntil([&] { return someoneWaitsToLock(path); }, kHangSeconds, where);
}

}  // namespace base::testing
