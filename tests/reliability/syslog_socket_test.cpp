// The library's lines through the real syslog(), read back from a datagram
// socket bound at /dev/log. The socket lives in a forked child with a private
// mount namespace and a tmpfs over /dev, so the system's own log and devices
// are untouched. This binary must not define syslog() itself.

#include <gtest/gtest.h>
#include <json/json.h>
#include <parameterchecker.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "zul5/apirequest.h"

namespace {

// What the child sends back: a status byte ('S' skipped, 'F' failed, 'D'
// datagrams) and then text.
void sendAll(int fd, char status, const std::string& text) {
  std::string message(1, status);
  message += text;
  const char* data = message.data();
  std::size_t left = message.size();
  while (left > 0) {
    const ssize_t written = write(fd, data, left);
    if (written <= 0) {
      return;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

std::string lastError(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// In the child: make the namespace, bind the socket, log through the library,
// and hand the datagrams back, each followed by a newline.
[[noreturn]] void child(int out) {
  if (unshare(CLONE_NEWNS) != 0) {
    sendAll(out, 'S', lastError("unshare(CLONE_NEWNS)"));
    _exit(0);
  }
  // The kernel ignores source and type here; they are named anyway, since a
  // null one is unaddressable to memory checkers.
  if (mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0) {
    sendAll(out, 'S', lastError("making the mount tree private"));
    _exit(0);
  }
  if (mount("tmpfs", "/dev", "tmpfs", 0, "size=64k") != 0) {
    sendAll(out, 'S', lastError("mounting a tmpfs over /dev"));
    _exit(0);
  }
  const int sock = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "/dev/log");
  if (sock < 0 ||
      bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    sendAll(out, 'F', lastError("binding /dev/log"));
    _exit(1);
  }
  timeval timeout{2, 0};
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

  openlog("reliability", LOG_PID | LOG_NDELAY, LOG_LOCAL3);
  Json::Value ruleSet;
  ruleSet["field"]["id"]["type"] = 10;
  ruleSet["field"]["id"]["necessary"] = true;
  ruleSet["has_one"][0u].append("email");
  ruleSet["has_one"][0u].append("phone");
  Json::Value params(Json::objectValue);
  params["name"] = "x";
  KEST::APIRequest request(params);
  const bool result = ParameterChecker::check(&request, ruleSet);
  params["id"] = Json::Value(Json::arrayValue);
  params["id"].append(1);
  params["id"].append("2");
  params["email"] = "e";
  const bool second = ParameterChecker::check(params, ruleSet);
  closelog();

  std::string datagrams;
  for (int i = 0; i < 3; ++i) {
    char buffer[4096];
    const ssize_t size = recv(sock, buffer, sizeof buffer, 0);
    if (size < 0) {
      sendAll(out, 'F', lastError("reading /dev/log") + "\n" + datagrams);
      _exit(1);
    }
    datagrams.append(buffer, static_cast<std::size_t>(size));
    datagrams += '\n';
  }
  // Nothing more than the three lines arrives.
  const int flags = MSG_DONTWAIT;
  char extra[16];
  if (recv(sock, extra, sizeof extra, flags) >= 0) {
    sendAll(out, 'F', "a fourth datagram arrived");
    _exit(1);
  }
  sendAll(out, 'D',
          std::string(result ? "1" : "0") + (second ? "1" : "0") + "\n" +
              datagrams);
  _exit(0);
}

TEST(RealSyslog, LinesReachDevLogAtLogErrInTheOpenedFacility) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    child(fds[1]);
  }
  close(fds[1]);
  std::string report;
  char buffer[4096];
  ssize_t size = 0;
  while ((size = read(fds[0], buffer, sizeof buffer)) > 0) {
    report.append(buffer, static_cast<std::size_t>(size));
  }
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_FALSE(report.empty()) << "the child reported nothing";
  if (report[0] == 'S') {
    GTEST_SKIP() << "no private mount namespace here: " << report.substr(1);
  }
  ASSERT_EQ(report[0], 'D') << report.substr(1);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // <PRI> is facility * 8 + severity: LOG_LOCAL3 is 19 << 3, LOG_ERR 3.
  static_assert((LOG_LOCAL3 | LOG_ERR) == 19 * 8 + 3);
  const std::string pid_text = std::to_string(pid);
  const std::regex header(
      "<155>[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} "
      "reliability\\[" +
      pid_text + "\\]: parameterchecker\\.cpp:[0-9]+ (.*)");

  std::vector<std::string> texts;
  std::size_t start = report.find('\n') + 1;
  EXPECT_EQ(report.substr(1, start - 2), "00") << "both checks fail";
  while (start < report.size()) {
    const std::size_t end = report.find('\n', start);
    const std::string datagram = report.substr(start, end - start);
    std::smatch match;
    if (std::regex_match(datagram, match, header)) {
      texts.push_back(match[1]);
    } else {
      ADD_FAILURE() << "datagram not in the expected form: " << datagram;
    }
    start = end + 1;
  }
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "key[id] is necessary.",
                       "Need one of [email, phone, ] is necessary",
                       "id[1] is not int.",
                   }));
}

}  // namespace
