// refs.cpp - resolving a key rule's "ref" against the rule set's
// definitions.

#include "parameterchecker/internal/refs.h"

#include <cstring>
#include <vector>

namespace paramcheck::internal::refs {

namespace {

constexpr char kRef[] = "ref";

const Json::Value* refOf(const Json::Value& rule) {
  if (!rule.isObject()) {
    return nullptr;
  }
  return rule.find(kRef, kRef + std::strlen(kRef));
}

}  // namespace

bool refers(const Json::Value& keyRule) { return refOf(keyRule) != nullptr; }

Status resolve(const Json::Value& keyRule, const Json::Value* definitions,
               Json::Value& merged) {
  const Json::Value* ref = refOf(keyRule);
  if (ref == nullptr) {
    return Status::None;
  }
  // The chain: the key rule, then each definition named, until one names
  // none. At most kMaxChain links, each a lookup (log d for d definitions).
  std::vector<const Json::Value*> chain{&keyRule};
  while (ref != nullptr) {
    if (!ref->isString()) {
      return Status::NotAString;
    }
    if (definitions == nullptr || !definitions->isObject()) {
      return Status::Unknown;
    }
    const char* begin = nullptr;
    const char* end = nullptr;
    ref->getString(&begin, &end);
    const Json::Value* definition =
        begin == nullptr ? nullptr : definitions->find(begin, end);
    if (definition == nullptr) {
      return Status::Unknown;
    }
    if (!definition->isObject()) {
      return Status::NotARule;
    }
    for (const Json::Value* link : chain) {
      if (link == definition) {
        return Status::Cycle;
      }
    }
    if (static_cast<int>(chain.size()) > kMaxChain) {
      return Status::Cycle;
    }
    chain.push_back(definition);
    ref = refOf(*definition);
  }
  // The last definition first, then each earlier rule over it.
  merged = Json::Value(Json::objectValue);
  for (auto link = chain.rbegin(); link != chain.rend(); ++link) {
    for (auto it = (*link)->begin(), stop = (*link)->end(); it != stop; ++it) {
      const char* nameEnd = nullptr;
      const char* name = it.memberName(&nameEnd);
      if (nameEnd - name == 3 && std::memcmp(name, kRef, 3) == 0) {
        continue;
      }
      merged[std::string(name, nameEnd)] = *it;
    }
  }
  return Status::Merged;
}

const char* problem(Status status) {
  switch (status) {
    case Status::NotAString:
      return "has a ref that is not a name";
    case Status::Unknown:
      return "refers to no definition";
    case Status::NotARule:
      return "refers to a definition that is not a key rule";
    case Status::Cycle:
      return "refers to definitions that refer back to it";
    case Status::None:
    case Status::Merged:
      break;
  }
  return "";
}

}  // namespace paramcheck::internal::refs
