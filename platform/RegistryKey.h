#pragma once

#include <string>
#include <string_view>

class SettingsStore;

// One open key of the per-user settings store, with text values and a status word. It keeps the
// key paths and value names of the registry it stands in for; the values live in a SettingsStore
// (the settings file), which this key only views: writing through a key changes the store, and
// the store reaches the file when its owner flushes it.
class RegistryKey {
 public:
  // Status flags.
  static constexpr unsigned kClosed = 1;
  static constexpr unsigned kCreateFailed = 2;  // always together with kClosed
  static constexpr unsigned kValueMissing = 4;  // the last value asked for was missing or unreadable
  static constexpr unsigned kWriteFailed = 8;

  RegistryKey() = default;  // closed
  ~RegistryKey();
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // Opens the key at `path` (backslash-separated, e.g. "Software\Corvane\Settings") in `root`,
  // creating it when it is missing. Status 0 on success; kClosed | kCreateFailed and no key when
  // the path is not a valid key path or the store has nowhere to keep settings. A key that was
  // open is closed first.
  bool Create(SettingsStore& root, std::string_view path);

  // Closes the key unless it is closed already; the status becomes kClosed. Returns 0 (closing
  // cannot fail; 0 also when nothing was open).
  long Close();

  // Stores the text (up to its first zero byte) under the value name; sets kWriteFailed when the
  // key is closed or the store refuses the write.
  void SetString(std::string_view name, std::string_view text);

  // Reads the named value. Missing value or closed key: sets kValueMissing and leaves `text` as
  // it was. Otherwise `text` becomes the stored text up to its first zero byte and the whole
  // status becomes 0.
  void QueryString(std::string_view name, std::string& text);

  unsigned GetStatus() const { return status_; }
  bool IsOpen() const { return store_ != nullptr; }
  const std::string& GetPath() const { return path_; }

 private:
  SettingsStore* store_ = nullptr;
  std::string path_;
  unsigned status_ = kClosed;
};
