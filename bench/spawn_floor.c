// The floor of the click figure: a small process starts the benchmark's
// handler with posix_spawn, the way the shell does, and prints the wall clock
// of each start, one line each, for comparison with the handler's own stamp.
// Usage: spawn_floor COUNT GAP_MS HANDLER ADDRESS
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>

extern char **environ;

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: spawn_floor COUNT GAP_MS HANDLER ADDRESS\n");
    return 2;
  }
  int count = atoi(argv[1]);
  long gapMs = atol(argv[2]);
  char *child[] = {argv[3], argv[4], NULL};
  struct timespec gap = {gapMs / 1000, (gapMs % 1000) * 1000000L};
  for (int i = 0; i < count; i++) {
    struct timespec before;
    clock_gettime(CLOCK_REALTIME, &before);
    pid_t pid;
    if (posix_spawn(&pid, argv[3], NULL, NULL, child, environ) != 0) {
      return 1;
    }
    printf("%lld.%09ld\n", (long long)before.tv_sec, before.tv_nsec);
    fflush(stdout);
    int status;
    waitpid(pid, &status, 0);
    nanosleep(&gap, NULL);
  }
  return 0;
}
