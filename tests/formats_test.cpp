// The shapes a "format" member names, each against a table of texts it must
// take and texts it must refuse: every rule of its grammar, the edges of each
// range and length, and the bytes no shape takes (NUL, non-ASCII, blanks).

#include "parameterchecker/internal/formats.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

namespace formats = paramcheck::internal::formats;
using formats::Format;
using namespace std::string_literals;  // NOLINT(google-build-using-namespace)

struct Case {
  std::string text;
  bool matches;
};

// The text as a test's message shows it: bytes outside printable ASCII as
// \xNN, so that a NUL or a UTF-8 byte is visible in a failure.
std::string shown(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20U || byte >= 0x7fU) {
      out += "\\x";
      out += kHex[byte >> 4U];
      out += kHex[byte & 0xfU];
    } else {
      out += c;
    }
  }
  return out;
}

void expectCases(Format format, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(formats::matches(format, c.text), c.matches)
        << formats::formatName(format) << " \"" << shown(c.text) << "\" ("
        << c.text.size() << " bytes)";
  }
}

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// A host name of exactly `size` bytes: labels of 63 bytes, the last shorter.
std::string hostOfSize(std::size_t size) {
  std::string host;
  while (host.size() + 64 < size) {
    host += repeat('a', 63) + ".";
  }
  host += repeat('b', size - host.size());
  return host;
}

TEST(Formats, NamesRoundTrip) {
  for (const Format format : formats::kAllFormats) {
    EXPECT_EQ(formats::formatNamed(formats::formatName(format)), format);
    EXPECT_STRNE(formats::formatNoun(format), "");
  }
  for (const char* name : {"", "Date", "datetime", "date_time", "e-mail", "URI",
                           "ipv4 ", "host-name"}) {
    EXPECT_EQ(formats::formatNamed(name), std::nullopt) << name;
  }
  EXPECT_EQ(formats::formatNamed("uuid\0x"s), std::nullopt);
}

// A shape ends where the view does, not at a NUL after it: each text is
// cut short of a text that matches, from a buffer that goes on to its end.
TEST(Formats, ReadNoFurtherThanTheView) {
  struct Cut {
    Format format;
    std::string_view whole;
    std::size_t cut;
  };
  for (const Cut& c : std::vector<Cut>{
           {Format::Uri, "http://h/%41", 1},
           {Format::Uri, "http://h/%41", 2},
           {Format::Uri, "http://[::1]", 1},
           {Format::Email, "user@[1.2.3.4]", 1},
           {Format::Email, "user@[IPv6:::1]", 1},
           {Format::Time, "12:00:00.5Z", 2},
           {Format::Time, "12:00:00+05:30", 1},
           {Format::DateTime, "2024-02-29T12:00:00Z", 1},
           {Format::Date, "2024-02-29", 1},
           {Format::Uuid, "123e4567-e89b-12d3-a456-426614174000", 1},
           {Format::Ipv6, "1::", 1},
           {Format::Ipv6, "::1.2.3.4", 2},
           {Format::Ipv4, "1.2.3.4", 2},
           {Format::Hostname, "a.b", 1},
       }) {
    ASSERT_TRUE(formats::matches(c.format, c.whole)) << c.whole;
    EXPECT_FALSE(
        formats::matches(c.format, c.whole.substr(0, c.whole.size() - c.cut)))
        << formats::formatName(c.format) << " " << c.whole << " less " << c.cut;
  }
}

TEST(Formats, Date) {
  expectCases(Format::Date,
              {
                  {"1970-01-01", true},
                  {"9999-12-31", true},
                  {"0000-01-01", true},
                  // The last day of each month length.
                  {"2023-01-31", true},
                  {"2023-04-30", true},
                  {"2023-02-28", true},
                  {"2023-04-31", false},
                  {"2023-06-31", false},
                  {"2023-09-31", false},
                  {"2023-11-31", false},
                  {"2023-12-32", false},
                  // Leap years: by 4, not by 100 unless by 400.
                  {"2024-02-29", true},
                  {"2000-02-29", true},
                  {"0000-02-29", true},
                  {"2023-02-29", false},
                  {"1900-02-29", false},
                  {"2100-02-29", false},
                  {"2024-02-30", false},
                  // Month and day ranges.
                  {"2023-00-10", false},
                  {"2023-13-01", false},
                  {"2023-01-00", false},
                  // Shape: fixed widths, '-' only, digits only.
                  {"", false},
                  {"2023-1-01", false},
                  {"2023-01-1", false},
                  {"23-01-01", false},
                  {"+2023-01-01", false},
                  {"20230101", false},
                  {"2023/01/01", false},
                  {"2023-01-01 ", false},
                  {" 2023-01-01", false},
                  {"2023-01-01T", false},
                  {"2023-01-0:", false},
                  {"2023-01-/1", false},
                  {"2023-0a-01", false},
                  {"2023-\0"
                   "1-01"s,
                   false},
                  {"2023-01-\xd9\xa1", false},  // an Arabic-Indic digit
              });
}

TEST(Formats, Time) {
  expectCases(Format::Time, {
                                {"00:00:00Z", true},
                                {"23:59:59Z", true},
                                {"23:59:60Z", true},  // a leap second
                                {"12:00:00z", true},
                                {"12:00:00.5Z", true},
                                {"08:30:00.0z", true},
                                {"12:00:00.123456789+05:30", true},
                                {"12:00:00-00:00", true},
                                {"12:00:00+23:59", true},
                                {"12:00:00-23:59", true},
                                // Ranges of the time and the offset.
                                {"24:00:00Z", false},
                                {"12:60:00Z", false},
                                {"12:00:61Z", false},
                                {"12:00:00+24:00", false},
                                {"12:00:00+05:60", false},
                                // The offset is required and exact.
                                {"12:00:00", false},
                                {"12:00:00.5", false},
                                {"12:00:00+0530", false},
                                {"12:00:00+05", false},
                                {"12:00:00+05-30", false},
                                {"12:00:00x05:30", false},
                                {"12:00:00 Z", false},
                                {"12:00:00ZZ", false},
                                {"12:00:00Z ", false},
                                {"12:00:00+05:30 ", false},
                                // The fraction: a dot and one or more digits.
                                {"12:00:00.Z", false},
                                {"12:00:00.", false},
                                {"12:00:00,5Z", false},
                                {"12:00:00.5.5Z", false},
                                {"12:00:00.5aZ", false},
                                // Shape.
                                {"", false},
                                {"1:00:00Z", false},
                                {"12:0:00Z", false},
                                {"12-00-00Z", false},
                                {"T12:00:00Z", false},
                                {"12:00:00\0Z"s, false},
                                {"12:00:00.\xd9\xa1Z", false},
                                {"12:00:00Z\xc2\xa0", false},
                            });
}

TEST(Formats, DateTime) {
  expectCases(Format::DateTime, {
                                    {"1985-04-12T23:20:50.52Z", true},
                                    {"1996-12-19T16:39:57-08:00", true},
                                    {"2024-02-29T23:59:60Z", true},
                                    {"2024-02-29t12:00:00z", true},
                                    {"2024-02-29 12:00:00Z", false},
                                    {"2024-02-29X12:00:00Z", false},
                                    {"2024-02-2912:00:00Z", false},
                                    {"2023-02-29T12:00:00Z", false},
                                    {"2024-02-29T25:00:00Z", false},
                                    {"2024-02-29T12:00:00", false},
                                    {"2024-02-29", false},
                                    {"2024-02-29T", false},
                                    {"T12:00:00Z", false},
                                    {"", false},
                                    {"2024-02-29\0"
                                     "12:00:00Z"s,
                                     false},
                                    {"2024-02-29T12:00:00Z\0"s, false},
                                    {"\xef\xbc\x92"
                                     "024-02-29T12:00:00Z",
                                     false},
                                });
}

TEST(Formats, Email) {
  const std::string local64 = repeat('l', 64);
  // 64 + 1 + 189 = 254 bytes, every part within its own limit.
  const std::string domain189 = hostOfSize(189);
  expectCases(Format::Email, {
                                 {"a@b", true},
                                 {"user@example.com", true},
                                 {"first.last@example.co.uk", true},
                                 {"!#$%&'*+-/=?^_`{|}~@example.com", true},
                                 {"u@3com.com", true},
                                 {"user@[192.168.0.1]", true},
                                 {"user@[IPv6:::1]", true},
                                 {"user@[ipv6:2001:db8::1]", true},
                                 {"user@[IPv6:::ffff:1.2.3.4]", true},
                                 // Lengths: local part 64, whole address 254.
                                 {local64 + "@b", true},
                                 {local64 + "l@b", false},
                                 {local64 + "@" + domain189, true},
                                 {local64 + "@" + domain189 + "b", false},
                                 // The local part: a dot-atom.
                                 {"@example.com", false},
                                 {".user@example.com", false},
                                 {"user.@example.com", false},
                                 {"us..er@example.com", false},
                                 {"\"quoted\"@example.com", false},
                                 {"user name@example.com", false},
                                 {"user(comment)@example.com", false},
                                 {"us\0er@example.com"s, false},
                                 {"\xc3\xbcser@example.com", false},
                                 // The domain: a host name.
                                 {"user@", false},
                                 {"user", false},
                                 {"user@@example.com", false},
                                 {"a@b@c", false},
                                 {"user@-example.com", false},
                                 {"user@example-.com", false},
                                 {"user@example..com", false},
                                 {"user@example.com.", false},
                                 {"user@exa_mple.com", false},
                                 {"user@" + repeat('d', 64) + ".com", false},
                                 {"user@ex\xc3\xa4mple.com", false},
                                 {"user@example.com\0"s, false},
                                 // Address literals.
                                 {"user@[]", false},
                                 {"user@[", false},
                                 {"user@[192.168.0.1", false},
                                 {"user@[192.168.0.256]", false},
                                 {"user@[01.2.3.4]", false},
                                 {"user@[::1]", false},
                                 {"user@[IPv6:]", false},
                                 {"user@[IPv6:1.2.3.4]", false},
                                 {"user@[IPv6::::1]", false},
                                 {"user@[IPv5:::1]", false},
                                 {"user@[IPv6:::1", false},
                                 {"", false},
                             });
}

TEST(Formats, Uuid) {
  expectCases(Format::Uuid,
              {
                  {"123e4567-e89b-12d3-a456-426614174000", true},
                  {"00000000-0000-0000-0000-000000000000", true},
                  {"ffffffff-ffff-ffff-ffff-ffffffffffff", true},
                  {"FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", true},
                  {"AbCdEf01-2345-6789-aBcD-eF0123456789", true},
                  {"{123e4567-e89b-12d3-a456-426614174000}", false},
                  {"urn:uuid:123e4567-e89b-12d3-a456-426614174000", false},
                  {"123e4567e89b12d3a456426614174000", false},
                  {"123e4567-e89b-12d3-a456-42661417400", false},
                  {"123e4567-e89b-12d3-a456-4266141740000", false},
                  {"123e4567-e89b-12d3-a4564-26614174000", false},
                  {"123e4567-e89b-12d3-a456_426614174000", false},
                  // The edges of the hex digits.
                  {"g23e4567-e89b-12d3-a456-426614174000", false},
                  {"G23e4567-e89b-12d3-a456-426614174000", false},
                  {"@23e4567-e89b-12d3-a456-426614174000", false},
                  {"`23e4567-e89b-12d3-a456-426614174000", false},
                  {"/23e4567-e89b-12d3-a456-426614174000", false},
                  {":23e4567-e89b-12d3-a456-426614174000", false},
                  {"123e4567-e89b-12d3-a456-42661417400\0"s, false},
                  {"123e4567-e89b-12d3-a456-4266141740\xc3\xa4", false},
                  {"", false},
              });
}

TEST(Formats, Ipv4) {
  expectCases(Format::Ipv4, {
                                {"0.0.0.0", true},
                                {"255.255.255.255", true},
                                {"192.168.1.1", true},
                                {"10.0.0.255", true},
                                {"256.0.0.1", false},
                                {"1.2.3.256", false},
                                {"999.1.1.1", false},
                                {"1.2.3.1000", false},
                                // No leading zeros.
                                {"01.2.3.4", false},
                                {"1.2.3.04", false},
                                {"00.0.0.0", false},
                                {"1.2.3.000", false},
                                // Exactly four parts.
                                {"1.2.3", false},
                                {"1.2.3.4.5", false},
                                {"1.2.3.", false},
                                {".1.2.3", false},
                                {"1..2.3", false},
                                {".", false},
                                {"", false},
                                // Digits only.
                                {"1.2.3.4 ", false},
                                {" 1.2.3.4", false},
                                {"+1.2.3.4", false},
                                {"1.2.3.-4", false},
                                {"1.2.3.0x1", false},
                                {"1.2.3.a", false},
                                {"1.2.3.4/24", false},
                                {"1.2\0.3.4"s, false},
                                {"1.2.3.4\0"s, false},
                                {"\xef\xbc\x91.2.3.4", false},
                            });
}

TEST(Formats, Ipv6) {
  expectCases(Format::Ipv6,
              {
                  {"1:2:3:4:5:6:7:8", true},
                  {"2001:0db8:0000:0000:0000:0000:0000:0001", true},
                  {"ABCD:ef01:2345:6789:abcd:EF01:2345:6789", true},
                  // "::" for one or more groups, anywhere.
                  {"::", true},
                  {"::1", true},
                  {"1::", true},
                  {"1::8", true},
                  {"2001:db8::1", true},
                  {"fe80::1", true},
                  {"1:2:3:4:5:6:7::", true},
                  {"::2:3:4:5:6:7:8", true},
                  {"1:2:3::6:7:8", true},
                  // An IPv4 tail for the last two groups.
                  {"1:2:3:4:5:6:1.2.3.4", true},
                  {"::ffff:192.168.0.1", true},
                  {"::1.2.3.4", true},
                  {"1::1.2.3.4", true},
                  {"1:2:3:4:5::1.2.3.4", true},
                  {"1:2:3:4:5:6:7:1.2.3.4", false},
                  {"1:2:3:4:5:6::1.2.3.4", false},
                  {"1.2.3.4", false},
                  {"::1.2.3", false},
                  {"::1.2.3.256", false},
                  {"::01.2.3.4", false},
                  {"::ffff:1.2.3.4.5", false},
                  {"::1.2.3.4:1", false},
                  {"::1.2.3.4::", false},
                  // Group counts.
                  {"1:2:3:4:5:6:7", false},
                  {"1:2:3:4:5:6:7:8:9", false},
                  {"1:2:3:4:5:6:7:8::", false},
                  {"::1:2:3:4:5:6:7:8", false},
                  {"1:2:3:4::5:6:7:8", false},
                  // "::" once, single colons between groups.
                  {"1::2::3", false},
                  {":::", false},
                  {"1:::2", false},
                  {":", false},
                  {"1:", false},
                  {":1", false},
                  {"::1:", false},
                  {":1::", false},
                  {":1:2:3:4:5:6:7:8", false},
                  {"1:2:3:4:5:6:7:", false},
                  // Groups of 1 to 4 hex digits.
                  {"12345::", false},
                  {"1:2:3:4:5:6:7:12345", false},
                  {"g::1", false},
                  {"1:2:3:4:5:6:7:8 ", false},
                  // No zone, brackets or prefix length.
                  {"fe80::1%eth0", false},
                  {"[::1]", false},
                  {"::1/128", false},
                  {"", false},
                  {"::1\0"s, false},
                  {"::\0"
                   "1"s,
                   false},
                  {"::\xff", false},
              });
}

TEST(Formats, Hostname) {
  const std::string label63 = repeat('a', 63);
  expectCases(Format::Hostname, {
                                    {"a", true},
                                    {"localhost", true},
                                    {"example.com", true},
                                    {"A.B.C", true},
                                    {"a-b.c-d", true},
                                    {"a--b.c", true},
                                    {"3com.com", true},
                                    {"1.2.3.4", true},
                                    {"xn--bcher-kva.example", true},
                                    // Lengths: a label 63, the name 253.
                                    {label63, true},
                                    {label63 + "a", false},
                                    {label63 + ".com", true},
                                    {"x." + label63 + "a.com", false},
                                    {hostOfSize(253), true},
                                    {hostOfSize(254), false},
                                    // Labels: no empty one, no '-' at an end.
                                    {"", false},
                                    {".", false},
                                    {"example.com.", false},
                                    {".example.com", false},
                                    {"a..b", false},
                                    {"-a.com", false},
                                    {"a-.com", false},
                                    {"a.-b", false},
                                    {"a.b-", false},
                                    // Letters, digits and '-' only.
                                    {"a_b.com", false},
                                    {"a b", false},
                                    {"a/b", false},
                                    {"a:80", false},
                                    {"*.example.com", false},
                                    {"a\0b"s, false},
                                    {"a.b\0"s, false},
                                    {"ex\xc3\xa4mple.com", false},
                                });
}

TEST(Formats, Uri) {
  expectCases(Format::Uri,
              {
                  {"http://example.com", true},
                  {"HTTP://EXAMPLE.COM", true},
                  {"https://example.com/path?q=1#frag", true},
                  {"urn:isbn:0451450523", true},
                  {"mailto:user@example.com", true},
                  {"tel:+1-816-555-1212", true},
                  {"ldap://[2001:db8::7]/c=GB?objectClass?one", true},
                  {"a+b-c.d:x", true},
                  // The hier-part's four forms.
                  {"file:///etc/hosts", true},
                  {"http://", true},
                  {"s:/abs/path", true},
                  {"s:rootless/p:a@b", true},
                  {"a:", true},
                  {"s:?q", true},
                  {"s:#f", true},
                  // The authority.
                  {"http://user:pass@host:8080/p", true},
                  {"http://host:/", true},
                  {"http://192.168.0.1/", true},
                  {"http://[::1]:80/", true},
                  {"http://[v1.fe80::a+en1]/", true},
                  {"http://[V7.x]", true},
                  {"http://h/a@b", true},
                  {"http://u@h@h", false},
                  {"http://h:8a/", false},
                  {"http://h:80:80", false},
                  {"http://h^/", false},
                  {"http://exa mple.com", false},
                  {"http://us er@h", false},
                  {"http://[::1", false},
                  {"http://[::1]x", false},
                  {"http://[1.2.3.4]", false},
                  {"http://[fe80::1%25eth0]/", false},
                  {"http://[v.x]", false},
                  {"http://[v1.]", false},
                  {"http://[vg.x]", false},
                  // Every pchar byte, then bytes that are none.
                  {"http://h/!$&'()*+,;=:@-._~", true},
                  {"http://h/a b", false},
                  {"http://h/\\", false},
                  {"http://h/<a>", false},
                  {"http://h/\"", false},
                  {"http://h/{x}", false},
                  {"http://h/[x]", false},
                  {"http://h?[x]", false},
                  {"s:a|b", false},
                  // Query and fragment take '/' and '?'; one '#' only.
                  {"http://h/p?a/b?c#d/e?f", true},
                  {"http://h/p?#", true},
                  {"http://h#a?b/c", true},
                  {"http://h#a#b", false},
                  // Percent-encoding: '%' and two hex digits, everywhere.
                  {"http://%41b/%7e%7E?%20#%2f", true},
                  {"http://u%3a@h", true},
                  {"http://h/%", false},
                  {"http://h/%4", false},
                  {"http://h/%4g", false},
                  {"http://h?%zz", false},
                  {"http://h#%", false},
                  {"http://%/", false},
                  {"http://u%@h", false},
                  // A scheme, starting with a letter: no relative reference.
                  {"", false},
                  {"example.com", false},
                  {"//example.com/path", false},
                  {"/path", false},
                  {":x", false},
                  {"+:x", false},
                  {"1http://x", false},
                  {"http//x", false},
                  {"ht tp://x", false},
                  {"http://h/\0x"s, false},
                  {"http\0://h"s, false},
                  {"http://h/\xc3\xa9", false},
              });
}

}  // namespace
