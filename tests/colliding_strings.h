// colliding_strings.h - strings that libstdc++'s std::hash sends to one
// value, and so to one bucket of any table, for the tests and benchmarks of
// what a hostile request costs. A 16-byte string is hashed by mixing its two
// 8-byte words with invertible steps: the first word is free, the second
// undoes it, so every such string ends in the same state.

#ifndef PARAMETERCHECKER_TESTS_COLLIDING_STRINGS_H
#define PARAMETERCHECKER_TESTS_COLLIDING_STRINGS_H

#include <cstdint>
#include <cstring>
#include <string>

namespace testing_support {

using U64 = std::uint64_t;
constexpr U64 kMul = (U64{0xc6a4a793} << 32) + 0x5bd1e995;

// The inverse of an odd number modulo 2^64, by Newton's iteration.
inline U64 inverseOf(U64 odd) {
  U64 x = odd;
  for (int i = 0; i < 6; ++i) {
    x *= 2 - odd * x;
  }
  return x;
}

inline U64 shiftMix(U64 v) { return v ^ (v >> 47); }  // its own inverse
inline U64 mixWord(U64 word) { return shiftMix(word * kMul) * kMul; }
inline U64 unmixWord(U64 mixed) {
  const U64 inverse = inverseOf(kMul);
  return shiftMix(mixed * inverse) * inverse;
}

// A 16-byte string that starts with the 8 bytes of `first` and hashes to
// the value every other such string does.
inline std::string collidingString(U64 first) {
  U64 state = 0xc70f6907ULL ^ (16 * kMul);
  state = (state ^ mixWord(first)) * kMul;
  constexpr U64 kTarget = 0x0123456789abcdefULL;  // the state after word 2
  const U64 second = unmixWord((kTarget * inverseOf(kMul)) ^ state);
  std::string out(16, '\0');
  std::memcpy(&out[0], &first, 8);
  std::memcpy(&out[8], &second, 8);
  return out;
}

}  // namespace testing_support

#endif  // PARAMETERCHECKER_TESTS_COLLIDING_STRINGS_H
