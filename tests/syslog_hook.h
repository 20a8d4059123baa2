// Takes the library's syslog() calls in a test, fuzz or benchmark binary.
//
// Compiling syslog_hook.cpp into a binary defines syslog() and vsyslog(), and
// glibc's __syslog_chk() and __vsyslog_chk(), which syslog() becomes under
// _FORTIFY_SOURCE. All four hand the line to onSyslog(), which the binary
// defines, so nothing reaches the system log.

#ifndef PARAMETERCHECKER_TESTS_SYSLOG_HOOK_H
#define PARAMETERCHECKER_TESTS_SYSLOG_HOOK_H

#include <cstdarg>
#include <string>

namespace syslog_hook {

// Defined by the binary: receives every line the library logs.
void onSyslog(int priority, const char* format, va_list args);

// The line as syslog() would print it.
std::string format(const char* format, va_list args);

}  // namespace syslog_hook

#endif  // PARAMETERCHECKER_TESTS_SYSLOG_HOOK_H
