/* The yardstick for velkd's heartbeat: the least program with the same
 * outputs. "-h" creates velklog.txt and prints the same help text; "-r"
 * writes "Start", then once a second a timestamp line to velklog.txt and
 * an entry to floor.log, and "Shutdown" on SIGTERM, SIGINT or SIGQUIT.
 *
 * One thread. The signal wait is the sleep: sigtimedwait with a one-second
 * timeout, so a beat costs one wait and two writes. Not part of velkd. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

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

static int open_log(const char* name) { return open(name, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666); }

static void put_line(int fd, const char* text, size_t size) {
  while (write(fd, text, size) < 0 && errno == EINTR) {
  }
}

static int help(void) {
  char path[4096];
  ssize_t size = readlink("/proc/self/exe", path, sizeof path);
  if (size < 0) size = 0;
  static const char kHead[] = "Usage: ";
  static const char kTail[] =
      " [command]\n"
      "Where command is one of the following:\n"
      "  -i --install   To install the program as a service\n"
      "  -u --uninstall To uninstall the service\n"
      "  -r --run       To run the service\n";
  char text[sizeof path + sizeof kHead + sizeof kTail];
  char* end = text;
  memcpy(end, kHead, sizeof kHead - 1);
  end += sizeof kHead - 1;
  memcpy(end, path, (size_t)size);
  end += size;
  memcpy(end, kTail, sizeof kTail - 1);
  end += sizeof kTail - 1;
  put_line(STDOUT_FILENO, text, (size_t)(end - text));
  return 0;
}

static int run(int line_fd) {
  int event_fd = open_log("floor.log");
  if (event_fd < 0) return 1;
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGQUIT);
  sigprocmask(SIG_BLOCK, &stop, NULL);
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

int main(int argc, char** argv) {
  int line_fd = open_log("velklog.txt");
  if (line_fd < 0) return 1;
  if (argc > 1 && (strcmp(argv[1], "-r") == 0 || strcmp(argv[1], "--run") == 0)) return run(line_fd);
  return help();
}
