// server.cpp - orders-service's HTTP server, on Boost.Beast and Asio.
//
// Each connection is a Session on one thread's context. A request is read in
// steps, each with its own deadline: the first byte, the head (parsed with no
// body, so that nothing of a body is read before it is judged), then the
// body, read only once the head is accepted and its first bytes are in, and
// only within the memory the server has for bodies. A small body's handler
// runs on the thread that read it; a large one's on a parse pool beside the
// connection threads, so that its parse holds up no one else's request. The
// reply is written, and the next request read, in order.

#include "server.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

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
#include <set>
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

// A body announced at most this large is small: it draws on a share of the
// body memory that large bodies cannot take, and is parsed on the thread
// that read it (a parse of this size takes about a millisecond).
constexpr std::size_t kSmallBody = 64 * 1024;
// The small bodies' own share, per connection thread.
constexpr std::size_t kSmallShare = std::size_t{1} << 20;

// a * b, or SIZE_MAX where that would not fit.
std::size_t saturatingProduct(std::size_t a, std::size_t b) {
  if (a != 0 && b > std::numeric_limits<std::size_t>::max() / a) {
    return std::numeric_limits<std::size_t>::max();
  }
  return a * b;
}

// The memory for request bodies, shared by every connection: a body is read
// only once its bytes are reserved here, so bodies arriving on a thousand
// connections at once cost what a few do. A body asks for its memory only
// once its first bytes are in, so a head that announces a body and sends
// none holds nothing. Small bodies may use all of it, large ones all but the
// small bodies' share: a body that fits in a few packets never waits behind
// large ones. Each kind waits its turn in order.
class BodyBudget {
 public:
  BodyBudget(std::size_t bytes, std::size_t smallShare)
      : free_(bytes), largeFree_(bytes - std::min(bytes, smallShare)) {}

  // Reserves `bytes` and returns true, or queues `granted`, called (from any
  // thread) once they are reserved for it.
  bool reserve(std::size_t bytes, bool small, std::function<void()> granted) {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::deque<Waiter>& queue = small ? smallWaiting_ : largeWaiting_;
    if (queue.empty() && fits(bytes, small)) {
      take(bytes, small);
      return true;
    }
    queue.push_back({bytes, std::move(granted)});
    return false;
  }

  void release(std::size_t bytes, bool small) {
    std::vector<std::function<void()>> granted;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      free_ += bytes;
      if (!small) largeFree_ += bytes;
      // Small bodies first: each is cheap and over soon. Each queue is
      // walked only while its front is granted, so a release costs the
      // grants it makes.
      for (const bool kind : {true, false}) {
        std::deque<Waiter>& queue = kind ? smallWaiting_ : largeWaiting_;
        while (!queue.empty() && fits(queue.front().bytes, kind)) {
          take(queue.front().bytes, kind);
          granted.push_back(std::move(queue.front().granted));
          queue.pop_front();
        }
      }
    }
    for (auto& grant : granted) grant();
  }

 private:
  struct Waiter {
    std::size_t bytes;
    std::function<void()> granted;
  };
  bool fits(std::size_t bytes, bool small) const {
    return bytes <= free_ && (small || bytes <= largeFree_);
  }
  void take(std::size_t bytes, bool small) {
    free_ -= bytes;
    if (!small) largeFree_ -= bytes;
  }

  std::mutex mutex_;
  std::size_t free_;
  std::size_t largeFree_;
  std::deque<Waiter> smallWaiting_;
  std::deque<Waiter> largeWaiting_;
};

// Reads the chunk-size lines of a chunked body as its bytes arrive, so that
// a malformed one is refused at once: the parser takes "0x10" for the last
// chunk and would wait for trailers that never come. Each byte is looked at
// once, a chunk's data skipped whole.
class ChunkLines {
 public:
  // False once the bytes so far cannot be a chunked body's framing.
  bool scan(const char* data, std::size_t size) {
    std::size_t at = 0;
    while (at < size && state_ != State::Trailers) {
      const char c = data[at];
      switch (state_) {
        case State::Size:
          if (const int digit = hexDigit(c); digit >= 0) {
            if (++digits_ > 16) return false;
            left_ = left_ * 16 + static_cast<std::uint64_t>(digit);
          } else if (digits_ == 0) {
            return false;
          } else if (c == ';' || c == ' ' || c == '\t') {
            state_ = State::Extension;
          } else if (c == '\r') {
            state_ = State::LineEnd;
          } else {
            return false;
          }
          break;
        case State::Extension:
          if (c == '\r') {
            state_ = State::LineEnd;
          } else if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') ||
                     c == 0x7f) {
            return false;
          }
          break;
        case State::LineEnd:
          if (c != '\n') return false;
          state_ = left_ == 0 ? State::Trailers : State::Data;
          break;
        case State::Data: {
          const std::uint64_t skip = std::min<std::uint64_t>(left_, size - at);
          left_ -= skip;
          at += static_cast<std::size_t>(skip);
          if (left_ == 0) state_ = State::DataEnd;
          continue;
        }
        case State::DataEnd:
          if (c != '\r') return false;
          state_ = State::DataLineEnd;
          break;
        case State::DataLineEnd:
          if (c != '\n') return false;
          state_ = State::Size;
          digits_ = 0;
          break;
        case State::Trailers:
          break;
      }
      ++at;
    }
    return true;
  }

 private:
  enum class State {
    Size,
    Extension,
    LineEnd,
    Data,
    DataEnd,
    DataLineEnd,
    Trailers  // the parser reads these
  };
  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  State state_ = State::Size;
  std::uint64_t left_ = 0;
  int digits_ = 0;
};

class Session;

// The connections waiting for a request head, by how long they have waited:
// past --max-connections the longest waiting goes to make room. One such
// set per connection thread, so that each request takes only its own
// thread's lock.
struct Waiting {
  std::mutex mutex;
  std::set<std::pair<Clock::time_point, Session*>> sessions;
};

// What every connection shares: the limits, the handlers, the count of open
// connections and the means to stop them.
struct Shared {
  Shared(const OrdersService& service, const ServerLimits& limits,
         const std::function<void(const std::string&)>& log,
         std::size_t threads)
      : service(service),
        limits(limits),
        log(log),
        // Room for twice as many bodies at the limit as there are threads to
        // read them, and beside them a share for small bodies alone.
        bodies(saturatingProduct(2 * threads, limits.maxBody),
               std::min(saturatingProduct(2 * threads, limits.maxBody) / 4,
                        saturatingProduct(threads, kSmallShare))),
        waiting(threads) {}

  const OrdersService& service;
  const ServerLimits& limits;
  const std::function<void(const std::string&)>& log;
  BodyBudget bodies;
  // Where large bodies are parsed; null: on the connection's own thread.
  asio::io_context* parsers = nullptr;
  std::vector<Waiting> waiting;

  std::mutex mutex;
  std::condition_variable changed;
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
  bool stopping = false;
  // Open connections, those closing to make room excepted.
  std::atomic<std::size_t> open{0};
  std::atomic<std::size_t> refused{0};
  std::atomic<std::size_t> evicted{0};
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

// True when every Content-Encoding field lists identity alone (or nothing):
// the service inflates nothing, and a coding in a second field counts as
// much as one in the first. Linear in the fields' length.
bool isIdentityOnly(const http::fields& fields) {
  const auto range = fields.equal_range(http::field::content_encoding);
  for (auto field = range.first; field != range.second; ++field) {
    const beast::string_view value = field->value();
    std::size_t at = 0;
    while (at <= value.size()) {
      std::size_t end = value.find(',', at);
      if (end == beast::string_view::npos) end = value.size();
      beast::string_view coding = value.substr(at, end - at);
      while (!coding.empty() &&
             (coding.front() == ' ' || coding.front() == '\t')) {
        coding.remove_prefix(1);
      }
      while (!coding.empty() &&
             (coding.back() == ' ' || coding.back() == '\t')) {
        coding.remove_suffix(1);
      }
      if (!coding.empty() && !beast::iequals(coding, "identity")) return false;
      at = end + 1;
    }
  }
  return true;
}

// A Host value as a host and optional port may be written: what else is in
// it (a space, a list, a path, a user) makes the request a bad one. Linear
// in the value, itself within the head's 8 KiB.
bool isHostValue(beast::string_view value) {
  static constexpr std::string_view kAllowed =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
      "-._~%!$&'()*+;=:[]";
  return std::all_of(value.begin(), value.end(), [](char c) {
    return kAllowed.find(c) != std::string_view::npos;
  });
}

// The origin form of a request target: an absolute-form target
// ("http://host/orders?a=1") is served as its path and query; any other
// target as it is. Linear in the target.
std::string_view originForm(std::string_view target) {
  if (target.empty() || target.front() == '/') return target;
  const std::size_t colon = target.find("://");
  if (colon == std::string_view::npos) return target;
  const std::string_view scheme = target.substr(0, colon);
  const beast::string_view name(scheme.data(), scheme.size());
  if (!beast::iequals(name, "http") && !beast::iequals(name, "https")) {
    return target;
  }
  const std::size_t authority = colon + 3;
  const std::size_t end = target.find_first_of("/?#", authority);
  // "http://host" and "http://host?a=1" have the empty path, which is no
  // resource of the service's.
  if (end == std::string_view::npos || target[end] == '#') return "/";
  return target.substr(end);
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Shared& shared, std::size_t thread)
      : accepted_(Clock::now()),
        stream_(std::move(socket)),
        shared_(shared),
        waiting_(shared.waiting[thread]),
        buffer_(kReadSize),
        budgetTimer_(stream_.get_executor()) {}

  ~Session() {
    if (reserved_ != 0) shared_.bodies.release(reserved_, smallBody_);
    bool evicted = false;
    {
      const std::lock_guard<std::mutex> lock(waiting_.mutex);
      unlist();
      evicted = evicted_;
    }
    const std::lock_guard<std::mutex> lock(shared_.mutex);
    shared_.sessions.erase(this);
    if (!evicted) --shared_.open;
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
  // waits on its client ends now; one whose reply is being made or written
  // ends once it is sent.
  void stop() {
    stopping_ = true;
    if (phase_ != Phase::Writing && phase_ != Phase::Parsing) closeNow();
  }

  // Takes the connection that has waited longest for a request head out of
  // `waiting` and out of the count of open connections, and closes it on its
  // own thread; false when no connection waits. The caller holds
  // waiting.mutex.
  static bool evictOldest(Waiting& waiting) {
    if (waiting.sessions.empty()) return false;
    Session* oldest = waiting.sessions.begin()->second;
    oldest->unlist();
    oldest->evicted_ = true;
    --oldest->shared_.open;
    // The session is alive: it leaves the set, under this lock, before it
    // ends.
    asio::post(oldest->get_executor(), [weak = oldest->weak_from_this()] {
      if (const auto self = weak.lock()) self->closeNow();
    });
    return true;
  }

 private:
  enum class Phase { Waiting, Head, Body, Budget, Parsing, Writing, Closed };

  const ServerLimits& limits() const { return shared_.limits; }

  // The caller holds waiting_.mutex.
  void unlist() {
    if (listed_) waiting_.sessions.erase({waitSince_, this});
    listed_ = false;
  }

  // Lists the connection as waiting for a request head since now; false if
  // it has been evicted already.
  bool listWaiting() {
    const std::lock_guard<std::mutex> lock(waiting_.mutex);
    if (evicted_) return false;
    if (!listed_) {
      // A new connection has waited since its accept.
      waitSince_ = served_ == 0 ? accepted_ : Clock::now();
      waiting_.sessions.emplace(waitSince_, this);
      listed_ = true;
    }
    return true;
  }

  // A whole head is in: the request is in flight and may not be evicted;
  // false if it was, first.
  bool unlistWaiting() {
    const std::lock_guard<std::mutex> lock(waiting_.mutex);
    if (evicted_) return false;
    unlist();
    return true;
  }

  // Before a request: the first byte of a new connection, or of the next
  // request on a kept-alive one, unless it is here already (pipelined).
  void awaitRequest() {
    if (stopping_ || !listWaiting()) return closeNow();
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
    if (phase_ == Phase::Closed) return;
    if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
        ec == asio::error::operation_aborted ||
        ec == asio::error::connection_reset || ec == asio::error::eof ||
        ec == http::error::partial_message) {
      return closeNow();
    }
    // From here the connection has a request to answer.
    if (!unlistWaiting()) return closeNow();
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
    const std::size_t hosts = request.count(http::field::host);
    // An HTTP/1.1 request names its host once; HTTP/1.0 may leave it out.
    if (hosts > 1 || (hosts == 0 && request.version() >= 11) ||
        (hosts == 1 && !isHostValue(request[http::field::host]))) {
      return respond(refusal(400,
                             "The request must have one Host field, "
                             "with a host and port only."));
    }
    target_ = originForm(view(request.target()));
    // Every Accept-Language field, as one list; the head's limit bounds it.
    acceptLanguage_.clear();
    const auto languages = request.equal_range(http::field::accept_language);
    for (auto field = languages.first; field != languages.second; ++field) {
      if (!acceptLanguage_.empty()) acceptLanguage_ += ',';
      acceptLanguage_.append(field->value().data(), field->value().size());
    }
    const bool chunked = request.count(http::field::transfer_encoding) != 0;
    const bool hasBody = chunked || head_->content_length().value_or(0) > 0;
    if (chunked && !isChunkedOnly(request[http::field::transfer_encoding])) {
      return respond(refusal(501,
                             "The only transfer coding this service "
                             "takes is chunked."));
    }
    resource_ = findResource(target_.substr(0, target_.find('?')));
    if (resource_ == nullptr) {
      Outgoing out{problemReply(404, "There is no such resource."), nullptr,
                   hasBody};
      return respond(std::move(out));
    }
    if (view(request.method_string()) != resource_->method) {
      Outgoing out{problemReply(405, "This resource takes only " +
                                         std::string(resource_->method) + "."),
                   resource_, hasBody};
      return respond(std::move(out));
    }
    if (!resource_->takesBody) {
      if (hasBody) {
        return respond(refusal(413, "This resource takes no request body."));
      }
      return respond(compute({}));
    }
    if (!isIdentityOnly(request)) {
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
    // A chunked body is given room for the limit at once: it then grows
    // without copies, and its pages take memory only as its bytes arrive.
    chunked_ = chunked;
    bodyBytes_ =
        chunked
            ? limits().maxBody
            : std::max<std::size_t>(
                  static_cast<std::size_t>(head_->content_length().value_or(0)),
                  1);
    smallBody_ = !chunked && bodyBytes_ <= kSmallBody;
    startBody();
  }

  Outgoing tooLarge() const {
    return refusal(413, "The request body is larger than the " +
                            std::to_string(limits().maxBody) +
                            " bytes this service takes.");
  }

  void startBody() {
    phase_ = Phase::Body;
    const bool expectsContinue =
        beast::iequals(head_->get()[http::field::expect], "100-continue");
    body_.emplace(std::move(*head_));
    head_.reset();
    target_ = originForm(view(body_->get().target()));
    body_->body_limit(limits().maxBody);
    body_->eager(true);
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
  Clock::time_point bodyDeadline() const {
    const auto received =
        reserved_ == 0 ? 0
                       : static_cast<std::size_t>(body_->get().body().size());
    const auto byRate =
        limits().bodyGrace +
        std::chrono::milliseconds(
            received * 1000 / std::max<std::size_t>(limits().minBodyRate, 1));
    return bodyStart_ +
           std::min<std::chrono::milliseconds>(byRate, limits().body);
  }

  // Reads what has arrived into the parser, and more from the client until
  // the body is whole. Memory is reserved once the first bytes are in.
  void readBody() {
    if (body_->is_done()) return onBody();  // an empty body
    if (buffer_.size() > 0) {
      // Framing is judged as it arrives, even while the body waits for
      // memory.
      if (chunked_) {
        const auto data = buffer_.data();
        if (!chunkLines_.scan(static_cast<const char*>(data.data()) + scanned_,
                              data.size() - scanned_)) {
          return respond(badFraming());
        }
        scanned_ = data.size();
      }
      if (reserved_ == 0) return reserveBody();
      error_code ec;
      const std::size_t used = body_->put(buffer_.data(), ec);
      buffer_.consume(used);
      scanned_ -= std::min(scanned_, used);
      if (ec == http::error::body_limit) return respond(tooLarge());
      if (ec && ec != http::error::need_more) return respond(badFraming());
      if (body_->is_done()) return onBody();
      // Beast asks for more only with nothing whole left to parse.
      if (used != 0 && !ec && buffer_.size() > 0) return readBody();
    }
    if (buffer_.size() == buffer_.max_size()) {
      // A chunk line or trailers longer than a read: not a body this
      // service takes.
      return respond(badFraming());
    }
    stream_.expires_at(bodyDeadline());
    stream_.async_read_some(
        buffer_.prepare(buffer_.max_size() - buffer_.size()),
        [self = shared_from_this()](error_code ec, std::size_t bytes) {
          // Past a deadline the stream is closed already: there is no one
          // to answer.
          if (ec) return self->closeNow();
          self->buffer_.commit(bytes);
          self->readBody();
        });
  }

  Outgoing badFraming() const {
    return refusal(400,
                   "The request body's framing is not HTTP/1.1 this service "
                   "reads.");
  }

  void reserveBody() {
    phase_ = Phase::Budget;
    std::weak_ptr<Session> weak = weak_from_this();
    auto executor = stream_.get_executor();
    Shared& shared = shared_;
    const std::size_t bytes = bodyBytes_;
    const bool small = smallBody_;
    const bool now = shared_.bodies.reserve(
        bytes, small, [weak, executor, bytes, small, &shared] {
          asio::post(executor, [weak, bytes, small, &shared] {
            const auto self = weak.lock();
            if (!self || self->phase_ != Phase::Budget) {
              shared.bodies.release(bytes, small);
              return;
            }
            self->budgetTimer_.cancel();
            self->granted();
          });
        });
    if (now) return granted();
    // Waiting for room counts against the body's own deadline; the socket is
    // not read meanwhile, so the client is held back by TCP alone.
    budgetTimer_.expires_at(bodyStart_ + limits().body);
    budgetTimer_.async_wait([self = shared_from_this()](error_code ec) {
      if (ec || self->phase_ != Phase::Budget) return;
      self->respond(refusal(503, "The service is busy; try again later."));
    });
  }

  void granted() {
    phase_ = Phase::Body;
    reserved_ = bodyBytes_;
    if (chunked_) body_->get().body().reserve(bodyBytes_);
    readBody();
  }

  void onBody() {
    const std::size_t size = body_->get().body().size();
    if (size <= kSmallBody || shared_.parsers == nullptr) {
      respond(compute(body_->get().body()));
      if (size >= kTrimAfter) malloc_trim(0);
      return;
    }
    // A large body's parse takes tens of milliseconds: on the parse pool it
    // holds up no other connection on this thread. The body is left alone
    // here meanwhile.
    phase_ = Phase::Parsing;
    asio::post(*shared_.parsers, [self = shared_from_this()] {
      Outgoing out = self->compute(self->body_->get().body());
      // The parse's memory goes back to the system here, where the time it
      // takes holds up no connection; the body, mapped on its own, goes back
      // as it is freed.
      if (self->body_->get().body().size() >= kTrimAfter) malloc_trim(0);
      asio::post(self->get_executor(), [self, out = std::move(out)]() mutable {
        self->respond(std::move(out));
      });
    });
  }

  // The service's reply to the request, from any thread.
  Outgoing compute(std::string_view body) const {
    Outgoing out;
    try {
      out.reply =
          shared_.service.serve(*resource_, target_, body, acceptLanguage_);
    } catch (const std::exception& fault) {
      shared_.log(std::string("handler failed: ") + fault.what());
      out.reply = problemReply(500,
                               "The service could not answer the "
                               "request.");
    }
    return out;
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
      shared_.bodies.release(reserved_, smallBody_);
      reserved_ = 0;
    }
    chunkLines_ = {};
    scanned_ = 0;
    resource_ = nullptr;
    close_ = out.close || !keepAlive || stopping_;
    response_ = {};
    response_.version(11);
    response_.result(static_cast<unsigned>(out.reply.status));
    response_.set(http::field::content_type,
                  beast::string_view(out.reply.contentType.data(),
                                     out.reply.contentType.size()));
    if (!out.reply.contentLanguage.empty()) {
      // The words were chosen by the request's Accept-Language.
      response_.set(http::field::content_language,
                    beast::string_view(out.reply.contentLanguage.data(),
                                       out.reply.contentLanguage.size()));
      response_.set(http::field::vary, "Accept-Language");
    }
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
    // A reply being made or written finishes first; it ends the connection
    // then, if it must.
    if (phase_ == Phase::Parsing) return;
    phase_ = Phase::Closed;
    budgetTimer_.cancel();
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  const Clock::time_point accepted_;
  beast::tcp_stream stream_;
  Shared& shared_;
  Waiting& waiting_;
  beast::flat_buffer buffer_;
  asio::steady_timer budgetTimer_;
  std::optional<http::request_parser<http::empty_body>> head_;
  std::optional<http::request_parser<http::string_body>> body_;
  http::response<http::string_body> response_;
  std::optional<http::response_serializer<http::string_body>> serializer_;
  Phase phase_ = Phase::Waiting;
  // The request's target in origin form, and its resource.
  std::string_view target_;
  std::string acceptLanguage_;  // the request's Accept-Language fields
  const Resource* resource_ = nullptr;
  Clock::time_point bodyStart_;
  ChunkLines chunkLines_;
  std::size_t scanned_ = 0;    // bytes at the buffer's start the scan has seen
  std::size_t bodyBytes_ = 0;  // what the body asks of the budget
  std::size_t reserved_ = 0;
  std::size_t served_ = 0;
  std::size_t lingered_ = 0;
  bool chunked_ = false;
  bool smallBody_ = false;
  bool close_ = false;
  bool stopping_ = false;
  // Under waiting_.mutex: listed as waiting for a head since waitSince_;
  // closed to make room for a newer connection.
  Clock::time_point waitSince_;
  bool listed_ = false;
  bool evicted_ = false;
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
    thread_ = next_++ % contexts_.size();
    acceptor_.async_accept(
        *contexts_[thread_],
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
    if (shared_.open.load() >= shared_.limits.maxConnections && !evict()) {
      // Every connection has a request in flight: the newcomer is never
      // queued, and learns at once.
      error_code ignored;
      socket.close(ignored);
      if (shared_.refused++ == 0) {
        shared_.log(
            "a connection past --max-connections was closed, every other "
            "having a request in flight; later ones are counted");
      }
    } else {
      ++shared_.open;
      auto session =
          std::make_shared<Session>(std::move(socket), shared_, thread_);
      if (!session->start()) session.reset();
    }
    accept();
  }

  // Closes the connection that has waited longest for a request head, to
  // make room; false when none waits. Looks at the oldest of each thread's
  // set: O(threads + log connections).
  bool evict() {
    Waiting* oldest = nullptr;
    Clock::time_point since = Clock::time_point::max();
    for (Waiting& waiting : shared_.waiting) {
      const std::lock_guard<std::mutex> lock(waiting.mutex);
      if (!waiting.sessions.empty() &&
          waiting.sessions.begin()->first < since) {
        since = waiting.sessions.begin()->first;
        oldest = &waiting;
      }
    }
    if (oldest == nullptr) return false;
    {
      // Its oldest may have got its head meanwhile: the next in its set is
      // as good.
      const std::lock_guard<std::mutex> lock(oldest->mutex);
      if (!Session::evictOldest(*oldest)) return false;
    }
    if (shared_.evicted++ == 0) {
      shared_.log(
          "past --max-connections, the connection waiting longest for a "
          "request was closed for a new one; later ones are counted");
    }
    return true;
  }

  // A connection stays on one thread's context, in turn.
  std::vector<std::unique_ptr<asio::io_context>>& contexts_;
  std::size_t next_ = 0;
  std::size_t thread_ = 0;  // the context of the accept under way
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
  // A body of a mebibyte or more is mapped on its own, whatever was freed
  // before it: freeing it gives it back to the system at once, with no trim.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kTrimAfter));
  const int threads =
      static_cast<int>(std::max<std::size_t>(limits.threads, 1));
  // Before the contexts, whose end destroys the sessions still in them.
  Shared shared(service, limits, log, static_cast<std::size_t>(threads));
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

  // Large bodies are parsed here, by half as many threads as serve
  // connections (at least one), so that at most that many large parses take
  // their memory at once. At a lower priority, so that where the CPUs are
  // all busy the connection threads (and the small requests they answer
  // themselves) go first.
  asio::io_context parsers(1);
  auto parsing = asio::make_work_guard(parsers);
  shared.parsers = &parsers;
  std::vector<std::thread> parserPool;
  for (int i = 0; i < std::max(threads / 2, 1); ++i) {
    parserPool.emplace_back([&parsers] {
      setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
      parsers.run();
    });
  }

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
  // A parse under way finishes; its reply goes to a stopped context and is
  // dropped with it.
  parsers.stop();
  for (std::thread& thread : parserPool) thread.join();
  if (const std::size_t refused = shared.refused.load()) {
    log("closed " + std::to_string(refused) +
        " connections past --max-connections");
  }
  if (const std::size_t evicted = shared.evicted.load()) {
    log("closed " + std::to_string(evicted) +
        " connections waiting for a request head, to make room for newer "
        "ones");
  }
  return 0;
}
