// Directory parts and joins of the paths the host and the platform hand over.
#include <gtest/gtest.h>

#include <string>

#include "base/paths.h"
#include "lumora/build_config.h"

namespace lumora {
namespace {

TEST(Paths, DirectoryOfKeepsRoots) {
  const struct {
    std::u16string path;
    std::u16string directory;
  } cases[] = {
      {u"/data/addon/catalog-v1.json", u"/data/addon"},
      {u"/data//addon//catalog-v1.json", u"/data//addon"},
      {u"/catalog-v1.json", u"/"},  // a file in the root: the root, not nothing
      {u"//catalog-v1.json", u"/"},
      {u"C:\\Users\\x\\catalog-v1.json", u"C:\\Users\\x"},
      {u"C:\\catalog-v1.json", u"C:\\"},  // the drive's root, not the drive's current folder
      {u"C:/d\\catalog-v1.json", u"C:/d"},
      {u"\\\\server\\share\\catalog-v1.json", u"\\\\server\\share"},
      {u"catalog-v1.json", u""},
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(DirectoryOf(c.path), c.directory);
}

TEST(Paths, JoinedNameStaysInTheDirectory) {
  const std::u16string separator(1, build_config::kPathSeparator);
  EXPECT_EQ(JoinPath(u"/data", u"settings.ini"), u"/data" + separator + u"settings.ini");
  EXPECT_EQ(JoinPath(u"/data/", u"settings.ini"), u"/data/settings.ini");
  EXPECT_EQ(JoinPath(u"C:\\", u"settings.ini"), u"C:\\settings.ini");
  EXPECT_EQ(JoinPath(u"", u"settings.ini"), u"settings.ini");
  // The directory of a joined path is where it was joined, for a root as for any folder.
  for (const std::u16string directory : {u"/", u"C:\\", u"/data/addon", u"C:\\Games\\addons"})
    EXPECT_EQ(DirectoryOf(JoinPath(directory, u"catalog-v1.json")), directory);
}

}  // namespace
}  // namespace lumora
