#pragma once

#include "engine/settings_store.h"

#include <cerrno>
#include <string>

namespace test_support {

/// Settings file steps whose every write fails as on a full disk (ENOSPC); the rest are real.
class FullDisk : public engine::SettingsFileOps {
public:
  bool writeFile(const std::string& /*path*/, const std::string& /*contents*/) override {
    errno = ENOSPC;
    return false;
  }
};

} // namespace test_support
