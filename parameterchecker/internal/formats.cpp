// formats.cpp - the shapes a "format" member names.

#include "parameterchecker/internal/formats.h"

namespace paramcheck::internal::formats {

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

bool matches(Format /*format*/, std::string_view /*text*/) { return false; }

}  // namespace paramcheck::internal::formats
