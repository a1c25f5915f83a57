// The sign-in and tracks records on the wire: what the helper writes, and what the addon
// accepts of it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "helper/wire_messages.h"
#include "lumora/build_config.h"

namespace lumora {
namespace {

// One UTF-16 unit per byte, so it is correct for ASCII text only.
std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A record that satisfies every check of the decoder. The refusal cases start from it and change
// one field, so it must stay valid for them to prove anything.
RemoteTracks ValidTracks() {
  RemoteTracks tracks;
  // The host ends in the configured media suffix, which the decoder requires of both track URLs.
  tracks.videoUrl = Ascii(std::string("https://cn-test") + build_config::kMediaHostSuffix + "/v.m4s?x=1");
  tracks.audioUrl = Ascii(std::string("https://cn-test") + build_config::kMediaHostSuffix + "/a.m4s");
  tracks.durationMs = 125500;
  tracks.height = 720;
  tracks.referer = Ascii(std::string(build_config::kWebOrigin) + "/video/BV1Zc8Lp3XaN/?p=2");
  // Strictly descending, and it contains the selected height 720; the decoder refuses a list that
  // breaks either rule.
  tracks.heights = {1080, 720, 480};
  return tracks;
}

TEST(TracksRecordTest, RoundTrip) {
  // 99 is neither the status sent nor the 0 of an empty response, so a decoder that left it
  // untouched would be noticed.
  std::uint32_t status = 99;
  const auto tracks = DecodeTracksResponse(EncodeTracksResponse(412, ValidTracks()), status);
  EXPECT_EQ(status, 412u);
  ASSERT_TRUE(tracks);
  const RemoteTracks want = ValidTracks();
  EXPECT_EQ(tracks->videoUrl, want.videoUrl);
  EXPECT_EQ(tracks->audioUrl, want.audioUrl);
  EXPECT_EQ(tracks->durationMs, want.durationMs);
  EXPECT_EQ(tracks->height, want.height);
  EXPECT_EQ(tracks->referer, want.referer);
  EXPECT_EQ(tracks->heights, want.heights);
}

TEST(TracksRecordTest, StatusAloneOrNothing) {
  std::uint32_t status = 99;
  EXPECT_FALSE(DecodeTracksResponse(EncodeTracksResponse(412, std::nullopt), status));
  EXPECT_EQ(status, 412u) << "a reply that ends after the status still reports it";
  status = 99;
  EXPECT_FALSE(DecodeTracksResponse({}, status));
  EXPECT_EQ(status, 0u) << "the empty response";
}

// A refused record yields no tracks but still reports its status, so a caller can tell a bad
// record from an empty response, which sets the status to 0.
TEST(TracksRecordTest, RefusedRecords) {
  const struct {
    const char* name;
    std::function<void(RemoteTracks&)> change;
  } cases[] = {
      {"heights not strictly descending", [](RemoteTracks& t) { t.heights = {1080, 720, 720}; }},
      {"heights ascending", [](RemoteTracks& t) { t.heights = {480, 720}; }},
      {"selected height not listed", [](RemoteTracks& t) { t.heights = {1080, 480}; }},
      {"no heights", [](RemoteTracks& t) { t.heights.clear(); }},
      {"first height 1081", [](RemoteTracks& t) { t.heights = {1081, 720}; }},
      {"zero height in the list", [](RemoteTracks& t) { t.heights = {720, 0}; }},
      {"1081 heights", [](RemoteTracks& t) {
         t.heights.clear();
         for (std::uint32_t h = 1080; h >= 1; --h) t.heights.push_back(h);
         // 1080 down to 1 is 1,080 values, and the 0 makes 1,081 while the list stays strictly
         // descending.
         t.heights.push_back(0);
       }},
      {"duration 0", [](RemoteTracks& t) { t.durationMs = 0; }},
      {"duration over a day", [](RemoteTracks& t) { t.durationMs = 86400001; }},
      {"referer on another origin", [](RemoteTracks& t) { t.referer = u"https://www.example.com/video/BV1Zc8Lp3XaN"; }},
      {"referer of 129 units", [](RemoteTracks& t) { t.referer += std::u16string(129, u'x'); }},
      {"video URL off the media hosts", [](RemoteTracks& t) { t.videoUrl = u"https://example.com/v.m4s"; }},
      {"audio URL over 8192 units", [](RemoteTracks& t) { t.audioUrl += std::u16string(8192, u'a'); }},
  };
  for (const auto& c : cases) {
    RemoteTracks tracks = ValidTracks();
    // Applied to a new valid copy each time, so no change carries over to the next case.
    c.change(tracks);
    std::uint32_t status = 99;
    EXPECT_FALSE(DecodeTracksResponse(EncodeTracksResponse(200, tracks), status)) << c.name;
    EXPECT_EQ(status, 200u) << c.name;
  }
  // All 1,080 heights is the longest list accepted.
  RemoteTracks all = ValidTracks();
  // The selected height of 720 needs no change, as the full list contains it.
  all.heights.clear();
  // `h` is unsigned, so the loop must end at 1: a condition of h >= 0 would always hold.
  for (std::uint32_t h = 1080; h >= 1; --h) all.heights.push_back(h);
  std::uint32_t status = 0;
  EXPECT_TRUE(DecodeTracksResponse(EncodeTracksResponse(0, all), status));

  WireBytes trailing = EncodeTracksResponse(0, ValidTracks());
  // The decoder must use up the whole message; a complete record followed by one more byte is
  // refused.
  trailing.push_back(0);
  EXPECT_FALSE(DecodeTracksResponse(trailing, status)) << "trailing byte";
  WireBytes cut = EncodeTracksResponse(0, ValidTracks());
  cut.resize(cut.size() - 2);
  EXPECT_FALSE(DecodeTracksResponse(cut, status)) << "cut short";
}

BilibiliLogin SignedIn() {
  BilibiliLogin login;
  login.state = BilibiliLogin::SignedIn;
  login.cookieHeader = u"SESSDATA=abc; bili_jct=def";
  // Larger than 4294967295, so an id cut to 32 bits on the wire would fail the round trip.
  login.userId = 123456789012ull;
  // Two characters of three UTF-8 bytes each. The name is limited in bytes, the cookie and the key
  // in UTF-16 units.
  login.userName = "\xe9\x9d\x92\xe5\xb2\x9a";
  return login;
}

TEST(SignInRecordTest, RoundTrips) {
  BilibiliLogin generated;
  generated.state = BilibiliLogin::WaitingForScan;
  // 271 bytes here and 128 units for the key are the longest accepted; the malformed cases go one
  // over each.
  generated.qrUrl = std::string(271, 'u');
  generated.qrKey = std::u16string(128, u'k');
  // The two records fill different fields, so between them every field makes the trip with a value
  // and also empty.
  for (const BilibiliLogin& sent : {generated, SignedIn()}) {
    const BilibiliLogin got = DecodeSignInResponse(EncodeSignInResponse(sent));
    EXPECT_EQ(got.state, sent.state);
    EXPECT_EQ(got.qrUrl, sent.qrUrl);
    EXPECT_EQ(got.qrKey, sent.qrKey);
    EXPECT_EQ(got.cookieHeader, sent.cookieHeader);
    EXPECT_EQ(got.userId, sent.userId);
    EXPECT_EQ(got.userName, sent.userName);
  }
}

// The encoder writes these values without refusing them, so the limits are enforced on the reading
// side.
TEST(SignInRecordTest, MalformedRecordsFailWithEmptyFields) {
  const struct {
    const char* name;
    std::function<void(BilibiliLogin&)> change;
  } cases[] = {
      {"state 5", [](BilibiliLogin& l) { l.state = 5; }},
      {"scan URL of 272 bytes", [](BilibiliLogin& l) { l.qrUrl.assign(272, 'u'); }},
      {"key of 129 units", [](BilibiliLogin& l) { l.qrKey.assign(129, u'k'); }},
      {"cookie of 4097 units", [](BilibiliLogin& l) { l.cookieHeader.assign(4097, u'c'); }},
      {"name of 401 bytes", [](BilibiliLogin& l) { l.userName.assign(401, 'n'); }},
  };
  for (const auto& c : cases) {
    BilibiliLogin login = SignedIn();
    c.change(login);
    const BilibiliLogin got = DecodeSignInResponse(EncodeSignInResponse(login));
    // One bad field fails the whole record. The cookie, user id and name are checked as empty
    // because a failed sign-in must not carry part of an identity, even where those fields were
    // valid when sent.
    EXPECT_EQ(got.state, BilibiliLogin::Failed) << c.name;
    EXPECT_TRUE(got.cookieHeader.empty()) << c.name;
    EXPECT_EQ(got.userId, 0u) << c.name;
    EXPECT_TRUE(got.userName.empty()) << c.name;
  }
  WireBytes trailing = EncodeSignInResponse(SignedIn());
  // As with tracks, bytes left over after a complete record make it invalid.
  trailing.push_back(0);
  EXPECT_EQ(DecodeSignInResponse(trailing).state, BilibiliLogin::Failed);
  EXPECT_EQ(DecodeSignInResponse({}).state, BilibiliLogin::Failed) << "the empty response";
}

}  // namespace
}  // namespace lumora
