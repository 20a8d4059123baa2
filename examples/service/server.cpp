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
#include <array>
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

#include "http_wire.h"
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

// The connections waiting for a request head, oldest first: past
// --max-connections the longest waiting goes to make room. One such list
// per connection thread, so that each request takes only its own thread's
// lock; the list runs through the sessions, so listing one allocates
// nothing.
struct Waiting {
  std::mutex mutex;
  Session* oldest = nullptr;
  Session* newest = nullptr;
};

// The connections of one thread, whose deadlines its sweep looks at. A
// deadline is a time kept in the session: setting one for each read or
// write costs no system call and no handler, and a sweep every kSweep
// closes the connections past theirs.
struct Live {
  std::mutex mutex;
  std::vector<Session*> sessions;
};

// How often each thread looks for connections past their deadlines: what a
// deadline may be overrun by.
constexpr std::chrono::milliseconds kSweep{20};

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
        waiting(threads),
        live(threads) {}

  const OrdersService& service;
  const ServerLimits& limits;
  const std::function<void(const std::string&)>& log;
  BodyBudget bodies;
  // Where large bodies are parsed; null: on the connection's own thread.
  asio::io_context* parsers = nullptr;
  std::vector<Waiting> waiting;
  std::vector<Live> live;

  std::mutex mutex;
  std::condition_variable changed;
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
  bool stopping = false;
  // Open connections, those closing to make room excepted.
  std::atomic<std::size_t> open{0};
  std::atomic<std::size_t> refused{0};
  std::atomic<std::size_t> evicted{0};
};

// A reply to send: one of the server's own refusals, or the service's.
struct Outgoing {
  Reply reply;
  const Resource* allow = nullptr;  // a 405's resource, for its Allow
  bool close = false;
};

Outgoing refusal(int status, const std::string& detail) {
  return Outgoing{problemReply(status, detail), nullptr, true};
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

// A body's memory is kept for the connection's next request up to this
// much; a larger one goes back once the request is answered.
constexpr std::size_t kKeepBody = 64 * 1024;

constexpr Clock::time_point kNever = Clock::time_point::max();

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Shared& shared, std::size_t thread)
      : accepted_(Clock::now()),
        socket_(std::move(socket)),
        shared_(shared),
        waiting_(shared.waiting[thread]),
        live_(shared.live[thread]),
        buffer_(kReadSize),
        budgetTimer_(socket_.get_executor()) {}

  ~Session() {
    if (reserved_ != 0) shared_.bodies.release(reserved_, smallBody_);
    {
      const std::lock_guard<std::mutex> lock(live_.mutex);
      if (liveAt_ < live_.sessions.size()) {
        // The last of the list takes this one's place.
        Session* last = live_.sessions.back();
        live_.sessions[liveAt_] = last;
        last->liveAt_ = liveAt_;
        live_.sessions.pop_back();
      }
    }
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
    {
      const std::lock_guard<std::mutex> lock(live_.mutex);
      liveAt_ = live_.sessions.size();
      live_.sessions.push_back(this);
    }
    error_code ignored;
    socket_.set_option(tcp::no_delay(true), ignored);
    // Replies are written at once where the socket takes them, and only
    // what it does not take waits for the reactor.
    socket_.non_blocking(true, ignored);
    asio::dispatch(socket_.get_executor(),
                   [self = shared_from_this()] { self->awaitRequest(); });
    return true;
  }

  // The executor of the session's thread.
  auto get_executor() { return socket_.get_executor(); }

  // Called on the session's thread when the server stops: a connection that
  // waits on its client ends now; one whose reply is being made or written
  // ends once it is sent.
  void stop() {
    stopping_ = true;
    if (phase_ != Phase::Writing && phase_ != Phase::Parsing) closeNow();
  }

  // The sessions of `live` past their deadline at `now`, each held, its
  // deadline cleared: the caller closes them. Linear in the thread's
  // connections.
  static void expired(Live& live, Clock::time_point now,
                      std::vector<std::shared_ptr<Session>>& out) {
    const std::lock_guard<std::mutex> lock(live.mutex);
    for (Session* session : live.sessions) {
      if (session->deadline_ > now) continue;
      // One whose last owner is going is ending anyway.
      if (auto held = session->weak_from_this().lock()) {
        session->deadline_ = kNever;
        out.push_back(std::move(held));
      }
    }
  }

  // Past its deadline, on its own thread: what waits on the client ends
  // with an error, and its handler closes the connection.
  void expire() {
    error_code ignored;
    socket_.close(ignored);
  }

  // When the connection began to wait for its head; the caller holds the
  // waiting list's lock.
  Clock::time_point waitingSince() const { return waitSince_; }

  // Takes the connection that has waited longest for a request head out of
  // `waiting` and out of the count of open connections, and closes it on its
  // own thread; false when no connection waits. The caller holds
  // waiting.mutex.
  static bool evictOldest(Waiting& waiting) {
    if (waiting.oldest == nullptr) return false;
    Session* oldest = waiting.oldest;
    oldest->unlist();
    oldest->evicted_ = true;
    --oldest->shared_.open;
    // The session is alive: it leaves the list, under this lock, before it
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
    if (!listed_) return;
    (waitPrev_ != nullptr ? waitPrev_->waitNext_ : waiting_.oldest) = waitNext_;
    (waitNext_ != nullptr ? waitNext_->waitPrev_ : waiting_.newest) = waitPrev_;
    waitPrev_ = waitNext_ = nullptr;
    listed_ = false;
  }

  // Lists the connection as waiting for a request head since now; false if
  // it has been evicted already.
  bool listWaiting() {
    const std::lock_guard<std::mutex> lock(waiting_.mutex);
    if (evicted_) return false;
    if (!listed_) {
      // A new connection has waited since its accept, which may be before
      // others listed since: it goes in its place by time, walking past
      // those (at most the thread's connections; none for a kept-alive
      // one, whose time is now).
      waitSince_ = served_ == 0 ? accepted_ : Clock::now();
      Session* before = waiting_.newest;
      while (before != nullptr && before->waitSince_ > waitSince_) {
        before = before->waitPrev_;
      }
      waitPrev_ = before;
      waitNext_ = before != nullptr ? before->waitNext_ : waiting_.oldest;
      (before != nullptr ? before->waitNext_ : waiting_.oldest) = this;
      (waitNext_ != nullptr ? waitNext_->waitPrev_ : waiting_.newest) = this;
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
    deadline_ = Clock::now() + (served_ == 0 ? limits().silent : limits().idle);
    socket_.async_read_some(
        buffer_.prepare(kReadSize),
        [self = shared_from_this()](error_code ec, std::size_t bytes) {
          self->deadline_ = kNever;
          if (ec) return self->closeNow();
          self->buffer_.commit(bytes);
          self->readHead(Clock::now());
        });
  }

  void readHead(Clock::time_point firstByte) {
    phase_ = Phase::Head;
    head_.clear();
    body_.clear();
    reader_.emplace(head_, body_);
    reader_->header_limit(static_cast<std::uint32_t>(limits().maxHead));
    // The body's size is judged once the head is in, not by the parser.
    reader_->body_limit(std::numeric_limits<std::uint64_t>::max());
    // The parser stops at the end of the head: nothing of a body is read
    // before the head is judged.
    reader_->eager(false);
    headDeadline_ = firstByte + limits().head;
    parseHead();
  }

  // Parses what the buffer holds of the head, and reads more until it is
  // whole, within the head's deadline.
  void parseHead() {
    if (buffer_.size() > 0) {
      error_code ec;
      const std::size_t used = reader_->put(buffer_.data(), ec);
      buffer_.consume(used);
      if (reader_->is_header_done()) return onHead({});
      if (ec != http::error::need_more) return onHead(ec);
    }
    if (buffer_.size() == buffer_.max_size()) {
      return onHead(http::error::buffer_overflow);
    }
    deadline_ = headDeadline_;
    socket_.async_read_some(
        buffer_.prepare(buffer_.max_size() - buffer_.size()),
        [self = shared_from_this()](error_code ec, std::size_t bytes) {
          self->deadline_ = kNever;
          // The client went, or its time ran out: no one to answer.
          if (ec) return self->closeNow();
          self->buffer_.commit(bytes);
          self->parseHead();
        });
  }

  void onHead(error_code ec) {
    if (phase_ == Phase::Closed) return;
    // From here the connection has a request to answer.
    if (!unlistWaiting()) return closeNow();
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
      // A request line not yet parsed is what is too long: its target.
      return respond(
          head_.target.empty()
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
    const std::size_t hosts = head_.hosts;
    // An HTTP/1.1 request names its host once; HTTP/1.0 may leave it out.
    if (hosts > 1 || (hosts == 0 && head_.version >= 11) ||
        (hosts == 1 && !head_.hostIsValid)) {
      return respond(refusal(400,
                             "The request must have one Host field, "
                             "with a host and port only."));
    }
    target_ = originForm(head_.target);
    const bool chunked = head_.transferCodings != 0;
    const auto length = reader_->content_length();
    const bool hasBody = chunked || length.value_or(0) > 0;
    if (chunked && !head_.chunkedOnly) {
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
    if (head_.methodString != resource_->method) {
      Outgoing out{problemReply(405, "This resource takes only " +
                                         std::string(resource_->method) + "."),
                   resource_, hasBody};
      return respond(std::move(out));
    }
    if (!resource_->takesBody) {
      if (hasBody) {
        return respond(refusal(413, "This resource takes no request body."));
      }
      compute({});
      return send(nullptr, false);
    }
    if (!head_.identityOnly) {
      return respond(refusal(415,
                             "The request body must not be compressed "
                             "or otherwise encoded."));
    }
    if (!chunked && !length) {
      return respond(refusal(411, "A request body needs a Content-Length."));
    }
    if (length.value_or(0) > limits().maxBody) {
      return respond(tooLarge());
    }
    if (head_.multipart) {
      return respond(refusal(415, "The request body is JSON, not a form."));
    }
    // A chunked body is given room for the limit at once: it then grows
    // without copies, and its pages take memory only as its bytes arrive.
    chunked_ = chunked;
    bodyBytes_ = chunked ? limits().maxBody
                         : std::max<std::size_t>(
                               static_cast<std::size_t>(length.value_or(0)), 1);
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
    reader_->body_limit(limits().maxBody);
    reader_->eager(true);
    bodyStart_ = Clock::now();
    if (head_.expectsContinue && head_.version >= 11) {
      static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
      deadline_ = Clock::now() + limits().write;
      asio::async_write(
          socket_, asio::buffer(kContinue, sizeof kContinue - 1),
          [self = shared_from_this()](error_code ec, std::size_t) {
            self->deadline_ = kNever;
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
    const auto received = reserved_ == 0 ? 0 : body_.size();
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
    if (reader_->is_done()) return onBody();  // an empty body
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
      const std::size_t used = reader_->put(buffer_.data(), ec);
      buffer_.consume(used);
      scanned_ -= std::min(scanned_, used);
      if (ec == http::error::body_limit) return respond(tooLarge());
      if (ec && ec != http::error::need_more) return respond(badFraming());
      if (reader_->is_done()) return onBody();
      // Beast asks for more only with nothing whole left to parse.
      if (used != 0 && !ec && buffer_.size() > 0) return readBody();
    }
    if (buffer_.size() == buffer_.max_size()) {
      // A chunk line or trailers longer than a read: not a body this
      // service takes.
      return respond(badFraming());
    }
    deadline_ = bodyDeadline();
    socket_.async_read_some(
        buffer_.prepare(buffer_.max_size() - buffer_.size()),
        [self = shared_from_this()](error_code ec, std::size_t bytes) {
          self->deadline_ = kNever;
          // Past a deadline the socket is closed already: there is no one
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
    auto executor = socket_.get_executor();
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
    budgetWaited_ = true;
    budgetTimer_.expires_at(bodyStart_ + limits().body);
    budgetTimer_.async_wait([self = shared_from_this()](error_code ec) {
      if (ec || self->phase_ != Phase::Budget) return;
      self->respond(refusal(503, "The service is busy; try again later."));
    });
  }

  void granted() {
    phase_ = Phase::Body;
    reserved_ = bodyBytes_;
    body_.reserve(bodyBytes_);
    readBody();
  }

  void onBody() {
    const std::size_t size = body_.size();
    if (size <= kSmallBody || shared_.parsers == nullptr) {
      compute(body_);
      send(nullptr, false);
      if (size >= kTrimAfter) malloc_trim(0);
      return;
    }
    // A large body's parse takes tens of milliseconds: on the parse pool it
    // holds up no other connection on this thread. The body and the reply
    // are left alone here meanwhile.
    phase_ = Phase::Parsing;
    asio::post(*shared_.parsers, [self = shared_from_this()] {
      self->compute(self->body_);
      // The parse's memory goes back to the system here, where the time it
      // takes holds up no connection; the body, mapped on its own, goes back
      // as it is freed.
      if (self->body_.size() >= kTrimAfter) malloc_trim(0);
      asio::post(self->get_executor(), [self] { self->send(nullptr, false); });
    });
  }

  // The service's reply to the request, into reply_, from any thread.
  void compute(std::string_view body) {
    try {
      shared_.service.serve(*resource_, target_, body, head_.acceptLanguage,
                            reply_);
    } catch (const std::exception& fault) {
      shared_.log(std::string("handler failed: ") + fault.what());
      reply_ = problemReply(500,
                            "The service could not answer the "
                            "request.");
    }
  }

  // Sends one of the server's own replies.
  void respond(Outgoing out) {
    reply_ = std::move(out.reply);
    send(out.allow, out.close);
  }

  // Sends reply_; the request's parser goes first, and its body's memory
  // unless it is a connection's usual size.
  void send(const Resource* allow, bool close) {
    for (const std::string& line : reply_.logLines) shared_.log(line);
    if (budgetWaited_) budgetTimer_.cancel();
    budgetWaited_ = false;
    bool keepAlive = false;
    bool head = false;
    if (reader_) {
      // HTTP/1.0 gets its reply and the connection ends.
      keepAlive = head_.version >= 11 && reader_->keep_alive();
      head = head_.method == http::verb::head;
    }
    reader_.reset();
    if (body_.capacity() > kKeepBody) std::string().swap(body_);
    if (reserved_ != 0) {
      shared_.bodies.release(reserved_, smallBody_);
      reserved_ = 0;
    }
    chunkLines_ = {};
    scanned_ = 0;
    resource_ = nullptr;
    close_ = close || !keepAlive || stopping_;
    ResponseHead response;
    response.status = static_cast<unsigned>(reply_.status);
    response.contentType = reply_.contentType;
    // The words were chosen by the request's Accept-Language.
    response.contentLanguage = reply_.contentLanguage;
    if (allow != nullptr) response.allow = allow->method;
    response.close = close_;
    response.contentLength = reply_.body.size();
    writeResponseHead(response, responseHead_);
    ++served_;
    phase_ = Phase::Writing;
    // A HEAD's length is as for GET, with no bytes.
    outgoing_[0] = asio::buffer(responseHead_);
    outgoing_[1] = head ? asio::const_buffer() : asio::buffer(reply_.body);
    error_code ec;
    const std::size_t sent = socket_.write_some(outgoing_, ec);
    if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
      return onWritten(ec);
    }
    const std::size_t whole = outgoing_[0].size() + outgoing_[1].size();
    if (!ec && sent == whole) return onWritten({});
    // What the socket did not take waits for the client, within the write
    // deadline.
    const std::size_t fromHead = std::min(sent, outgoing_[0].size());
    outgoing_[0] += fromHead;
    outgoing_[1] += sent - fromHead;
    deadline_ = Clock::now() + limits().write;
    asio::async_write(socket_, outgoing_,
                      [self = shared_from_this()](error_code ec, std::size_t) {
                        self->deadline_ = kNever;
                        self->onWritten(ec);
                      });
  }

  void onWritten(error_code ec) {
    if (reply_.body.capacity() > kKeepBody) std::string().swap(reply_.body);
    if (ec) return closeNow();
    if (close_ || stopping_) return linger();
    if (buffer_.size() > 0) {
      // A pipelined request: answered from the context, so that a buffer
      // full of them does not nest a call for each.
      asio::post(get_executor(),
                 [self = shared_from_this()] { self->awaitRequest(); });
      return;
    }
    awaitRequest();
  }

  // Ends the connection after a reply: no more is sent, and what the client
  // still sends is dropped for a short while, so that closing with unread
  // bytes does not reset the connection before the client has the reply.
  void linger() {
    phase_ = Phase::Closed;
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    buffer_.clear();
    deadline_ = Clock::now() + kLinger;
    drain();
  }

  void drain() {
    socket_.async_read_some(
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
    deadline_ = kNever;
    if (budgetWaited_) budgetTimer_.cancel();
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  const Clock::time_point accepted_;
  tcp::socket socket_;
  Shared& shared_;
  Waiting& waiting_;
  Live& live_;
  beast::flat_buffer buffer_;
  asio::steady_timer budgetTimer_;
  // Kept from one request to the next, so that a request of the usual
  // size allocates nothing: its head, its body, the reply and its head.
  RequestHead head_;
  std::string body_;
  std::optional<RequestReader> reader_;
  Reply reply_;
  std::string responseHead_;
  std::array<asio::const_buffer, 2> outgoing_;
  Phase phase_ = Phase::Waiting;
  // When what waits on the client now must be done, or kNever; read by the
  // thread's sweep.
  Clock::time_point deadline_ = kNever;
  Clock::time_point headDeadline_;
  std::size_t liveAt_ = std::numeric_limits<std::size_t>::max();
  // The request's target in origin form, and its resource.
  std::string_view target_;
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
  bool budgetWaited_ = false;
  // Under waiting_.mutex: listed as waiting for a head since waitSince_,
  // between waitPrev_ and waitNext_; closed to make room for a newer
  // connection.
  Clock::time_point waitSince_;
  Session* waitPrev_ = nullptr;
  Session* waitNext_ = nullptr;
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
  // list: O(threads).
  bool evict() {
    Waiting* oldest = nullptr;
    Clock::time_point since = Clock::time_point::max();
    for (Waiting& waiting : shared_.waiting) {
      const std::lock_guard<std::mutex> lock(waiting.mutex);
      if (waiting.oldest != nullptr && waiting.oldest->waitingSince() < since) {
        since = waiting.oldest->waitingSince();
        oldest = &waiting;
      }
    }
    if (oldest == nullptr) return false;
    {
      // Its oldest may have got its head meanwhile: the next in its list is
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

// One thread's sweep of its connections' deadlines, every kSweep on its
// context: linear in the thread's connections each time.
class Sweep {
 public:
  Sweep(asio::io_context& context, Live& live) : timer_(context), live_(live) {}

  void arm() {
    timer_.expires_after(kSweep);
    timer_.async_wait([this](error_code ec) {
      if (ec) return;
      Session::expired(live_, Clock::now(), due_);
      for (const auto& session : due_) session->expire();
      due_.clear();
      arm();
    });
  }

 private:
  asio::steady_timer timer_;
  Live& live_;
  std::vector<std::shared_ptr<Session>> due_;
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
  // After the contexts, so that the timers go first.
  std::vector<std::unique_ptr<Sweep>> sweeps;
  for (int i = 0; i < threads; ++i) {
    sweeps.push_back(
        std::make_unique<Sweep>(*contexts[static_cast<std::size_t>(i)],
                                shared.live[static_cast<std::size_t>(i)]));
    sweeps.back()->arm();
  }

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
