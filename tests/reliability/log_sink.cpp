/*
 * Receives each syslog call through the hook, strips the prefix and keeps the text for the logging
 * thread until that thread's take().
 */
#include "log_sink.h"

#include <syslog.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "syslog_hook.h"

namespace log_sink {
namespace {

// Per-thread storage needs no lock; only the fault count is shared.
thread_local std::vector<std::string> lines;
std::atomic<std::size_t> faults{0};

constexpr char kPrefix[] = "parameterchecker.cpp:";

void record(int priority, const char* format, va_list args) {
  const std::string line = syslog_hook::format(format, args);

  const std::size_t space = line.find(' ');
  // At least one digit must fill the gap between prefix and first space: in
  // "parameterchecker.cpp:42 x" the digits start at 21 and the space is at 23.
  const bool prefixed =
      std::strncmp(format, "%s:%d ", 6) == 0 && line.rfind(kPrefix, 0) == 0 &&
      space != std::string::npos && space > sizeof kPrefix - 1 &&
      line.find_first_not_of("0123456789", sizeof kPrefix - 1) == space;
  if (priority != LOG_ERR || !prefixed) {
    faults.fetch_add(1);
    // Kept whole, so a test comparing lines sees it too.
    lines.push_back(line);
    return;
  }
  lines.push_back(line.substr(space + 1));
}

}  // namespace

std::vector<std::string> take() {
  std::vector<std::string> out;
  // The swap leaves this thread's list empty for its next check.
  out.swap(lines);
  return out;
}

std::size_t malformed() { return faults.load(); }

}  // namespace log_sink

void syslog_hook::onSyslog(int priority, const char* format, va_list args) {
  log_sink::record(priority, format, args);
}
