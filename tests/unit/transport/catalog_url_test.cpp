/*
 * Checks both directions of the catalog address rules: a local path is turned into a server URL,
 * and a finished URL is accepted or refused. Expected URLs are built from the configured base,
 * which the first test ties to the build configuration, so the tables hold for whatever origin is
 * configured. The path table gives an empty string for each refused path.
 */
#include <gtest/gtest.h>

#include <string>

#include "lumora/build_config.h"
#include "transport/catalog_url.h"

namespace {

using lumora::CatalogBaseUrl;
using lumora::CatalogUrlForPath;
using lumora::IsCatalogUrl;

const std::string kCollection = "bilibili-7390215846-c-42";
const std::string kSlug = "bilibili-bv1ab411c7de";

// Widens byte by byte, which is right only for ASCII text.
std::u16string U(const std::string& text) { return std::u16string(text.begin(), text.end()); }

TEST(CatalogUrl, BaseComesFromTheBuildConfiguration) {
  EXPECT_EQ(CatalogBaseUrl(), U(std::string(lumora::build_config::kCatalogOrigin) + lumora::build_config::kCatalogPath));
}

TEST(CatalogUrl, PathsMapToServerUrls) {
  const std::u16string base = CatalogBaseUrl();
  // Three shapes are valid: the bare catalog, a collection, and a collection with a slug. The
  // number after "-c-" may have 20 digits but not 21, and it may not be empty or hold a letter. A
  // slug with a capital letter or one character too few is refused, as is a trailing slash.
  const struct {
    std::string path;
    std::u16string url;
  } cases[] = {
      {"/catalog", base + u"?topic=bilibili"},
      {"/catalog/" + kCollection, base + u"?category=" + U(kCollection)},
      {"/catalog/" + kCollection + "/" + kSlug, base + u"/" + U(kCollection) + u"/" + U(kSlug)},
      {"/catalog/bilibili-7390215846-c-12345678901234567890", base + u"?category=bilibili-7390215846-c-12345678901234567890"},
      // Invalid paths give no URL.
      {"/catalog/", u""},
      {"/catalog/" + kCollection + "/", u""},
      {"/catalog/" + kCollection + "/bilibili-bv1Ab411c7de", u""},
      {"/catalog/" + kCollection + "/bilibili-bv1ab411c7d", u""},
      {"/catalog/" + kCollection + "/" + kSlug + "/", u""},
      {"/catalog/" + kCollection + "/" + kSlug + "/x", u""},
      {"/catalog/bilibili-7390215846-c-", u""},
      {"/catalog/bilibili-7390215846-c-123456789012345678901", u""},
      {"/catalog/bilibili-7390215846-c-4a", u""},
      {"/catalog/bilibili-7390215847-c-42", u""},
      {"/catalog/BILIBILI-7390215846-c-42", u""},
      {"/catalogx", u""},
      {"/catalog?x", u""},
      {"catalog", u""},
      {"", u""},
      {"/catalog//" + kSlug, u""},
  };
  for (const auto& c : cases) EXPECT_EQ(CatalogUrlForPath(c.path), c.url) << c.path;
}

TEST(CatalogUrl, OnlyExactCatalogUrlsAreAccepted) {
  const std::u16string base = CatalogBaseUrl();
  const struct {
    std::u16string url;
    bool accepted;
  } cases[] = {
      {base + u"?topic=bilibili", true},
      {base + u"?category=" + U(kCollection), true},
      {base + u"/" + U(kCollection) + u"/" + U(kSlug), true},
      {base + u"?topic=bilibili&x=1", false},
      {base + u"?category=" + U(kCollection) + u"&topic=bilibili", false},
      {base + u"?category=" + U(kCollection) + u"/" + U(kSlug), false},
      {base + u"?topic=other", false},
      {base + u"?category=", false},
      {base, false},
      {base + u"/", false},
      {base + u"/" + U(kCollection), false},
      {base + u"/" + U(kCollection) + u"/" + U(kSlug) + u"/", false},
      {base + u"/" + U(kCollection) + u"/bilibili-bv1AB411c7de", false},
      {base + u"/" + U(kCollection) + u"/" + U(kSlug) + u"#x", false},
      {u"https://other.example" + std::u16string(base.substr(base.find(u'/', 8))) + u"?topic=bilibili", false},
      {u"http" + base.substr(5) + u"?topic=bilibili", false},
      {base + u"?category=" + U(kCollection) + u"\u00e9", false},
      {u"", false},
  };
  for (const auto& c : cases) {
    // The narrowed text is only a label for a failure; the call itself gets the full UTF-16
    // string.
    EXPECT_EQ(IsCatalogUrl(c.url), c.accepted) << std::string(c.url.begin(), c.url.end());
  }
}

}  // namespace
