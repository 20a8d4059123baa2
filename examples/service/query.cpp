// query.cpp - the raw query parser and its parameter source.

#include "query.h"

#include <utility>

namespace {

// Takes either letter case; -1 marks a character that is no hex digit, which `decode` turns into a
// failure.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes `text` into `out`, '+' as a space.
bool decode(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c != '%') {
      out += c;
    } else {
      // Keeps both digit reads inside `text`: a trailing "%4" has only 2 characters left from the
      // '%', so it fails here.
      if (text.size() - i < 3) return false;
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high < 0 || low < 0) return false;
      // "%2F" gives 2 * 16 + 15 = 47, the byte '/'.
      out += static_cast<char>(high * 16 + low);
      i += 2;
    }
  }
  return true;
}

}  // namespace

bool parseQuery(std::string_view query, QueryParams& params) {
  std::string key;
  std::string value;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view()
                                          : query.substr(amp + 1);
    if (piece.empty()) continue;
    const std::size_t eq = piece.find('=');
    const std::string_view rawValue = eq == std::string_view::npos
                                          ? std::string_view()
                                          : piece.substr(eq + 1);
    // Decoding comes after the splits, so an escaped "%26" or "%3D" stays data: "a=1%262" is one
    // pair with the value "1&2".
    if (!decode(piece.substr(0, eq), key) || !decode(rawValue, value)) {
      return false;
    }
    // Appends without clearing `params` first, so values already there stay ahead of the new ones.
    params[key].push_back(std::move(value));
    value = std::string();
  }
  return true;
}

std::string_view queryOf(std::string_view target) {
  const std::size_t mark = target.find('?');
  if (mark == std::string_view::npos) return {};
  // The view points into the target's characters, so they must outlive it.
  return target.substr(mark + 1);
}

QueryArgument::QueryArgument(const QueryParams& params) {
  for (const auto& [key, texts] : params) {
    // The count alone picks the shape: "a=1" gives "1", while "a=1&a=2" gives ["1","2"].
    if (texts.size() == 1) {
      values_.emplace(key, Json::Value(texts.front()));
      continue;
    }
    Json::Value list(Json::arrayValue);
    for (const std::string& text : texts) list.append(Json::Value(text));
    values_.emplace(key, std::move(list));
  }
}

bool QueryArgument::has(std::string key) { return values_.count(key) != 0; }

Json::Value QueryArgument::get(std::string key) {
  const auto found = values_.find(key);
  // Null means the key is absent; a key sent without a value gives an empty string instead.
  if (found == values_.end()) return Json::Value(Json::nullValue);
  return found->second;
}
