/* The yardstick for the receiver benchmarks: the least a Linux program must
 * do to take the broadcast off a serial line and store its files. It opens
 * the line raw, reads with blocking read() (VMIN 1, VTIME 0), hunts the
 * 57-byte header records, and writes each complete file to a temporary that
 * is fsynced, renamed to its numbered name and followed by a directory fsync.
 * No checks beyond the framing, no screen, no logs.
 *
 *   native_reader LINE DIRECTORY
 *
 * Runs until the line hangs up or SIGTERM. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

enum { RECORD = 57, LENGTH_AT = 44, KIND_AT = 53, BUFFER = 1 << 20 };

static const char MARK[] = "\x01########PAGESAT,";

static int is_record(const unsigned char* at, const char* kind) {
  return memcmp(at, MARK, sizeof MARK - 1) == 0 && memcmp(at + KIND_AT, kind, 3) == 0;
}

static long record_length(const unsigned char* at) {
  char digits[9];
  memcpy(digits, at + LENGTH_AT, 8);
  digits[8] = '\0';
  return strtol(digits, NULL, 10);
}

static void store(int directory, const unsigned char* body, long length, unsigned number) {
  char temporary[64], name[64];
  snprintf(temporary, sizeof temporary, ".native%u.tmp", number);
  snprintf(name, sizeof name, "FILE%05u.GZ", number);
  int fd = openat(directory, temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  long done = 0;
  while (done < length) {
    ssize_t n = write(fd, body + done, (size_t)(length - done));
    if (n <= 0) break;
    done += n;
  }
  fsync(fd);
  close(fd);
  renameat(directory, temporary, directory, name);
  fsync(directory);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: native_reader LINE DIRECTORY\n");
    return 2;
  }
  int line = open(argv[1], O_RDONLY | O_NOCTTY | O_CLOEXEC);
  int directory = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (line < 0 || directory < 0) {
    perror("native_reader");
    return 1;
  }
  struct termios raw;
  if (tcgetattr(line, &raw) == 0) {
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(line, TCSANOW, &raw);
  }
  unsigned char* buffer = malloc(BUFFER);
  size_t start = 0, end = 0;
  unsigned files = 0;
  for (;;) {
    if (start > 0 && (end == BUFFER || start > BUFFER / 2)) {
      memmove(buffer, buffer + start, end - start);
      end -= start;
      start = 0;
    }
    if (end == BUFFER) start = end = 0; /* a file larger than the buffer is lost */
    ssize_t n = read(line, buffer + end, BUFFER - end);
    if (n <= 0) break;
    end += (size_t)n;
    for (;;) {
      while (end - start >= RECORD && !is_record(buffer + start, "TOP")) ++start;
      if (end - start < RECORD) break;
      long length = record_length(buffer + start);
      if (length < 0 || (size_t)length + 2 * RECORD > BUFFER) {
        ++start;
        continue;
      }
      if (end - start < (size_t)length + 2 * RECORD) break;
      if (is_record(buffer + start + RECORD + length, "BOT")) {
        store(directory, buffer + start + RECORD, length, files++);
        start += (size_t)length + 2 * RECORD;
      } else {
        start += RECORD;
      }
    }
  }
  free(buffer);
  return 0;
}
