#include "json/json.h"

#include <algorithm>
#include <charconv>

#include "base/utf.h"

namespace lumora::json {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string Quoted(std::string_view name) {
  std::string text;
  AppendQuoted(text, name);
  return text;
}

[[noreturn]] void Missing(std::string_view name) { throw Error("missing member " + Quoted(name)); }

[[noreturn]] void WrongType(std::string_view name, const char* expected) {
  throw Error("member " + Quoted(name) + " is not " + expected);
}

const Value& Require(const Value& object, std::string_view name) {
  const Value* member = Find(object, name);
  if (member == nullptr) Missing(name);
  return *member;
}

}  // namespace

Value Parse(std::string_view text) {
  try {
    return Value::parse(text.begin(), text.end());
  } catch (const Value::exception& error) {
    throw Error(std::string("invalid JSON: ") + error.what());
  }
}

const Value* Find(const Value& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

const Value& ExpectObject(const Value& value, std::string_view what) {
  if (!value.is_object()) throw Error(std::string(what) + " is not an object");
  return value;
}

const Value& ExpectArray(const Value& value, std::string_view what) {
  if (!value.is_array()) throw Error(std::string(what) + " is not an array");
  return value;
}

const Value& RequiredObject(const Value& object, std::string_view name) {
  const Value& member = Require(object, name);
  if (!member.is_object()) WrongType(name, "an object");
  return member;
}

const Value& RequiredArray(const Value& object, std::string_view name) {
  const Value& member = Require(object, name);
  if (!member.is_array()) WrongType(name, "an array");
  return member;
}

double RequiredNumber(const Value& object, std::string_view name) {
  const Value& member = Require(object, name);
  if (!member.is_number()) WrongType(name, "a number");
  return member.get<double>();
}

std::string_view RequiredString(const Value& object, std::string_view name) {
  const Value& member = Require(object, name);
  if (!member.is_string()) WrongType(name, "a string");
  return member.get_ref<const std::string&>();
}

std::string_view StringOr(const Value& object, std::string_view name, std::string_view fallback) {
  const Value* member = Find(object, name);
  if (member == nullptr) return fallback;
  if (!member->is_string()) WrongType(name, "a string");
  return member->get_ref<const std::string&>();
}

double NumberOr(const Value& object, std::string_view name, double fallback) {
  const Value* member = Find(object, name);
  if (member == nullptr) return fallback;
  if (!member->is_number()) WrongType(name, "a number");
  return member->get<double>();
}

bool BoolOr(const Value& object, std::string_view name, bool fallback) {
  const Value* member = Find(object, name);
  if (member == nullptr) return fallback;
  if (!member->is_boolean()) WrongType(name, "a boolean");
  return member->get<bool>();
}

const Value* OptionalObject(const Value& object, std::string_view name) {
  const Value* member = Find(object, name);
  if (member != nullptr && !member->is_object()) WrongType(name, "an object");
  return member;
}

const Value* OptionalArray(const Value& object, std::string_view name) {
  const Value* member = Find(object, name);
  if (member != nullptr && !member->is_array()) WrongType(name, "an array");
  return member;
}

std::size_t Utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const Utf8Char c = DecodeUtf8(utf8, i);
    if (c.length == 0) {
      ++units, ++i;
      continue;
    }
    units += c.codePoint >= 0x10000 ? 2 : 1;
    i += c.length;
  }
  return units;
}

std::string NormalizeText(std::string_view utf8, std::size_t maxUnits) {
  std::string out;
  out.reserve(std::min(utf8.size(), maxUnits * 3));
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto byte = static_cast<std::uint8_t>(utf8[i]);
    if (byte < 0x80) {
      if (units + 1 > maxUnits) break;
      ++units, ++i;
      const bool control = byte < 0x20 && byte != 0x09 && byte != 0x0A && byte != 0x0D;
      out.push_back(control ? ' ' : static_cast<char>(byte));
      continue;
    }
    const Utf8Char c = DecodeUtf8(utf8, i);
    // A character outside the Basic Multilingual Plane is a surrogate pair: cutting between
    // its halves would leave a lone high surrogate, so it is kept whole or not at all.
    const std::size_t need = c.length != 0 && c.codePoint >= 0x10000 ? 2 : 1;
    if (units + need > maxUnits) break;
    units += need;
    if (c.length == 0) {
      out.append(kReplacement);
      ++i;
    } else {
      out.append(utf8.substr(i, c.length));
      i += c.length;
    }
  }
  return out;
}

std::string NormalizedString(const Value& object, std::string_view name, std::size_t maxUnits) {
  return NormalizeText(StringOr(object, name), maxUnits);
}

std::string WriteCompact(const Value& value) {
  return value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

void AppendQuoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    // Copy the run of bytes that need no escaping in one go.
    std::size_t run = i;
    while (run < text.size()) {
      const auto byte = static_cast<std::uint8_t>(text[run]);
      if (byte < 0x20 || byte == '"' || byte == '\\' || byte >= 0x80) break;
      ++run;
    }
    out.append(text.substr(i, run - i));
    i = run;
    if (i == text.size()) break;
    const auto byte = static_cast<std::uint8_t>(text[i]);
    if (byte >= 0x80) {
      const std::size_t length = DecodeUtf8(text, i).length;
      if (length == 0) {
        out.append(kReplacement);
        ++i;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
      continue;
    }
    ++i;
    switch (byte) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        out.append("\\u00");
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0x0F]);
    }
  }
  out.push_back('"');
}

void Writer::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
  }
}

Writer& Writer::BeginObject() {
  BeforeValue();
  out_.push_back('{');
  first_.push_back(true);
  return *this;
}

Writer& Writer::EndObject() {
  out_.push_back('}');
  if (!first_.empty()) first_.pop_back();
  return *this;
}

Writer& Writer::BeginArray() {
  BeforeValue();
  out_.push_back('[');
  first_.push_back(true);
  return *this;
}

Writer& Writer::EndArray() {
  out_.push_back(']');
  if (!first_.empty()) first_.pop_back();
  return *this;
}

Writer& Writer::Key(std::string_view name) {
  BeforeValue();
  AppendQuoted(out_, name);
  out_.push_back(':');
  afterKey_ = true;
  return *this;
}

Writer& Writer::String(std::string_view text) {
  BeforeValue();
  AppendQuoted(out_, text);
  return *this;
}

Writer& Writer::Int(std::int64_t number) {
  BeforeValue();
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  out_.append(buffer, result.ptr);
  return *this;
}

Writer& Writer::Bool(bool value) {
  BeforeValue();
  out_.append(value ? "true" : "false");
  return *this;
}

Writer& Writer::Null() {
  BeforeValue();
  out_.append("null");
  return *this;
}

}  // namespace lumora::json
