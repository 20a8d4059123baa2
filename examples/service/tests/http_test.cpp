// orders-service over HTTP: the service is started on a free loopback port,
// sent real requests, and stopped by a signal, after which it must exit 0.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <parameterchecker/openapi.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A value no reply may carry: the replies never echo what a client sent.
constexpr char kClientValue[] = "zq-7f3-client-value";
// Must equal the default of ServerLimits::maxBody, 4 << 20 = 4194304 bytes: the over-the-limit
// test declares one byte more than this and expects a 413 from a service started without
// --max-body.
constexpr std::size_t kDefaultMaxBody = 4 * 1024 * 1024;

// A file that cannot be opened gives an empty string rather than a failure, so a missing example
// shows up later, as an unexpected reply.
std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Text that is not JSON is recorded as a test failure but does not end the test: the caller goes
// on with whatever value was built, so the checks after it may fail as well.
Json::Value parse(const std::string& text) {
  Json::Value value;
  std::string errors;
  const Json::CharReaderBuilder builder;
  std::istringstream in(text);
  if (!Json::parseFromStream(builder, in, &value, &errors)) {
    ADD_FAILURE() << "not JSON: " << text.substr(0, 200);
  }
  return value;
}

// A raw connection: requests are sent byte for byte as written, and replies
// read as they come.
class RawConnection {
 public:
  // A failed connect is not reported here, only remembered for connected(). Service::answers()
  // relies on this to try again while the service is still starting.
  explicit RawConnection(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address),
                         sizeof address) == 0;
  }
  // The object owns the descriptor. Copying is deleted because two copies would close the same
  // number twice, and by then it could belong to another connection.
  ~RawConnection() { close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }

  // Ends the sending side only, as a client does once its request is out.
  void shutdownSending() { shutdown(fd_, SHUT_WR); }

  // Sends what it can of `data`; false once the peer stops taking it.
  bool send(const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
      // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE would
      // end the whole test process. The kernel may take just part of the data, hence the loop over
      // `sent`.
      const ssize_t n =
          ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Everything until the peer closes, within `limit`; `closed` tells
  // whether it did.
  std::string receiveAll(std::chrono::milliseconds limit, bool& closed) {
    // What came with the last reply read comes first.
    std::string data = std::move(pending_);
    // A moved-from string holds an unspecified value, so it is emptied explicitly before the
    // object is used again.
    pending_.clear();
    closed = false;
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      pollfd ready{fd_, POLLIN, 0};
      // Waiting in slices of 20 ms lets the loop look at the deadline again. When the peer keeps
      // the connection open, the call lasts the whole `limit`, so callers that expect an open
      // connection pass a short one.
      if (poll(&ready, 1, 20) <= 0) continue;
      char buffer[4096];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      // Zero is an orderly end and a negative result an error such as a reset. Both count as
      // closed, since a peer that ends a connection with unread input may cause a reset.
      if (n <= 0) {
        closed = true;
        break;
      }
      data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
  }

  // One reply, read to the end of its Content-Length body within `limit`;
  // empty if none came whole. What follows stays for the next call.
  std::string receiveReply(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      const std::size_t end = pending_.find("\r\n\r\n");
      if (end != std::string::npos) {
        // Taking end + 2 bytes keeps the line break after the last header field. With the blank
        // line found at offset 60 and a Content-Length of 25, the reply is whole once 60 + 4 + 25
        // = 89 bytes are in.
        const std::size_t size = contentLength(pending_.substr(0, end + 2));
        if (pending_.size() >= end + 4 + size) {
          std::string reply = pending_.substr(0, end + 4 + size);
          // Just this reply is removed. With pipelined requests the start of the next reply may
          // already be here, and the next call looks at it before it reads from the socket.
          pending_.erase(0, end + 4 + size);
          return reply;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - Clock::now());
      // The cast drops fractions, so less than one millisecond left counts as none. This also
      // keeps a negative timeout, which poll takes as no timeout at all, from being passed below.
      if (left.count() <= 0) return {};
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[65536];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      // A peer that closes in the middle of a reply gives the empty result too. The partial bytes
      // stay in pending_, where receiveAll() would still return them.
      if (n <= 0) return {};
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  static std::size_t contentLength(const std::string& head) {
    // The leading line break ties the match to the start of a header line, so a field whose name
    // merely ends in "content-length" is not taken for it.
    const std::string name = "\r\ncontent-length:";
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    // Lowering the case byte by byte keeps the length, so an offset found in `lower` is valid in
    // `head` too.
    const std::size_t at = lower.find(name);
    // Without the field the body counts as empty and the reply ends at its blank line. Otherwise
    // strtoull skips the space after the colon and stops at the carriage return.
    return at == std::string::npos
               ? 0
               : std::strtoull(head.c_str() + at + name.size(), nullptr, 10);
  }

  // Bytes received but not yet handed out. receiveReply() fills it and both receive methods drain
  // it first, so they can be mixed on one connection without losing or reordering data.
  std::string pending_;
  int fd_ = -1;
  bool connected_ = false;
};

// One orders-service process. Its stdout's first line gives the port; its
// stderr, the service's log, goes to a file. Should the test die, the
// kernel stops the service too.
class Service {
 public:
  // Forks and runs the program, then blocks until its first line of output, the end of that
  // output, or a minute has passed. A start that fails leaves port_ at -1, which answers() reports
  // as false, while stop() still gives the exit status.
  explicit Service(std::vector<std::string> args) {
    char logName[] = "/tmp/orders-service-log-XXXXXX";
    const int logFd = mkstemp(logName);
    // mkstemp has written the final name over the X's in logName, so the copy must come after the
    // call.
    logPath_ = logName;
    int out[2];
    if (logFd < 0 || pipe(out) != 0) {
      ADD_FAILURE() << "cannot make the service's log or pipe";
      return;
    }
    // Taken before the fork, so that the child can compare it with its own parent below.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      // The death signal covers a parent that dies after prctl. One that died between fork and
      // prctl would send nothing, but the child then has a different parent and leaves here. _exit
      // skips the exit handlers and stream buffers copied from the test process.
      if (getppid() != parent) _exit(127);
      dup2(out[1], STDOUT_FILENO);
      dup2(logFd, STDERR_FILENO);
      // execv wants a null-terminated array of writable strings with the program itself first. The
      // pointers lead into `args`, which this constructor holds by value, so they stay valid until
      // the exec.
      std::vector<char*> argv{const_cast<char*>(ORDERS_SERVICE)};
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(ORDERS_SERVICE, argv.data());
      // Reached when execv fails. The parent then sees an empty first line, and stop() returns
      // 127.
      _exit(127);
    }
    // The parent has to give up its copy of the writing end. Otherwise a service that exits
    // without printing would not produce an end of file, and readLine() would wait out its whole
    // minute.
    close(out[1]);
    close(logFd);
    stdout_ = out[0];
    firstLine_ = readLine();
    const std::string prefix = "listening on 127.0.0.1:";
    if (firstLine_.rfind(prefix, 0) == 0) {
      port_ = std::atoi(firstLine_.c_str() + prefix.size());
    }
  }

  ~Service() {
    // A process that stop() has already collected must not be signalled, because its number may
    // have been given to another process. Otherwise the kill is followed by waitpid, so that no
    // zombie stays behind.
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) close(stdout_);
    unlink(logPath_.c_str());
  }

  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  int port() const { return port_; }
  const std::string& firstLine() const { return firstLine_; }
  std::string log() const { return readFile(logPath_); }

  // Waits until the service answers a request, or fails.
  bool answers() const {
    // No port means that the service did not announce itself, so this fails at once instead of
    // trying for 30 seconds.
    if (port_ <= 0) return false;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
      RawConnection connection(port_);
      // The request has no api_key, and a refusal is as good as an acceptance here: any whole
      // reply shows that the service is up. A service that runs the check therefore has refusals
      // in its log before the first test starts.
      if (connection.connected() &&
          connection.send("GET /orders HTTP/1.1\r\nHost: h\r\n\r\n") &&
          !connection.receiveReply(std::chrono::seconds(5)).empty()) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Sends `signal` (none: 0) and waits up to a minute for the exit; the
  // exit status, or -1 for a death by signal or no exit at all.
  int stop(int signal) {
    if (pid_ <= 0) return -1;
    if (signal != 0) kill(pid_, signal);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    int status = 0;
    // With WNOHANG waitpid returns 0 while the child still runs, so the loop can keep to its
    // deadline. If that passes, exited_ stays false and the destructor kills the process.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The child has been collected, so its number is no longer ours to signal or wait for.
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  // The first line of the service's stdout, without its newline; what there
  // was if it closed stdout first.
  std::string readLine() {
    std::string line;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
      // One byte is read at a time, so that nothing after the newline is consumed. The short poll
      // lets the deadline be checked while the service is silent.
      pollfd ready{stdout_, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char c = 0;
      // An end of file also ends the line. For a service that exits without printing, the result
      // is the empty string that the usage and start-up tests expect.
      if (read(stdout_, &c, 1) != 1 || c == '\n') break;
      line += c;
    }
    return line;
  }

  pid_t pid_ = -1;
  int stdout_ = -1;
  int port_ = -1;
  // Set by stop() once the child is collected; the destructor reads it to decide whether there is
  // still a process to kill.
  bool exited_ = false;
  std::string firstLine_;
  std::string logPath_;
};

// The service most tests talk to, with its defaults, and one with a small
// body limit.
Service* service = nullptr;
Service* smallService = nullptr;
// Passed as --max-body and used to size the test bodies, so the limit and the bodies on either
// side of it change together.
constexpr std::size_t kSmallMaxBody = 1000;

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Port "0" asks for a free port, which lets these two services and the ones that single tests
    // start run side by side.
    service = new Service({"0"});
    smallService =
        new Service({"--max-body", std::to_string(kSmallMaxBody), "0"});
    // A fatal failure during set-up keeps the tests from running, so a service that does not start
    // is reported once, with its log, and not by every test.
    ASSERT_TRUE(service->answers()) << service->firstLine() << service->log();
    ASSERT_TRUE(smallService->answers()) << smallService->log();
  }
  void TearDown() override {
    // This also checks the orderly stop of a service that has been through all the tests: SIGTERM
    // must lead to exit status 0. The log printed on a failure is cut to 2000 bytes.
    EXPECT_EQ(service->stop(SIGTERM), 0) << service->log().substr(0, 2000);
    EXPECT_EQ(smallService->stop(SIGTERM), 0);
    delete service;
    delete smallService;
  }
};

// A raw reply taken apart. The status of 0 in a default object matches no real reply, so
// comparisons with an expected status fail when nothing came.
struct Answer {
  int status = 0;
  std::string contentType;
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case
};

// The parts of a raw reply; status 0 when there was none.
Answer answerOf(const std::string& reply) {
  Answer answer;
  if (reply.empty()) {
    // An empty reply is a failure in itself, and the returned status of 0 then fails the caller's
    // own checks too. The concurrency test avoids this call for empty replies and counts them
    // itself.
    ADD_FAILURE() << "no reply";
    return answer;
  }
  std::sscanf(reply.c_str(), "HTTP/1.1 %d ", &answer.status);
  const std::size_t end = reply.find("\r\n\r\n");
  std::istringstream lines(reply.substr(0, end));
  std::string line;
  // The status line has been read by sscanf above; this drops it, so that the loop sees header
  // fields alone.
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    // getline splits at the newline and leaves the carriage return at the end of the line, where
    // it would become part of the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    // "Allow: GET" is stored as headers["allow"] = "GET". A field that appears twice keeps its
    // last value.
    answer.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
  }
  answer.contentType = answer.headers["content-type"];
  answer.body = reply.substr(end + 4);
  return answer;
}

// `headers` goes in just before the blank line, so each extra field must bring its own line break.
// The length is taken from the string's size, so bodies with a NUL byte are framed correctly.
std::string postRequest(const std::string& body,
                        const std::string& headers = "",
                        const std::string& type = "application/json") {
  return "POST /orders/search HTTP/1.1\r\nHost: 127.0.0.1\r\n"
         "Content-Type: " +
         type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         headers + "\r\n" + body;
}

std::string patchRequest(const std::string& target, const std::string& body) {
  return "PATCH " + target +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
         "Content-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string getRequest(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// One request on a connection of its own, and its reply.
Answer exchange(const std::string& request, const Service& to) {
  // The connection closes when this returns, so nothing left over from one exchange can reach the
  // next.
  RawConnection connection(to.port());
  if (!connection.send(request)) ADD_FAILURE() << "cannot send";
  return answerOf(connection.receiveReply(std::chrono::seconds(30)));
}

Answer post(const std::string& body, const Service& to = *service) {
  return exchange(postRequest(body), to);
}

Answer get(const std::string& target, const Service& to = *service) {
  return exchange(getRequest(target), to);
}

// "pointer code" of each error of a problem reply.
std::vector<std::string> errorsOf(const Answer& answer) {
  std::vector<std::string> out;
  const Json::Value problem = parse(answer.body);
  // {"pointer": "#/limit", "code": "wrong_type"} becomes "#/limit wrong_type". The service's own
  // problems have no "errors" member; reading it from a const value gives null, and the loop then
  // runs zero times.
  for (const Json::Value& error : problem["errors"]) {
    out.push_back(error["pointer"].asString() + " " + error["code"].asString());
  }
  return out;
}

// The codes seen in every reply's errors, across the tests.
std::set<std::string> codesSeen;

// What the service's own problems and those of the check have in common. Tests put kClientValue
// into their requests so that the last line here can show that the reply does not repeat it.
void expectProblem(const Answer& answer, int status) {
  EXPECT_EQ(answer.status, status);
  EXPECT_EQ(answer.contentType, "application/problem+json");
  const Json::Value problem = parse(answer.body);
  EXPECT_EQ(problem["type"], "about:blank");
  EXPECT_EQ(problem["status"], status);
  EXPECT_TRUE(problem["detail"].isString());
  EXPECT_EQ(answer.body.find(kClientValue), std::string::npos) << answer.body;
}

// One row of a table test. `errors` matters for a refusal and `accepted` for a 200; the other one
// is left empty.
struct Exchange {
  const char* description;
  std::string request;  // a body to POST, or a target to GET
  int status;
  std::vector<std::string> errors;  // "pointer code", in order
  std::string accepted;             // the 200 reply's body
};

void expectAnswer(const Exchange& row, const Answer& answer) {
  if (row.status == 200) {
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.contentType, "application/json");
    EXPECT_EQ(answer.body, row.accepted);
    return;
  }
  expectProblem(answer, row.status);
  EXPECT_EQ(errorsOf(answer), row.errors) << answer.body;
  for (const std::string& error : errorsOf(answer)) {
    codesSeen.insert(error.substr(error.find(' ') + 1));
  }
}

void run(const Exchange& row, bool isPost) {
  SCOPED_TRACE(row.description);
  expectAnswer(row, isPost ? post(row.request) : get(row.request));
}

TEST(Search, JudgesJsonBodies) {
  const Exchange rows[] = {
      {"the shipped request it accepts",
       readFile(ORDERS_EXAMPLES "/search-orders.ok.json"),
       200,
       {},
       R"({"accepted":["api_key","customer_id","include_items","limit",)"
       R"("max_total","min_total","placed_from","placed_to","status",)"
       R"("warehouse_ids"]})"},
      {"the shipped request it refuses",
       readFile(ORDERS_EXAMPLES "/search-orders.refused.json"),
       400,
       {"#/limit wrong_type", "# missing_group"},
       ""},
      {"no api_key",
       R"({"email": "zq-7f3-client-value@example.org"})",
       400,
       {"#/api_key missing_key"},
       ""},
      // The rule set's constraints: values, not only kinds.
      {"limit below its range and an email that is not one",
       R"({"api_key": "k", "limit": 0, "email": "zq-7f3-client-value"})",
       400,
       {"#/email no_match", "#/limit below_minimum"},
       ""},
      {"limit above its range, a status it does not know, twice",
       R"({"api_key": "k", "customer_id": 7, "limit": 101,
           "status": ["zq-7f3-client-value", "paid", "paid"]})",
       400,
       {"#/limit above_maximum", "#/status/0 not_in_enum",
        "#/status/2 duplicate_item"},
       ""},
      {"a status given twice",
       R"({"api_key": "k", "customer_id": 7, "status": ["paid", "paid"]})",
       400,
       {"#/status/1 duplicate_item"},
       ""},
      {"too many warehouses",
       R"({"api_key": "k", "customer_id": 7,
           "warehouse_ids": [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21]})",
       400,
       {"#/warehouse_ids too_many_items"},
       ""},
      {"an empty api_key",
       R"({"api_key": "", "customer_id": 7})",
       400,
       {"#/api_key too_short"},
       ""},
      {"a key the rule set does not know",
       R"({"api_key": "k", "customer_id": 7, "note": "zq-7f3-client-value"})",
       400,
       {"#/note unknown_key"},
       ""},
      {"the objects of an array, each judged by its own rule set",
       R"({"api_key": "k", "customer_id": 7, "items": [
           {"sku": "a-1", "qty": 2}, {"sku": "b-2", "qty": 0},
           {"qty": 1, "gift": true}]})",
       400,
       {"#/items/1/qty below_minimum", "#/items/2/sku missing_key",
        "#/items/2/gift unknown_key"},
       ""},
      // A short unknown key is named; a long one only by its length.
      {"an element's unknown key",
       R"({"api_key": "k", "customer_id": 7, "items": [
           {"sku": "a-1", "qty": 2, "gift": true}]})",
       400,
       {"#/items/0/gift unknown_key"},
       ""},
      {"an unknown key too long to name",
       R"({"api_key": "k", "customer_id": 7, "zq-7f3-client-value)" +
           std::string(200, 'x') + R"(": 1})",
       400,
       {"# unknown_key"},
       ""},
      {"a bad element",
       R"({"api_key": "k", "order_id": "1", "warehouse_ids": [3, "zq-7f3-client-value"]})",
       400,
       {"#/warehouse_ids/1 bad_element"},
       ""},
      {"code 15 empty and not digits",
       R"({"api_key": "k", "order_id": "", "limit": 1})",
       400,
       {"#/order_id empty_string"},
       ""},
      {"code 15 not digits",
       R"({"api_key": "k", "order_id": "zq-7f3-client-value"})",
       400,
       {"#/order_id non_digit"},
       ""},
      {"every key wrong at once",
       R"({"api_key": 1, "customer_id": -1, "email": [], "include_items": "yes",
           "limit": 2.5, "order_id": "4 2", "status": [1], "warehouse_ids": {}})",
       400,
       {"#/api_key wrong_type", "#/customer_id wrong_type",
        "#/email wrong_type", "#/include_items wrong_type",
        "#/limit wrong_type", "#/order_id non_digit", "#/status/0 bad_element",
        "#/warehouse_ids wrong_type", "# conflicting_keys"},
       ""},
      // Dates, decimal amounts as numbers or as their text, and the keys of
      // which one at most may be given.
      {"a date range, an amount as text and one as a number",
       R"({"api_key": "k", "customer_id": 7, "placed_from": "2024-02-29",
           "placed_to": "2024-03-01", "min_total": "19.99", "max_total": 20})",
       200,
       {},
       R"({"accepted":["api_key","customer_id","max_total","min_total",)"
       R"("placed_from","placed_to"]})"},
      {"February 29th of a common year",
       R"({"api_key": "k", "customer_id": 7, "placed_from": "2023-02-29"})",
       400,
       {"#/placed_from wrong_format"},
       ""},
      {"a tenth of a cent, and text that is no number",
       R"({"api_key": "k", "customer_id": 7, "min_total": "19.999",
           "max_total": "zq-7f3-client-value"})",
       400,
       {"#/max_total not_a_number", "#/min_total not_multiple"},
       ""},
      {"order_id and customer_id at once",
       R"({"api_key": "k", "order_id": 12, "customer_id": 7})",
       400,
       {"# conflicting_keys"},
       ""},
      {"a body that is an array has no members",
       "[1, 2]",
       400,
       {"#/api_key missing_key", "# missing_group"},
       ""},
      {"a body that is a string has no members",
       "\"zq-7f3-client-value\"",
       400,
       {"#/api_key missing_key", "# missing_group"},
       ""},
  };
  for (const Exchange& row : rows) run(row, true);
}

TEST(List, JudgesQueryStringsAsText) {
  const Exchange rows[] = {
      {"every value text, a repeated key an array",
       "/orders?api_key=k&status=paid&status=shipped&order_id=0042&include_"
       "items=true",
       200,
       {},
       R"({"accepted":["api_key","include_items","order_id","status"],)"
       R"("defaulted":["limit"]})"},
      {"a date and an amount as text",
       "/orders?api_key=k&placed_from=2024-02-29&min_total=19.99&limit=5",
       200,
       {},
       R"({"accepted":["api_key","limit","min_total","placed_from"]})"},
      {"a date that is not one, an amount that is no number",
       "/orders?api_key=k&placed_to=2023-02-29&min_total=abc",
       400,
       {"#/min_total not_a_number", "#/placed_to wrong_format"},
       ""},
      {"percent escapes and '+' decoded before the check",
       "/orders?api_key=a+b&include_items=tru%65&limit=%34%32",
       200,
       {},
       R"({"accepted":["api_key","include_items","limit"]})"},
      {"no api_key", "/orders?status=paid", 400, {"#/api_key missing_key"}, ""},
      // A parser that cut at every '=' would hand the check "12", which
      // passes.
      {"'=' inside a value",
       "/orders?api_key=k&order_id=abc=12",
       400,
       {"#/order_id non_digit"},
       ""},
      {"an empty value",
       "/orders?api_key=k&order_id=",
       400,
       {"#/order_id empty_string"},
       ""},
      {"a key with no '='",
       "/orders?api_key=k&limit",
       400,
       {"#/limit empty_string"},
       ""},
      {"code 5 takes only true and false",
       "/orders?api_key=k&include_items=1",
       400,
       {"#/include_items wrong_type"},
       ""},
      {"a repeated key where one value is wanted",
       "/orders?api_key=k&order_id=1&order_id=2",
       400,
       {"#/order_id wrong_type"},
       ""},
      {"limit out of its range, as a digit string's value",
       "/orders?api_key=k&limit=0101",
       400,
       {"#/limit above_maximum"},
       ""},
      {"a status it does not know",
       "/orders?api_key=k&status=paid&status=zq-7f3-client-value",
       400,
       {"#/status/1 not_in_enum"},
       ""},
      {"a parameter it does not know",
       "/orders?api_key=k&page=2",
       400,
       {"#/page unknown_key"},
       ""},
      {"every key wrong at once",
       "/orders?api_key=1&api_key=2&customer_id=-1&include_items=yes&limit=2.5&"
       "order_id=%2B1",
       400,
       {"#/api_key wrong_type", "#/customer_id non_digit",
        "#/include_items wrong_type", "#/limit non_digit",
        "#/order_id non_digit"},
       ""},
  };
  for (const Exchange& row : rows) run(row, false);

  const Answer malformed = get("/orders?api_key=k&status=%zq");
  expectProblem(malformed, 400);
  EXPECT_FALSE(parse(malformed.body).isMember("errors"));
}

// PATCH /orders/{id}: the id judged as the path, the body by its own rule
// set, and every reason of both in one reply, each saying where it was.
TEST(Update, JudgesThePathAndTheBodyInOneReply) {
  const struct {
    const char* description;
    std::string target;
    Exchange exchange;
    std::vector<std::string> places;  // "in" of each error
  } rows[] = {
      {"an accepted update",
       "/orders/42",
       {"",
        R"({"status": "shipped", "total": "19.99", "currency": "EUR"})",
        200,
        {},
        R"({"accepted":["currency","status","total"]})"},
       {}},
      {"a note cleared with null, the query aside",
       "/orders/7?id=0",
       {"", R"({"note": null})", 200, {}, R"({"accepted":["note"]})"},
       {}},
      {"a bad id and a bad body",
       "/orders/zq-7f3-client-value",
       {"",
        R"({"status": "lost", "total": "19.999", "currency": "EUR"})",
        400,
        {"#/id non_digit", "#/status not_in_enum", "#/total not_multiple"},
        ""},
       {"path", "body", "body"}},
      {"id 0 and an empty body",
       "/orders/0",
       {"", "{}", 400, {"#/id below_minimum", "# too_few_keys"}, ""},
       {"path", "body"}},
      {"an empty body",
       "/orders/7",
       {"", "{}", 400, {"# too_few_keys"}, ""},
       {"body"}},
      {"a total without its currency",
       "/orders/7",
       {"", R"({"total": 5})", 400, {"#/currency missing_dependency"}, ""},
       {"body"}},
      {"a date that is not one, in the nested address a country that is not",
       "/orders/7",
       {"",
        R"({"deliver_by": "2023-02-29", "shipping_address": {"line1": "1 A St",
            "city": "Leeds", "postcode": "LS1", "country": "UK1"}})",
        400,
        {"#/deliver_by wrong_format", "#/shipping_address/country too_long"},
        ""},
       {"body", "body"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.description);
    const Answer answer =
        exchange(patchRequest(row.target, row.exchange.request), *service);
    expectAnswer(row.exchange, answer);
    std::vector<std::string> places;
    const Json::Value problem = parse(answer.body);
    for (const Json::Value& error : problem["errors"]) {
      places.push_back(error["in"].asString());
    }
    EXPECT_EQ(places, row.places);
  }
  const Answer unread = exchange(patchRequest("/orders/0", "{"), *service);
  expectProblem(unread, 400);
  EXPECT_FALSE(parse(unread.body).isMember("errors"));
}

// Runs after the tables above (tests run in the order they are written).
TEST(Codes, EveryCodeAClientCanCauseIsSeenInAReply) {
  EXPECT_EQ(codesSeen,
            (std::set<std::string>{
                "missing_key",      "wrong_type",    "bad_element",
                "empty_string",     "non_digit",     "missing_group",
                "below_minimum",    "above_maximum", "too_short",
                "no_match",         "not_in_enum",   "too_many_items",
                "duplicate_item",   "unknown_key",   "too_long",
                "wrong_format",     "not_a_number",  "not_multiple",
                "conflicting_keys", "too_few_keys",  "missing_dependency"}));
}

// The document the service publishes is the one paramcheck --openapi
// writes for the service file installed with it.
TEST(OpenApi, TheServiceServesItsOwnDocument) {
  const Answer answer = get("/openapi.json");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.contentType, "application/json");
  Json::Value expected;
  std::string error;
  ASSERT_TRUE(paramcheck::openApiDocument(
      ORDERS_EXAMPLES "/service/orders.service.json", expected, error))
      << error;
  // Compared as read back from text: a number's JsonCpp kind (int or uint)
  // is not the document's.
  EXPECT_EQ(parse(answer.body),
            parse(Json::writeString(Json::StreamWriterBuilder(), expected)));
  EXPECT_EQ(parse(answer.body)["paths"]["/orders/search"]["post"]["operationId"]
                .asString(),
            "searchOrders");
}

TEST(Log, HasOneLinePerReasonOfARefusal) {
  // Three faults in one request: no api_key, an include_items that is neither true nor false, and
  // a limit that is not a number. judge() adds a log line for each failure in the report.
  const Answer answer =
      get("/orders?include_items=zq-7f3-client-value&limit=x");
  ASSERT_EQ(answer.status, 400);
  // The log is written before the reply is sent.
  const std::string log = service->log();
  const std::string prefix =
      "orders-service: GET /orders refused: parameterchecker.cpp:";
  // The log is shared with the start-up probe and the tests above, which are refused under the
  // same prefix. The count is therefore checked as a lower bound, not as an exact number.
  std::size_t lines = 0;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) ++lines;
    EXPECT_EQ(line.find(kClientValue), std::string::npos) << line;
  }
  // api_key missing, include_items and limit wrong.
  EXPECT_GE(lines, 3u);
  EXPECT_NE(log.find(prefix), std::string::npos);
  EXPECT_NE(log.find("key[api_key] is necessary."), std::string::npos);
}

TEST(Bodies, NotJsonGetsAProblemOfItsOwn) {
  // In turn: an unclosed object, text after the value, nothing at all, nesting too deep, a
  // repeated key, a bad number, a comment, a NUL byte with text after it, and a raw control
  // character in a string. The NUL is added as a char because a plain literal would end there.
  for (const std::string& body :
       {std::string(R"({"api_key": "zq-7f3-client-value")"),
        std::string("{} zq-7f3-client-value"), std::string(""),
        std::string(5000, '['), std::string(R"({"a": 1, "a": 2})"),
        std::string(R"({"api_key": "k", "limit": -})"),
        std::string(R"({"api_key": "k", /* c */ "email": "a"})"),
        std::string(R"({"api_key": "k"})") + '\0' + "zq-7f3-client-value",
        std::string("{\"api_key\": \"k\x01\"}")}) {
    SCOPED_TRACE(body.substr(0, 40));
    const Answer answer = post(body);
    expectProblem(answer, 400);
    // Having no "errors" shows that the body was turned away by the parser and did not reach the
    // check.
    EXPECT_FALSE(parse(answer.body).isMember("errors"));
  }
}

// Bodies are padded with white space, which JSON allows anywhere between
// tokens: the rule sets refuse keys they do not name.
TEST(Bodies, OneMebibyteIsTaken) {
  std::string body = R"({"api_key": "k", "customer_id": 1)";
  body += std::string(1024 * 1024 - body.size() - 1, ' ');
  body += "}";
  ASSERT_EQ(body.size(), 1024u * 1024u);
  const Answer answer = post(body);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"accepted":["api_key","customer_id"]})");
}

TEST(Bodies, TheLimitIsExact) {
  std::string body = R"({"api_key": "k", "customer_id": 1)";
  body += std::string(kSmallMaxBody - body.size() - 1, ' ');
  body += "}";
  EXPECT_EQ(post(body, *smallService).status, 200);
  // One byte more, sent whole.
  body.insert(body.size() - 1, " ");
  expectProblem(post(body, *smallService), 413);
}

// How soon a refused connection must end: well before any deadline of the
// service's would end it anyway.
constexpr std::chrono::milliseconds kPromptly{2500};

// Nothing is inflated: a few bytes on the wire could be megabytes in
// memory. A form is not JSON.
TEST(Bodies, EncodedBodiesAndFormsAreRefused) {
  const struct {
    const char* description;
    std::string headers;
    std::string type;
    int status;
  } rows[] = {
      {"gzip", "Content-Encoding: gzip\r\n", "application/json", 415},
      {"deflate, in capitals", "Content-Encoding: DEFLATE\r\n",
       "application/json", 415},
      {"identity is no coding", "Content-Encoding: identity\r\n",
       "application/json", 200},
      {"identity in two fields, and an empty one",
       "Content-Encoding: identity\r\nContent-Encoding: IDENTITY, \r\n"
       "Content-Encoding:\r\n",
       "application/json", 200},
      {"identity, then gzip in one field",
       "Content-Encoding: identity, gzip\r\n", "application/json", 415},
      // Every field counts, not only the first.
      {"identity, then gzip in a second field",
       "Content-Encoding: identity\r\nContent-Encoding: gzip\r\n",
       "application/json", 415},
      {"a form", "", "multipart/form-data; boundary=x", 415},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.description);
    const Answer answer =
        exchange(postRequest(R"({"api_key": "k", "email": "e@x"})", row.headers,
                             row.type),
                 *service);
    EXPECT_EQ(answer.status, row.status) << answer.body;
  }
}

// The status code of a raw reply; 0 if it has none.
int statusOf(const std::string& reply) {
  int status = 0;
  // Unlike answerOf(), this records no failure for an empty reply; the 0 shows up in the caller's
  // comparison instead.
  return std::sscanf(reply.c_str(), "HTTP/1.1 %d ", &status) == 1 ? status : 0;
}

// Takes everything after the first blank line, whatever the Content-Length says, so bytes beyond
// the announced body would appear in the result.
std::string bodyOf(const std::string& reply) {
  const std::size_t end = reply.find("\r\n\r\n");
  return end == std::string::npos ? "" : reply.substr(end + 4);
}

// Over the limit the service answers at once, without waiting for (or
// reading) the rest, and ends the connection: what follows is not taken as
// a request.
TEST(Bodies, OverTheLimitIsRefusedWithoutReadingTheRest) {
  // The head is left without its closing blank line, so that a row can either end it or add a
  // field first. It announces 4194305 bytes, one over the default limit, of which the rows send a
  // few or none.
  const std::string head =
      "POST /orders/search HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Content-Type: application/json\r\nContent-Length: " +
      std::to_string(kDefaultMaxBody + 1) + "\r\n";
  struct Row {
    const char* description;
    std::string request;
  } rows[] = {
      {"the head and a little of the body", head + "\r\n{\"api_key\": \"k\""},
      {"asking to continue first", head + "Expect: 100-continue\r\n\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.description);
    RawConnection connection(service->port());
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(connection.send(row.request));
    bool closed = false;
    const std::string reply = connection.receiveAll(kPromptly, closed);
    // statusOf() reads the start of what came, so in the second row this also shows that no 100
    // Continue went out before the refusal.
    EXPECT_EQ(statusOf(reply), 413) << reply.substr(0, 300);
    EXPECT_NE(reply.find("Content-Type: application/problem+json"),
              std::string::npos);
    EXPECT_NE(reply.find("Connection: close"), std::string::npos);
    EXPECT_EQ(parse(bodyOf(reply))["status"], 413);
    // The wait was 2.5 seconds at most, less than the default idle limit of 5, so the refusal
    // itself ended the connection and not a deadline.
    EXPECT_TRUE(closed);
  }
}

// Each chunk is its size in hexadecimal, a line break, the bytes and another line break; a chunk
// of size zero ends the body. A body of 30 bytes cut at 7 gives chunks of 7, 7, 7, 7 and 2, and a
// chunk of 100 bytes is announced as 64.
std::string chunked(const std::string& body, std::size_t chunk) {
  std::string out;
  for (std::size_t at = 0; at < body.size(); at += chunk) {
    const std::string piece = body.substr(at, chunk);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    out += size + piece + "\r\n";
  }
  return out + "0\r\n\r\n";
}

// A chunked body is counted as it arrives.
TEST(Bodies, ChunkedBodiesAreCountedToo) {
  const std::string head =
      "POST /orders/search HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Transfer-Encoding: chunked\r\n\r\n";
  const std::string small = R"({"api_key": "k", "email": "e@x"})";
  std::string large = R"({"api_key": "k", "email": "e@x")";
  large += std::string(kSmallMaxBody, ' ') + "}";

  RawConnection taken(smallService->port());
  ASSERT_TRUE(taken.send(head + chunked(small, 7)));
  bool closed = false;
  std::string reply = taken.receiveAll(std::chrono::milliseconds(500), closed);
  EXPECT_EQ(statusOf(reply), 200);
  EXPECT_EQ(bodyOf(reply), R"({"accepted":["api_key","email"]})");
  EXPECT_FALSE(closed);

  RawConnection refused(smallService->port());
  refused.send(head + chunked(large, 100));
  reply = refused.receiveAll(kPromptly, closed);
  EXPECT_EQ(statusOf(reply), 413);
  EXPECT_TRUE(closed);
}

// A chunk-size line that is not one is refused as soon as it is in, and the
// connection ends: the parser alone took "0x10" for the last chunk and
// waited for trailers. Good lines, extensions included, are taken.
TEST(Bodies, MalformedChunkSizesAreRefusedAtOnce) {
  const std::string head =
      "POST /orders/search HTTP/1.1\r\nHost: h\r\n"
      "Transfer-Encoding: chunked\r\n\r\n";
  const std::string body = R"({"api_key": "k", "email": "e@x"})";
  char hex[16];
  std::snprintf(hex, sizeof hex, "%zx", body.size());
  const std::string size = hex;
  std::snprintf(hex, sizeof hex, "%zX", body.size() + 10);
  const std::string tooLong = hex;  // in capitals
  const struct {
    const char* description;
    std::string chunks;
    int status;  // 0: none yet
  } rows[] = {
      {"a size with a 0x prefix", "0x" + size + "\r\n" + body + "\r\n0\r\n\r\n",
       400},
      {"the 0x prefix alone, nothing after it", "0x10\r\n", 400},
      {"a letter after the digits", size + "x\r\n", 400},
      {"no digits", "\r\n", 400},
      {"a sign", "-" + size + "\r\n", 400},
      {"seventeen digits", std::string(17 - size.size(), '0') + size + "\r\n",
       400},
      {"a bare LF", size + "\n", 400},
      {"data longer than its size", "1f\r\n" + body + "\r\n0\r\n\r\n", 400},
      {"data shorter than its size, then the last chunk",
       tooLong + "\r\n" + body + "\r\n0\r\n\r\n", 0},
      {"an extension", size + ";name=value\r\n" + body + "\r\n0;x\r\n\r\n",
       200},
      {"leading zeros", "000" + size + "\r\n" + body + "\r\n00\r\n\r\n", 200},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.description);
    RawConnection connection(service->port());
    ASSERT_TRUE(connection.send(head + row.chunks));
    if (row.status == 0) {
      // The bytes may yet be chunk data: the body's deadline ends it.
      EXPECT_EQ(connection.receiveReply(std::chrono::milliseconds(300)), "");
      continue;
    }
    Answer answer = answerOf(connection.receiveReply(kPromptly));
    EXPECT_EQ(answer.status, row.status) << answer.body;
    if (row.status == 200) continue;
    EXPECT_EQ(answer.headers["connection"], "close");
    bool closed = false;
    connection.receiveAll(kPromptly, closed);
    EXPECT_TRUE(closed);
  }
}

TEST(Bodies, WhereNoneIsTakenOrItsLengthIsUnknown) {
  // In these rows the service does not read a body by a length it accepts, so it cannot rely on
  // where a next request would start. Each row must therefore end the connection as well as give
  // its status.
  struct Row {
    const char* description;
    std::string request;
    int status;
  } rows[] = {
      {"a body on GET",
       "GET /orders?api_key=k HTTP/1.1\r\nHost: h\r\n"
       "Content-Length: 5\r\n\r\nabcde",
       413},
      {"a POST without a length",
       "POST /orders/search HTTP/1.1\r\nHost: h\r\n\r\n", 411},
      {"two lengths",
       "POST /orders/search HTTP/1.1\r\nHost: h\r\n"
       "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}",
       400},
      {"both a length and chunks",
       "POST /orders/search HTTP/1.1\r\nHost: h\r\n"
       "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n{}",
       400},
      {"a length that is not a number",
       "POST /orders/search HTTP/1.1\r\nHost: h\r\n"
       "Content-Length: 2x\r\n\r\n{}",
       400},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.description);
    RawConnection connection(service->port());
    ASSERT_TRUE(connection.send(row.request));
    bool closed = false;
    const std::string reply = connection.receiveAll(kPromptly, closed);
    EXPECT_EQ(statusOf(reply), row.status);
    EXPECT_NE(reply.find("application/problem+json"), std::string::npos);
    EXPECT_TRUE(closed);
  }
  const Answer missing = get("/nowhere");
  expectProblem(missing, 404);
}

// What the head alone decides, each on a connection of its own: the status,
// the Allow of a 405, and whether the connection ends after the reply.
TEST(Http, TheHeadDecidesStatusAllowAndWhetherTheConnectionEnds) {
  const std::string longTarget = "/orders?api_key=" + std::string(9000, 'k');
  const std::string bigHeader = "X-Pad: " + std::string(9000, 'p') + "\r\n";
  const struct {
    const char* description;
    std::string request;
    int status;
    const char* allow;
    bool closes;
  } rows[] = {
      {"DELETE on a known path", "DELETE /orders HTTP/1.1\r\nHost: h\r\n\r\n",
       405, "GET", false},
      {"GET where only POST is taken",
       "GET /orders/search HTTP/1.1\r\nHost: h\r\n\r\n", 405, "POST", false},
      {"POST where only GET is taken, with a body it does not read",
       "POST /orders HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\n{}", 405,
       "GET", true},
      {"OPTIONS", "OPTIONS /orders HTTP/1.1\r\nHost: h\r\n\r\n", 405, "GET",
       false},
      {"a method of no standard", "FOO /orders HTTP/1.1\r\nHost: h\r\n\r\n",
       405, "GET", false},
      {"GET on an order", "GET /orders/7 HTTP/1.1\r\nHost: h\r\n\r\n", 405,
       "PATCH", false},
      {"PUT on an order, with a body it does not read",
       "PUT /orders/7 HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\n{}", 405,
       "PATCH", true},
      {"PATCH on the search",
       "PATCH /orders/search HTTP/1.1\r\nHost: h\r\nContent-Length: "
       "2\r\n\r\n{}",
       405, "POST", true},
      {"below an order", "GET /orders/7/items HTTP/1.1\r\nHost: h\r\n\r\n", 404,
       nullptr, false},
      {"an order without an id", "GET /orders/ HTTP/1.1\r\nHost: h\r\n\r\n",
       404, nullptr, false},
      {"no such path", "GET /nowhere HTTP/1.1\r\nHost: h\r\n\r\n", 404, nullptr,
       false},
      {"a target past the head's limit", getRequest(longTarget), 414, nullptr,
       true},
      {"a header past the head's limit",
       "GET /orders HTTP/1.1\r\nHost: h\r\n" + bigHeader + "\r\n", 431, nullptr,
       true},
      {"Transfer-Encoding identity",
       "POST /orders/search HTTP/1.1\r\nHost: h\r\n"
       "Transfer-Encoding: identity\r\n\r\n{}",
       501, nullptr, true},
      {"Transfer-Encoding gzip, chunked",
       "POST /orders/search HTTP/1.1\r\nHost: h\r\n"
       "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n",
       501, nullptr, true},
      {"a header line without a colon",
       "GET /orders HTTP/1.1\r\nHost: h\r\nGET /orders?api_key=k "
       "HTTP/1.1\r\n\r\n",
       400, nullptr, true},
      {"HTTP/1.0", "GET /orders?api_key=k HTTP/1.0\r\n\r\n", 200, nullptr,
       true},
      // HTTP/1.1 names its host once, as a host and port.
      {"no Host", "GET /orders?api_key=k HTTP/1.1\r\n\r\n", 400, nullptr, true},
      {"two Host fields",
       "GET /orders?api_key=k HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400,
       nullptr, true},
      {"two Host fields on HTTP/1.0",
       "GET /orders?api_key=k HTTP/1.0\r\nHost: a\r\nHost: a\r\n\r\n", 400,
       nullptr, true},
      {"a Host that is a list",
       "GET /orders?api_key=k HTTP/1.1\r\nHost: a, b\r\n\r\n", 400, nullptr,
       true},
      {"a Host with a user",
       "GET /orders?api_key=k HTTP/1.1\r\nHost: u@a\r\n\r\n", 400, nullptr,
       true},
      {"a Host with a port",
       "GET /orders?api_key=k HTTP/1.1\r\nHost: [::1]:80\r\n\r\n", 200, nullptr,
       false},
      // An absolute-form target is served as its path and query.
      {"an absolute-form target",
       "GET http://127.0.0.1:1/orders?api_key=k HTTP/1.1\r\nHost: h\r\n\r\n",
       200, nullptr, false},
      {"an absolute-form target, scheme in capitals, its query refused",
       "GET HTTPS://h/orders?status=paid HTTP/1.1\r\nHost: h\r\n\r\n", 400,
       nullptr, false},
      {"an absolute-form target with no path",
       "GET http://h?api_key=k HTTP/1.1\r\nHost: h\r\n\r\n", 404, nullptr,
       false},
      {"an absolute-form target of another method",
       "DELETE http://h/orders/search HTTP/1.1\r\nHost: h\r\n\r\n", 405, "POST",
       false},
      {"asked to close",
       "GET /orders?api_key=k HTTP/1.1\r\nHost: h\r\n"
       "Connection: close\r\n\r\n",
       200, nullptr, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.description);
    RawConnection connection(service->port());
    ASSERT_TRUE(connection.send(row.request));
    const std::string reply = connection.receiveReply(kPromptly);
    Answer answer = answerOf(reply);
    EXPECT_EQ(answer.status, row.status) << reply.substr(0, 300);
    EXPECT_EQ(answer.headers.count("allow"), row.allow ? 1u : 0u);
    if (row.allow) {
      EXPECT_EQ(answer.headers["allow"], row.allow);
    }
    EXPECT_EQ(answer.headers["connection"], row.closes ? "close" : "");
    EXPECT_EQ(answer.headers["content-length"],
              std::to_string(answer.body.size()));
    bool closed = false;
    const std::string rest = connection.receiveAll(
        row.closes ? kPromptly : std::chrono::milliseconds(200), closed);
    EXPECT_EQ(rest, "");
    EXPECT_EQ(closed, row.closes);
  }
}

// Past --max-connections a new connection closes the one that has waited
// longest without a whole request head (a silent one, or one idle between
// requests), never one with a request in flight; when every connection has
// one, the newcomer is closed. The cap holds throughout.
TEST(Connections, PastTheCapTheLongestWaitingMakesRoom) {
  Service capped({"--max-connections", "3", "--threads", "2", "0"});
  ASSERT_TRUE(capped.answers()) << capped.log();
  const std::string body = R"({"api_key": "k", "customer_id": 7})";
  const std::string postHead =
      "POST /orders/search HTTP/1.1\r\nHost: h\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n";
  const auto pause = [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  };
  const auto isClosed = [](RawConnection& connection,
                           std::chrono::milliseconds within) {
    bool closed = false;
    connection.receiveAll(within, closed);
    return closed;
  };
  const std::chrono::milliseconds open(300);

  RawConnection inFlight(capped.port());  // its head in, half its body
  ASSERT_TRUE(inFlight.send(postHead + body.substr(0, 10)));
  pause();
  RawConnection silentOld(capped.port());
  pause();
  RawConnection silentNew(capped.port());
  pause();

  RawConnection fresh(capped.port());
  ASSERT_TRUE(fresh.send(getRequest("/orders?api_key=k")));
  EXPECT_EQ(answerOf(fresh.receiveReply(kPromptly)).status, 200);
  EXPECT_TRUE(isClosed(silentOld, kPromptly));
  EXPECT_FALSE(isClosed(silentNew, open));
  EXPECT_FALSE(isClosed(inFlight, open));

  // `fresh` now idles since its reply, after `silentNew` began to wait.
  RawConnection second(capped.port());
  ASSERT_TRUE(second.send(getRequest("/orders?api_key=k")));
  EXPECT_EQ(answerOf(second.receiveReply(kPromptly)).status, 200);
  EXPECT_TRUE(isClosed(silentNew, kPromptly));
  EXPECT_FALSE(isClosed(fresh, open));

  // The request in flight was never the one to go.
  ASSERT_TRUE(inFlight.send(body.substr(10)));
  EXPECT_EQ(answerOf(inFlight.receiveReply(kPromptly)).status, 200);

  // Every connection with a request in flight: the newcomer goes.
  for (RawConnection* each : {&inFlight, &fresh, &second}) {
    ASSERT_TRUE(each->send(postHead + body.substr(0, 10)));
  }
  pause();
  RawConnection refused(capped.port());
  EXPECT_TRUE(isClosed(refused, kPromptly));
  for (RawConnection* each : {&inFlight, &fresh, &second}) {
    ASSERT_TRUE(each->send(body.substr(10)));
    EXPECT_EQ(answerOf(each->receiveReply(kPromptly)).status, 200);
  }
  EXPECT_EQ(capped.stop(SIGTERM), 0);
  const std::string log = capped.log();
  EXPECT_NE(log.find("closed 2 connections waiting for a request head"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("closed 1 connections past --max-connections"),
            std::string::npos)
      << log;
}

// A head that announces a body and sends none of it holds no body memory;
// one whose body has begun holds what it announced, out of the large
// bodies' share, and small bodies keep a share of their own. One thread,
// bodies up to 1 MB: memory for two bodies at the limit, 0.5 MB of it for
// small bodies alone.
TEST(Bodies, BodiesThatHaveNotArrivedHoldNoMemory) {
  Service tight({"--threads", "1", "--max-body", "1000000", "0"});
  ASSERT_TRUE(tight.answers()) << tight.log();
  const auto head = [](std::size_t length) {
    return "POST /orders/search HTTP/1.1\r\nHost: h\r\nContent-Length: " +
           std::to_string(length) + "\r\n\r\n";
  };
  std::vector<std::unique_ptr<RawConnection>> starved;
  for (int i = 0; i < 4; ++i) {
    starved.push_back(std::make_unique<RawConnection>(tight.port()));
    ASSERT_TRUE(starved.back()->send(head(1000000)));
  }
  // Large, and more than the large bodies' share has beside one at the
  // limit.
  std::string large = R"({"api_key": "k", "customer_id": 7)";
  large += std::string(600000 - large.size() - 1, ' ') + "}";
  EXPECT_EQ(post(large, tight).status, 200);

  // A body at the limit, begun: the large share has no room for a second.
  RawConnection begun(tight.port());
  ASSERT_TRUE(begun.send(head(1000000) + "{"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  RawConnection waiting(tight.port());
  ASSERT_TRUE(waiting.send(postRequest(large)));
  EXPECT_EQ(waiting.receiveReply(std::chrono::milliseconds(500)), "");
  // A small body still goes through at once.
  EXPECT_EQ(post(R"({"api_key": "k", "customer_id": 7})", tight).status, 200);
  EXPECT_EQ(tight.stop(SIGTERM), 0);
}

// Requests written at once are answered in order, each whole; a Range is
// not honoured; HEAD gets the head alone; a client that stops sending after
// its request still gets the reply.
TEST(Http, PipelinedHalfClosedAndRangedRequestsGetWholeReplies) {
  RawConnection connection(service->port());
  // Four requests in one write. The expected statuses are 200, then 400 because {} has no api_key,
  // 405 because /orders takes GET and not HEAD, and 400 for the ranged request, which has no
  // api_key either.
  ASSERT_TRUE(connection.send(
      getRequest("/orders?api_key=k") + postRequest("{}") +
      "HEAD /orders HTTP/1.1\r\nHost: h\r\n\r\n" +
      "GET /orders HTTP/1.1\r\nHost: h\r\nRange: bytes=0-9\r\n\r\n"));
  connection.shutdownSending();
  EXPECT_EQ(answerOf(connection.receiveReply(kPromptly)).status, 200);
  EXPECT_EQ(answerOf(connection.receiveReply(kPromptly)).status, 400);
  // A reply to HEAD has no body for all its Content-Length: read up to the
  // end of its head.
  bool closed = false;
  // receiveReply() would count the announced length of the HEAD reply from the bytes of the next
  // one. Reading to the end and cutting by hand avoids that; the service closes once all is
  // answered, because the client has stopped sending.
  std::string rest = connection.receiveAll(kPromptly, closed);
  EXPECT_TRUE(closed);
  ASSERT_EQ(rest.rfind("HTTP/1.1 405 ", 0), 0u) << rest.substr(0, 200);
  // Drops the head of the 405 up to and including its blank line. What is left must begin with the
  // reply to the ranged request.
  rest.erase(0, rest.find("\r\n\r\n") + 4);
  const Answer ranged = answerOf(rest);
  EXPECT_EQ(ranged.status, 400);
  EXPECT_EQ(parse(ranged.body)["status"], 400);
  EXPECT_EQ(ranged.headers.count("content-range"), 0u);
}

TEST(Http, AskingToContinueGetsContinueThenTheReply) {
  RawConnection connection(service->port());
  const std::string body = R"({"api_key": "k", "email": "e@x"})";
  ASSERT_TRUE(connection.send(
      "POST /orders/search HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\n\r\n"));
  bool closed = false;
  const std::string interim =
      connection.receiveAll(std::chrono::milliseconds(300), closed);
  EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(connection.send(body));
  const Answer answer = answerOf(connection.receiveReply(kPromptly));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"accepted":["api_key","email"]})");
}

// 64 clients at once, each on its own connection, each sending a few
// hundred requests of four kinds; every reply must be the one a lone client
// gets.
TEST(Concurrency, SixtyFourClientsGetEveryReplyRight) {
  const std::string okBody = readFile(ORDERS_EXAMPLES "/search-orders.ok.json");
  const std::string refusedBody =
      readFile(ORDERS_EXAMPLES "/search-orders.refused.json");
  const std::string okQuery =
      "/orders?api_key=k&status=paid&status=shipped&order_id=7";
  const std::string refusedQuery = "/orders?order_id=abc=12&include_items=no";
  // The reference replies are taken one at a time before any client thread starts. The status
  // checks below make sure that the load mixes two acceptances with two refusals.
  const Answer expected[] = {post(okBody), post(refusedBody), get(okQuery),
                             get(refusedQuery)};
  ASSERT_EQ(expected[0].status, 200);
  ASSERT_EQ(expected[1].status, 400);
  ASSERT_EQ(expected[2].status, 200);
  ASSERT_EQ(expected[3].status, 400);

  constexpr int kClients = 64;
  constexpr int kRequests = 300;
  // The threads only count mismatches; the verdict is given once, after all of them have ended.
  std::atomic<int> wrong{0};
  std::atomic<int> done{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      // One kept-alive connection per client.
      RawConnection connection(service->port());
      const std::string requests[] = {
          postRequest(okBody), postRequest(refusedBody), getRequest(okQuery),
          getRequest(refusedQuery)};
      for (int r = 0; r < kRequests; ++r) {
        // Shifting by the client's number mixes the kinds at each moment: client 5 at its request
        // 2 sends kind 7 % 4 = 3. Over 300 requests each client sends every kind 75 times.
        const int kind = (c + r) % 4;
        const std::string reply =
            connection.send(requests[kind])
                ? connection.receiveReply(std::chrono::seconds(30))
                : std::string();
        // A lost reply becomes a default Answer, whose status of 0 differs from every expected
        // one, so it is counted as wrong.
        const Answer answer = reply.empty() ? Answer{} : answerOf(reply);
        if (answer.status != expected[kind].status ||
            answer.body != expected[kind].body ||
            answer.contentType != expected[kind].contentType) {
          ++wrong;
        }
        ++done;
      }
    });
  }
  // The threads use this function's locals by reference, so they must all have ended before the
  // counters are read and the locals go away. The expected total is 64 * 300 = 19200.
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(done, kClients * kRequests);
  EXPECT_EQ(wrong, 0);
}

TEST(Flags, NoCheckAnswersWithoutJudging) {
  Service unchecked({"--no-check", "0"});
  ASSERT_TRUE(unchecked.answers());
  const Answer answer =
      post(readFile(ORDERS_EXAMPLES "/search-orders.refused.json"), unchecked);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(
      answer.body,
      R"({"accepted":["api_key","limit","max_price","min_price","status"]})");
  EXPECT_EQ(unchecked.stop(SIGINT), 0);
}

// A usage error names the option and what it takes; a number out of range
// is one, however many digits it has.
TEST(Flags, UsageErrorsExit2) {
  const struct {
    std::vector<std::string> args;
    const char* says;  // in the log; null: anything
  } rows[] = {
      {{}, "PORT is missing"},
      {{"65536"}, "PORT must be a number from 0 to 65535"},
      {{"-1"}, nullptr},
      {{"x"}, nullptr},
      {{"0", "0"}, "one PORT only"},
      {{"--max-body", "0", "0"},
       "--max-body takes a whole number from 1 to 1073741824"},
      // 2^63: twice the threads times this wrapped to no memory at all.
      {{"--max-body", "9223372036854775808", "0"},
       "--max-body takes a whole number from 1 to 1073741824"},
      {{"--max-body", "1073741825", "0"}, "--max-body takes"},
      {{"--max-body", "99999999999999999999", "0"}, "--max-body takes"},
      {{"--threads", "0", "0"},
       "--threads takes a whole number from 1 to 1024"},
      {{"--threads", "1025", "0"}, "--threads takes"},
      {{"--max-connections", "x", "0"},
       "--max-connections takes a whole number from 1 to 1048576"},
      {{"--max-connections", "1048577", "0"}, "--max-connections takes"},
      {{"--min-body-rate", "0", "0"},
       "--min-body-rate takes a whole number from 1 to 1073741824"},
      {{"--min-body-rate", "1073741825", "0"}, "--min-body-rate takes"},
      {{"--deadline", "head", "0"}, "--deadline takes silent, head"},
      {{"--deadline", "bogus=5", "0"}, "--deadline takes silent, head"},
      {{"--deadline", "idle=0", "0"},
       "--deadline idle takes a whole number of milliseconds from 1 to "
       "86400000"},
      {{"--deadline", "body=86400001", "0"}, "--deadline body takes"},
      {{"--rules"}, "--rules needs a value"},
      {{"--bogus", "0"}, "unknown option"},
  };
  for (const auto& row : rows) {
    Service wrong(row.args);
    EXPECT_EQ(wrong.firstLine(), "");
    EXPECT_EQ(wrong.stop(0), 2) << wrong.log();
    if (row.says != nullptr) {
      EXPECT_NE(wrong.log().find(row.says), std::string::npos) << wrong.log();
    }
  }
}

// The largest values taken make a service that serves: its body memory is
// not wrapped to nothing.
TEST(Flags, TheLargestLimitsServe) {
  Service largest({"--max-body", "1073741824", "--max-connections", "1048576",
                   "--min-body-rate", "1073741824", "--deadline",
                   "body=86400000", "--threads", "2", "0"});
  ASSERT_TRUE(largest.answers()) << largest.log();
  const Answer answer = post(R"({"api_key": "k", "customer_id": 7})", largest);
  EXPECT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(largest.stop(SIGTERM), 0);
}

// A signal that comes before the server's loop has begun must still stop
// it: Server::stop() alone would be lost then.
TEST(Signals, StopAtOnceAfterStartingExitsZero) {
  for (int signal : {SIGTERM, SIGINT}) {
    // answers() is deliberately not called: the signal should follow the announced port as closely
    // as possible, before any request has shown the loop to be running.
    Service quick({"0"});
    ASSERT_EQ(quick.firstLine().rfind("listening on 127.0.0.1:", 0), 0u);
    EXPECT_EQ(quick.stop(signal), 0) << quick.log();
  }
}

// A rule set with a lint error stops the service before it listens.
TEST(Startup, ABrokenRuleSetStopsTheService) {
  char dir[] = "/tmp/orders-service-rules-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string list = std::string(dir) + "/list-orders.rules.json";
  // The others as shipped.
  const std::vector<std::string> others = {"search-orders.rules.json",
                                           "order-id.rules.json",
                                           "update-order.rules.json"};
  for (const std::string& name : others) {
    std::ofstream(std::string(dir) + "/" + name)
        << readFile(ORDERS_EXAMPLES "/" + name);
  }
  std::ofstream(list)
      << "{\n  \"field\": {\"api_key\": {\"type\": \"4\"}}\n}\n";

  Service broken({"--rules", dir, "0"});
  EXPECT_EQ(broken.firstLine(), "");
  EXPECT_EQ(broken.stop(0), 1);
  EXPECT_NE(broken.log().find(list + ":2:"), std::string::npos) << broken.log();
  EXPECT_NE(broken.log().find(" error: field.api_key.type: "),
            std::string::npos)
      << broken.log();

  // A name given twice is an error where it is written: the checker would
  // read only one of the two.
  std::ofstream(list) << "{\"field\": {\"api_key\": {\"type\": 4},\n"
                         "  \"api_key\": {\"type\": 4}}}\n";
  Service twice({"--rules", dir, "0"});
  EXPECT_EQ(twice.stop(0), 1);
  EXPECT_NE(twice.log().find(list + ":2:3: error: field.api_key: given twice"),
            std::string::npos)
      << twice.log();

  // So does an error in a rule set of the update: a reference to nothing.
  std::ofstream(list) << readFile(ORDERS_EXAMPLES "/list-orders.rules.json");
  const std::string update = std::string(dir) + "/update-order.rules.json";
  std::ofstream(update) << "{\"field\": {\"note\": {\"ref\": \"nowhere\"}}}\n";
  Service dangling({"--rules", dir, "0"});
  EXPECT_EQ(dangling.stop(0), 1);
  EXPECT_NE(dangling.log().find(update + ":1:28: error: field.note.ref: "),
            std::string::npos)
      << dangling.log();
  std::ofstream(update) << readFile(ORDERS_EXAMPLES "/update-order.rules.json");

  // Warnings alone let it start.
  std::ofstream(list)
      << R"({"field": {"api_key": {"type": 4, "necesary": true}}})";
  Service warned({"--rules", dir, "0"});
  EXPECT_TRUE(warned.answers()) << warned.log();
  EXPECT_NE(warned.log().find(" warning: "), std::string::npos);
  EXPECT_EQ(warned.stop(SIGTERM), 0);

  unlink(list.c_str());
  Service missing({"--rules", dir, "0"});
  EXPECT_EQ(missing.stop(0), 1);
  EXPECT_NE(missing.log().find("cannot read"), std::string::npos);
  for (const std::string& name : others) {
    unlink((std::string(dir) + "/" + name).c_str());
  }
  rmdir(dir);
}

// The check's refusals in the client's language, named in Content-Language;
// what the check did not write names none.
TEST(Languages, AcceptLanguagePicksTheRepliesWords) {
  const std::string body = R"({"api_key": 5})";
  const struct {
    const char* header;  // the Accept-Language field, or none
    const char* language;
    const char* title;
  } rows[] = {
      {nullptr, "en", "Bad Request"},
      {"Accept-Language: de-CH;q=0.9, en;q=0.8\r\n", "de", "Ungültige Anfrage"},
      {"Accept-Language: fr, *;q=0.1\r\n", "en", "Bad Request"},
      {"Accept-Language: en;q=0, *\r\n", "de", "Ungültige Anfrage"},
      {"Accept-Language: de;q=0\r\n", "en", "Bad Request"},
      // Two fields are one list.
      {"Accept-Language: fr\r\nAccept-Language: de;q=0.5\r\n", "de",
       "Ungültige Anfrage"},
      {"Accept-Language: zq-7f3-client-value;q=1, @@;q=x\r\n", "en",
       "Bad Request"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.header == nullptr ? "no Accept-Language" : row.header);
    Answer answer = exchange(
        postRequest(body, row.header == nullptr ? "" : row.header), *service);
    expectProblem(answer, 400);
    EXPECT_EQ(answer.headers["content-language"], row.language);
    EXPECT_EQ(answer.headers["vary"], "Accept-Language");
    EXPECT_EQ(parse(answer.body)["title"], row.title);
  }
  Answer listed = exchange(
      "GET /orders?limit=x HTTP/1.1\r\nHost: h\r\nAccept-Language: de\r\n\r\n",
      *service);
  EXPECT_EQ(listed.status, 400);
  EXPECT_EQ(listed.headers["content-language"], "de");

  for (const std::string& request :
       {postRequest(R"({"api_key": "k", "customer_id": 7})",
                    "Accept-Language: de\r\n"),
        postRequest("{", "Accept-Language: de\r\n"),
        std::string("GET /nowhere HTTP/1.1\r\nHost: h\r\n"
                    "Accept-Language: de\r\n\r\n")}) {
    SCOPED_TRACE(request);
    // Parenthesised: std::exchange is no candidate.
    const Answer answer = (exchange)(request, *service);
    EXPECT_EQ(answer.headers.count("content-language"), 0u);
  }
}

TEST(Startup, ABrokenCatalogueStopsTheService) {
  char dir[] = "/tmp/orders-service-messages-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string german = std::string(dir) + "/de.json";
  std::ofstream(german)
      << "{\"language\": \"de\",\n"
         " \"messages\": {\"missing_key\": \"{name} fehlt\"}}\n";
  Service broken({"--messages", dir, "0"});
  EXPECT_EQ(broken.firstLine(), "");
  EXPECT_EQ(broken.stop(0), 1);
  EXPECT_NE(broken.log().find(german + ":2:30: error: messages.missing_key: "),
            std::string::npos)
      << broken.log();

  // Two catalogues of one language: which would answer is not clear.
  std::ofstream(german) << readFile(ORDERS_MESSAGES "/de.json");
  const std::string again = std::string(dir) + "/de-copy.json";
  std::ofstream(again) << readFile(ORDERS_MESSAGES "/de.json");
  Service twice({"--messages", dir, "0"});
  EXPECT_EQ(twice.stop(0), 1);
  EXPECT_NE(twice.log().find("a second catalogue"), std::string::npos)
      << twice.log();
  unlink(again.c_str());

  // Warnings alone let it start, and the rest of the catalogue answers.
  std::ofstream(german) << R"({"language": "de", "messages":
      {"missing_key": "{key} fehlt", "missing_keys": "{key} fehlt"}})";
  Service warned({"--messages", dir, "0"});
  ASSERT_TRUE(warned.answers()) << warned.log();
  EXPECT_NE(warned.log().find(" warning: messages.missing_keys: "),
            std::string::npos);
  Answer answer =
      exchange(postRequest("{}", "Accept-Language: de\r\n"), warned);
  EXPECT_EQ(answer.headers["content-language"], "de");
  EXPECT_EQ(parse(answer.body)["errors"][0]["detail"], "api_key fehlt");
  EXPECT_EQ(warned.stop(SIGTERM), 0);

  unlink(german.c_str());
  rmdir(dir);
  // A directory named that is not there.
  Service missing({"--messages", dir, "0"});
  EXPECT_EQ(missing.stop(0), 1);
  EXPECT_NE(missing.log().find("cannot read"), std::string::npos)
      << missing.log();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Environment);
  // The environment has to be registered before this call, which runs its SetUp before the first
  // test and its TearDown after the last. GoogleTest owns the object and deletes it.
  return RUN_ALL_TESTS();
}
