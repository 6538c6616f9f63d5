#include "platform/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

}  // namespace

bool ensureStandardDescriptors() {
  bool outputClosed = false;
  for (int fd = 0; fd <= 2; ++fd) {
    if (isOpen(fd)) continue;
    if (fd == 1) outputClosed = true;
    // Every lower number is open by now, so open() hands out exactly this one.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd) {
      if (opened >= 0) close(opened);
      return false;
    }
  }
  if (outputClosed) {
    int ends[2];
    if (pipe(ends) != 0) return false;
    const bool moved = dup2(ends[1], 1) == 1;
    close(ends[0]);
    close(ends[1]);
    if (!moved) return false;
  }
  return true;
}

}  // namespace platform
