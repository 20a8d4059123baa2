/*
 * Walks UTF-8 text one sequence at a time to check it, repair it, count it or cut it. Validation
 * and repair both advance by what sequenceLength() reports, with 0 meaning that no well-formed
 * sequence starts there. Counting and cutting only tell continuation bytes from others, so they
 * rely on text that is already valid.
 */
#include "parameterchecker/internal/utf8text.h"

namespace paramcheck::internal::utf8text {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

bool isContinuation(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }

}  // namespace

std::size_t sequenceLength(std::string_view text) {
  if (text.empty()) {
    return 0;
  }
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80U) {
    return 1;
  }
  std::size_t length = 0;
  // The second byte's range excludes overlong forms (after E0 and F0),
  // surrogates (after ED) and code points above U+10FFFF (after F4).
  unsigned char low = 0x80U;
  unsigned char high = 0xBFU;
  if (lead >= 0xC2U && lead <= 0xDFU) {
    length = 2;
  } else if (lead >= 0xE0U && lead <= 0xEFU) {
    length = 3;
    low = lead == 0xE0U ? 0xA0U : 0x80U;
    high = lead == 0xEDU ? 0x9FU : 0xBFU;
  } else if (lead >= 0xF0U && lead <= 0xF4U) {
    length = 4;
    low = lead == 0xF0U ? 0x90U : 0x80U;
    high = lead == 0xF4U ? 0x8FU : 0xBFU;
  } else {
    return 0;
  }
  // Guards the reads of the second and later bytes below.
  if (text.size() < length) {
    return 0;
  }
  const auto second = static_cast<unsigned char>(text[1]);
  if (second < low || second > high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (!isContinuation(static_cast<unsigned char>(text[i]))) {
      return 0;
    }
  }
  return length;
}

bool isValid(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = sequenceLength(text);
    if (length == 0) {
      return false;
    }
    text.remove_prefix(length);
  }
  return true;
}

std::string sanitized(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t length = sequenceLength(text);
    if (length == 0) {
      out += kReplacement;
      // Only one byte is dropped, so the next may still start a valid sequence. E2 82 41 gives two
      // replacements and then "A". Each replacement takes three bytes, so the result can outgrow
      // the reserved size.
      text.remove_prefix(1);
    } else {
      out.append(text.data(), length);
      text.remove_prefix(length);
    }
  }
  return out;
}

std::size_t codePoints(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    // Each sequence has exactly one byte that is not a continuation, its lead.
    count += isContinuation(static_cast<unsigned char>(c)) ? 0 : 1;
  }
  return count;
}

std::string_view prefix(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) {
    return text;
  }
  std::size_t end = bytes;
  // text[end] is the first byte left out; if it is a continuation, the cut splits a character. For
  // 61 C3 A9 and a limit of 2, `end` moves from 2 to 1 and only "a" remains.
  while (end > 0 && isContinuation(static_cast<unsigned char>(text[end]))) {
    --end;
  }
  return text.substr(0, end);
}

}  // namespace paramcheck::internal::utf8text
