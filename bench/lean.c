/* The limit for velkd's heartbeat: the least user-space work that writes
 * velkd's lines. "-h" creates velklog.txt and prints the help text; "-r"
 * writes "Start", then once a second a timestamp line to velklog.txt and an
 * entry "lean [yyyy-mm-dd hh:nn:ss.zzz Info] <timestamp>" to lean.log, and
 * "Shutdown" on SIGTERM, SIGINT or SIGQUIT.
 *
 * A beat reads the clock three times, as velkd's does: for the line, for
 * the entry's text and for the entry's stamp. Local time is the C
 * library's (localtime_r), asked again only when the clock enters another
 * quarter of an hour of UTC: the offset and the local day, with the date
 * part of both texts, are kept until then. Every change of offset that the
 * time-zone database holds since 1980 falls on a quarter hour, and so
 * does every local midnight of an offset in quarter hours, so the lines
 * are exact for today's zones; velkd keeps its own stretch from the zone's
 * changes. One thread; the signal wait is the sleep, as in bench/floor.c.
 * Not part of velkd. */
#define _GNU_SOURCE
#include <signal.h>
#include <string.h>
#include <time.h>

#include "program.h"

static const char kPairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

static char* put_pair(char* out, unsigned value) {
  out[0] = kPairs[2 * value];
  out[1] = kPairs[2 * value + 1];
  return out + 2;
}

static char* put_one_or_two(char* out, unsigned value) {
  if (value < 10) {
    *out = (char)('0' + value);
    return out + 1;
  }
  return put_pair(out, value);
}

/* What holds through one quarter hour of UTC. */
struct kept {
  long long quarter;   /* UTC seconds / 900; -1: nothing kept */
  long long day_start; /* UTC seconds at which the local day begins */
  char line_date[8];   /* "D-M-YY" */
  size_t line_date_size;
  char entry_date[16]; /* "yyyy-mm-dd" */
};

static void renew(struct kept* kept, long long seconds) {
  time_t now = (time_t)seconds;
  struct tm local;
  localtime_r(&now, &local);
  kept->quarter = seconds / 900;
  kept->day_start = seconds - (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
  char* end = put_one_or_two(kept->line_date, (unsigned)local.tm_mday);
  *end++ = '-';
  end = put_one_or_two(end, (unsigned)local.tm_mon + 1);
  *end++ = '-';
  end = put_pair(end, (unsigned)(local.tm_year % 100));
  kept->line_date_size = (size_t)(end - kept->line_date);
  unsigned year = (unsigned)local.tm_year + 1900;
  end = put_pair(put_pair(kept->entry_date, year / 100), year % 100);
  *end++ = '-';
  end = put_pair(end, (unsigned)local.tm_mon + 1);
  *end++ = '-';
  put_pair(end, (unsigned)local.tm_mday);
}

/* " hh:nn:ss" of the clock, and its milliseconds. */
static char* put_time(char* out, struct kept* kept, unsigned* millisecond) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec / 900 != kept->quarter) renew(kept, now.tv_sec);
  unsigned in_day = (unsigned)(now.tv_sec - kept->day_start);
  unsigned minutes = in_day / 60;
  *millisecond = (unsigned)(now.tv_nsec / 1000000);
  out[0] = ' ';
  put_pair(out + 1, minutes / 60);
  out[3] = ':';
  put_pair(out + 4, minutes % 60);
  out[6] = ':';
  put_pair(out + 7, in_day - minutes * 60);
  return out + 9;
}

/* The timestamp text: the date part alone in the first second of a day. */
static size_t put_timestamp(char* out, struct kept* kept) {
  unsigned millisecond;
  char time_part[9];
  char* end = put_time(time_part, kept, &millisecond);
  memcpy(out, kept->line_date, sizeof kept->line_date);
  size_t size = kept->line_date_size;
  if (memcmp(time_part, " 00:00:00", 9) != 0) {
    memcpy(out + size, time_part, (size_t)(end - time_part));
    size += 9;
  }
  return size;
}

static int run(int line_fd) {
  int event_fd = open_log("lean.log");
  if (event_fd < 0) return 1;
  sigset_t stop;
  block_stop_signals(&stop);
  tzset();

  put_line(line_fd, "Start\n", 6);
  struct kept kept = {.quarter = -1};
  const struct timespec beat = {1, 0};
  static const char kHead[] = "lean [";
  static const char kLevel[] = " Info] ";
  char line[32];
  char entry[96];
  memcpy(entry, kHead, sizeof kHead - 1);
  for (;;) {
    if (sigtimedwait(&stop, NULL, &beat) > 0) break;
    size_t size = put_timestamp(line, &kept);
    line[size] = '\n';
    put_line(line_fd, line, size + 1);

    size = put_timestamp(line, &kept);
    unsigned millisecond;
    char* out = entry + sizeof kHead - 1;
    char* time_end = put_time(out + 10, &kept, &millisecond);
    memcpy(out, kept.entry_date, 10);
    out = time_end;
    *out++ = '.';
    *out++ = (char)('0' + millisecond / 100);
    out = put_pair(out, millisecond % 100);
    memcpy(out, kLevel, sizeof kLevel - 1);
    out += sizeof kLevel - 1;
    memcpy(out, line, size);
    out += size;
    *out++ = '\n';
    put_line(event_fd, entry, (size_t)(out - entry));
  }
  put_line(line_fd, "Shutdown\n", 9);
  return 0;
}
