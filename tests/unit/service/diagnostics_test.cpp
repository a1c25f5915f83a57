/*
 * Checks the helpers that reduce a peer address, a protocol version and an error body to a short
 * tag, word or code, including the fallback for input that does not fit.
 */
#include <gtest/gtest.h>

#include "service/connection_diagnostics.h"

namespace lumora {
namespace {

TEST(ConnectionDiagnostics, PeerTagIsFnv1a) {
  // Plain FNV-1a of no bytes would be its offset basis, 0x811C9DC5, so the empty address is a case
  // of its own.
  EXPECT_EQ(PeerTag({}), 0u);
  EXPECT_EQ(PeerTag({127, 0, 0, 1}), PeerTag({127, 0, 0, 1}));
  EXPECT_NE(PeerTag({127, 0, 0, 1}), PeerTag({127, 0, 0, 2}));
  // Reference values of 32-bit FNV-1a.
  EXPECT_EQ(PeerTag({'a'}), 0xE40C292Cu);
  EXPECT_EQ(PeerTag({'f', 'o', 'o', 'b', 'a', 'r'}), 0xBF9CF968u);
}

TEST(ConnectionDiagnostics, AddressKinds) {
  std::vector<std::uint8_t> loop6(16, 0);
  loop6[15] = 1;
  std::vector<std::uint8_t> other6(16, 0);
  other6[0] = 0x20;
  std::vector<std::uint8_t> mapped(16, 0);
  mapped[15] = 2;
  const struct {
    std::vector<std::uint8_t> address;
    std::string kind;
  } cases[] = {
      {{127, 0, 0, 1}, "ipv4-loopback"}, {{127, 9, 9, 9}, "ipv4-loopback"}, {{10, 0, 0, 1}, "ipv4"},
      {loop6, "ipv6-loopback"},          {other6, "ipv6"},                  {mapped, "ipv6"},
      {{}, "unavailable"},               {{1, 2, 3}, "unavailable"},
  };
  for (const auto& c : cases) EXPECT_EQ(AddressKind(c.address), c.kind);
}

TEST(ConnectionDiagnostics, ProtocolWords) {
  const struct {
    std::u16string version;
    std::string word;
  } cases[] = {{u"HTTP/1.1", "1.1"}, {u"HTTP/2", "2"}, {u"HTTP/2.0", "2"}, {u"HTTP/3", "3"},
               {u"HTTP/3.0", "3"},   {u"HTTP/1.0", "other"}, {u"http/1.1", "other"}, {u"", "other"}};
  for (const auto& c : cases) EXPECT_EQ(ProtocolWord(&c.version), c.word);
  // A null pointer means no version was obtained and is kept apart from an empty text, which gives
  // "other".
  EXPECT_STREQ(ProtocolWord(nullptr), "unavailable");
}

TEST(ConnectionDiagnostics, RejectionCodeFromBody) {
  const struct {
    std::string body;
    std::optional<std::int32_t> code;
  } cases[] = {
      {R"({"code":-352,"message":"-352"})", -352},
      {R"({"code":1000000})", 1000000},
      {R"({"code":-1000000})", -1000000},
      {R"({"code":1000001})", std::nullopt},
      {R"({"code":-352.5})", std::nullopt},
      {R"({"code":"-352"})", std::nullopt},
      {R"({"message":"x"})", std::nullopt},
      {R"([{"code":1}])", std::nullopt},
      {R"({"code":-352)", std::nullopt},
      {"", std::nullopt},
  };
  // Codes are accepted up to one million on either side of zero. A fraction, a quoted number, a
  // top-level array or cut-off JSON gives no code and does not throw.
  for (const auto& c : cases) EXPECT_EQ(ParseRejectionCode(c.body), c.code) << c.body;
}

}  // namespace
}  // namespace lumora
