// server.cpp - orders-service's HTTP server, on Boost.Beast and Asio.
//
// Each connection is a Session on one thread's context. A request is read in
// steps, each with its own deadline: the first byte, the head (parsed with no
// body, so that nothing of a body is read before it is judged), then the
// body, read only once the head is accepted and only within the memory the
// server has for bodies. The handler runs on the pool thread that read the
// body; its reply is written, and the next request read, in order.

#include "server.h"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "service.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

// Past this many body bytes a request's memory is handed back to the system
// once it is answered, rather than kept in the thread's heap.
constexpr std::size_t kTrimAfter = std::size_t{1} << 20;
// What a connection reads at once, and the most it buffers beside a body.
constexpr std::size_t kReadSize = 64 * 1024;
// After a reply that ends a connection, what the client still sends is read
// and dropped for this long (or this much), so that the reply is not lost to
// a reset.
constexpr std::chrono::milliseconds kLinger{1000};
constexpr std::size_t kLingerBytes = std::size_t{1} << 20;

// The memory for request bodies, shared by every connection: a body is read
// only once its bytes are reserved here, so bodies arriving on a thousand
// connections at once cost what a few do. Requests wait their turn in order.
class BodyBudget {
 public:
  explicit BodyBudget(std::size_t bytes) : free_(bytes) {}

  // Reserves `bytes` and returns true, or queues `granted`, called (from any
  // thread) once they are reserved for it.
  bool reserve(std::size_t bytes, std::function<void()> granted) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (waiting_.empty() && bytes <= free_) {
      free_ -= bytes;
      return true;
    }
    waiting_.push_back({bytes, std::move(granted)});
    return false;
  }

  void release(std::size_t bytes) {
    std::vector<std::function<void()>> granted;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      free_ += bytes;
      while (!waiting_.empty() && waiting_.front().bytes <= free_) {
        free_ -= waiting_.front().bytes;
        granted.push_back(std::move(waiting_.front().granted));
        waiting_.pop_front();
      }
    }
    for (auto& grant : granted) grant();
  }

 private:
  struct Waiter {
    std::size_t bytes;
    std::function<void()> granted;
  };
  std::mutex mutex_;
  std::size_t free_;
  std::deque<Waiter> waiting_;
};

class Session;

// What every connection shares: the limits, the handlers, the count of open
// connections and the means to stop them.
struct Shared {
  Shared(const OrdersService& service, const ServerLimits& limits,
         const std::function<void(const std::string&)>& log)
      : service(service),
        limits(limits),
        log(log),
        // Room for twice as many bodies at the limit as there are threads to
        // parse them: enough to keep every thread busy.
        bodies(2 * limits.threads * limits.maxBody) {}

  const OrdersService& service;
  const ServerLimits& limits;
  const std::function<void(const std::string&)>& log;
  BodyBudget bodies;

  std::mutex mutex;
  std::condition_variable changed;
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
  bool stopping = false;
  std::atomic<std::size_t> open{0};
  std::atomic<std::size_t> refused{0};
};

// A reply to send: the service's, or one of the server's own refusals.
struct Outgoing {
  Reply reply;
  const Resource* allow = nullptr;  // a 405's resource, for its Allow
  bool close = false;
};

Outgoing refusal(int status, const std::string& detail) {
  return Outgoing{problemReply(status, detail), nullptr, true};
}

std::string_view view(beast::string_view text) {
  return {text.data(), text.size()};
}

bool isChunkedOnly(beast::string_view value) {
  // Exactly "chunked": anything else (identity, gzip, a list) is a coding
  // the service does not take.
  return beast::iequals(value, "chunked");
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Shared& shared)
      : stream_(std::move(socket)),
        shared_(shared),
        buffer_(kReadSize),
        budgetTimer_(stream_.get_executor()) {}

  ~Session() {
    if (reserved_ != 0) shared_.bodies.release(reserved_);
    const std::lock_guard<std::mutex> lock(shared_.mutex);
    shared_.sessions.erase(this);
    --shared_.open;
    shared_.changed.notify_all();
  }

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Registers the session and starts reading; false when the server is
  // stopping already.
  bool start() {
    {
      const std::lock_guard<std::mutex> lock(shared_.mutex);
      if (shared_.stopping) return false;
      shared_.sessions.emplace(this, weak_from_this());
    }
    error_code ignored;
    stream_.socket().set_option(tcp::no_delay(true), ignored);
    asio::dispatch(stream_.get_executor(),
                   [self = shared_from_this()] { self->awaitRequest(); });
    return true;
  }

  // The executor of the session's thread.
  auto get_executor() { return stream_.get_executor(); }

  // Called on the session's thread when the server stops: a connection that
  // waits on its client ends now; one whose reply is being written ends once
  // it is.
  void stop() {
    stopping_ = true;
    if (phase_ != Phase::Writing) closeNow();
  }

 private:
  enum class Phase { Waiting, Head, Budget, Body, Writing, Closed };

  const ServerLimits& limits() const { return shared_.limits; }

  // Before a request: the first byte of a new connection, or of the next
  // request on a kept-alive one, unless it is here already (pipelined).
  void awaitRequest() {
    if (stopping_) return closeNow();
    if (buffer_.size() > 0) return readHead(Clock::now());
    phase_ = Phase::Waiting;
    stream_.expires_after(served_ == 0 ? limits().silent : limits().idle);
    stream_.async_read_some(
        buffer_.prepare(kReadSize),
        [self = shared_from_this()](error_code ec, std::size_t bytes) {
          if (ec) return self->closeNow();
          self->buffer_.commit(bytes);
          self->readHead(Clock::now());
        });
  }

  void readHead(Clock::time_point firstByte) {
    phase_ = Phase::Head;
    head_.emplace();
    head_->header_limit(static_cast<std::uint32_t>(limits().maxHead));
    // The body's size is judged once the head is in, not by the parser.
    head_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_at(firstByte + limits().head);
    http::async_read_header(
        stream_, buffer_, *head_,
        [self = shared_from_this()](error_code ec, std::size_t) {
          self->onHead(ec);
        });
  }

  void onHead(error_code ec) {
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
      // A request line not yet parsed is what is too long: its target.
      return respond(
          head_->get().target().empty()
              ? refusal(414,
                        "The request target is longer than this service "
                        "takes.")
              : refusal(431, "The request head is larger than the " +
                                 std::to_string(limits().maxHead) +
                                 " bytes this service takes."));
    }
    if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
        ec == asio::error::operation_aborted ||
        ec == asio::error::connection_reset || ec == asio::error::eof ||
        ec == http::error::partial_message) {
      return closeNow();
    }
    if (ec) {
      return respond(refusal(400,
                             "The request is not HTTP/1.1 this "
                             "service reads."));
    }
    judgeHead();
  }

  // Everything decided from the head alone, before any of a body is read.
  void judgeHead() {
    const auto& request = head_->get();
    const beast::string_view target = request.target();
    const bool chunked = request.count(http::field::transfer_encoding) != 0;
    const bool hasBody = chunked || head_->content_length().value_or(0) > 0;
    if (chunked && !isChunkedOnly(request[http::field::transfer_encoding])) {
      return respond(refusal(501,
                             "The only transfer coding this service "
                             "takes is chunked."));
    }
    const Resource* resource =
        findResource(view(target.substr(0, target.find('?'))));
    if (resource == nullptr) {
      Outgoing out{problemReply(404, "There is no such resource."), nullptr,
                   hasBody};
      return respond(std::move(out));
    }
    if (view(request.method_string()) != resource->method) {
      Outgoing out{problemReply(405, "This resource takes only " +
                                         std::string(resource->method) + "."),
                   resource, hasBody};
      return respond(std::move(out));
    }
    if (!resource->takesBody) {
      if (hasBody) {
        return respond(refusal(413, "This resource takes no request body."));
      }
      return answer(*resource, {});
    }
    const beast::string_view coding = request[http::field::content_encoding];
    if (!coding.empty() && !beast::iequals(coding, "identity")) {
      return respond(refusal(415,
                             "The request body must not be compressed "
                             "or otherwise encoded."));
    }
    if (!chunked && !head_->content_length()) {
      return respond(refusal(411, "A request body needs a Content-Length."));
    }
    if (head_->content_length().value_or(0) > limits().maxBody) {
      return respond(tooLarge());
    }
    const beast::string_view type = request[http::field::content_type];
    if (type.size() >= 10 && beast::iequals(type.substr(0, 10), "multipart/")) {
      return respond(refusal(415, "The request body is JSON, not a form."));
    }
    // A chunked body may grow to the limit, by doubling.
    reserveBody(chunked ? 2 * limits().maxBody
                        : std::max<std::size_t>(
                              static_cast<std::size_t>(
                                  head_->content_length().value_or(0)),
                              1));
  }

  Outgoing tooLarge() const {
    return refusal(413, "The request body is larger than the " +
                            std::to_string(limits().maxBody) +
                            " bytes this service takes.");
  }

  void reserveBody(std::size_t bytes) {
    phase_ = Phase::Budget;
    std::weak_ptr<Session> weak = weak_from_this();
    auto executor = stream_.get_executor();
    Shared& shared = shared_;
    const bool now =
        shared_.bodies.reserve(bytes, [weak, executor, bytes, &shared] {
          asio::post(executor, [weak, bytes, &shared] {
            const auto self = weak.lock();
            if (!self || self->phase_ != Phase::Budget) {
              shared.bodies.release(bytes);
              return;
            }
            self->reserved_ = bytes;
            self->budgetTimer_.cancel();
            self->startBody();
          });
        });
    if (now) {
      reserved_ = bytes;
      return startBody();
    }
    // Waiting for room counts against the body's own deadline; the socket is
    // not read meanwhile, so the client is held back by TCP alone.
    budgetTimer_.expires_after(limits().body);
    budgetTimer_.async_wait([self = shared_from_this()](error_code ec) {
      if (ec || self->phase_ != Phase::Budget) return;
      self->respond(refusal(503, "The service is busy; try again later."));
    });
  }

  void startBody() {
    phase_ = Phase::Body;
    const bool expectsContinue =
        beast::iequals(head_->get()[http::field::expect], "100-continue");
    body_.emplace(std::move(*head_));
    head_.reset();
    body_->body_limit(limits().maxBody);
    bodyStart_ = Clock::now();
    if (expectsContinue && body_->get().version() >= 11) {
      static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
      stream_.expires_after(limits().write);
      asio::async_write(
          stream_, asio::buffer(kContinue, sizeof kContinue - 1),
          [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec) return self->closeNow();
            self->readBody();
          });
      return;
    }
    readBody();
  }

  // The body's deadline: a grace period, then at least the minimum rate,
  // and never past its deadline in all.
  void readBody() {
    if (body_->is_done()) return onBody();
    const auto received = static_cast<std::size_t>(body_->get().body().size());
    const auto byRate =
        limits().bodyGrace +
        std::chrono::milliseconds(
            received * 1000 / std::max<std::size_t>(limits().minBodyRate, 1));
    stream_.expires_at(bodyStart_ + std::min(byRate, limits().body));
    http::async_read_some(
        stream_, buffer_, *body_,
        [self = shared_from_this()](error_code ec, std::size_t) {
          if (ec == http::error::body_limit) {
            return self->respond(self->tooLarge());
          }
          // Past a deadline the stream is closed already: there is no one
          // to answer.
          if (ec == beast::error::timeout || ec == http::error::end_of_stream ||
              ec == asio::error::eof || ec == asio::error::connection_reset ||
              ec == asio::error::operation_aborted ||
              ec == http::error::partial_message) {
            return self->closeNow();
          }
          if (ec) {
            return self->respond(refusal(400,
                                         "The request body's framing is "
                                         "not HTTP/1.1 this service "
                                         "reads."));
          }
          self->readBody();
        });
  }

  void onBody() {
    const auto& request = body_->get();
    const beast::string_view target = request.target();
    const Resource* resource =
        findResource(view(target.substr(0, target.find('?'))));
    answer(*resource, request.body());
  }

  void answer(const Resource& resource, beast::string_view body) {
    const auto& header = body_ ? body_->get().base() : head_->get().base();
    const beast::string_view target = header.target();
    Outgoing out;
    try {
      out.reply = shared_.service.serve(
          resource, std::string_view(target.data(), target.size()),
          std::string_view(body.data(), body.size()));
    } catch (const std::exception& fault) {
      shared_.log(std::string("handler failed: ") + fault.what());
      out.reply = problemReply(500,
                               "The service could not answer the "
                               "request.");
    }
    const std::size_t size = body.size();
    respond(std::move(out));
    if (size >= kTrimAfter) malloc_trim(0);
  }

  // Sends `out`; the request's parser (and body) go first.
  void respond(Outgoing out) {
    for (const std::string& line : out.reply.logLines) shared_.log(line);
    budgetTimer_.cancel();
    unsigned version = 11;
    bool keepAlive = false;
    bool head = false;
    if (head_ || body_) {
      // HTTP/1.0 gets its reply and the connection ends.
      version = body_ ? body_->get().version() : head_->get().version();
      keepAlive =
          version >= 11 && (body_ ? body_->keep_alive() : head_->keep_alive());
      head = (body_ ? body_->get().method() : head_->get().method()) ==
             http::verb::head;
    }
    body_.reset();
    head_.reset();
    if (reserved_ != 0) {
      shared_.bodies.release(reserved_);
      reserved_ = 0;
    }
    close_ = out.close || !keepAlive || stopping_;
    response_ = {};
    response_.version(11);
    response_.result(static_cast<unsigned>(out.reply.status));
    response_.set(http::field::content_type, out.reply.contentType);
    if (out.allow != nullptr) {
      response_.set(http::field::allow,
                    beast::string_view(out.allow->method.data(),
                                       out.allow->method.size()));
    }
    if (close_) response_.set(http::field::connection, "close");
    response_.body() = std::move(out.reply.body);
    response_.prepare_payload();
    if (head) response_.body().clear();  // its length as for GET, no bytes
    response_.keep_alive(!close_);
    ++served_;
    phase_ = Phase::Writing;
    stream_.expires_after(limits().write);
    if (head) {
      serializer_.emplace(response_);
      http::async_write_header(
          stream_, *serializer_,
          [self = shared_from_this()](error_code ec, std::size_t) {
            self->serializer_.reset();
            self->onWritten(ec);
          });
      return;
    }
    http::async_write(stream_, response_,
                      [self = shared_from_this()](error_code ec, std::size_t) {
                        self->onWritten(ec);
                      });
  }

  void onWritten(error_code ec) {
    response_ = {};
    if (ec) return closeNow();
    if (close_ || stopping_) return linger();
    awaitRequest();
  }

  // Ends the connection after a reply: no more is sent, and what the client
  // still sends is dropped for a short while, so that closing with unread
  // bytes does not reset the connection before the client has the reply.
  void linger() {
    phase_ = Phase::Closed;
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    buffer_.clear();
    stream_.expires_after(kLinger);
    drain();
  }

  void drain() {
    stream_.async_read_some(
        buffer_.prepare(kReadSize),
        [self = shared_from_this()](error_code ec, std::size_t bytes) {
          self->lingered_ += bytes;
          if (ec || self->lingered_ > kLingerBytes) return self->closeNow();
          self->drain();
        });
  }

  void closeNow() {
    phase_ = Phase::Closed;
    budgetTimer_.cancel();
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  Shared& shared_;
  beast::flat_buffer buffer_;
  asio::steady_timer budgetTimer_;
  std::optional<http::request_parser<http::empty_body>> head_;
  std::optional<http::request_parser<http::string_body>> body_;
  http::response<http::string_body> response_;
  std::optional<http::response_serializer<http::string_body>> serializer_;
  Phase phase_ = Phase::Waiting;
  Clock::time_point bodyStart_;
  std::size_t reserved_ = 0;
  std::size_t served_ = 0;
  std::size_t lingered_ = 0;
  bool close_ = false;
  bool stopping_ = false;
};

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(std::vector<std::unique_ptr<asio::io_context>>& contexts,
           tcp::acceptor acceptor, Shared& shared)
      : contexts_(contexts),
        acceptor_(std::move(acceptor)),
        shared_(shared),
        retry_(acceptor_.get_executor()) {}

  void accept() {
    acceptor_.async_accept(
        *contexts_[next_++ % contexts_.size()],
        [self = shared_from_this()](error_code ec, tcp::socket socket) {
          self->onAccept(ec, std::move(socket));
        });
  }

  void close() {
    asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
      error_code ignored;
      self->acceptor_.close(ignored);
      self->retry_.cancel();
    });
  }

 private:
  void onAccept(error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (ec) {
      // Out of descriptors or memory for a moment: try again shortly rather
      // than spin.
      if (!warned_) shared_.log("accept failed: " + ec.message());
      warned_ = true;
      retry_.expires_after(std::chrono::milliseconds(50));
      retry_.async_wait([self = shared_from_this()](error_code waited) {
        if (!waited) self->accept();
      });
      return;
    }
    if (shared_.open.load() >= shared_.limits.maxConnections) {
      // Never queued: the client learns at once.
      error_code ignored;
      socket.close(ignored);
      if (shared_.refused++ == 0) {
        shared_.log(
            "a connection past --max-connections was closed; "
            "later ones are counted");
      }
    } else {
      ++shared_.open;
      auto session = std::make_shared<Session>(std::move(socket), shared_);
      if (!session->start()) session.reset();
    }
    accept();
  }

  // A connection stays on one thread's context, in turn.
  std::vector<std::unique_ptr<asio::io_context>>& contexts_;
  std::size_t next_ = 0;
  tcp::acceptor acceptor_;
  Shared& shared_;
  asio::steady_timer retry_;
  bool warned_ = false;
};

// A connection per descriptor, and some to spare: raises the soft limit
// towards the hard one when --max-connections needs it.
void allowDescriptors(std::size_t connections) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t wanted = static_cast<rlim_t>(connections) + 64;
  if (limit.rlim_cur >= wanted) return;
  limit.rlim_cur = std::min(wanted, limit.rlim_max);
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int serve(const OrdersService& service, const ServerLimits& limits, int port,
          const std::function<void(int port)>& listening,
          const std::function<void(const std::string&)>& log) {
  allowDescriptors(limits.maxConnections);
  const int threads =
      static_cast<int>(std::max<std::size_t>(limits.threads, 1));
  // Before the contexts, whose end destroys the sessions still in them.
  Shared shared(service, limits, log);
  // A context per thread, each run by its thread alone: no lock is shared
  // by the threads on each read and write, and a session's handlers never
  // run beside each other.
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> busy;
  for (int i = 0; i < threads; ++i) {
    contexts.push_back(std::make_unique<asio::io_context>(1));
    busy.push_back(asio::make_work_guard(*contexts.back()));
  }
  asio::io_context& context = *contexts.front();

  tcp::acceptor acceptor(context);
  error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"),
                               static_cast<unsigned short>(port));
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    log("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
        ec.message());
    return 1;
  }
  const int bound = acceptor.local_endpoint().port();
  auto listener =
      std::make_shared<Listener>(contexts, std::move(acceptor), shared);

  // The stop signals arrive through Asio, which runs the handler on a pool
  // thread rather than in the signal's context.
  asio::signal_set signals(context, SIGTERM, SIGINT);
  signals.async_wait([&](error_code waited, int) {
    if (waited) return;
    std::vector<std::weak_ptr<Session>> open;
    {
      const std::lock_guard<std::mutex> lock(shared.mutex);
      shared.stopping = true;
      for (const auto& entry : shared.sessions) open.push_back(entry.second);
      shared.changed.notify_all();
    }
    listener->close();
    for (const auto& weak : open) {
      if (const auto session = weak.lock()) {
        // Each on its own thread, where its state lives.
        asio::post(session->get_executor(), [session] { session->stop(); });
      }
    }
  });

  listener->accept();
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(threads));
  for (auto& each : contexts) {
    pool.emplace_back([&each] { each->run(); });
  }
  listening(bound);

  {
    std::unique_lock<std::mutex> lock(shared.mutex);
    shared.changed.wait(lock, [&] { return shared.stopping; });
    // Replies in flight may finish, within the grace period.
    shared.changed.wait_for(lock, limits.stopGrace,
                            [&] { return shared.sessions.empty(); });
  }
  for (auto& each : contexts) each->stop();
  for (std::thread& thread : pool) thread.join();
  if (const std::size_t refused = shared.refused.load()) {
    log("closed " + std::to_string(refused) +
        " connections past --max-connections");
  }
  return 0;
}
