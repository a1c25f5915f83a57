// The catalog's identity rules and catalog paths.
#include <gtest/gtest.h>

#include <string>

#include "base/guide_ids.h"

namespace lumora {
namespace {

// kCollection is built from kPrefix at start-up, so kPrefix must stay above it: globals in one
// file are initialised in the order they are written.
const std::string kPrefix = "bilibili-7390215846-c-";
const std::string kCollection = kPrefix + "42";
const std::string kSlug = "bilibili-bv1ab411c7xy";

TEST(CatalogIdentity, CollectionIds) {
  // A valid id is the exact prefix followed by 1 to 20 digits. Twenty nines exceed the largest
  // 64-bit number and still pass, so the rule is about the digit count, not the value.
  const struct {
    std::string id;
    bool valid;
  } cases[] = {
      {kPrefix + "0", true},
      {kPrefix + std::string(20, '9'), true},
      {kPrefix, false},                          // no digits
      {kPrefix + std::string(21, '1'), false},   // 21 digits
      {kPrefix + "12a4", false},                 // letter among the digits
      {kPrefix + "-1", false},
      {"Bilibili-7390215846-c-1", false},        // case-sensitive
      {"bilibili-7390215847-c-1", false},        // another creator
      {kPrefix + "1 ", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidCollectionId(c.id), c.valid) << c.id;
}

TEST(CatalogIdentity, BvidsAndSlugs) {
  // A valid id is upper-case "BV" plus ten ASCII letters or digits, 12 bytes in all. The last two
  // cases have the right length, so they fail on their final byte alone.
  const struct {
    std::string bvid;
    bool valid;
  } bvids[] = {
      {"BV1ab411c7XY", true}, {"BV0000000000", true}, {"bv1ab411c7XY", false}, {"Bv1ab411c7XY", false},
      {"BV1ab411c7X", false},  {"BV1ab411c7XYZ", false}, {"BV1ab411c7X-", false}, {"BV1ab411c7X\xC3", false},
  };
  for (const auto& c : bvids) EXPECT_EQ(IsValidBvid(c.bvid), c.valid) << c.bvid;

  // A slug has 21 characters: "bilibili-bv" and ten more. The check is looser than the one for
  // bvids, which refuses '-', so a valid slug need not come from a valid bvid.
  const struct {
    std::string slug;
    bool valid;
  } slugs[] = {
      {kSlug, true},
      {"bilibili-bv1ab411c7-y", true},   // '-' is allowed anywhere
      {"bilibili-bv1aB411c7xy", false},  // upper case
      {"bilibili-bv1ab411c7x", false},   // 20 characters
      {"bilibili-bv1ab411c7xyz", false}, // 22 characters
      {"bilibili-xx1ab411c7xy", false},
      {"bilibili-bv1ab411c7x_", false},
  };
  for (const auto& c : slugs) EXPECT_EQ(IsValidSlug(c.slug), c.valid) << c.slug;

  // The bvid is lowered and put after "bilibili-", 9 + 12 = 21 characters. Its letter case is
  // lost, so the slug cannot be turned back into the bvid.
  EXPECT_EQ(SlugForBvid("BV1Ab411C7xY"), "bilibili-bv1ab411c7xy");
  EXPECT_TRUE(IsValidSlug(SlugForBvid("BV1Ab411C7xY")));
}

TEST(CatalogPaths, BuildAndValidate) {
  // An empty argument drops its segment together with the slash before it.
  EXPECT_EQ(CatalogPath("", ""), "/catalog");
  EXPECT_EQ(CatalogPath(kCollection, ""), "/catalog/" + kCollection);
  EXPECT_EQ(CatalogPath(kCollection, kSlug), "/catalog/" + kCollection + "/" + kSlug);

  // The whole path must match: a longer word such as "/catalogue" or a trailing slash makes it
  // invalid, and the ids inside it must pass their own rules.
  const struct {
    std::string path;
    CatalogPathKind kind;
  } cases[] = {
      {"/catalog", CatalogPathKind::CollectionList},
      {"/catalog/" + kCollection, CatalogPathKind::Collection},
      {"/catalog/" + kCollection + "/" + kSlug, CatalogPathKind::Guide},
      {"/catalog/", CatalogPathKind::Invalid},
      {"/catalogue", CatalogPathKind::Invalid},
      {"/catalog/" + kCollection + "/", CatalogPathKind::Invalid},  // empty slug
      {"/catalog/" + kCollection + "/" + kSlug + "/", CatalogPathKind::Invalid},
      {"/catalog/" + kCollection + "/bilibili-bv1AB411c7xy", CatalogPathKind::Invalid},
      {"/catalog/" + kPrefix + "/" + kSlug, CatalogPathKind::Invalid},
      {"/catalog//" + kSlug, CatalogPathKind::Invalid},
      {"catalog/" + kCollection, CatalogPathKind::Invalid},
      {"/Catalog", CatalogPathKind::Invalid},
      {"", CatalogPathKind::Invalid},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidCatalogPath(c.path), c.kind) << c.path;
  // An empty collection id leaves the slug where the collection id belongs: never valid.
  EXPECT_EQ(IsValidCatalogPath(CatalogPath("", kSlug)), CatalogPathKind::Invalid);
}

}  // namespace
}  // namespace lumora
