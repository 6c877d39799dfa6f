// What this machine charges for memory a process has not touched before: the microseconds per
// 4 KiB page of the first write into freshly mapped memory, beside a second write over the same
// memory. Every figure that allocates (a script engine's heap, a large reply) pays the first
// kind, so it is printed beside them. Prints `machine_first_touch_us_per_page: N us` and
// `machine_rewrite_us_per_page: N us` (medians of 5 runs over 64 MiB); asserts nothing.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>

enum { PAGE = 4096, RUNS = 5 };
static const size_t SIZE = (size_t)64 << 20;

static double now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

static int by_value(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(void) {
  double first[RUNS], again[RUNS];
  const double pages = (double)(SIZE / PAGE);
  for (int run = 0; run < RUNS; ++run) {
    volatile char* memory =
        mmap(NULL, SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
      perror("mmap");
      return 1;
    }
    double start = now_us();
    for (size_t at = 0; at < SIZE; at += PAGE) memory[at] = 1;
    first[run] = (now_us() - start) / pages;
    start = now_us();
    for (size_t at = 0; at < SIZE; at += PAGE) memory[at] = 2;
    again[run] = (now_us() - start) / pages;
    munmap((void*)memory, SIZE);
  }
  qsort(first, RUNS, sizeof first[0], by_value);
  qsort(again, RUNS, sizeof again[0], by_value);
  printf("machine_first_touch_us_per_page: %.2f us\n", first[RUNS / 2]);
  printf("machine_rewrite_us_per_page: %.3f us\n", again[RUNS / 2]);
  return 0;
}
