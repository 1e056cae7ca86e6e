/*
 * Checks how engine::AssetLookup turns file names into full paths and contents, by writing small
 * files into a temporary directory and asking for them back. A relative name is tried against
 * search paths combined with resolution subdirectories, and the order of both lists decides which
 * copy wins. Several files hold text naming their place, so reading one shows which copy was
 * found.
 */
#include "engine/asset_lookup.h"
#include "engine/log.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

class AssetLookupTest : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = dir_.path().string();
    lookup_.setSearchPaths({root_});
  }

  test_support::TempDir dir_;
  std::string root_;
  engine::AssetLookup lookup_;
};

TEST_F(AssetLookupTest, NormalisesPathsAndResolutionOrder) {
  lookup_.setSearchPaths({"a", "b/", ""});
  EXPECT_EQ(lookup_.getSearchPaths(), (std::vector<std::string>{"a/", "b/", ""}));

  // Entries gain their slash before repeats are dropped, so the later "res/" goes as a copy of
  // "res". The empty entry, given third, moves to the end: the plain search path comes after the
  // resolution directories.
  lookup_.setSearchResolutionsOrder({"res", "res/XML/", "", "res/", "hd"});
  EXPECT_EQ(lookup_.getSearchResolutionsOrder(),
            (std::vector<std::string>{"res/", "res/XML/", "hd/", ""}));

  // Even an empty list leaves the empty entry, so files lying directly in a search path are still
  // found.
  lookup_.setSearchResolutionsOrder({});
  EXPECT_EQ(lookup_.getSearchResolutionsOrder(), std::vector<std::string>{""});
}

TEST_F(AssetLookupTest, ResolutionDirectoryWinsOverRoot) {
  dir_.write("btn.png", "root");
  dir_.write("res/btn.png", "res");
  lookup_.setSearchResolutionsOrder({"res"});
  EXPECT_EQ(lookup_.fullPathForFilename("btn.png"), root_ + "/res/btn.png");
  EXPECT_EQ(lookup_.getContents("btn.png"), "res");
}

TEST_F(AssetLookupTest, FindsFileInLaterResolutionDirectoryByBareName) {
  dir_.write("res/XML/level1.xml", "<level/>");
  lookup_.setSearchResolutionsOrder({"res", "res/XML"});
  EXPECT_EQ(lookup_.fullPathForFilename("level1.xml"), root_ + "/res/XML/level1.xml");
  EXPECT_TRUE(lookup_.isFileExist("level1.xml"));
}

TEST_F(AssetLookupTest, FallsBackToRootAndTriesSearchPathsInOrder) {
  test_support::TempDir second;
  second.write("only_second.png", "2");
  second.write("both.png", "second");
  dir_.write("both.png", "first");
  lookup_.setSearchPaths({root_, second.path().string()});
  lookup_.setSearchResolutionsOrder({"res"});
  EXPECT_EQ(lookup_.getContents("both.png"), "first");
  EXPECT_EQ(lookup_.getContents("only_second.png"), "2");
}

TEST_F(AssetLookupTest, AbsoluteNamesAreCheckedAsTheyAre) {
  const std::string absolute = dir_.write("sub/abs.txt", "abs");
  // The search path leads elsewhere, so a hit can come only from the absolute name itself.
  lookup_.setSearchPaths({"/nonexistent-search-path"});
  EXPECT_EQ(lookup_.fullPathForFilename(absolute), absolute);
  EXPECT_FALSE(lookup_.fullPathForFilename(root_ + "/sub/missing.txt").has_value());
}

TEST_F(AssetLookupTest, MissingNamesAndDirectoriesGiveNothing) {
  dir_.write("res/inner/file.txt", "x");
  lookup_.setSearchResolutionsOrder({"res"});
  // "inner" exists but is a directory, which must not count as a file.
  for (const std::string name : {"missing.png", "inner", "", "../missing.png", "/missing.png"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(lookup_.fullPathForFilename(name).has_value());
    EXPECT_FALSE(lookup_.isFileExist(name));
    EXPECT_FALSE(lookup_.getContents(name).has_value());
  }
}

TEST_F(AssetLookupTest, OversizedFilesAreRefusedBeforeReadingWithALogLine) {
  const std::string big = dir_.write("big.xml", "");
  // Sparse: the size is there, the disk blocks are not.
  std::filesystem::resize_file(big, 100u << 20);
  dir_.write("small.xml", "1234");
  engine::LogCapture log;
  // The default limit is 64 << 20 = 67108864 bytes, and 100 << 20 is 104857600. Limits are
  // inclusive: 4 bytes pass at 4 and fail at 3, so two refusals are logged.
  EXPECT_EQ(lookup_.getContents("big.xml"), std::nullopt);
  EXPECT_EQ(lookup_.getContents("small.xml", 3), std::nullopt);
  EXPECT_EQ(lookup_.getContents("small.xml", 4), "1234");
  ASSERT_EQ(log.lines().size(), 2U);
  EXPECT_TRUE(log.contains(big + " is 104857600 bytes, more than the 67108864 allowed"));
  EXPECT_TRUE(log.contains("small.xml is 4 bytes, more than the 3 allowed"));
}

TEST_F(AssetLookupTest, ReadsBinaryContentsWhole) {
  // The explicit length keeps what follows the zero byte; without it the string would end after
  // "a".
  const std::string bytes("a\0b\xff\n", 5);
  dir_.write("blob.bin", bytes);
  dir_.write("empty.bin", "");
  EXPECT_EQ(lookup_.getContents("blob.bin"), bytes);
  // An empty file gives an empty string, while a missing one gives no value.
  EXPECT_EQ(lookup_.getContents("empty.bin"), "");
}

} // namespace

TEST_F(AssetLookupTest, FullPathFromARelativeSearchPathFindsTheSameFileAgain) {
  dir_.write("assets/res/atlas.plist", "plist");
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  lookup_.setSearchPaths({"assets"});
  lookup_.setSearchResolutionsOrder({"res"});
  const auto full = lookup_.fullPathForFilename("atlas.plist");
  // The old directory comes back before an assertion can leave the test. The read below then shows
  // that the full path does not depend on the working directory.
  std::filesystem::current_path(previous);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(*full, root_ + "/assets/res/atlas.plist");
  // Loaders hand the full path back (a texture beside its atlas, say).
  EXPECT_EQ(lookup_.getContents(*full), "plist");
}
