// Shared helpers of the catalog unit tests.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "json/json.h"

namespace lumora::test {

using Doc = nlohmann::json;

inline const std::string kPrefix = "bilibili-7390215846-c-";
inline const std::string kCollection = kPrefix + "42";
inline const std::string kOtherCollection = kPrefix + "43";
inline const std::string kBvid = "BV1Ab411C7xY";
inline const std::string kSlug = "bilibili-bv1ab411c7xy";

// How a document read ended: the class of the error and its text.
enum class Fails { No, Json, Argument, Length, Other };

struct Outcome {
  Fails fails = Fails::No;
  std::string message;
};

inline Outcome Attempt(const std::function<void()>& read) {
  try {
    read();
    return {};
  } catch (const std::invalid_argument& e) {
    return {Fails::Argument, e.what()};
  } catch (const std::length_error& e) {
    return {Fails::Length, e.what()};
  } catch (const json::Error& e) {
    return {Fails::Json, e.what()};
  } catch (const std::exception& e) {
    return {Fails::Other, e.what()};
  }
}

inline const char* Name(Fails fails) {
  switch (fails) {
    case Fails::No: return "no error";
    case Fails::Json: return "json error";
    case Fails::Argument: return "invalid argument";
    case Fails::Length: return "length error";
    case Fails::Other: return "other error";
  }
  return "?";
}

// A text of `units` UTF-16 code units: `units` ASCII letters.
inline std::string Letters(std::size_t units) { return std::string(units, 'a'); }

}  // namespace lumora::test
