#include <gtest/gtest.h>

#include <string>

#include "json/json.h"

namespace lumora::json {
namespace {

TEST(JsonParse, RejectsTextThatIsNotOneStrictJsonValue) {
  const char* cases[] = {
      "",                        // nothing
      "{",                       // truncated
      "{\"a\":1} x",             // trailing text
      "{'a':1}",                 // single quotes
      "{\"a\":1,}",              // trailing comma
      "{\"a\":\"\xC3\x28\"}",    // invalid UTF-8 continuation
      "{\"a\":\"\xC0\xAF\"}",    // overlong form
      "{\"a\":\"\xED\xA0\x80\"}",  // encoded surrogate
      "{\"a\":\"\\ud800\"}",     // unpaired surrogate escape
      "{\"a\":\"x\ny\"}",        // raw control character in a string
      "/* c */ {}",              // comments
  };
  for (const char* text : cases) EXPECT_THROW(Parse(text), Error) << text;
}

TEST(JsonParse, AcceptsByteOrderMarkAndEscapedPairs) {
  EXPECT_TRUE(Parse("\xEF\xBB\xBF{}").is_object());
  const Value value = Parse(R"({"a":"\ud83d\ude00\u0007"})");
  EXPECT_EQ(value["a"].get<std::string>(), "\xF0\x9F\x98\x80\x07");
}

TEST(JsonMembers, PresentMemberOfAnotherTypeIsAnError) {
  const Value doc = Parse(R"({"s":"x","n":2.5,"b":true,"o":{},"a":[],"z":null})");
  EXPECT_EQ(StringOr(doc, "s"), "x");
  EXPECT_EQ(StringOr(doc, "missing", "fallback"), "fallback");
  EXPECT_EQ(NumberOr(doc, "n", 0), 2.5);
  EXPECT_EQ(NumberOr(doc, "missing", 7), 7);
  EXPECT_TRUE(BoolOr(doc, "b", false));
  EXPECT_EQ(OptionalArray(doc, "missing"), nullptr);
  EXPECT_NE(OptionalObject(doc, "o"), nullptr);

  EXPECT_THROW(StringOr(doc, "n"), Error);
  EXPECT_THROW(StringOr(doc, "z"), Error);  // null is a type of its own
  EXPECT_THROW(NumberOr(doc, "s", 0), Error);
  EXPECT_THROW(BoolOr(doc, "n", false), Error);
  EXPECT_THROW(OptionalArray(doc, "o"), Error);
  EXPECT_THROW(OptionalObject(doc, "a"), Error);
}

TEST(JsonMembers, RequiredMemberMissingOrOfAnotherType) {
  const Value doc = Parse(R"({"o":{},"a":[1],"n":3,"s":"t"})");
  EXPECT_NO_THROW(RequiredObject(doc, "o"));
  EXPECT_EQ(RequiredArray(doc, "a").size(), 1u);
  EXPECT_EQ(RequiredNumber(doc, "n"), 3);
  EXPECT_EQ(RequiredString(doc, "s"), "t");
  EXPECT_THROW(RequiredObject(doc, "a"), Error);
  EXPECT_THROW(RequiredArray(doc, "o"), Error);
  EXPECT_THROW(RequiredNumber(doc, "s"), Error);
  EXPECT_THROW(RequiredString(doc, "n"), Error);
  EXPECT_THROW(RequiredNumber(doc, "missing"), Error);
  // Members of something that is not an object are missing.
  EXPECT_THROW(RequiredArray(Parse("[1]"), "a"), Error);
  EXPECT_EQ(StringOr(Parse("[1]"), "s", "d"), "d");
}

TEST(JsonText, Utf16Length) {
  const struct {
    std::string text;
    std::size_t units;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xE6\xBF\x80\xE6\x88\x98", 2},  // two CJK characters
      {"\xF0\x9F\x98\x80", 2},          // one character outside the BMP: a surrogate pair
      {"a\xFF", 2},                     // an invalid byte counts as one
  };
  for (const auto& c : cases) EXPECT_EQ(Utf16Length(c.text), c.units) << c.text;
}

TEST(JsonText, NormalizeText) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  const std::string han = "\xE6\x88\x98";
  const struct {
    std::string input;
    std::size_t max;
    std::string expected;
  } cases[] = {
      {"plain", 300, "plain"},
      {std::string(301, 'a'), 300, std::string(300, 'a')},
      {std::string(299, 'a') + emoji, 300, std::string(299, 'a')},  // pair would be split: dropped
      {std::string(298, 'a') + emoji, 300, std::string(298, 'a') + emoji},
      {std::string(299, 'a') + han + "b", 300, std::string(299, 'a') + han},
      {std::string("a\x07" "b") + '\0' + "c", 300, "a b c"},
      {"\t\n\r\x1F\x7F", 300, "\t\n\r \x7F"},
      {"x\xC3", 300, "x\xEF\xBF\xBD"},
      {"", 0, ""},
      {"abc", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeText(c.input, c.max), c.expected);
}

TEST(JsonText, LoneSurrogateEscapesAreRefusedOrKept) {
  const std::string text = R"({"a\uDC00":"x\uD800y","p":"\uD83D\uDE00","m":"\uFDD0\uFDD1)" "\xEF\xB7\x90" R"("})";
  EXPECT_THROW(Parse(text), Error);
  const Value kept = Parse(text, LoneSurrogates::Keep);
  EXPECT_EQ(kept.at("a\xED\xB0\x80").get<std::string>(), "x\xED\xA0\x80y");  // keys too
  EXPECT_EQ(kept.at("p").get<std::string>(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(kept.at("m").get<std::string>(), "\xEF\xB7\x90\xEF\xB7\x91\xEF\xB7\x90");  // U+FDD0 of the text stays
  // Without any lone surrogate the text goes to the reader as it is.
  EXPECT_EQ(Parse(R"(["\uFDD0"])", LoneSurrogates::Keep)[0].get<std::string>(), "\xEF\xB7\x90");
  // Escapes outside strings and broken escapes are still errors.
  EXPECT_THROW(Parse(R"(["\uD800)", LoneSurrogates::Keep), Error);
  EXPECT_THROW(Parse(R"(["\uD800", \uD800])", LoneSurrogates::Keep), Error);
  EXPECT_THROW(Parse("[\"\\uD800\", \"\xED\xA0\x80\"]", LoneSurrogates::Keep), Error);  // raw surrogate bytes
  EXPECT_EQ(Parse(R"(["\\uD800"])", LoneSurrogates::Keep)[0].get<std::string>(), "\\uD800");  // an escaped backslash
}

TEST(JsonText, KeptSurrogatesInLengthAndNormalisation) {
  const std::string high = "\xED\xA0\x80", low = "\xED\xB0\x80", fffd = "\xEF\xBF\xBD";
  const std::string emoji = "\xF0\x9F\x98\x80";
  EXPECT_EQ(Utf16Length("a" + high + low), 3u);
  const struct {
    std::string input;
    std::size_t max;
    std::string expected;
  } cases[] = {
      {"a" + high, 10, "a"},
      {"a" + high + "b", 10, "a" + fffd + "b"},
      {"a" + low, 10, "a" + fffd},
      {high + high, 10, fffd},
      {"ab" + high, 2, "ab"},
      {"a" + high + "b", 2, "a"},           // the cut leaves the high surrogate last
      {"a" + low + "b", 2, "a" + fffd},
      {"a" + high + emoji, 3, "a" + fffd},  // the pair's half is the unit dropped, not the lone one
      {"a" + high + emoji, 2, "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeText(c.input, c.max), c.expected) << c.input << " / " << c.max;
  std::string quoted;
  AppendQuoted(quoted, "a" + high);
  EXPECT_EQ(quoted, "\"a" + fffd + "\"");
}

TEST(JsonWriter, CompactOutputAndEscapes) {
  Writer out;
  out.BeginObject();
  out.Key("s").String("q\"b\\n\n\t\x01\xE6\x88\x98/");
  out.Key("n").Int(-42);
  out.Key("a").BeginArray().Int(1).Bool(false).Null().BeginObject().EndObject().EndArray();
  out.Key("e").BeginArray().EndArray();
  out.EndObject();
  const std::string text = out.Take();
  EXPECT_EQ(text, "{\"s\":\"q\\\"b\\\\n\\n\\t\\u0001\xE6\x88\x98/\",\"n\":-42,\"a\":[1,false,null,{}],\"e\":[]}");
  // What we write, nlohmann reads back to the same strings.
  EXPECT_EQ(Parse(text)["s"].get<std::string>(), "q\"b\\n\n\t\x01\xE6\x88\x98/");
}

TEST(JsonWriter, InvalidUtf8BecomesReplacementCharacter) {
  std::string out;
  AppendQuoted(out, "a\xFF" "b");
  EXPECT_EQ(out, "\"a\xEF\xBF\xBD" "b\"");
  EXPECT_NO_THROW(Parse(out));
  EXPECT_EQ(WriteCompact(Value(std::string("a\xFF"))), "\"a\xEF\xBF\xBD\"");
  EXPECT_EQ(WriteCompact(Parse(R"({ "b" : [ 1 , 2 ] , "a" : "x" })")), R"({"a":"x","b":[1,2]})");
}

}  // namespace
}  // namespace lumora::json
