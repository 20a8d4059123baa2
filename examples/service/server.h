// server.h - the HTTP side of orders-service: a fixed pool of threads
// serving asynchronous connections on 127.0.0.1, with a deadline for every
// wait on a client and a bound on everything a client can make it hold.

#ifndef ORDERS_SERVICE_SERVER_H
#define ORDERS_SERVICE_SERVER_H

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

class OrdersService;

// What a client may make the server hold, and for how long.
struct ServerLimits {
  std::size_t threads = 1;
  // Open at once: past it a new connection closes the one that has waited
  // longest for a request head, or is closed itself when every connection
  // has a request in flight.
  std::size_t maxConnections = 1024;
  std::size_t maxBody = std::size_t{4} << 20;  // by Content-Length or chunks
  std::size_t maxHead = 8 * 1024;              // request line and header fields
  // A new connection that sends nothing is closed after `silent`; once its
  // first byte is in, the head must be complete within `head`. The body must
  // arrive within `body` in all, and after `bodyGrace` at `minBodyRate` bytes
  // a second at least. Between requests a connection may idle for `idle`.
  // A reply the client does not take within `write` ends the connection.
  std::chrono::milliseconds silent{10000};
  std::chrono::milliseconds head{10000};
  std::chrono::milliseconds body{30000};
  std::chrono::milliseconds bodyGrace{5000};
  std::size_t minBodyRate = 16 * 1024;
  std::chrono::milliseconds idle{5000};
  std::chrono::milliseconds write{10000};
  // After SIGTERM or SIGINT: how long replies in flight may take to finish.
  std::chrono::milliseconds stopGrace{4000};
};

// Listens on 127.0.0.1:`port` (0: a free port), calls `listening` with the
// port bound, and serves `service` until SIGTERM or SIGINT. Then it stops
// accepting, closes idle and slow connections, lets replies in flight finish
// within `limits.stopGrace`, and returns 0; 1 when it cannot listen.
// `log` takes one whole line of the service's log at a time, from any thread.
int serve(const OrdersService& service, const ServerLimits& limits, int port,
          const std::function<void(int port)>& listening,
          const std::function<void(const std::string&)>& log);

#endif  // ORDERS_SERVICE_SERVER_H
