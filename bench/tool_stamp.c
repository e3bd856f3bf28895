/* A stand-in diff tool: writes the monotonic time of its start, in nanoseconds, to the file
 * $DIRTWIN_TOOL_STAMP, so a benchmark can tell how long after a key the tool began. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

int main(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const char* path = getenv("DIRTWIN_TOOL_STAMP");
  if (!path) return 2;
  char part[4096];
  snprintf(part, sizeof part, "%s.part", path);
  FILE* out = fopen(part, "w");
  if (!out) return 2;
  fprintf(out, "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  if (fclose(out) != 0) return 2;
  /* Whole or not at all for the reader. */
  return rename(part, path) == 0 ? 0 : 2;
}
