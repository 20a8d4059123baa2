#include "log_sink.h"

#include <syslog.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace log_sink {
namespace {

// Per-thread storage needs no lock; only the fault count is shared.
thread_local std::vector<std::string> lines;
std::atomic<std::size_t> faults{0};

constexpr char kPrefix[] = "parameterchecker.cpp:";

void record(int priority, const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string line(size > 0 ? static_cast<std::size_t>(size) + 1 : 1, '\0');
  std::vsnprintf(line.data(), line.size(), format, args);
  line.resize(line.size() - 1);

  const std::size_t space = line.find(' ');
  const bool prefixed =
      std::strncmp(format, "%s:%d ", 6) == 0 && line.rfind(kPrefix, 0) == 0 &&
      space != std::string::npos && space > sizeof kPrefix - 1 &&
      line.find_first_not_of("0123456789", sizeof kPrefix - 1) == space;
  if (priority != LOG_ERR || !prefixed) {
    faults.fetch_add(1);
    lines.push_back(line);
    return;
  }
  lines.push_back(line.substr(space + 1));
}

}  // namespace

std::vector<std::string> take() {
  std::vector<std::string> out;
  out.swap(lines);
  return out;
}

std::size_t malformed() { return faults.load(); }

}  // namespace log_sink

// The library's syslog() calls land here; glibc routes syslog() to
// __syslog_chk() under _FORTIFY_SOURCE, so all four forms are defined.
extern "C" {
void vsyslog(int priority, const char* format, va_list args) {
  log_sink::record(priority, format, args);
}
void syslog(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  log_sink::record(priority, format, args);
  va_end(args);
}
void __vsyslog_chk(int priority, int /*flag*/, const char* format,
                   va_list args) {
  log_sink::record(priority, format, args);
}
void __syslog_chk(int priority, int /*flag*/, const char* format, ...) {
  va_list args;
  va_start(args, format);
  log_sink::record(priority, format, args);
  va_end(args);
}
}
