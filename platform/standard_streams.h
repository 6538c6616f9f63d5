#pragma once
// A host may start a program with standard input, output or error closed. The first descriptor the
// program then opens (the display connection, say) would take that number, and JSON meant for
// standard output would be written into it. Every program calls this before it opens anything.

namespace platform {

// Fills each of descriptors 0, 1 and 2 that is closed. Input and error get /dev/null. Output gets
// a pipe whose reader is already gone: a program started without standard output then behaves as
// one whose reader went away (its writes fail), which each program already handles. False when a
// hole cannot be filled; the program must then not open anything else.
bool ensureStandardDescriptors();

}  // namespace platform
