/*
 * Writes one line to standard output and flushes it at once. A short write, a failed flush or a
 * stream error sets the lasting flag that closed() reports.
 */
#include "platform/line_output.h"

#include <cstdio>

namespace platform {

void StdoutLineOutput::writeLine(std::string_view text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                       std::fputc('\n', stdout) != EOF;
  if (std::fflush(stdout) != 0 || !written || std::ferror(stdout)) failed_ = true;
}

}  // namespace platform
