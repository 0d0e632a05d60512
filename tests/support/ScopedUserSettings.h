#pragma once

// The process's user settings for a test that needs them (building segments reads the type
// defaults, drawing reads the colours), read from and written back to a temporary folder.

#include "network/UserDefinedSettings.h"
#include "platform/SingletonPtr.h"
#include "tests/support/TempFolder.h"

namespace test_support {

// Holds the settings object (UserDefinedSettings) for its life. When it is the first holder, the
// object is created on a fresh temporary settings home and writes back there when this holder
// goes; the user's own settings file is never touched. When another holder already keeps the
// object alive, this one shares it as it is.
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

}  // namespace test_support
