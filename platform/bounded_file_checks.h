#pragma once
// File tests that cannot hold up their caller. A test of a path on a network mount whose server
// has gone may block in the kernel for ever. So the tests run on threads of their own: one takes
// path after path, and whenever no test has finished for kSlowFileCheck another joins in (up to
// kFileCheckThreads), so a test that hangs holds up only its own path and an ordinary list costs
// one thread. The caller takes whatever answers there are when the time is up; a thread still
// blocked then is left behind and ends with the process (network file systems wait for their
// server in a way that the process's end interrupts).
#include <chrono>
#include <string>
#include <vector>

#include "platform/window_bridge_platform.h"

namespace platform {

inline constexpr unsigned kFileCheckThreads = 8;
inline constexpr std::chrono::milliseconds kSlowFileCheck{10};

// The file test itself: whether an entry exists at the path, and whether it is a directory. A
// plain function, as a thread left behind may still call it while the process ends.
using FileTest = bool (*)(const std::string& path, bool& isDirectory);

// One answer per path, in order, within `seconds`: file, notFile, or unchecked for a test that
// had not finished. Without a thread to spare the tests run here, one by one.
std::vector<FileCheck> checkFilesWithin(const std::vector<std::string>& paths, double seconds, FileTest test);

}  // namespace platform
