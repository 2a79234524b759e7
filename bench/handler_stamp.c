// Stand-in desktop URL handler for the benchmark. It reads the wall clock
// before anything else, then appends "<seconds> <address>" to stamps.log
// beside its own executable (found through /proc, so that a parent that
// clears the environment still reaches it). Linked statically: its start
// is then well under a millisecond and counts for little in the figure.
#define _GNU_SOURCE
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char **argv) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);

  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 16);
  if (n <= 0) {
    return 1;
  }
  path[n] = '\0';
  char *slash = strrchr(path, '/');
  strcpy(slash + 1, "stamps.log");

  char line[4096];
  int len =
      snprintf(line, sizeof line, "%lld.%09ld %s\n", (long long)now.tv_sec,
               now.tv_nsec, argc > 1 ? argv[1] : "");
  if (len < 0 || len >= (int)sizeof line) {
    return 1;
  }
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    return 1;
  }
  // One write, so that lines of handlers started close together never mix.
  int ok = write(fd, line, (size_t)len) == len;
  close(fd);
  return ok ? 0 : 1;
}
