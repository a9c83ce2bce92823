/* The least a program can do for a caller: each read written straight back.
   Linked statically, it is also the quickest start a program can make. */
#include <unistd.h>

int main(void) {
  char buffer[4096];
  for (;;) {
    ssize_t n = read(0, buffer, sizeof buffer);
    if (n <= 0) return 0;
    for (ssize_t at = 0; at < n;) {
      ssize_t w = write(1, buffer + at, (size_t)(n - at));
      if (w <= 0) return 1;
      at += w;
    }
  }
}
