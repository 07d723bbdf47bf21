/* The yardstick for velkd's heartbeat: the least program with the same
 * outputs. "-h" creates velklog.txt and prints the same help text; "-r"
 * writes "Start", then once a second a timestamp line to velklog.txt and
 * an entry to floor.log, and "Shutdown" on SIGTERM, SIGINT or SIGQUIT.
 *
 * One thread. The signal wait is the sleep: sigtimedwait with a one-second
 * timeout, so a beat costs one wait and two writes. Not part of velkd. */
#define _GNU_SOURCE
#include <signal.h>
#include <string.h>
#include <time.h>

#include "program.h"

static char* put_number(char* out, int value, int width) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = (char)('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n < width) digits[n++] = '0';
  while (n > 0) *out++ = digits[--n];
  return out;
}

static int run(int line_fd) {
  int event_fd = open_log("floor.log");
  if (event_fd < 0) return 1;
  sigset_t stop;
  block_stop_signals(&stop);
  tzset();

  put_line(line_fd, "Start\n", 6);
  const struct timespec beat = {1, 0};
  for (;;) {
    if (sigtimedwait(&stop, NULL, &beat) > 0) break;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);

    char line[32];
    char* end = put_number(line, local.tm_mday, 1);
    *end++ = '-';
    end = put_number(end, local.tm_mon + 1, 1);
    *end++ = '-';
    end = put_number(end, local.tm_year % 100, 2);
    *end++ = ' ';
    end = put_number(end, local.tm_hour, 2);
    *end++ = ':';
    end = put_number(end, local.tm_min, 2);
    *end++ = ':';
    end = put_number(end, local.tm_sec, 2);
    const size_t stamp_size = (size_t)(end - line);
    *end++ = '\n';
    put_line(line_fd, line, (size_t)(end - line));

    char entry[96];
    char* out = entry;
    memcpy(out, "floor [", 7);
    out += 7;
    out = put_number(out, local.tm_year + 1900, 4);
    *out++ = '-';
    out = put_number(out, local.tm_mon + 1, 2);
    *out++ = '-';
    out = put_number(out, local.tm_mday, 2);
    *out++ = ' ';
    out = put_number(out, local.tm_hour, 2);
    *out++ = ':';
    out = put_number(out, local.tm_min, 2);
    *out++ = ':';
    out = put_number(out, local.tm_sec, 2);
    *out++ = '.';
    out = put_number(out, (int)(now.tv_nsec / 1000000), 3);
    memcpy(out, " Info] ", 7);
    out += 7;
    memcpy(out, line, stamp_size);
    out += stamp_size;
    *out++ = '\n';
    put_line(event_fd, entry, (size_t)(out - entry));
  }
  put_line(line_fd, "Shutdown\n", 9);
  return 0;
}
