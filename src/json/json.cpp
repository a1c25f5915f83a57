/*
 * Parses JSON text into nlohmann documents, reads their members with type checks, normalises
 * strings and writes compact JSON. When lone surrogates are to be kept, Parse first rewrites the
 * text with marks and feeds the copy through UnmarkingSax, which restores each string before the
 * document builder stores it. The member readers all go through Find and report a missing or
 * mistyped member as Error. They return references, pointers or views into the document, so it
 * must outlive them unchanged. Writer builds its text without a document and shares AppendQuoted
 * with the error messages.
 */
#include "json/json.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "base/utf.h"

namespace lumora::json {
namespace {

// U+FFFD in UTF-8. NormalizeText takes this string's size off the end again when it drops a final
// high surrogate, so both places must use the same constant.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// nlohmann's reader refuses unpaired surrogate escapes. To keep them, the text goes in with each
// one written as the noncharacter U+FDD0 and U+F000 plus the surrogate's offset from U+D800, and
// every U+FDD0 of its own strings doubled; UnmarkingSax turns both back as the strings arrive.
constexpr std::uint32_t kMark = 0xFDD0;
// kMark as raw UTF-8 bytes; the two must name the same character, since the marks go in as escapes
// of kMark and Unmark looks for these bytes.
constexpr std::string_view kMarkUtf8 = "\xEF\xB7\x90";
// The 0x800 surrogates map to U+F000 through U+F7FF, which are ordinary characters to the reader.
// U+DC01, for example, has offset 0x401 and becomes U+F401.
constexpr std::uint32_t kOffsetBase = 0xF000;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the "\\uXXXX" escape at text[at], or -1 when there is none.
long EscapedUnit(std::string_view text, std::size_t at) {
  // The length check comes first because the pair test asks for position i + 6, which may lie at
  // or past the end of the text.
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t k = at + 2; k < at + 6; ++k) {
    const int digit = HexDigit(text[k]);
    if (digit < 0) return -1;
    // Each digit shifts the earlier ones up by four bits: 00E9 gives 0, 0, 14, then 14 * 16 + 9 =
    // 233.
    unit = unit * 16 + digit;
  }
  return unit;
}

void AppendEscape(std::string& out, std::uint32_t unit) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.append("\\u");
  // Shifts of 12, 8, 4 and 0 give exactly four digits, leading zeros included, as the escape
  // syntax demands.
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
}

// The text with its unpaired surrogate escapes marked, or nothing when it has none.
std::optional<std::string> MarkLoneSurrogates(std::string_view text) {
  std::string out;
  std::size_t copied = 0;  // text[0, copied) is in `out`
  bool marked = false;
  bool inString = false;
  // Copies the untouched text since the last replacement, then writes the mark and its second
  // character as escapes. It moves only `copied`, so the callers set `i` to it afterwards to go on
  // behind the replaced piece.
  auto replace = [&](std::size_t at, std::size_t length, std::uint32_t second) {
    out.append(text.substr(copied, at - copied));
    AppendEscape(out, kMark);
    AppendEscape(out, second);
    copied = at + length;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // Only unescaped quotes arrive here, because the backslash branch steps over \" as a unit.
    // That keeps inString right without parsing any other syntax.
    if (c == '"') {
      inString = !inString;
      ++i;
    } else if (!inString) {
      ++i;
    } else if (c == '\\') {
      const long unit = EscapedUnit(text, i);
      if (unit < 0) {
        i += 2;  // a two-character escape, or a broken one the reader will refuse
      } else if (IsHighSurrogate(unit) && IsLowSurrogate(EscapedUnit(text, i + 6))) {
        i += 12;  // a pair
      } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
        replace(i, 6, kOffsetBase + static_cast<std::uint32_t>(unit - 0xD800));
        marked = true;
        i = copied;
      } else if (unit == kMark) {
        // A U+FDD0 of the text itself is doubled so that Unmark can't mistake it for a mark. This
        // doesn't set `marked`: doubling alone is no reason to use the copy.
        replace(i, 6, kMark);
        i = copied;
      } else {
        i += 6;
      }
    } else if (text.substr(i, kMarkUtf8.size()) == kMarkUtf8) {
      replace(i, kMarkUtf8.size(), kMark);
      i = copied;
    } else {
      ++i;
    }
  }
  // Without a lone surrogate the copy is thrown away, doubled characters included, and Parse reads
  // the original text, where nothing needs unmarking.
  if (!marked) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

// Turns the marks of MarkLoneSurrogates back into U+FDD0 and surrogates.
void Unmark(std::string& text) {
  if (text.find(kMarkUtf8) == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // Scanning left to right keeps the pairs aligned. U+FDD0 followed by a lone U+D800 arrives as
    // FDD0 FDD0 FDD0 F000: the first two give back one U+FDD0, the last two the surrogate.
    if (text.compare(i, kMarkUtf8.size(), kMarkUtf8) == 0) {
      const Utf8Char next = DecodeUtf8(text, i + kMarkUtf8.size());
      if (next.codePoint == kMark) {
        out.append(kMarkUtf8);
        i += kMarkUtf8.size() + next.length;
        continue;
      }
      if (next.codePoint >= kOffsetBase && next.codePoint < kOffsetBase + 0x800) {
        AppendUtf8(out, 0xD800 + (next.codePoint - kOffsetBase));
        i += kMarkUtf8.size() + next.length;
        continue;
      }
    }
    out.push_back(text[i++]);
  }
  text = std::move(out);
}

// nlohmann's own document builder, with the strings and keys unmarked on the way in.
class UnmarkingSax {
 public:
  // The `true` makes the builder throw on a parse error instead of returning false, which is why
  // Parse can ignore the result of sax_parse.
  explicit UnmarkingSax(Value& root) : dom_(root, true) {}
  bool null() { return dom_.null(); }
  bool boolean(bool value) { return dom_.boolean(value); }
  bool number_integer(Value::number_integer_t value) { return dom_.number_integer(value); }
  bool number_unsigned(Value::number_unsigned_t value) { return dom_.number_unsigned(value); }
  bool number_float(Value::number_float_t value, const Value::string_t& text) { return dom_.number_float(value, text); }
  bool string(Value::string_t& value) {
    Unmark(value);
    return dom_.string(value);
  }
  bool binary(Value::binary_t& value) { return dom_.binary(value); }
  bool start_object(std::size_t elements) { return dom_.start_object(elements); }
  bool key(Value::string_t& value) {
    Unmark(value);
    return dom_.key(value);
  }
  bool end_object() { return dom_.end_object(); }
  bool start_array(std::size_t elements) { return dom_.start_array(elements); }
  bool end_array() { return dom_.end_array(); }
  template <typename Exception>
  bool parse_error(std::size_t position, const std::string& last, const Exception& error) {
    return dom_.parse_error(position, last, error);
  }

 private:
  nlohmann::detail::json_sax_dom_parser<Value> dom_;
};

std::string Quoted(std::string_view name) {
  std::string text;
  AppendQuoted(text, name);
  return text;
}

[[noreturn]] void Missing(std::string_view name) { throw Error("missing member " + Quoted(name)); }

[[noreturn]] void WrongType(std::string_view name, const char* expected) {
  throw Error("member " + Quoted(name) + " is not " + expected);
}

// Find also gives null when `object` is no object, so that case is reported as a missing member
// too.
const Value& Require(const Value& object, std::string_view name) {
  const Value* member = Find(object, name);
  if (member == nullptr) Missing(name);
  return *member;
}

}  // namespace

Value Parse(std::string_view text, LoneSurrogates surrogates) {
  try {
    std::optional<std::string> marked;
    if (surrogates == LoneSurrogates::Keep) marked = MarkLoneSurrogates(text);
    // Reached in Reject mode and also in Keep mode when nothing was marked, so only texts with
    // lone surrogates pay for the SAX detour.
    if (!marked) return Value::parse(text.begin(), text.end());
    Value root;
    UnmarkingSax sax(root);
    Value::sax_parse(marked->begin(), marked->end(), &sax);
    return root;
  } catch (const Value::exception& error) {
    // Turns the library's exceptions into Error, so callers need to catch only one type for bad
    // text.
    throw Error(std::string("invalid JSON: ") + error.what());
  }
}

const Value* Find(const Value& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// Returns the argument itself, so the call can be chained; the result lives no longer than `value`
// does.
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
  // Integers and floats are both accepted. Integers beyond 2^53 may be rounded: 9007199254740993
  // becomes 9007199254740992.
  return member.get<double>();
}

// The view points into the document's own string and must not outlive it.
std::string_view RequiredString(const Value& object, std::string_view name) {
  const Value& member = Require(object, name);
  if (!member.is_string()) WrongType(name, "a string");
  return member.get_ref<const std::string&>();
}

std::string_view StringOr(const Value& object, std::string_view name, std::string_view fallback) {
  const Value* member = Find(object, name);
  if (member == nullptr) return fallback;
  // A member holding JSON null is present with another type, so it raises Error rather than giving
  // the fallback. The other optional readers treat null the same way.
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
    const Utf8Char c = DecodeUtf8(utf8, i, true);
    // Length 0 means no character could be decoded here. Moving on by one byte keeps the loop
    // advancing and counts that byte as one unit.
    if (c.length == 0) {
      ++units, ++i;
      continue;
    }
    // Characters from U+10000 up take a surrogate pair: "a", U+00E9 and U+1F600 make 1 + 1 + 2 = 4
    // units from 7 bytes.
    units += c.codePoint >= 0x10000 ? 2 : 1;
    i += c.length;
  }
  return units;
}

std::string NormalizeText(std::string_view utf8, std::size_t maxUnits) {
  std::string out;
  // No unit needs more than three output bytes, as a four-byte character counts as two units. This
  // is a starting capacity only: an invalid byte grows from one byte to three.
  out.reserve(std::min(utf8.size(), maxUnits * 3));
  std::size_t units = 0;
  bool endsInHighSurrogate = false;  // the last unit kept is a lone high surrogate (as U+FFFD)
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto byte = static_cast<std::uint8_t>(utf8[i]);
    if (byte < 0x80) {
      if (units + 1 > maxUnits) break;
      ++units, ++i;
      const bool control = byte < 0x20 && byte != 0x09 && byte != 0x0A && byte != 0x0D;
      out.push_back(control ? ' ' : static_cast<char>(byte));
      endsInHighSurrogate = false;
      continue;
    }
    const Utf8Char c = DecodeUtf8(utf8, i, true);
    const std::size_t need = c.length != 0 && c.codePoint >= 0x10000 ? 2 : 1;
    if (units + need > maxUnits) {
      // A pair whose high half would still fit: that half is the unit the cut drops.
      if (units < maxUnits) endsInHighSurrogate = false;
      break;
    }
    units += need;
    if (c.length == 0) {
      out.append(kReplacement);
      ++i;
      endsInHighSurrogate = false;
    } else if (IsHighSurrogate(c.codePoint) || IsLowSurrogate(c.codePoint)) {
      out.append(kReplacement);
      i += c.length;
      endsInHighSurrogate = IsHighSurrogate(c.codePoint);
    } else {
      out.append(utf8.substr(i, c.length));
      i += c.length;
      endsInHighSurrogate = false;
    }
  }
  // With a lone high surrogate followed by U+1F600, a limit of 1 leaves the surrogate last and the
  // result is empty. A limit of 2 cuts the pair instead, so the surrogate stays as U+FFFD. A lone
  // high surrogate at the very end of the text is dropped even without a cut.
  if (endsInHighSurrogate) out.resize(out.size() - kReplacement.size());
  return out;
}

std::string NormalizedString(const Value& object, std::string_view name, std::size_t maxUnits) {
  return NormalizeText(StringOr(object, name), maxUnits);
}

std::string WriteCompact(const Value& value) {
  // Indent -1 selects the compact form and `false` leaves non-ASCII characters unescaped. The
  // replace handler is needed because the library's default throws on invalid UTF-8, which
  // includes surrogates kept by Parse.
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
    // The run may have ended with the text, in which case there is no byte left to look at.
    if (i == text.size()) break;
    const auto byte = static_cast<std::uint8_t>(text[i]);
    if (byte >= 0x80) {
      const Utf8Char c = DecodeUtf8(text, i, true);
      const std::size_t length = c.length;
      if (length == 0 || IsHighSurrogate(c.codePoint) || IsLowSurrogate(c.codePoint)) {
        out.append(kReplacement);
        // A surrogate is replaced as a whole, giving one U+FFFD for its bytes, while an
        // undecodable byte is replaced singly.
        i += length == 0 ? 1 : length;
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
  // The value after a key belongs to the same element, whose comma Key has already placed. In
  // {"a":1,"b":2} the comma is written by the second Key call, not by Int.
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
  // Pushed after BeforeValue, which must still see the enclosing container's flag to place the
  // comma there.
  first_.push_back(true);
  return *this;
}

Writer& Writer::EndObject() {
  out_.push_back('}');
  // The enclosing container needs no update, since its flag was cleared when this object began.
  // The check avoids popping an empty vector, which would be undefined behaviour.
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
  // Set last, because the BeforeValue call above would otherwise consume it and the following
  // value would get a comma after the colon.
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
  // The longest number, -9223372036854775808, takes 20 characters, so to_chars can't run out of
  // room. It writes no terminator, hence the append up to result.ptr.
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
