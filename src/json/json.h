// The JSON rules every document of the system follows, on top of nlohmann/json: strict UTF-8
// parsing, typed member access where a present member of another type is an error, lengths
// counted in UTF-16 code units, the text normalisation of document strings, and the compact
// writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumora::json {

using Value = nlohmann::json;

// The reader's own error: text that is not JSON, or a document that lacks a member it must
// have or holds one with another JSON type.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What Parse does with a \uD800-\uDFFF escape that is not half of a pair.
enum class LoneSurrogates {
  Reject,  // the text is no JSON
  // The string keeps the surrogate in its three-byte form (generalised UTF-8, ED A0 80 for
  // U+D800): Utf16Length counts it as one unit and NormalizeText replaces or drops it.
  Keep,
};

// Parses UTF-8 text (a leading byte order mark is skipped). Invalid UTF-8 and trailing text are
// errors, and so are unpaired surrogate escapes unless they are kept.
Value Parse(std::string_view text, LoneSurrogates surrogates = LoneSurrogates::Reject);

// The member, or null when `object` is not an object or has no member of that name.
const Value* Find(const Value& object, std::string_view name);

// Throws Error unless `value` is an object (or an array).
const Value& ExpectObject(const Value& value, std::string_view what);
const Value& ExpectArray(const Value& value, std::string_view what);

// Required members: Error when missing or of another JSON type.
const Value& RequiredObject(const Value& object, std::string_view name);
const Value& RequiredArray(const Value& object, std::string_view name);
double RequiredNumber(const Value& object, std::string_view name);
std::string_view RequiredString(const Value& object, std::string_view name);

// Optional members: the fallback (or null) when missing; Error when present with another type.
std::string_view StringOr(const Value& object, std::string_view name, std::string_view fallback = {});
double NumberOr(const Value& object, std::string_view name, double fallback);
bool BoolOr(const Value& object, std::string_view name, bool fallback);
const Value* OptionalObject(const Value& object, std::string_view name);
const Value* OptionalArray(const Value& object, std::string_view name);

// Number of UTF-16 code units the UTF-8 text takes (an invalid byte counts as one, like the
// replacement character it would become; a kept lone surrogate counts as one).
std::size_t Utf16Length(std::string_view utf8);

// Document string normalisation, on the text as UTF-16 code units: keeps at most `maxUnits`
// of them and then drops the last one if it is a high surrogate (half of a pair cut off, or a
// lone one kept by Parse); turns every control character other than TAB, LF and CR into a
// space; replaces every other lone surrogate and invalid UTF-8 with U+FFFD.
std::string NormalizeText(std::string_view utf8, std::size_t maxUnits);

// A string member (empty when missing), normalised.
std::string NormalizedString(const Value& object, std::string_view name, std::size_t maxUnits);

// Compact text (no whitespace between tokens); invalid UTF-8 in strings becomes U+FFFD.
std::string WriteCompact(const Value& value);

// Appends `text` as a JSON string literal (quotes included) to `out`.
void AppendQuoted(std::string& out, std::string_view text);

// Streams compact JSON without building a document. The caller keeps the nesting balanced;
// the writer only places the commas and colons.
class Writer {
 public:
  Writer& BeginObject();
  Writer& EndObject();
  Writer& BeginArray();
  Writer& EndArray();
  Writer& Key(std::string_view name);
  Writer& String(std::string_view text);
  Writer& Int(std::int64_t number);
  Writer& Bool(bool value);
  Writer& Null();

  const std::string& Text() const { return out_; }
  std::string Take() { return std::move(out_); }
  void Reserve(std::size_t bytes) { out_.reserve(bytes); }

 private:
  void BeforeValue();

  std::string out_;
  std::vector<bool> first_;  // per open container: no element written yet
  bool afterKey_ = false;
};

}  // namespace lumora::json
