// decimal.cpp - exact decimal values.

#include "parameterchecker/internal/decimal.h"

namespace paramcheck::internal::decimal {

bool isNumeral(std::string_view /*text*/) { return false; }

std::optional<Decimal> parseNumeral(std::string_view /*text*/) {
  return std::nullopt;
}

std::optional<Decimal> fromNumber(const Json::Value& /*number*/) {
  return std::nullopt;
}

int compare(const Decimal& /*a*/, const Decimal& /*b*/) { return 0; }

bool isMultiple(const Decimal& /*value*/, const Decimal& /*divisor*/) {
  return false;
}

std::string toText(const Decimal& /*value*/) { return "0"; }

std::optional<double> toDouble(const Decimal& /*value*/) {
  return std::nullopt;
}

}  // namespace paramcheck::internal::decimal
