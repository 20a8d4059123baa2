// http_wire.h - orders-service's side of HTTP/1.1 on the wire: a request
// read into memory a connection keeps from one request to the next, and a
// reply's head written into a reused string. Neither allocates once its
// strings have grown to a connection's usual request.

#ifndef ORDERS_SERVICE_HTTP_WIRE_H
#define ORDERS_SERVICE_HTTP_WIRE_H

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>
#include <cstddef>
#include <string>
#include <string_view>

// What the server decides from a request's head: the request line and the
// few fields it reads, each judged as it arrives. Cleared, not freed,
// between requests.
struct RequestHead {
  boost::beast::http::verb method = boost::beast::http::verb::unknown;
  std::string methodString;
  std::string target;  // as sent; empty until the request line is read
  unsigned version = 11;
  std::size_t hosts = 0;
  bool hostIsValid = true;          // the first Host value
  std::string acceptLanguage;       // every Accept-Language field, one list
  std::size_t transferCodings = 0;  // Transfer-Encoding fields
  bool chunkedOnly = false;         // the first is exactly "chunked"
  bool identityOnly = true;         // every Content-Encoding lists identity
  bool multipart = false;           // the first Content-Type is multipart/
  bool expectsContinue = false;     // the first Expect is 100-continue

  void clear();
};

// A Host value as a host and optional port may be written. Linear in it.
bool isHostValue(std::string_view value);

// Beast's parser, keeping only what RequestHead holds and the body's bytes
// (appended to `body`, a connection's own). One per request; its head and
// body outlive it. Trailer fields of a chunked body are read and dropped.
class RequestReader : public boost::beast::http::basic_parser<true> {
 public:
  RequestReader(RequestHead& head, std::string& body)
      : head_(head), body_(body) {}

 private:
  using error_code = boost::beast::error_code;
  using string_view = boost::beast::string_view;

  void on_request_impl(boost::beast::http::verb method, string_view methodText,
                       string_view target, int version,
                       error_code& ec) override;
  void on_response_impl(int, string_view, int, error_code&) override {}
  void on_field_impl(boost::beast::http::field name, string_view nameText,
                     string_view value, error_code& ec) override;
  void on_header_impl(error_code&) override { headerDone_ = true; }
  void on_body_init_impl(const boost::optional<std::uint64_t>&,
                         error_code&) override {}
  std::size_t on_body_impl(string_view body, error_code&) override {
    body_.append(body.data(), body.size());
    return body.size();
  }
  void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, string_view body,
                                 error_code&) override {
    body_.append(body.data(), body.size());
    return body.size();
  }
  void on_finish_impl(error_code&) override {}

  RequestHead& head_;
  std::string& body_;
  bool headerDone_ = false;
  bool seenType_ = false;
  bool seenExpect_ = false;
};

// A reply's head as the server sends it.
struct ResponseHead {
  unsigned status = 200;
  std::string_view contentType;
  std::string_view contentLanguage;  // with Vary: Accept-Language; or empty
  std::string_view allow;            // a 405's method; or empty
  bool close = false;                // Connection: close
  std::size_t contentLength = 0;
};

// The status line and fields of `head`, in the order Beast's serializer
// wrote the fields the server set, into `out` (cleared first).
void writeResponseHead(const ResponseHead& head, std::string& out);

#endif  // ORDERS_SERVICE_HTTP_WIRE_H
