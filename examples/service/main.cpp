// orders-service - a small web service whose handlers judge their requests
// with the checker: POST /orders/search takes a JSON body, GET /orders a
// query string. See kUsage below.

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <json/json.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "query.h"
#include "rulesetlint.h"
#include "service.h"

#ifndef ORDERS_SERVICE_RULES_DIR
#define ORDERS_SERVICE_RULES_DIR "examples"
#endif

namespace {

constexpr char kProgram[] = "orders-service";

constexpr char kUsage[] =
    R"(Usage: orders-service [--no-check] [--rules DIR] [--max-body BYTES] PORT

Serves, on 127.0.0.1:PORT only (0 picks a free port):
  POST /orders/search  a JSON body, judged by DIR/search-orders.rules.json
  GET  /orders         a query string, judged by DIR/list-orders.rules.json
Prints "listening on 127.0.0.1:PORT" once it accepts connections; SIGTERM or
SIGINT stops it (exit 0). A rule set with a lint error stops it before it
listens (exit 1).

Options:
  --no-check        answer without checking (to measure what the check costs)
  --rules DIR       where the rule sets are (default: )" ORDERS_SERVICE_RULES_DIR
    R"()
  --max-body BYTES  the largest request body taken (default: 4194304)
  -h, --help        show this help and exit
)";

// A connection is served by one worker for as long as it stays open, so the
// pool bounds the connections served at once; further ones wait their turn.
constexpr std::size_t kWorkers = 128;
// cpp-httplib closes a connection after 5 requests unless told otherwise.
constexpr std::size_t kRequestsPerConnection = 100000;
// The most a request body reserves before its bytes arrive.
constexpr std::size_t kReserveBound = 64 * 1024;

struct Options {
  bool check = true;
  std::string rulesDir = ORDERS_SERVICE_RULES_DIR;
  std::size_t maxBody = std::size_t{4} << 20;  // 4 MiB
  int port = -1;
};

std::mutex logMutex;

// One line of the service's log, whole, on stderr.
void logLine(const std::string& line) {
  const std::lock_guard<std::mutex> lock(logMutex);
  std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
}

bool parseNumber(const std::string& text, unsigned long long max,
                 unsigned long long& value) {
  if (text.empty() || text.size() > 19 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  value = std::stoull(text);
  return value <= max;
}

// Returns 0 to go on, or the exit status.
int parseArguments(int argc, char** argv, Options& options) {
  auto usageError = [](const std::string& message) {
    std::fprintf(stderr, "%s: %s (see %s --help)\n", kProgram, message.c_str(),
                 kProgram);
    return 2;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    unsigned long long number = 0;
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return -1;
    } else if (arg == "--no-check") {
      options.check = false;
    } else if (arg == "--rules" || arg == "--max-body") {
      if (i + 1 == argc) return usageError(arg + " needs a value");
      const std::string value = argv[++i];
      if (arg == "--rules") {
        options.rulesDir = value;
      } else if (parseNumber(value, SIZE_MAX, number) && number > 0) {
        options.maxBody = static_cast<std::size_t>(number);
      } else {
        return usageError("--max-body takes a positive number of bytes");
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return usageError("unknown option " + arg);
    } else if (options.port >= 0) {
      return usageError("one PORT only");
    } else if (parseNumber(arg, 65535, number)) {
      options.port = static_cast<int>(number);
    } else {
      return usageError("PORT must be a number from 0 to 65535");
    }
  }
  if (options.port < 0) return usageError("PORT is missing");
  return 0;
}

// "LINE:COLUMN" of a byte offset in `text`, both from 1.
std::string position(const std::string& text, std::ptrdiff_t offset) {
  if (offset < 0) return "";
  const auto end = std::min(static_cast<std::size_t>(offset), text.size());
  std::size_t line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  return std::to_string(line) + ":" + std::to_string(end - lineStart + 1) + ":";
}

// Reads, parses and lints one rule set; a fault or a lint error is logged and
// gives nothing. Warnings are logged and let the rule set through.
std::optional<Json::Value> loadRules(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  if (!file) {
    logLine(path + ": cannot read: " + std::strerror(errno));
    return std::nullopt;
  }
  const std::string source = text.str();
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value rules;
  std::string errors;
  if (!reader->parse(source.data(), source.data() + source.size(), &rules,
                     &errors)) {
    std::replace(errors.begin(), errors.end(), '\n', ' ');
    logLine(path + ": not valid JSON: " + errors);
    return std::nullopt;
  }
  bool sound = true;
  for (const RuleSetFinding& finding : lintRuleSet(rules)) {
    const bool error = finding.severity == RuleSetFinding::Severity::Error;
    logLine(path + ":" + position(source, finding.offset) +
            (error ? " error: " : " warning: ") +
            (finding.path.empty() ? "rule set" : finding.path) + ": " +
            finding.message);
    sound = sound && !error;
  }
  if (!sound) return std::nullopt;
  return rules;
}

void send(httplib::Response& response, const Reply& reply) {
  response.status = reply.status;
  response.set_content(reply.body, reply.contentType.c_str());
  for (const std::string& line : reply.logLines) logLine(line);
}

// cpp-httplib 0.11 cannot end a connection from a handler, and would read
// what the client still sends as its next request. Marking the request
// "Connection: close" makes the reply say so; the logger, which runs once the
// reply is written, then shuts the socket down. The request object is the
// server's own, handed to handlers as const.
void closeAfterReply(const httplib::Request& request) {
  auto& headers = const_cast<httplib::Request&>(request).headers;
  headers.erase("Connection");
  headers.emplace("Connection", "close");
}

// The socket of `request`'s connection, found by its two addresses; -1 if
// none is open. Runs only for the few replies that end a connection.
int socketOf(const httplib::Request& request) {
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return -1;
  int found = -1;
  while (const dirent* entry = readdir(fds)) {
    const int fd = std::atoi(entry->d_name);
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t localSize = sizeof local;
    socklen_t peerSize = sizeof peer;
    char peerAddress[INET_ADDRSTRLEN] = {};
    if (fd <= STDERR_FILENO || fd == dirfd(fds) ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        local.sin_family != AF_INET ||
        ntohs(local.sin_port) != request.local_port ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 ||
        ntohs(peer.sin_port) != request.remote_port ||
        inet_ntop(AF_INET, &peer.sin_addr, peerAddress, sizeof peerAddress) ==
            nullptr ||
        request.remote_addr != peerAddress) {
      continue;
    }
    found = fd;
    break;
  }
  closedir(fds);
  return found;
}

bool isDigits(const std::string& text) {
  return !text.empty() && text.size() <= 19 &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

// Refuses, before cpp-httplib reads any of it, a body the service will not
// take. Left alone, 0.11 reads a chunked, compressed or lengthless body
// without bound, and reads an over-limit one to its end before it answers.
// Only POST /orders/search takes a body; its handler counts a chunked one as
// it arrives. Returns true, with `response` filled, to refuse.
bool refuseBody(const httplib::Request& request, httplib::Response& response,
                std::size_t maxBody) {
  const bool takesBody =
      request.method == "POST" && request.path == "/orders/search";
  const bool chunked = request.has_header("Transfer-Encoding");
  const bool sized = request.has_header("Content-Length");
  const std::string length = request.get_header_value("Content-Length");
  std::optional<Reply> refusal;
  if (chunked && sized) {
    refusal = problemReply(400,
                           "A request gives either a Content-Length or a "
                           "Transfer-Encoding, not both.");
  } else if (sized && (!isDigits(length) ||
                       request.get_header_value_count("Content-Length") != 1)) {
    refusal = problemReply(400, "The Content-Length is not one number.");
  } else if (!takesBody && (chunked || (sized && std::stoull(length) > 0))) {
    refusal = problemReply(413, "This resource takes no request body.");
  } else if (sized && std::stoull(length) > maxBody) {
    refusal = problemReply(413, "The request body is larger than the " +
                                    std::to_string(maxBody) +
                                    " bytes this service takes.");
  } else if (!chunked && !sized &&
             (request.method == "POST" || request.method == "PUT" ||
              request.method == "PATCH" || request.method == "DELETE" ||
              request.method == "PRI")) {
    refusal = problemReply(411, "A request body needs a Content-Length.");
  }
  if (!refusal) return false;
  send(response, *refusal);
  closeAfterReply(request);
  return true;
}

// Every handler's body runs in here: cpp-httplib answers an exception with
// its text in a header, which must not reach a client.
template <typename Body>
void guarded(httplib::Response& response, Body&& body) {
  try {
    body();
  } catch (const std::exception& fault) {
    logLine(std::string("handler failed: ") + fault.what());
    send(response, problemReply(500,
                                "The service could not answer the "
                                "request."));
  } catch (...) {
    logLine("handler failed");
    send(response, problemReply(500,
                                "The service could not answer the "
                                "request."));
  }
}

void configure(httplib::Server& server, const OrdersService& service,
               std::size_t maxBody) {
  using httplib::Request;
  using httplib::Response;
  using Handled = httplib::Server::HandlerResponse;

  // The same for a checked and an unchecked run, so that a load comparison
  // measures the check and not the library's defaults (Nagle's delay, a
  // connection closed every 5 requests).
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(kRequestsPerConnection);
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  server.set_payload_max_length(maxBody);

  server.set_expect_100_continue_handler(
      [maxBody](const Request& request, Response& response) {
        return refuseBody(request, response, maxBody) ? response.status : 100;
      });
  server.set_pre_routing_handler(
      [maxBody](const Request& request, Response& response) {
        return refuseBody(request, response, maxBody) ? Handled::Handled
                                                      : Handled::Unhandled;
      });
  server.set_logger([](const Request& request, const Response& response) {
    if (response.get_header_value("Connection") != "close") return;
    const int fd = socketOf(request);
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  });
  // The library's own refusals (no such path, a malformed request line)
  // come with an empty body: give them a problem object too.
  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const Request&, Response& response) {
        if (!response.body.empty()) return Handled::Unhandled;
        const Reply reply = problemReply(
            response.status, response.status == 404
                                 ? "There is no such resource."
                                 : "The service refused the request.");
        response.set_content(reply.body, reply.contentType.c_str());
        return Handled::Handled;
      }));
  server.set_exception_handler(
      [](const Request&, Response& response, const std::exception_ptr&) {
        logLine("request failed in the server library");
        send(response, problemReply(500,
                                    "The service could not answer the "
                                    "request."));
      });

  server.Post("/orders/search", [&service, maxBody](
                                    const Request& request, Response& response,
                                    const httplib::ContentReader& read) {
    guarded(response, [&] {
      if (request.is_multipart_form_data()) {
        send(response, problemReply(415,
                                    "The request body is "
                                    "JSON, not a form."));
        closeAfterReply(request);
        return;
      }
      // Room for the announced length, up to a bound: a client that
      // announces megabytes and sends nothing gets no megabytes held for it.
      std::string body;
      if (request.has_header("Content-Length")) {
        body.reserve(std::min<std::size_t>(
            std::stoull(request.get_header_value("Content-Length")),
            kReserveBound));
      }
      bool tooLarge = false;
      const bool complete = read([&](const char* data, std::size_t size) {
        if (size > maxBody - body.size()) {
          tooLarge = true;
          return false;
        }
        body.append(data, size);
        return true;
      });
      if (tooLarge || !complete) {
        send(response, tooLarge
                           ? problemReply(413,
                                          "The request body is larger than "
                                          "the " +
                                              std::to_string(maxBody) +
                                              " bytes this service takes.")
                           : problemReply(400,
                                          "The request body could "
                                          "not be read."));
        closeAfterReply(request);
        return;
      }
      send(response, service.searchOrders(body));
    });
  });
  server.Get("/orders", [&service](const Request& request, Response& response) {
    guarded(response, [&] {
      send(response, service.listOrders(queryOf(request.target)));
    });
  });
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const int status = parseArguments(argc, argv, options)) {
    return status < 0 ? 0 : status;
  }

  std::optional<Json::Value> searchRules =
      loadRules(options.rulesDir + "/search-orders.rules.json");
  std::optional<Json::Value> listRules =
      loadRules(options.rulesDir + "/list-orders.rules.json");
  if (!searchRules || !listRules) {
    logLine("not started: a rule set is unusable");
    return 1;
  }
  const OrdersService service(std::move(*searchRules), std::move(*listRules),
                              options.check);

  // The stop signals are taken by a thread of their own, with sigwait:
  // Server::stop() is not safe in a signal handler. Blocked here, before any
  // thread starts, they stay blocked in every thread the server makes.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // Making a Server also sets SIGPIPE to be ignored, for the whole process.
  httplib::Server server;
  configure(server, service, options.maxBody);

  const int port =
      options.port == 0
          ? server.bind_to_any_port("127.0.0.1")
          : (server.bind_to_port("127.0.0.1", options.port) ? options.port
                                                            : -1);
  if (port < 0) {
    logLine("cannot listen on 127.0.0.1:" + std::to_string(options.port));
    return 1;
  }

  std::atomic<bool> listening{true};
  std::atomic<bool> signalled{false};
  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    signalled = true;
    // stop() before the accept loop has begun does nothing: wait for it.
    while (listening && !server.is_running()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    server.stop();
  });

  std::printf("listening on 127.0.0.1:%d\n", port);
  std::fflush(stdout);
  const bool served = server.listen_after_bind();
  listening = false;
  // Without a signal the loop ended on a fault: wake the stopper to end it.
  if (!signalled) kill(getpid(), SIGTERM);
  stopper.join();
  if (!served) {
    logLine("stopped: the listening socket failed");
    return 1;
  }
  return 0;
}
