// http_wire.cpp - reading a request's head and writing a reply's.

#include "http_wire.h"

#include <algorithm>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/status.hpp>
#include <charconv>

namespace {

namespace beast = boost::beast;
namespace http = beast::http;

// Wraps the same bytes without copying them, so the result is valid only while the text behind it
// is.
std::string_view view(beast::string_view text) {
  return {text.data(), text.size()};
}

// Whether a Content-Encoding value lists identity alone (or nothing).
// Linear in the value.
bool isIdentityValue(std::string_view value) {
  // With "identity, gzip", the first pass ends at the comma, index 8, and accepts "identity". The
  // next starts at 9, trims " gzip" to "gzip" and returns false.
  std::size_t at = 0;
  while (at <= value.size()) {
    std::size_t end = value.find(',', at);
    if (end == std::string_view::npos) end = value.size();
    std::string_view coding = value.substr(at, end - at);
    while (!coding.empty() &&
           (coding.front() == ' ' || coding.front() == '\t')) {
      coding.remove_prefix(1);
    }
    while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t')) {
      coding.remove_suffix(1);
    }
    // Empty elements are skipped, so "" and "identity,," both return true.
    if (!coding.empty() &&
        !beast::iequals(beast::string_view(coding.data(), coding.size()),
                        "identity")) {
      return false;
    }
    at = end + 1;
  }
  return true;
}

// The value is written as it stands, so it must hold no CR or LF, which would end the line early.
void appendField(std::string& out, http::field name, std::string_view value) {
  const beast::string_view text = http::to_string(name);
  out.append(text.data(), text.size());
  out += ": ";
  out.append(value);
  out += "\r\n";
}

}  // namespace

// These defaults are what a head without the optional fields reads as. identityOnly has to start
// true because each Content-Encoding field is ANDed into it. hostIsValid is also true with no Host
// at all, so only hosts tells that the field is absent.
void RequestHead::clear() {
  method = http::verb::unknown;
  methodString.clear();
  target.clear();
  version = 11;
  hosts = 0;
  hostIsValid = true;
  acceptLanguage.clear();
  transferCodings = 0;
  chunkedOnly = false;
  identityOnly = true;
  multipart = false;
  expectsContinue = false;
}

// Tests characters, not structure: "a:b:c" passes, and so does an empty value, since all_of is
// true for an empty range.
bool isHostValue(std::string_view value) {
  static constexpr std::string_view kAllowed =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
      "-._~%!$&'()*+;=:[]";
  return std::all_of(value.begin(), value.end(), [](char c) {
    return kAllowed.find(c) != std::string_view::npos;
  });
}

void RequestReader::on_request_impl(http::verb method, string_view methodText,
                                    string_view target, int version,
                                    error_code&) {
  // Method and target are copied because the parser's views need not outlive this call.
  head_.method = method;
  head_.methodString.assign(methodText.data(), methodText.size());
  head_.target.assign(target.data(), target.size());
  head_.version = static_cast<unsigned>(version);
}

void RequestReader::on_field_impl(http::field name, string_view,
                                  string_view value, error_code&) {
  if (headerDone_) return;  // a trailer: the server reads none
  switch (name) {
    case http::field::host:
      // Only the first Host is tested; a repeat just raises the count, so hostIsValid has to be
      // read together with hosts.
      if (head_.hosts++ == 0) head_.hostIsValid = isHostValue(view(value));
      break;
    case http::field::accept_language:
      // Repeated fields become one list: "en" and then "de" give "en,de".
      if (!head_.acceptLanguage.empty()) head_.acceptLanguage += ',';
      head_.acceptLanguage.append(value.data(), value.size());
      break;
    case http::field::transfer_encoding:
      // Exactly "chunked": anything else (identity, gzip, a list) is a
      // coding the service does not take.
      if (head_.transferCodings++ == 0) {
        // A second field leaves this flag as the first set it, so transferCodings must be read
        // too.
        head_.chunkedOnly = beast::iequals(value, "chunked");
      }
      break;
    case http::field::content_encoding:
      // A coding in a second field counts as much as one in the first.
      head_.identityOnly = head_.identityOnly && isIdentityValue(view(value));
      break;
    case http::field::content_type:
      if (!seenType_) {
        // Compares the prefix in any letter case, so "Multipart/Form-Data" counts. The first
        // Content-Type decides and later ones are ignored.
        head_.multipart = value.size() >= 10 &&
                          beast::iequals(value.substr(0, 10), "multipart/");
      }
      seenType_ = true;
      break;
    case http::field::expect:
      if (!seenExpect_) {
        head_.expectsContinue = beast::iequals(value, "100-continue");
      }
      seenExpect_ = true;
      break;
    default:
      break;
  }
}

// Replaces whatever out held.
void writeResponseHead(const ResponseHead& head, std::string& out) {
  out.assign("HTTP/1.1 ");
  char digits[24];
  // to_chars writes no terminating null, so written.ptr marks where the digits end.
  auto written = std::to_chars(digits, digits + sizeof digits, head.status);
  out.append(digits, written.ptr);
  out += ' ';
  const beast::string_view reason =
      http::obsolete_reason(static_cast<http::status>(head.status));
  out.append(reason.data(), reason.size());
  out += "\r\n";
  appendField(out, http::field::content_type, head.contentType);
  if (!head.contentLanguage.empty()) {
    appendField(out, http::field::content_language, head.contentLanguage);
    appendField(out, http::field::vary, "Accept-Language");
  }
  if (!head.allow.empty()) appendField(out, http::field::allow, head.allow);
  // The buffer can be reused because the status digits are already copied into out.
  written = std::to_chars(digits, digits + sizeof digits, head.contentLength);
  appendField(out, http::field::content_length,
              std::string_view(digits, written.ptr - digits));
  // Last, where Beast's keep_alive() put it.
  if (head.close) appendField(out, http::field::connection, "close");
  // The empty line ends the head; the body's bytes come right after it.
  out += "\r\n";
}
