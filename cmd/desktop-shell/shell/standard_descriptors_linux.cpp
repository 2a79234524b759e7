#include "shell/standard_descriptors.hpp"

#include <fcntl.h>
#include <unistd.h>

void ensureStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) {
      continue;
    }
    // The lowest free number: fd itself, as every one below it is open.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened > fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}
