#pragma once

#include "engine/asset_lookup.h"
#include "engine/log.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

/// The asset lookup pointed at a fresh folder (`dir_`) with the given resolution directories,
/// the log quiet; both put back afterwards.
class AssetFolderTest : public ::testing::Test {
protected:
  explicit AssetFolderTest(std::vector<std::string> resolutions)
      : resolutions_(std::move(resolutions)) {}
  void SetUp() override {
    engine::Log::instance().setEcho(false);
    savedPaths_ = lookup().getSearchPaths();
    savedOrder_ = lookup().getSearchResolutionsOrder();
    lookup().setSearchPaths({dir_.path().string()});
    lookup().setSearchResolutionsOrder(resolutions_);
  }
  void TearDown() override {
    lookup().setSearchPaths(savedPaths_);
    lookup().setSearchResolutionsOrder(savedOrder_);
    engine::Log::instance().setEcho(true);
  }
  static engine::AssetLookup& lookup() { return engine::AssetLookup::instance(); }

  TempDir dir_;

private:
  std::vector<std::string> resolutions_;
  std::vector<std::string> savedPaths_;
  std::vector<std::string> savedOrder_;
};

} // namespace test_support
