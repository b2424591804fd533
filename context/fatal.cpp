// Fatal reports on the standard error stream, followed by std::abort().
#include "fatal.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
// Each thread has its own copy; a thread that never calls set_current_thread_name reports
// "<unnamed>".
thread_local char thread_name[32] = "<unnamed>";

// A partial write resumes where it stopped; an error or a zero-byte result ends the write
// silently.
void write_all(const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(STDERR_FILENO, data, size);
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}
}  // namespace

void set_current_thread_name(std::string_view name) {
  // At most 31 bytes are kept, which leaves room for the terminator in the 32-byte buffer.
  std::size_t n = std::min(name.size(), sizeof(thread_name) - 1);
  name.copy(thread_name, n);
  thread_name[n] = '\0';
  // Only the first 15 bytes are passed to pthread_setname_np, which is the size Linux accepts.
  std::string system_name(name.substr(0, 15));
  pthread_setname_np(pthread_self(), system_name.c_str());
}

void fatal(std::string_view message, std::source_location where) {
  // Example: "thread 'main' (4321) panicked at app_context.cpp:41:27:" on one line, the message on
  // the next, then the gdb hint.
  std::string report = "\nthread '" + std::string(thread_name) + "' (" +
                       std::to_string(static_cast<long>(::syscall(SYS_gettid))) + ") panicked at " +
                       where.file_name() + ":" + std::to_string(where.line()) + ":" +
                       std::to_string(where.column()) + ":\n" + std::string(message) +
                       "\nnote: run under gdb (gdb -ex run --args <program>) and type 'bt' for a backtrace\n";
  write_all(report.data(), report.size());
  std::abort();
}

void fatal_allocation(std::size_t bytes) {
  char line[80];
  // Formats into a stack buffer with snprintf, so the report needs no heap memory; the text and a
  // 20-digit count fit in 80 bytes.
  int n = std::snprintf(line, sizeof line, "memory allocation of %zu bytes failed\n", bytes);
  if (n > 0) write_all(line, static_cast<std::size_t>(n));
  std::abort();
}
