// Tests of the exact decimals behind numerals and multipleOf: the grammar,
// the values read, their order, divisibility, their text and their double.

#include "parameterchecker/internal/decimal.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace decimal = paramcheck::internal::decimal;
using decimal::Decimal;

// Text without a value adds a non-fatal failure and gives back a default Decimal, which the parse
// test below takes as zero. The calling test therefore runs on, and a second mismatch after "has
// no value" may only follow from the first.
Decimal parsed(const std::string& text) {
  const std::optional<Decimal> value = decimal::parseNumeral(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(Decimal{});
}

// Compares the stored fields rather than asking decimal::compare, so it also catches a value that
// is right but not normalised: digits "100" with exponent 0 and digits "1" with exponent 2 are the
// same number but not the same here.
bool same(const Decimal& a, const Decimal& b) {
  return a.negative == b.negative && a.digits == b.digits &&
         a.exponent == b.exponent;
}

// A double's bits, so that -0.0 and 0.0 differ.
std::uint64_t bits(double value) {
  std::uint64_t out = 0;
  // Copying the bytes is the defined way to see a double as an integer; reading it through a cast
  // pointer would break the aliasing rules.
  std::memcpy(&out, &value, sizeof out);
  return out;
}

// Spells out the raw fields, so that a failed comparison prints them: 19.99 shows as "+1999e-2"
// and a missing value as "none". The sign is written even for zero, so a zero that kept its minus
// would not match a plain one.
std::string show(const std::optional<Decimal>& value) {
  if (!value) {
    return "none";
  }
  return std::string(value->negative ? "-" : "+") + value->digits + "e" +
         std::to_string(value->exponent);
}

// Puts each text to both isNumeral and parseNumeral, which must agree. That holds only while the
// rows keep their exponents small: a text such as 1e10001 fits the grammar but has no value, and
// belongs in the parse test instead.
TEST(Decimal, IsNumeralFollowsTheJsonGrammar) {
  struct Row {
    std::string text;
    bool numeral;
  };
  // The rows of 100,000 digits show that length alone is no ground for refusal. The last row
  // passes its length explicitly, because a string built from the bare literal would end at the
  // NUL and become the valid numeral "1".
  const Row rows[] = {
      {"0", true},
      {"-0", true},
      {"7", true},
      {"-7", true},
      {"1234567890", true},
      {"0.5", true},
      {"-0.0", true},
      {"19.99", true},
      {"1e5", true},
      {"1E5", true},
      {"1e+5", true},
      {"1e-5", true},
      {"-1.25E-0010", true},
      {"0e0", true},
      {std::string(100000, '9'), true},
      {"1." + std::string(100000, '0') + "1", true},
      {"", false},
      {"-", false},
      {"+1", false},
      {" 1", false},
      {"1 ", false},
      {"1\n", false},
      {"01", false},
      {"-01", false},
      {"00", false},
      {"1.", false},
      {".5", false},
      {"-.5", false},
      {"1.e3", false},
      {"1e", false},
      {"1e+", false},
      {"1e-", false},
      {"1e5.0", false},
      {"1ee5", false},
      {"1e++5", false},
      {"0x10", false},
      {"Infinity", false},
      {"-Infinity", false},
      {"NaN", false},
      {"1,5", false},
      {"--1", false},
      {"1-", false},
      {"\xd9\xa1", false},  // ARABIC-INDIC DIGIT ONE
      {std::string("1\0", 2), false},
  };
  for (const Row& row : rows) {
    // Cut to 40 characters because some rows are 100,000 long and would flood a failure message.
    SCOPED_TRACE(row.text.substr(0, 40));
    EXPECT_EQ(decimal::isNumeral(row.text), row.numeral);
    // Every numeral within the exponent bound has a value, and no other text.
    EXPECT_EQ(decimal::parseNumeral(row.text).has_value(), row.numeral);
  }
}

// Normalising moves trailing zeros from the digits into the exponent. "1200.00" reads as 120000
// with exponent -2, and dropping four zeros leaves 12 with exponent 2. "-0.0750" is 750 with
// exponent -4, then 75 with -3. Zero keeps neither sign nor exponent.
TEST(Decimal, ParseGivesTheNormalisedValue) {
  struct Row {
    std::string text;
    std::optional<Decimal> value;
  };
  // The bound of 10000 holds for the exponent as written, whatever the digits are, so even
  // "0e10001" has no value. Leading zeros in the exponent do not count towards it, and the stored
  // exponent may go beyond it: "1000e10000" is 1 with exponent 10003.
  const Row rows[] = {
      {"0", Decimal{}},
      {"-0", Decimal{}},
      {"-0.000e-50", Decimal{}},
      {"0e10001", std::nullopt},  // the exponent as written is refused
      {"7", Decimal{false, "7", 0}},
      {"-7", Decimal{true, "7", 0}},
      {"100", Decimal{false, "1", 2}},
      {"1200.00", Decimal{false, "12", 2}},
      {"19.99", Decimal{false, "1999", -2}},
      {"-0.0750", Decimal{true, "75", -3}},
      {"10.01", Decimal{false, "1001", -2}},
      {"1.5e3", Decimal{false, "15", 2}},
      {"1.5e-3", Decimal{false, "15", -4}},
      {"25E+2", Decimal{false, "25", 2}},
      {"1e000000005", Decimal{false, "1", 5}},
      {"1e-" + std::string(1000, '0') + "7", Decimal{false, "1", -7}},
      {"1e10000", Decimal{false, "1", 10000}},
      {"1e-10000", Decimal{false, "1", -10000}},
      {"1e0010000", Decimal{false, "1", 10000}},
      {"1e10001", std::nullopt},
      {"1e-10001", std::nullopt},
      {"1e99999999999999999999999999999", std::nullopt},
      {"1e-" + std::string(1000, '9'), std::nullopt},
      // Digits move the exponent past the written bound, by their count.
      {"1000e10000", Decimal{false, "1", 10003}},
      {"0.001e-10000", Decimal{false, "1", -10003}},
      {"1" + std::string(20000, '0'), Decimal{false, "1", 20000}},
      {"0." + std::string(20000, '0') + "3", Decimal{false, "3", -20001}},
      {"x", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text.substr(0, 40));
    const std::optional<Decimal> value = decimal::parseNumeral(row.text);
    // Comparing the shown text covers a missing value as well, with no need to look inside the
    // optional first.
    EXPECT_EQ(show(value), show(row.value));
  }
}

TEST(Decimal, ParseReadsAMegabyteOfDigits) {
  std::string digits(1u << 20, '0');
  for (size_t i = 0; i < digits.size(); ++i) {
    // Cycles through 1 to 9 and never yields a 0, so normalising has nothing to strip and the
    // digits must come back unchanged.
    digits[i] = static_cast<char>('1' + i % 9);
  }
  const std::optional<Decimal> integer = decimal::parseNumeral(digits);
  ASSERT_TRUE(integer.has_value());
  EXPECT_EQ(integer->digits, digits);
  EXPECT_EQ(integer->exponent, 0);
  const std::optional<Decimal> fraction =
      decimal::parseNumeral("-0." + digits + "000e-3");
  ASSERT_TRUE(fraction.has_value());
  EXPECT_TRUE(fraction->negative);
  EXPECT_EQ(fraction->digits, digits);
  // With n digits, the text has n + 3 places after the point and a written exponent of -3, which
  // makes -n - 6; stripping the three added zeros raises it to -n - 3, here -1048579. The size is
  // cast before the minus because negating an unsigned value would wrap.
  EXPECT_EQ(fraction->exponent, -static_cast<std::int64_t>(digits.size()) - 3);
}

TEST(Decimal, FromNumberTakesIntegersExactlyAndDoublesAtTheirShortestForm) {
  struct Row {
    Json::Value number;
    const char* text;  // the value's toText, or nullptr for none
  };
  // The literal 9007199254740993.0 is already rounded to ...992 when it becomes a double, before
  // fromNumber sees it, hence the expected text.
  const Row rows[] = {
      {Json::Value(0), "0"},
      {Json::Value(-12), "-12"},
      {Json::Value(1200), "1200"},
      {Json::Value(Json::Int64{std::numeric_limits<std::int64_t>::min()}),
       "-9223372036854775808"},
      {Json::Value(Json::UInt64{std::numeric_limits<std::uint64_t>::max()}),
       "18446744073709551615"},
      {Json::Value(19.99), "19.99"},
      {Json::Value(0.1), "0.1"},
      {Json::Value(0.1 + 0.2), "0.30000000000000004"},
      {Json::Value(-0.0), "0"},
      {Json::Value(3.0), "3"},
      {Json::Value(1e20), "100000000000000000000"},
      {Json::Value(1e22), "1e+22"},
      {Json::Value(1e300), "1e+300"},
      {Json::Value(5e-324), "5e-324"},
      {Json::Value(1.7976931348623157e308), "1.7976931348623157e+308"},
      {Json::Value(9007199254740993.0), "9007199254740992"},
      {Json::Value(true), nullptr},
      {Json::Value(false), nullptr},
      {Json::Value("1"), nullptr},
      {Json::Value(), nullptr},
      {Json::Value(Json::arrayValue), nullptr},
      {Json::Value(Json::objectValue), nullptr},
      {Json::Value(std::numeric_limits<double>::infinity()), nullptr},
      {Json::Value(-std::numeric_limits<double>::infinity()), nullptr},
      {Json::Value(std::nan("")), nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.number.toStyledString());
    const std::optional<Decimal> value = decimal::fromNumber(row.number);
    // Must be fatal: if a value came back where none is expected, the lines below would build a
    // string from a null pointer.
    ASSERT_EQ(value.has_value(), row.text != nullptr);
    if (value) {
      EXPECT_EQ(decimal::toText(*value), row.text);
      // The same fields as the numeral's: equal values compare alike
      // whichever way they came.
      EXPECT_TRUE(same(*value, parsed(row.text)));
    }
  }
}

TEST(Decimal, CompareOrdersExactly) {
  struct Row {
    std::string a, b;
    // The exact result expected, not just its sign: -1, 0 or 1.
    int order;
  };
  // Several pairs set the digits against the exponent. 1e10000 exceeds 9e9999 although 1 is less
  // than 9, and 1.2 is below 1.201 although their digits differ in number. For negative values the
  // order of magnitudes turns round, so -99.9 is above -100.
  const Row rows[] = {
      {"0", "-0", 0},
      {"0", "0.000e7", 0},
      {"1", "1.000", 0},
      {"1e2", "100", 0},
      {"19.99", "1999e-2", 0},
      {"0", "1e-10000", -1},
      {"0", "-1e-10000", 1},
      {"-1", "1", -1},
      {"-1e10000", "1e-10000", -1},
      {"9", "10", -1},
      {"99.9", "100", -1},
      {"-99.9", "-100", 1},
      {"1.2", "1.201", -1},
      {"-1.2", "-1.201", 1},
      {"1.21", "1.201", 1},
      {"0.1", "0.09999999999999999999999", 1},
      {"1e10000", "9e9999", 1},
      {"1e-9999", "9e-10000", 1},
      {"1" + std::string(20000, '0'), "9" + std::string(19999, '9'), 1},
      {"0.30000000000000004", "0.3", 1},
      {"12345678901234567890123", "12345678901234567890124", -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.a.substr(0, 30) + " vs " + row.b.substr(0, 30));
    const Decimal a = parsed(row.a);
    const Decimal b = parsed(row.b);
    EXPECT_EQ(decimal::compare(a, b), row.order);
    // Swapping the operands must flip the result, so each row tests both directions and need be
    // listed only once.
    EXPECT_EQ(decimal::compare(b, a), -row.order);
    EXPECT_EQ(decimal::compare(a, a), 0);
  }
}

// Binary doubles would get simple cases wrong: 0.3 / 0.1 comes out just under 3. In exact decimals
// 0.3 is 3 times 0.1, and 19.99 is 1999 times 0.01. The sign of the value does not matter, and
// zero is a multiple of every divisor listed.
TEST(Decimal, IsMultipleIsExact) {
  struct Row {
    std::string value, divisor;
    bool multiple;
  };
  // For the powers of two and five: 1e60 is 2^60 times 5^60, so 2^60 divides it, whereas 1e59
  // holds only 59 twos. A divisor with another factor gets no help from the zeros: 6 does not
  // divide 1e10000, but it divides 3e10000, where the 3 is in the digits.
  const Row rows[] = {
      {"19.99", "0.01", true},
      {"19.995", "0.01", false},
      {"0.3", "0.1", true},
      {"0.7", "0.1", true},
      {"12.5", "2.5", true},
      {"13", "2.5", false},
      {"-0.75", "0.25", true},
      {"-0.8", "0.25", false},
      {"0", "0.01", true},
      {"0", "7", true},
      {"0.01", "0.03", false},
      {"3", "3e-5", true},
      {"1e-10000", "0.01", false},
      {"1e-10000", "1e-10000", true},
      {"1e10000", "7", false},
      {"7e10000", "7", true},
      {"1e10000", "1e-10000", true},
      {"1e10000", "3e-10000", false},
      // Factors of two and five: each power of ten adds one of each, so the
      // count of zeros matters up to the divisor's own count.
      {"1e60", "1152921504606846976", true},  // 2^60
      {"1e59", "1152921504606846976", false},
      {"1e10000", "1152921504606846976", true},
      {"1e25", "298023223876953125", true},  // 5^25
      {"1e24", "298023223876953125", false},
      {"6e25", "0.298023223876953125", true},
      {"1e10000", "6", false},
      {"3e10000", "6", true},
      // Divisors past the 128-bit path, by long division.
      {"1e130", "1361129467683753853853498429727072845824", true},  // 2^130
      {"1e129", "1361129467683753853853498429727072845824", false},
      {"8641975230864197523086419752308641975237",
       "1234567890123456789012345678901234567891", true},  // times 7
      {"8641975230864197523086419752308641975238",
       "1234567890123456789012345678901234567891", false},
      {"8.641975230864197523086419752308641975237e9000",
       "1.234567890123456789012345678901234567891e-3", true},
      {"1234567890123456789012345678901234567891",
       "8641975230864197523086419752308641975237", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value.substr(0, 30) + " of " + row.divisor);
    EXPECT_EQ(decimal::isMultiple(parsed(row.value), parsed(row.divisor)),
              row.multiple);
  }
}

// Checks a full grid against the built-in remainder, which is exact on integers this small. The
// remainder takes the sign of a negative i, but only its being zero is used, so that does no harm.
TEST(Decimal, IsMultipleAgreesWithIntegerRemainders) {
  // i/100 is a multiple of j/10 exactly when i is one of 10 * j.
  for (int i = -150; i <= 150; ++i) {
    for (int j = 1; j <= 30; ++j) {
      const std::string value = std::to_string(i) + "e-2";
      const std::string divisor = std::to_string(j) + "e-1";
      SCOPED_TRACE(testing::Message() << value << " of " << divisor);
      // For i = -150 and j = 5 this asks whether -1.5 is a multiple of 0.5, and -150 % 50 is 0.
      EXPECT_EQ(decimal::isMultiple(parsed(value), parsed(divisor)),
                i % (10 * j) == 0);
      // And j/10 of i/100, for the divisor's exponent below the value's.
      if (i > 0) {
        // With i = 6 and j = 3 this asks for 0.3 of 0.06: 30 % 6 is 0, as it is five times the
        // divisor. Only positive i come here; zero would be a zero divisor and make the remainder
        // below undefined.
        EXPECT_EQ(decimal::isMultiple(parsed(divisor), parsed(value)),
                  (10 * j) % i == 0);
      }
    }
  }
}

// A text must be accepted by parseNumeral again, which limits the exponent it may write.
// 1000e10000 is held as 1 with exponent 10003, but "1e+10003" would be refused, so three zeros go
// back into the digits. Within the bound, zeros are filled in up to 1e20 and down to 1e-20, and an
// exponent is used beyond that.
TEST(Decimal, ToTextIsCanonicalAndReadsBack) {
  struct Row {
    std::string numeral;
    std::string text;
  };
  // Ends in 1 so that its zeros are inner digits which normalising cannot strip. All 20,002 digits
  // are significant, so an exponent would save nothing and the plain form is expected.
  const std::string longInteger = "3" + std::string(20000, '0') + "1";
  const Row rows[] = {
      {"0", "0"},
      {"-0.00", "0"},
      {"-5", "-5"},
      {"1999e-2", "19.99"},
      {"0.0050", "0.005"},
      {"-1.50", "-1.5"},
      {"1200", "1200"},
      {"12e2", "1200"},
      {"1e20", "100000000000000000000"},
      {"1e21", "1e+21"},
      {"1e30", "1e+30"},
      {"-1.5e30", "-1.5e+30"},
      {"1e-20", "0.00000000000000000001"},
      {"1.5e-20", "0.000000000000000000015"},
      {"1e-21", "1e-21"},
      {"-2.5e-21", "-2.5e-21"},
      {"123456789e21", "1.23456789e+29"},
      {"1" + std::string(30, '0') + "1", "1" + std::string(30, '0') + "1"},
      {"1e10000", "1e+10000"},
      {"1e-10000", "1e-10000"},
      // Past the written bound, the digits take what the exponent cannot.
      {"1000e10000", "1000e+10000"},
      {"123e10000", "123e+10000"},
      {"0.5e-10000", "0.5e-10000"},
      {"0.00123e-10000", "0.00123e-10000"},
      // Long digits are written once: zeros are added only where the
      // exponent bound leaves them to the digits.
      {longInteger, longInteger},
      {longInteger + "e10000", longInteger + "e+10000"},
      {"0." + std::string(20000, '0') + "7",
       "0." + std::string(10000, '0') + "7e-10000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.numeral.substr(0, 40));
    const Decimal value = parsed(row.numeral);
    const std::string text = decimal::toText(value);
    EXPECT_EQ(text, row.text);
    // Compared field by field, so the text must lead back to the identical representation, not
    // merely to an equal number.
    EXPECT_TRUE(same(parsed(text), value));
  }
}

// The two ends differ: a value that rounds beyond the largest double gives none, while one too
// small gives zero. The least subnormal is about 4.94e-324 and half of it about 2.47e-324, so
// 3e-324 rounds up to it and 2e-324 down to zero.
TEST(Decimal, ToDoubleRoundsToNearest) {
  struct Row {
    std::string numeral;
    std::optional<double> value;
  };
  // From 2^53 on, doubles are two apart, so this lies exactly between ...992 and ...994.
  const std::string halfway = "9007199254740993";  // 2^53 + 1
  const Row rows[] = {
      {"0", 0.0},
      {"19.99", 19.99},
      {"-0.1", -0.1},
      {"1e22", 1e22},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"1.7976931348623158e308", 1.7976931348623157e308},
      {"1.7976931348623159e308", std::nullopt},
      {"1e309", std::nullopt},
      {"-1e10000", std::nullopt},
      {"4.9406564584124654e-324", 5e-324},
      {"3e-324", 5e-324},
      {"2e-324", 0.0},
      {"1e-10000", 0.0},
      {"2.2250738585072014e-308", 2.2250738585072014e-308},
      // Ties go to even; a digit far past the halfway point breaks the tie.
      {halfway, 9007199254740992.0},
      {halfway + "." + std::string(1000, '0') + "1", 9007199254740994.0},
      {"9007199254740995", 9007199254740996.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.numeral.substr(0, 40));
    const std::optional<double> value = decimal::toDouble(parsed(row.numeral));
    ASSERT_EQ(value.has_value(), row.value.has_value());
    if (value) {
      // This equality holds between 0.0 and -0.0, so the rows cannot check the sign of a zero; the
      // signbit check after the loop does.
      EXPECT_EQ(*value, *row.value);
    }
  }
  // Beneath the least subnormal the sign stays.
  const std::optional<double> negative = decimal::toDouble(parsed("-1e-10000"));
  ASSERT_TRUE(negative.has_value());
  EXPECT_EQ(*negative, 0.0);
  EXPECT_TRUE(std::signbit(*negative));
}

// Goes from a double to its shortest decimal and back, comparing bits so that being off by one
// unit in the last place fails. -0.0 cannot be added as a row: fromNumber gives it the same fields
// as 0, so its sign is lost on the way.
TEST(Decimal, DoublesReadBackBitForBit) {
  const double doubles[] = {0.1,
                            19.99,
                            -123.456,
                            1e-7,
                            5e-324,
                            2.2250738585072009e-308,
                            1.7976931348623157e308,
                            9007199254740993.0,
                            0.30000000000000004,
                            3.141592653589793};
  for (const double d : doubles) {
    SCOPED_TRACE(d);
    const std::optional<Decimal> value = decimal::fromNumber(Json::Value(d));
    ASSERT_TRUE(value.has_value());
    const std::optional<double> back = decimal::toDouble(*value);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(bits(*back), bits(d));
  }
}

}  // namespace
