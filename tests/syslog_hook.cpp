/*
 * Routes the four C entry points to one callback and builds a line's text in two vsnprintf passes,
 * one to measure and one to print.
 */
#include "syslog_hook.h"

#include <syslog.h>

#include <cstdio>

namespace syslog_hook {

std::string format(const char* format, va_list args) {
  va_list copy;
  // Measuring uses up its list, so it gets a copy and `args` stays fresh for printing.
  va_copy(copy, args);
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // The extra byte is for the terminator: "ab" takes 3, cut to 2 below. Size 0 or a failure leaves
  // an empty line.
  std::string line(size > 0 ? static_cast<std::size_t>(size) + 1 : 1, '\0');
  std::vsnprintf(line.data(), line.size(), format, args);
  line.resize(line.size() - 1);
  return line;
}

}  // namespace syslog_hook

extern "C" {
void vsyslog(int priority, const char* format, va_list args) {
  syslog_hook::onSyslog(priority, format, args);
}
void syslog(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  syslog_hook::onSyslog(priority, format, args);
  va_end(args);
}
void __vsyslog_chk(int priority, int /*flag*/, const char* format,
                   va_list args) {
  syslog_hook::onSyslog(priority, format, args);
}
void __syslog_chk(int priority, int /*flag*/, const char* format, ...) {
  va_list args;
  va_start(args, format);
  syslog_hook::onSyslog(priority, format, args);
  va_end(args);
}
}
