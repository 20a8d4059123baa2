// formats.cpp - the shapes a "format" member names.
//
// Each shape is tested by hand against its grammar, written out above the
// function that tests it (ABNF, as the RFCs write it). The tests read bytes,
// not characters: only ASCII is ever accepted, so a byte of 0x80 or more, or
// a NUL, fails every shape. Nothing allocates, and every test is linear in
// the text: each loop says its worst case, and no byte is looked at more than
// a fixed number of times.

#include "parameterchecker/internal/formats.h"

namespace paramcheck::internal::formats {

namespace {

// Character classes, ASCII only (no locale: <cctype> could take a byte of
// 0x80 or more for a letter).
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isAlpha(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isHex(char c) {
  return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// ASCII case folding of one letter, for the grammars' case-insensitive
// literals ("T", "Z", "IPv6:", "v").
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// RFC 3986: unreserved = ALPHA / DIGIT / "-" / "." / "_" / "~"
bool isUnreserved(char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' ||
         c == '~';
}

// RFC 3986: sub-delims = "!" / "$" / "&" / "'" / "(" / ")" / "*" / "+" / ","
//                        / ";" / "="
bool isSubDelim(char c) {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

// RFC 5322: atext = ALPHA / DIGIT / "!" / "#" / "$" / "%" / "&" / "'" / "*"
//                   / "+" / "-" / "/" / "=" / "?" / "^" / "_" / "`" / "{"
//                   / "|" / "}" / "~"
bool isAtext(char c) {
  if (isAlpha(c) || isDigit(c)) {
    return true;
  }
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '/':
    case '=':
    case '?':
    case '^':
    case '_':
    case '`':
    case '{':
    case '|':
    case '}':
    case '~':
      return true;
    default:
      return false;
  }
}

// The value of exactly two decimal digits at `at`, or -1 when either is not a
// digit. The caller has checked that both bytes exist.
int twoDigits(std::string_view text, std::size_t at) {
  // A byte below '0' wraps around to a large value: one test per digit.
  const unsigned tens = static_cast<unsigned char>(text[at]) - unsigned{'0'};
  const unsigned ones =
      static_cast<unsigned char>(text[at + 1]) - unsigned{'0'};
  if (tens > 9 || ones > 9) {
    return -1;
  }
  return static_cast<int>(tens * 10 + ones);
}

// Whether every byte of `text` is one `allowed` takes or starts a
// percent-encoding:
//   *( allowed / pct-encoded )     pct-encoded = "%" HEXDIG HEXDIG
// Worst case: one pass over the text, each byte looked at once or twice.
template <typename Allowed>
bool allPercentEncoded(std::string_view text, Allowed allowed) {
  std::size_t i = 0;
  while (i < text.size()) {  // at most text.size() rounds
    if (text[i] == '%') {
      if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
        return false;
      }
      i += 3;
    } else if (allowed(text[i])) {
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

// RFC 3986: pchar = unreserved / pct-encoded / sub-delims / ":" / "@";
// this is the unencoded part of it.
bool isPcharByte(char c) {
  return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@';
}

// The unencoded bytes of a path (pchar / "/") and of a query or fragment
// (RFC 3986: query = fragment = *( pchar / "/" / "?" )).
bool isPathByte(char c) { return isPcharByte(c) || c == '/'; }
bool isQueryByte(char c) { return isPathByte(c) || c == '?'; }

// RFC 3339 section 5.6, with the calendar of section 5.7:
//   full-date = date-fullyear "-" date-month "-" date-mday
//   date-fullyear = 4DIGIT ; date-month = 2DIGIT (01-12)
//   date-mday = 2DIGIT (01-28, 01-29, 01-30, 01-31 by month and year)
// February has 29 days in a year divisible by 4, except one divisible by 100
// and not by 400 (so 2000 and 0000 are leap years, 1900 is not).
// Worst case: a fixed 10 bytes.
bool isDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
    return false;
  }
  const int century = twoDigits(text, 0);
  const int yearInCentury = twoDigits(text, 2);
  const int month = twoDigits(text, 5);
  const int day = twoDigits(text, 8);
  if (century < 0 || yearInCentury < 0 || month < 1 || month > 12 || day < 1) {
    return false;
  }
  static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30,
                                    31, 31, 30, 31, 30, 31};
  if (day > kDays[month - 1]) {
    return false;
  }
  if (month != 2 || day != 29) {
    return true;
  }
  // The year's two halves spare a division: 100 divides the year iff its
  // last two digits are 0, and then 400 does iff 4 divides the century.
  return yearInCentury != 0 ? yearInCentury % 4 == 0 : century % 4 == 0;
}

// RFC 3339 section 5.6:
//   full-time = partial-time time-offset
//   partial-time = time-hour ":" time-minute ":" time-second [time-secfrac]
//   time-hour = 2DIGIT (00-23) ; time-minute = 2DIGIT (00-59)
//   time-second = 2DIGIT (00-60, 60 for a leap second; which moments may
//                 have one is not checked)
//   time-secfrac = "." 1*DIGIT
//   time-offset = "Z" / time-numoffset      ("Z" or "z": ABNF is blind to case)
//   time-numoffset = ("+" / "-") time-hour ":" time-minute
// The offset is required.
// Worst case: one pass over the fraction's digits, then a fixed 6 bytes.
bool isTime(std::string_view text) {
  if (text.size() < 9 || text[2] != ':' || text[5] != ':') {
    return false;
  }
  const int hour = twoDigits(text, 0);
  const int minute = twoDigits(text, 3);
  const int second = twoDigits(text, 6);
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 60) {
    return false;
  }
  std::size_t i = 8;
  if (text[i] == '.') {
    ++i;
    const std::size_t digits = i;
    while (i < text.size() && isDigit(text[i])) {  // at most text.size() rounds
      ++i;
    }
    if (i == digits || i == text.size()) {
      return false;
    }
  }
  const std::string_view offset(text.data() + i, text.size() - i);
  if (offset.size() == 1) {
    return lower(offset[0]) == 'z';
  }
  if (offset.size() != 6 || (offset[0] != '+' && offset[0] != '-') ||
      offset[3] != ':') {
    return false;
  }
  const int offsetHour = twoDigits(offset, 1);
  const int offsetMinute = twoDigits(offset, 4);
  return offsetHour >= 0 && offsetHour <= 23 && offsetMinute >= 0 &&
         offsetMinute <= 59;
}

// RFC 3339 section 5.6:
//   date-time = full-date "T" full-time     ("T" or "t"; no blank instead)
// Worst case: that of isDate and isTime, linear in the text.
bool isDateTime(std::string_view text) {
  return text.size() > 10 && lower(text[10]) == 't' &&
         isDate(std::string_view(text.data(), 10)) &&
         isTime(std::string_view(text.data() + 11, text.size() - 11));
}

// RFC 9562 section 4, the text form without braces or a "urn:uuid:" prefix:
//   UUID = 4hexOctet "-" 2hexOctet "-" 2hexOctet "-" 2hexOctet "-" 6hexOctet
//   hexOctet = HEXDIG HEXDIG     (either case)
// Any version and variant, the nil and the max UUID included.
// Worst case: a fixed 36 bytes.
bool isUuid(std::string_view text) {
  if (text.size() != 36) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {  // 36 rounds
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !isHex(text[i])) {
      return false;
    }
  }
  return true;
}

// Dotted decimal, as RFC 3986 writes it:
//   IPv4address = dec-octet "." dec-octet "." dec-octet "." dec-octet
//   dec-octet = "0" / %x31-39 0*2DIGIT, of value 0 to 255
// so "0" but not "00" or "01", and no blank, sign or other digit.
// Worst case: one pass over the text, stopping after 3 digits in a part.
bool isIpv4(std::string_view text) {
  std::size_t i = 0;
  for (int part = 0; part < 4; ++part) {  // 4 rounds
    if (part > 0) {
      if (i >= text.size() || text[i] != '.') {
        return false;
      }
      ++i;
    }
    const std::size_t start = i;
    int value = 0;
    // At most 3 rounds: no part has a fourth digit.
    while (i < text.size() && isDigit(text[i]) && i - start < 3) {
      value = value * 10 + (text[i] - '0');
      ++i;
    }
    const std::size_t length = i - start;
    if (length == 0 || value > 255 || (length > 1 && text[start] == '0')) {
      return false;
    }
  }
  return i == text.size();
}

// RFC 4291 section 2.2, the three text forms:
//   eight groups of 1 to 4 hex digits (either case) separated by ":";
//   "::" once at most, standing for one or more groups of zeros (so with it
//   at most seven groups are written), at the start, the end or between;
//   the last two groups written as an IPv4 address (isIpv4) instead.
// No zone ("%eth0"), brackets or prefix length ("/64").
// Worst case: one pass over the text; a run of hex digits longer than 4 stops
// it, and the IPv4 tail is read once, to the end.
bool isIpv6(std::string_view text) {
  std::size_t i = 0;
  int groups = 0;
  bool elided = false;
  if (text.size() >= 2 && text[0] == ':' && text[1] == ':') {
    elided = true;
    i = 2;
  }
  // Each round reads one group (or the IPv4 tail) and the separator after
  // it: at most 9 rounds, as the ninth finds eight groups read and stops.
  while (i < text.size()) {
    if (groups >= 8) {
      return false;
    }
    const std::size_t start = i;
    // At most 5 rounds: a fifth digit is already one too many.
    while (i < text.size() && isHex(text[i]) && i - start < 5) {
      ++i;
    }
    if (i < text.size() && text[i] == '.') {
      if (!isIpv4(text.substr(start))) {
        return false;
      }
      groups += 2;  // the tail is the rest of the text
      break;
    }
    if (i == start || i - start > 4) {
      return false;
    }
    ++groups;
    if (i == text.size()) {
      break;
    }
    if (text[i] != ':') {
      return false;
    }
    ++i;
    if (i < text.size() && text[i] == ':') {
      if (elided) {
        return false;
      }
      elided = true;
      ++i;
    } else if (i == text.size()) {
      return false;  // a single trailing ':'
    }
  }
  return elided ? groups <= 7 : groups == 8;
}

// RFC 1123 section 2.1 (a host name, with RFC 952's rules as it relaxes
// them):
//   hostname = label *( "." label )    at most 253 bytes, not empty
//   label = let-dig [ *61ldh-str let-dig ]     1 to 63 bytes
//   let-dig = ALPHA / DIGIT ; ldh = let-dig / "-"
// A label may start with a digit; no trailing dot, no empty label.
// Worst case: one pass over the text.
bool isHostname(std::string_view text) {
  if (text.empty() || text.size() > 253) {
    return false;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {  // text.size() + 1 rounds
    if (i < text.size() && text[i] != '.') {
      if (!isAlpha(text[i]) && !isDigit(text[i]) && text[i] != '-') {
        return false;
      }
      continue;
    }
    const std::size_t length = i - start;
    if (length == 0 || length > 63 || text[start] == '-' ||
        text[i - 1] == '-') {
      return false;
    }
    start = i + 1;
  }
  return true;
}

// RFC 5322 section 3.2.3, the only local part taken (no quoted string):
//   dot-atom-text = 1*atext *( "." 1*atext )
// Worst case: one pass over the text.
bool isDotAtom(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {  // text.size() rounds
    if (text[i] == '.' ? text[i - 1] == '.' : !isAtext(text[i])) {
      return false;
    }
  }
  return true;
}

// RFC 5321 section 4.1.2 and 4.1.3, ASCII only:
//   Mailbox = Local-part "@" ( Domain / address-literal )
//   Local-part = Dot-string (isDotAtom), at most 64 bytes (section 4.5.3.1.1)
//   Domain = a host name (isHostname)
//   address-literal = "[" ( IPv4-address-literal / IPv6-address-literal ) "]"
//   IPv4-address-literal = an IPv4 address (isIpv4)
//   IPv6-address-literal = "IPv6:" an IPv6 address (isIpv6); the tag in any
//                          case, as ABNF literals are
// The whole address at most 254 bytes (the 256 of a path, less its "<>").
// No quoted local part, no general address literal, no UTF-8.
// Worst case: a pass to find the "@", then one over each part.
bool isEmail(std::string_view text) {
  if (text.size() > 254) {
    return false;
  }
  const std::size_t at = text.find('@');  // at most text.size() steps
  if (at == std::string_view::npos || at > 64 ||
      !isDotAtom(text.substr(0, at))) {
    return false;
  }
  const std::string_view domain = text.substr(at + 1);
  if (domain.empty() || domain.front() != '[') {
    return isHostname(domain);
  }
  if (domain.size() < 2 || domain.back() != ']') {
    return false;
  }
  const std::string_view literal = domain.substr(1, domain.size() - 2);
  constexpr std::string_view kTag = "ipv6:";
  if (literal.size() > kTag.size()) {
    bool tagged = true;
    for (std::size_t i = 0; i < kTag.size(); ++i) {  // 5 rounds
      tagged = tagged && lower(literal[i]) == kTag[i];
    }
    if (tagged) {
      return isIpv6(literal.substr(kTag.size()));
    }
  }
  return isIpv4(literal);
}

// RFC 3986 section 3.2.2:
//   IP-literal = "[" ( IPv6address / IPvFuture ) "]"
//   IPvFuture = "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
// given what is between the brackets ("v" in either case).
// Worst case: one pass over the text.
bool isIpLiteralBody(std::string_view text) {
  if (text.empty() || lower(text[0]) != 'v') {
    return isIpv6(text);
  }
  std::size_t i = 1;
  while (i < text.size() && isHex(text[i])) {  // at most text.size() rounds
    ++i;
  }
  if (i == 1 || i == text.size() || text[i] != '.' || i + 1 == text.size()) {
    return false;
  }
  for (++i; i < text.size(); ++i) {  // at most text.size() rounds
    if (!isUnreserved(text[i]) && !isSubDelim(text[i]) && text[i] != ':') {
      return false;
    }
  }
  return true;
}

// RFC 3986 section 3.2:
//   authority = [ userinfo "@" ] host [ ":" port ]
//   userinfo = *( unreserved / pct-encoded / sub-delims / ":" )
//   host = IP-literal / IPv4address / reg-name
//   reg-name = *( unreserved / pct-encoded / sub-delims )
//   port = *DIGIT
// Neither userinfo nor host holds an "@", so the first one ends the
// userinfo; a reg-name holds no ":" and an IP-literal ends at its "]", so
// what follows the host is read without backtracking. Every IPv4address is
// also a reg-name, so the reg-name test covers it.
// Worst case: one pass to find the "@", then one over each part.
bool isAuthority(std::string_view text) {
  const std::size_t at = text.find('@');  // at most text.size() steps
  if (at != std::string_view::npos) {
    const auto userinfoByte = [](char c) {
      return isUnreserved(c) || isSubDelim(c) || c == ':';
    };
    if (!allPercentEncoded(text.substr(0, at), userinfoByte)) {
      return false;
    }
    text.remove_prefix(at + 1);
  }
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');  // at most text.size() steps
    if (close == std::string_view::npos ||
        !isIpLiteralBody(text.substr(1, close - 1))) {
      return false;
    }
    port = text.substr(close + 1);
  } else {
    const std::size_t colon = text.find(':');  // at most text.size() steps
    const std::string_view host = text.substr(0, colon);
    const auto regNameByte = [](char c) {
      return isUnreserved(c) || isSubDelim(c);
    };
    if (!allPercentEncoded(host, regNameByte)) {
      return false;
    }
    port = colon == std::string_view::npos ? std::string_view()
                                           : text.substr(colon);
  }
  if (port.empty()) {
    return true;
  }
  if (port.front() != ':') {
    return false;
  }
  for (std::size_t i = 1; i < port.size(); ++i) {  // at most port.size() rounds
    if (!isDigit(port[i])) {
      return false;
    }
  }
  return true;
}

// RFC 3986 section 3, the URI rule (an absolute URI, a fragment allowed; a
// relative reference is none):
//   URI = scheme ":" hier-part [ "?" query ] [ "#" fragment ]
//   scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )
//   hier-part = "//" authority path-abempty
//             / path-absolute / path-rootless / path-empty
//   path-abempty = *( "/" segment ) ; segment = *pchar
//   query = fragment = *( pchar / "/" / "?" )
// No part before the fragment holds a "#", and the hier-part holds no "?",
// so the first "#" and then the first "?" split the text. Without an
// authority the three path forms together are any run of pchar and "/"
// (one starting "//" is taken as an authority first).
// Worst case: a pass for the scheme, one each to find "#", "?" and the
// authority's end, then one over each part.
bool isUri(std::string_view text) {
  if (text.empty() || !isAlpha(text[0])) {
    return false;
  }
  std::size_t colon = 1;
  // At most text.size() rounds.
  while (colon < text.size() && text[colon] != ':') {
    const char c = text[colon];
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
      return false;
    }
    ++colon;
  }
  if (colon == text.size()) {
    return false;
  }
  std::string_view rest = text.substr(colon + 1);
  const std::size_t hash = rest.find('#');  // at most rest.size() steps
  if (hash != std::string_view::npos) {
    if (!allPercentEncoded(rest.substr(hash + 1), isQueryByte)) {
      return false;
    }
    rest = rest.substr(0, hash);
  }
  const std::size_t question = rest.find('?');  // at most rest.size() steps
  if (question != std::string_view::npos) {
    if (!allPercentEncoded(rest.substr(question + 1), isQueryByte)) {
      return false;
    }
    rest = rest.substr(0, question);
  }
  if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');  // at most rest.size() steps
    if (!isAuthority(rest.substr(0, slash))) {
      return false;
    }
    rest = slash == std::string_view::npos ? std::string_view()
                                           : rest.substr(slash);
  }
  return allPercentEncoded(rest, isPathByte);
}

}  // namespace

std::optional<Format> formatNamed(std::string_view name) {
  for (const Format format : kAllFormats) {
    if (name == formatName(format)) {
      return format;
    }
  }
  return std::nullopt;
}

const char* formatName(Format format) {
  switch (format) {
    case Format::Date:
      return "date";
    case Format::Time:
      return "time";
    case Format::DateTime:
      return "date-time";
    case Format::Email:
      return "email";
    case Format::Uuid:
      return "uuid";
    case Format::Uri:
      return "uri";
    case Format::Ipv4:
      return "ipv4";
    case Format::Ipv6:
      return "ipv6";
    case Format::Hostname:
      return "hostname";
  }
  return "";
}

const char* formatNoun(Format format) {
  switch (format) {
    case Format::Date:
      return "a date";
    case Format::Time:
      return "a time";
    case Format::DateTime:
      return "a date and time";
    case Format::Email:
      return "an e-mail address";
    case Format::Uuid:
      return "a UUID";
    case Format::Uri:
      return "an absolute URI";
    case Format::Ipv4:
      return "an IPv4 address";
    case Format::Ipv6:
      return "an IPv6 address";
    case Format::Hostname:
      return "a host name";
  }
  return "";
}

bool matches(Format format, std::string_view text) {
  switch (format) {
    case Format::Date:
      return isDate(text);
    case Format::Time:
      return isTime(text);
    case Format::DateTime:
      return isDateTime(text);
    case Format::Email:
      return isEmail(text);
    case Format::Uuid:
      return isUuid(text);
    case Format::Uri:
      return isUri(text);
    case Format::Ipv4:
      return isIpv4(text);
    case Format::Ipv6:
      return isIpv6(text);
    case Format::Hostname:
      return isHostname(text);
  }
  return false;
}

}  // namespace paramcheck::internal::formats
