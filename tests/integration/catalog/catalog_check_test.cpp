// lumora-tool catalog check on held-out documents, and the sample catalog that the seed
// generator writes for the built-in seed and the dev server.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/process.h"

namespace {

namespace fs = std::filesystem;

using lumora::test::RunProcess;
using ToolResult = lumora::test::ProcessResult;

// Puts the tool's path in front, so callers list only what follows the program name.
ToolResult RunTool(std::vector<std::string> args) {
  args.insert(args.begin(), LUMORA_TOOL_PATH);
  return RunProcess(args);
}

std::string Fixture(const std::string& name) { return std::string(LUMORA_SOURCE_DIR "/tests/fixtures/catalog/") + name; }

// Binary mode keeps the bytes as they are for exact comparison. A file that cannot be opened gives
// an empty string rather than an error.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Common start of the collection ids; P + "1001" gives "bilibili-7390215846-c-1001".
const std::string P = "bilibili-7390215846-c-";

// Runs the tool once per table row. An accepted document exits with 0 and prints its normalized
// form; a rejected one exits with 1 and prints "invalid: " with a reason.
TEST(CatalogCheck, HeldOutDocuments) {
  // The raw strings hold JSON escapes, so \n inside the description is two characters of output,
  // while the separate "\n" at the end is the real line break. The trailing space of the
  // description and the empty part title are kept. Part numbers have to rise but may skip, as from
  // 2 to 10.
  const std::string guideValid =
      R"({"guide":{"title":"碎层副本 \"T4\" 全流程","description":"第一行\n第二行 ","bvid":"BV1Ab411C7xY",)"
      R"("creatorName":"岚风攻略组","publicationTime":"2023-05-01 20:00:00","parts":[{"partNo":1,"partTitle":"开场"},)"
      R"({"partNo":2,"partTitle":""},{"partNo":10,"partTitle":"总结"}]}})"
      "\n";
  // Begins after checkedAt so that two rows can share it: one keeps 1600000000, the other has a
  // time in the future and is expected to come back as 0. The three collections cover entries
  // present, no entries key with a count of 7, and an empty entries list. The last two must stay
  // distinct in the output.
  const std::string cacheBody = R"(,"categories":[{"category":")" + P + R"(1001","title":"带视频","count":2,"entries":[)" +
                                R"({"category":")" + P + R"(1001","slug":"bilibili-bv1ab411c7xy","title":"第1期"},)" +
                                R"({"category":")" + P + R"(1001","slug":"bilibili-bv1ab411c7zz","title":"第2期"}]},)" +
                                R"({"category":")" + P + R"(1002","title":"未加载","count":7},)" + R"({"category":")" + P +
                                R"(1003","title":"空","count":0,"entries":[]}]})" + "\n";
  const std::vector<std::string> guideArgs = {"--category", P + "1001", "--slug", "bilibili-bv1ab411c7xy"};
  // Fills in the identity that belongs to the valid guide. The two rows that ask for a different
  // slug or category spell out their arguments instead.
  auto guide = [&](const std::string& file) {
    std::vector<std::string> args = {"--kind", "guide"};
    args.insert(args.end(), guideArgs.begin(), guideArgs.end());
    args.push_back(Fixture(file));
    return args;
  };

  // Being accepted does not mean that every row is kept: the same entries-mixed.json gives three
  // items for 1001, one for 1002 and none without a category. Repeated slugs in an entries list
  // are not merged, as bilibili-bv1ab411c7xy appears twice for 1001. A lone surrogate in a title
  // becomes the bytes EF BF BD, the UTF-8 form of U+FFFD, instead of failing the document.
  const struct {
    std::vector<std::string> args;
    // 0 for an accepted document and 1 for a rejected one; 2 is left to the usage errors tested
    // further down.
    int exitCode;
    std::string out;  // exact output; for "invalid: " alone, any error text after it
  } cases[] = {
      {{"--kind", "categories", Fixture("categories-mixed.json")},
       0,
       R"({"items":[{"id":")" + P + R"(1001","title":"职业配装","count":12},{"id":")" + P +
           R"(1004","title":"Bell and\ttab","count":0},{"id":")" + P + R"(1005","title":"big","count":100000},)" +
           R"({"id":")" + P + R"(1006","title":"fraction","count":3}]})" + "\n"},
      {{"--kind", "categories", Fixture("categories-501.json")}, 1, "invalid: Catalog too large\n"},
      {{"--kind", "categories", Fixture("categories-lone-surrogates.json")},
       0,
       R"({"items":[{"id":")" + P + R"(1001","title":"职业","count":1},{"id":")" + P +
           "1002\",\"title\":\"a\xEF\xBF\xBD" "b\",\"count\":2},{\"id\":\"" + P +
           "1003\",\"title\":\"\xF0\x9F\x98\x80 ok\",\"count\":3}]}\n"},
      {{"--kind", "entries", "--category", P + "1001", Fixture("entries-mixed.json")},
       0,
       R"({"items":[{"id":"bilibili-bv1ab411c7xy","title":"第1期","count":0},)"
       R"({"id":"bilibili-bv1ab411c7zz","title":"第2期","count":0},)"
       R"({"id":"bilibili-bv1ab411c7xy","title":"第1期 again","count":0}]})"
       "\n"},
      {{"--kind", "entries", "--category", P + "1002", Fixture("entries-mixed.json")},
       0,
       R"({"items":[{"id":"bilibili-bv1ab411c7zz","title":"other collection","count":0}]})"
       "\n"},
      {{"--kind", "entries", Fixture("entries-mixed.json")}, 0, "{\"items\":[]}\n"},
      {{"--kind", "entries", "--category", P + "1001", Fixture("entries-wrong-type.json")}, 1, "invalid: "},
      {guide("guide-valid.json"), 0, guideValid},
      {{"--kind", "guide", "--category", P + "1001", "--slug", "bilibili-bv1ab411c7zz", Fixture("guide-valid.json")},
       1,
       "invalid: Guide identity does not match\n"},
      {{"--kind", "guide", "--category", P + "1002", "--slug", "bilibili-bv1ab411c7xy", Fixture("guide-valid.json")},
       1,
       "invalid: Guide identity does not match\n"},
      {guide("guide-no-source-type.json"), 1, "invalid: Guide identity does not match\n"},
      {guide("guide-lowercase-bv.json"), 1, "invalid: Video identity does not match\n"},
      {guide("guide-empty-title.json"), 1, "invalid: Video identity does not match\n"},
      {guide("guide-unordered-parts.json"), 1, "invalid: Unordered video parts\n"},
      {guide("guide-repeated-part.json"), 1, "invalid: Unordered video parts\n"},
      {guide("guide-part-fraction.json"), 1, "invalid: Invalid video part\n"},
      {guide("guide-part-1001.json"), 1, "invalid: Invalid video part\n"},
      {guide("guide-1001-parts.json"), 1, "invalid: Too many video parts\n"},
      {guide("guide-no-parts.json"), 1, "invalid: "},
      {guide("guide-empty-parts.json"), 0, ""},
      {{"--kind", "cache", Fixture("cache-valid.json")}, 0, R"({"version":1,"checkedAt":1600000000)" + cacheBody},
      {{"--kind", "cache", Fixture("cache-future-checked-at.json")}, 0, R"({"version":1,"checkedAt":0)" + cacheBody},
      {{"--kind", "cache", Fixture("cache-version-2.json")}, 1, "invalid: Unknown catalog version\n"},
      {{"--kind", "cache", Fixture("cache-no-version.json")}, 1, "invalid: Unknown catalog version\n"},
      {{"--kind", "cache", Fixture("cache-invalid-collection.json")}, 1, "invalid: Invalid cached collections\n"},
      {{"--kind", "cache", Fixture("cache-foreign-entry.json")}, 1, "invalid: Invalid cached videos\n"},
      {{"--kind", "cache", Fixture("cache-repeated-collection.json")}, 1, "invalid: Invalid cached videos\n"},
      {{"--kind", "cache", Fixture("cache-truncated.json")}, 1, "invalid: "},
      {{"--kind", "categories", Fixture("not-json.txt")}, 1, "invalid: "},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"catalog", "check"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolResult result = RunTool(args);
    // The last argument is the fixture's path in each row, which makes it a useful label for
    // failures.
    const std::string name = c.args.back();
    EXPECT_EQ(result.exitCode, c.exitCode) << name << "\n" << result.out;
    // The prefix has 9 characters, and "invalid: " with a bare line break has 10. Requiring more
    // than 10 therefore demands some text: "invalid: x" and a line break, 11 characters, is the
    // shortest that passes.
    if (c.out == "invalid: ") {
      EXPECT_TRUE(result.out.starts_with("invalid: ") && result.out.size() > 10) << name << "\n" << result.out;
    } else if (!c.out.empty()) {
      // An empty expectation means that only the exit code counts for that row; its output is
      // examined after the loop.
      EXPECT_EQ(result.out, c.out) << name;
    }
  }

  const ToolResult empty = RunTool({"catalog", "check", "--kind", "guide", "--category", P + "1001", "--slug",
                                    "bilibili-bv1ab411c7xy", Fixture("guide-empty-parts.json")});
  // An absent key would read as null, which differs from an empty array, so this shows that the
  // tool writes "parts":[] and does not drop it.
  EXPECT_EQ(nlohmann::json::parse(empty.out)["guide"]["parts"], nlohmann::json::array());
  // Together with the 501 row above, this fixes the limit: 500 collections pass in full, one more
  // rejects the document.
  const ToolResult full = RunTool({"catalog", "check", "--kind", "categories", Fixture("categories-500.json")});
  EXPECT_EQ(full.exitCode, 0);
  EXPECT_EQ(nlohmann::json::parse(full.out)["items"].size(), 500u);
}

// Bad arguments exit with 2 and print nothing to the captured output, which sets them apart from a
// bad document. Most rows name a valid file, so only the arguments can be at fault. A file that
// does not exist counts as a usage error too, unlike one that exists but cannot be parsed.
TEST(CatalogCheck, UsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"catalog"},
      {"catalog", "verify", "--kind", "cache", Fixture("cache-valid.json")},
      {"catalog", "check", Fixture("cache-valid.json")},
      {"catalog", "check", "--kind", "catalogue", Fixture("cache-valid.json")},
      {"catalog", "check", "--kind", "cache"},
      {"catalog", "check", "--kind", "cache", Fixture("cache-valid.json"), Fixture("cache-valid.json")},
      {"catalog", "check", "--kind", "cache", "--verbose", Fixture("cache-valid.json")},
      {"catalog", "check", "--kind", "cache", Fixture("no-such-file.json")},
      {"catalog", "check", "--kind"},
  };
  for (const auto& args : cases) {
    const ToolResult result = RunTool(args);
    EXPECT_EQ(result.exitCode, 2) << args.back();
    EXPECT_EQ(result.out, "") << args.back();
  }
}

// The generator writes the seed that the repository carries, and dev server documents in
// which every seed entry resolves.
TEST(SampleCatalog, SeedAndServerDocumentsAgree) {
  const fs::path work = fs::path(LUMORA_BINARY_DIR) / "sample-catalog-test";
  // Clears what an earlier run may have left. A failed ASSERT returns before the removal at the
  // end, so the generated files then stay in the build directory.
  fs::remove_all(work);
  fs::create_directories(work);
  const std::string generator = LUMORA_SOURCE_DIR "/tools/seedgen/seedgen.py";
  ASSERT_EQ(RunProcess({"python3", generator, "seed", (work / "seed.json").string()}).exitCode, 0);
  const std::string seedText = ReadText(LUMORA_SOURCE_DIR "/resources/catalog-seed.json");
  // Compared byte for byte: a change to the generator's output needs the stored seed to be written
  // again with its "seed" command.
  ASSERT_EQ(ReadText(work / "seed.json"), seedText) << "resources/catalog-seed.json is not what the generator writes";
  const fs::path server = work / "server";
  ASSERT_EQ(RunProcess({"python3", generator, "devserver", server.string()}).exitCode, 0);

  // The seed is read through the tool, so it must pass as a cache document, and the comparisons
  // below use the normalized form on both sides.
  const ToolResult cache = RunTool({"catalog", "check", "--kind", "cache", LUMORA_SOURCE_DIR "/resources/catalog-seed.json"});
  ASSERT_EQ(cache.exitCode, 0) << cache.out;
  const nlohmann::json seed = nlohmann::json::parse(cache.out);
  // Pinned to the current sample; a change in the number of collections has to be made here and in
  // the row count below.
  ASSERT_EQ(seed["categories"].size(), 66u);

  const ToolResult list = RunTool({"catalog", "check", "--kind", "categories", (server / "catalog.json").string()});
  ASSERT_EQ(list.exitCode, 0);
  const nlohmann::json rows = nlohmann::json::parse(list.out)["items"];
  // With both lists known to have 66 items, the loop can use one index for both.
  ASSERT_EQ(rows.size(), 66u);

  std::size_t entryCount = 0, guidesChecked = 0;
  // Collections and entries are matched by position, so the server documents must also keep the
  // seed's order, not just its contents.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The seed is const, and reading an absent key from a const json value is not allowed. The
    // test thus relies on each seed collection having an entries list, although a cache document
    // in general may omit it.
    const nlohmann::json& collection = seed["categories"][i];
    const std::string id = collection["category"];
    EXPECT_EQ(rows[i]["id"], id);
    EXPECT_EQ(rows[i]["title"], collection["title"]);
    EXPECT_EQ(rows[i]["count"], collection["entries"].size());

    const ToolResult entries = RunTool(
        {"catalog", "check", "--kind", "entries", "--category", id, (server / "catalog" / (id + ".json")).string()});
    ASSERT_EQ(entries.exitCode, 0) << id;
    const nlohmann::json items = nlohmann::json::parse(entries.out)["items"];
    // Has to hold before the inner loop, which indexes the seed's entries by the position in the
    // server's list.
    ASSERT_EQ(items.size(), collection["entries"].size()) << id;
    // entryCount is raised in the loop header, so entries that the continue below skips are still
    // counted.
    for (std::size_t k = 0; k < items.size(); ++k, ++entryCount) {
      const std::string slug = collection["entries"][k]["slug"];
      EXPECT_EQ(items[k]["id"], slug);
      EXPECT_EQ(items[k]["title"], collection["entries"][k]["title"]);
      const fs::path guideFile = server / "catalog" / id / (slug + ".json");
      // Done for each entry before any is skipped, so a missing guide file is found even when its
      // content is not sampled.
      ASSERT_TRUE(fs::exists(guideFile)) << guideFile;
      // Every guide document is written by the same code; spot checks through the tool suffice.
      if (k != 0 && k + 1 != items.size() && entryCount % 64 != 0) continue;
      // Reached for the first and last entry of each collection and whenever the running count is
      // a multiple of 64.
      const ToolResult guide =
          RunTool({"catalog", "check", "--kind", "guide", "--category", id, "--slug", slug, guideFile.string()});
      ASSERT_EQ(guide.exitCode, 0) << guideFile << "\n" << guide.out;
      const nlohmann::json record = nlohmann::json::parse(guide.out)["guide"];
      EXPECT_EQ(record["title"], collection["entries"][k]["title"]);
      // Stricter than the tool, which accepts a guide with an empty parts list.
      EXPECT_FALSE(record["parts"].empty());
      ++guidesChecked;
    }
  }
  EXPECT_EQ(entryCount, 2105u);
  // Guards against a sampling rule that quietly skips too much. The first and last entries of 66
  // collections give at most 132 guides, and the multiples of 64 from 64 to 2048 at most 32 more,
  // so 164 is the ceiling. Overlaps, such as a collection with a single entry, lower it.
  EXPECT_GT(guidesChecked, 150u);
  fs::remove_all(work);
}

}  // namespace
