// The mingw-built addon library as the host and the helper launcher see it: the definition
// record, the two exports and the embedded resources.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "shell/host_api.h"
#include "support/test_paths.h"

namespace lumora::wintest {
namespace {

// Loads the built module once for the whole suite and examines it from outside, through
// GetProcAddress and FindResourceW. SetUpTestSuite fills the shared module_ handle, and Export and
// Resource both look things up in it, so a failed load leaves the tests nothing to inspect. The
// load and unload pointers in the record are checked for presence but not called, so the addon is
// not started here. The other tests look up exported names and compare the embedded resources byte
// for byte with their source files.
class AddonModuleTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    module_ = LoadLibraryW(AddonPath().c_str());
    ASSERT_NE(module_, nullptr) << "LoadLibraryW failed, error " << GetLastError();
  }

  template <typename Function>
  static Function Export(const char* name) {
    // The step through void* keeps the compiler from warning about a cast between unrelated
    // function pointer types. A missing export comes out as null, which the callers test for.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }

  static std::string Resource(LPCWSTR id, LPCWSTR type) {
    HRSRC info = FindResourceW(module_, id, type);
    if (info == nullptr) return {};
    HGLOBAL loaded = LoadResource(module_, info);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (data == nullptr) return {};
    // Resource data carries no terminator, so the length comes from SizeofResource and zero bytes
    // inside a PNG survive the copy. An empty string therefore means not found.
    return std::string(static_cast<const char*>(data), SizeofResource(module_, info));
  }

  static inline HMODULE module_ = nullptr;
};

using GetAddonDefFunction = const AddonDefinition* (*)();

TEST_F(AddonModuleTest, DefinitionRecordDescribesTheAddon) {
  auto getDef = Export<GetAddonDefFunction>("GetAddonDef");
  ASSERT_NE(getDef, nullptr);
  const AddonDefinition* def = getDef();
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(getDef(), def) << "the same record on every call";
  EXPECT_LT(def->signature, 0);
  EXPECT_EQ(def->apiVersion, 6);
  EXPECT_STREQ(def->name, "青岚宝典");
  EXPECT_EQ(def->version.major, 2);
  EXPECT_EQ(def->version.minor, 0);
  EXPECT_EQ(def->version.build, 2);
  EXPECT_EQ(def->version.revision, 0);
  EXPECT_STREQ(def->description, "【激战2的青岚】视频攻略大全");
  EXPECT_EQ(def->flags, 0u);
  EXPECT_EQ(def->updateProvider, 2u);
  ASSERT_NE(def->author, nullptr);
  EXPECT_GT(std::strlen(def->author), 0u);
  ASSERT_NE(def->updateLink, nullptr);
  EXPECT_GT(std::strlen(def->updateLink), 0u);
  EXPECT_NE(def->load, nullptr);
  EXPECT_NE(def->unload, nullptr);
}

TEST_F(AddonModuleTest, ExportsOnlyTheTwoEntryPoints) {
  EXPECT_NE(Export<FARPROC>("PyxNetworkRun"), nullptr);
  // The module's own ImGui and C++ runtime stay private to it.
  EXPECT_EQ(Export<FARPROC>("_ZN5ImGui17SetCurrentContextEP12ImGuiContext"), nullptr);
  // The loader reaches DllMain through the module's entry point, so it needs no export.
  EXPECT_EQ(Export<FARPROC>("DllMain"), nullptr);
}

TEST_F(AddonModuleTest, EmbedsTheIconAndTheSeedFromTheSourceTree) {
  const std::string icon = Resource(MAKEINTRESOURCEW(101), L"PNG");
  ASSERT_FALSE(icon.empty()) << "resource 101 of type PNG missing";
  // compare measures the literal up to its first zero; the eight signature bytes contain none, so
  // all of them take part.
  EXPECT_EQ(icon.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0) << "not a PNG";
  const std::string seed = Resource(MAKEINTRESOURCEW(107), RT_RCDATA);
  ASSERT_FALSE(seed.empty()) << "resource 107 of type RT_RCDATA missing";

  // Exactly the files the build was configured with.
  const auto iconFile = ReadWholeFile(HostPath(LUMORA_ICON_FILE));
  const auto seedFile = ReadWholeFile(HostPath(LUMORA_SEED_FILE));
  ASSERT_TRUE(iconFile && seedFile) << "source files not readable through Wine's Z: drive";
  EXPECT_EQ(icon, *iconFile);
  EXPECT_EQ(seed, *seedFile);

  // Neither is there under the other number or type.
  EXPECT_EQ(FindResourceW(module_, MAKEINTRESOURCEW(101), RT_RCDATA), nullptr);
  EXPECT_EQ(FindResourceW(module_, MAKEINTRESOURCEW(107), L"PNG"), nullptr);
}

}  // namespace
}  // namespace lumora::wintest
