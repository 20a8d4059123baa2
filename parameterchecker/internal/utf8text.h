// utf8text.h - UTF-8 as RFC 3629 defines it, for the lint and the schema
// export: every JSON text the library writes must be valid UTF-8, whatever
// bytes a rule set's names hold. Internal to the library; not installed.

#ifndef PARAMETERCHECKER_INTERNAL_UTF8TEXT_H
#define PARAMETERCHECKER_INTERNAL_UTF8TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace paramcheck::internal::utf8text {

// The length of the well-formed sequence at the start of `text`, or 0 when
// it does not start with one (an overlong form, a surrogate, a code point
// above U+10FFFF, a stray continuation byte, a truncated sequence). An empty
// `text` gives 0.
std::size_t sequenceLength(std::string_view text);

// Returns true iff `text` is well-formed UTF-8 throughout.
bool isValid(std::string_view text);

// `text` with each byte that is not part of a well-formed sequence replaced
// by U+FFFD, so that it can be written into JSON; valid text is unchanged.
std::string sanitized(std::string_view text);

// The number of code points in valid UTF-8 `text`, as JSON Schema counts a
// string's length.
std::size_t codePoints(std::string_view text);

// The longest prefix of valid UTF-8 `text` of at most `bytes` bytes that
// ends on a character boundary.
std::string_view prefix(std::string_view text, std::size_t bytes);

}  // namespace paramcheck::internal::utf8text

#endif  // PARAMETERCHECKER_INTERNAL_UTF8TEXT_H
