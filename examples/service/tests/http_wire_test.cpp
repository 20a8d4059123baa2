// The server's own head writer and request reader against Beast's message
// and serializer, which the server used before: the same bytes on the wire,
// and the same fields read.

#include "http_wire.h"

#include <gtest/gtest.h>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <sstream>
#include <string>

namespace {

namespace beast = boost::beast;
namespace http = beast::http;

beast::string_view bv(std::string_view text) {
  return {text.data(), text.size()};
}

// The reply as the server built it with Beast's message.
std::string beastReply(const ResponseHead& head, const std::string& body) {
  http::response<http::string_body> response;
  response.version(11);
  response.result(head.status);
  response.set(http::field::content_type, bv(head.contentType));
  if (!head.contentLanguage.empty()) {
    response.set(http::field::content_language, bv(head.contentLanguage));
    response.set(http::field::vary, "Accept-Language");
  }
  if (!head.allow.empty()) response.set(http::field::allow, bv(head.allow));
  if (head.close) response.set(http::field::connection, "close");
  response.body() = body;
  response.prepare_payload();
  response.keep_alive(!head.close);
  std::ostringstream out;
  out << response;
  return out.str();
}

TEST(HttpWire, WritesTheHeadBeastWrote) {
  const std::string body = R"({"accepted":["api_key"]})";
  const ResponseHead rows[] = {
      {200, "application/json", "", "", false, body.size()},
      {400, "application/problem+json", "de", "", false, body.size()},
      {400, "application/problem+json", "en", "", true, body.size()},
      {405, "application/problem+json", "", "PATCH", true, body.size()},
      {404, "application/problem+json", "", "", false, body.size()},
      {413, "application/problem+json", "", "", true, body.size()},
      {414, "application/problem+json", "", "", true, body.size()},
      {431, "application/problem+json", "", "", true, body.size()},
      {500, "application/problem+json", "", "", false, body.size()},
      {503, "application/problem+json", "", "", true, body.size()},
  };
  std::string head;
  for (const ResponseHead& row : rows) {
    SCOPED_TRACE(row.status);
    writeResponseHead(row, head);
    EXPECT_EQ(head + body, beastReply(row, body));
  }
  // An empty body says so, and the string is reused, not appended to.
  writeResponseHead({200, "application/json", "", "", false, 0}, head);
  EXPECT_EQ(head, beastReply({200, "application/json", "", "", false, 0}, ""));
}

// Parses `text` with the server's reader, head then body, as the server
// does; false if the parser refuses it.
bool readRequest(const std::string& text, RequestHead& head, std::string& body,
                 RequestReader*& out, std::optional<RequestReader>& reader) {
  head.clear();
  body.clear();
  reader.emplace(head, body);
  reader->eager(false);
  beast::error_code ec;
  std::size_t used = reader->put(boost::asio::buffer(text), ec);
  if (ec || !reader->is_header_done()) return false;
  reader->eager(true);
  if (!reader->is_done()) {
    reader->put(boost::asio::buffer(text.data() + used, text.size() - used),
                ec);
    if (ec) return false;
  }
  out = &*reader;
  return true;
}

TEST(HttpWire, ReadsTheFieldsTheServerJudges) {
  RequestHead head;
  std::string body;
  std::optional<RequestReader> reader;
  RequestReader* parsed = nullptr;
  ASSERT_TRUE(readRequest(
      "POST /orders/search?x=1 HTTP/1.1\r\nHost: a:1\r\nhost: b\r\n"
      "Accept-Language: de\r\nAccept-Language: en;q=0.5\r\n"
      "Content-Encoding: identity\r\nContent-Encoding: gzip\r\n"
      "Content-Type: Multipart/form-data\r\nContent-Type: application/json\r\n"
      "Expect: 100-Continue\r\nContent-Length: 2\r\n\r\n{}",
      head, body, parsed, reader));
  EXPECT_EQ(head.method, http::verb::post);
  EXPECT_EQ(head.methodString, "POST");
  EXPECT_EQ(head.target, "/orders/search?x=1");
  EXPECT_EQ(head.version, 11u);
  EXPECT_EQ(head.hosts, 2u);
  EXPECT_TRUE(head.hostIsValid);
  EXPECT_EQ(head.acceptLanguage, "de,en;q=0.5");
  EXPECT_FALSE(head.identityOnly);  // a coding in the second field
  EXPECT_TRUE(head.multipart);      // the first Content-Type
  EXPECT_TRUE(head.expectsContinue);
  EXPECT_EQ(body, "{}");
  EXPECT_TRUE(parsed->keep_alive());

  // A chunked body whole, its trailers dropped; the host judged; HTTP/1.0.
  ASSERT_TRUE(readRequest(
      "PATCH /orders/7 HTTP/1.0\r\nHost: a b\r\nTransfer-Encoding: chunked\r\n"
      "Content-Encoding: identity, identity\r\n\r\n"
      "2\r\n{\"\r\n3\r\na\":\r\n1\r\n1\r\n0\r\nHost: x\r\n\r\n}",
      head, body, parsed, reader));
  EXPECT_EQ(head.version, 10u);
  EXPECT_EQ(head.hosts, 1u);
  EXPECT_FALSE(head.hostIsValid);
  EXPECT_EQ(head.transferCodings, 1u);
  EXPECT_TRUE(head.chunkedOnly);
  EXPECT_TRUE(head.identityOnly);
  EXPECT_FALSE(head.expectsContinue);
  EXPECT_EQ(body, "{\"a\":1");
  EXPECT_FALSE(parsed->keep_alive());

  // What a second request leaves of the first: nothing.
  ASSERT_TRUE(
      readRequest("GET /orders HTTP/1.1\r\nHost: h\r\n"
                  "Connection: close\r\n\r\n",
                  head, body, parsed, reader));
  EXPECT_EQ(head.acceptLanguage, "");
  EXPECT_EQ(head.transferCodings, 0u);
  EXPECT_TRUE(head.identityOnly);
  EXPECT_FALSE(head.multipart);
  EXPECT_EQ(body, "");
  EXPECT_FALSE(parsed->keep_alive());
}

}  // namespace
