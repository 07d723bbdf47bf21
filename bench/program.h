/* What bench/floor.c and bench/lean.c share, the parts of velkd's outputs
 * that are no heartbeat: the log files opened, a line written whole, the
 * help text, the termination signals blocked for the signal wait that is
 * the sleep, and main, which calls the program's own run(), its beats.
 * Not part of velkd. */
#ifndef VELKD_BENCH_PROGRAM_H
#define VELKD_BENCH_PROGRAM_H

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

static int open_log(const char* name) { return open(name, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666); }

static void put_line(int fd, const char* text, size_t size) {
  while (write(fd, text, size) < 0 && errno == EINTR) {
  }
}

/* SIGTERM, SIGINT and SIGQUIT blocked, to be taken by sigtimedwait. */
static void block_stop_signals(sigset_t* stop) {
  sigemptyset(stop);
  sigaddset(stop, SIGTERM);
  sigaddset(stop, SIGINT);
  sigaddset(stop, SIGQUIT);
  sigprocmask(SIG_BLOCK, stop, NULL);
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

static int run(int line_fd);

int main(int argc, char** argv) {
  int line_fd = open_log("velklog.txt");
  if (line_fd < 0) return 1;
  if (argc > 1 && (strcmp(argv[1], "-r") == 0 || strcmp(argv[1], "--run") == 0)) return run(line_fd);
  return help();
}

#endif
