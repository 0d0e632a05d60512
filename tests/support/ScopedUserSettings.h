#pragma once

// The user settings for tests (and benchmarks): read from and written back to a temporary
// folder, so that a test run by hand, outside CTest, never reads or rewrites the user's own
// settings file.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "network/UserDefinedSettings.h"
#include "platform/SingletonPtr.h"
#include "tests/support/TempFiles.h"

namespace test_settings {

// Points the settings file (SettingsStore::DefaultFilePath, through XDG_CONFIG_HOME) at a fresh
// temporary folder for the object's life and puts the variable back afterwards.
class ScopedSettingsHome {
 public:
  ScopedSettingsHome() : folder_("settings") {
    if (const char* saved = std::getenv(kVariable)) saved_ = saved;
    ::setenv(kVariable, folder_.Root().c_str(), 1);
  }
  ~ScopedSettingsHome() {
    if (saved_) {
      ::setenv(kVariable, saved_->c_str(), 1);
    } else {
      ::unsetenv(kVariable);
    }
  }
  ScopedSettingsHome(const ScopedSettingsHome&) = delete;
  ScopedSettingsHome& operator=(const ScopedSettingsHome&) = delete;

  const std::filesystem::path& Folder() const { return folder_.Root(); }
  // Where the settings file of this home lies.
  std::filesystem::path SettingsFile() const { return folder_.Root() / "Corvane" / "settings.ini"; }

 private:
  static constexpr const char* kVariable = "XDG_CONFIG_HOME";
  test_files::TempFolder folder_;
  std::optional<std::string> saved_;
};

// Holds the process's settings object (UserDefinedSettings) for its life: building segments reads
// the type defaults, drawing reads the colours. When it is the first holder, the object is created
// on a fresh temporary settings home and writes back there when this holder goes. When another
// holder already keeps the object alive, this one shares it as it is.
class ScopedUserSettings {
 public:
  ScopedUserSettings() = default;
  ScopedUserSettings(const ScopedUserSettings&) = delete;
  ScopedUserSettings& operator=(const ScopedUserSettings&) = delete;

  UserDefinedSettings& operator*() const { return *holder_; }
  UserDefinedSettings* operator->() const { return &*holder_; }
  // The home this holder set up (where the settings went when it created them).
  const ScopedSettingsHome& Home() const { return home_; }

 private:
  ScopedSettingsHome home_;                  // first: in place before the settings are read
  SingletonPtr<UserDefinedSettings> holder_;  // released (written back) before the home goes
};

}  // namespace test_settings
