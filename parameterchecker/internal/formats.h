// formats.h - the shapes a "format" member names: dates and times, e-mail
// addresses, UUIDs, URIs, IP addresses and host names, each tested exactly
// by its RFC's grammar. Private to the library; never installed.

#ifndef PARAMETERCHECKER_INTERNAL_FORMATS_H
#define PARAMETERCHECKER_INTERNAL_FORMATS_H

#include <cstddef>
#include <optional>
#include <string_view>

namespace paramcheck::internal::formats {

enum class Format {
  Date,      // RFC 3339 full-date, the real calendar (leap years included)
  Time,      // RFC 3339 full-time: with its offset, second 60 allowed
  DateTime,  // RFC 3339 date-time: "T" and "Z" in either case
  Email,     // RFC 5321 Mailbox: dot-atom local part, RFC 1123 domain or an
             // address literal; at most 254 bytes
  Uuid,      // RFC 9562 text form, hex digits in either case
  Uri,       // RFC 3986 URI: a scheme, a fragment allowed (no relative
             // reference)
  Ipv4,      // dotted decimal, no leading zeros
  Ipv6,      // RFC 4291 section 2.2 text forms, an IPv4 tail included
  Hostname,  // RFC 1123 host name
};

// Every format, in the order above, for a lint's did-you-mean.
inline constexpr Format kAllFormats[] = {
    Format::Date,  Format::Time, Format::DateTime,
    Format::Email, Format::Uuid, Format::Uri,
    Format::Ipv4,  Format::Ipv6, Format::Hostname,
};

// The format a rule set names ("date", "date-time", "email", ...), or none.
std::optional<Format> formatNamed(std::string_view name);

// The name a rule set writes: "date", "time", "date-time", "email", "uuid",
// "uri", "ipv4", "ipv6", "hostname".
const char* formatName(Format format);

// The format in words for a client's message: "a date", "an e-mail address".
const char* formatNoun(Format format);

// Whether `text` has the shape. Linear in the text's length, no allocation.
bool matches(Format format, std::string_view text);

}  // namespace paramcheck::internal::formats

#endif  // PARAMETERCHECKER_INTERNAL_FORMATS_H
