#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/SettingsStore.h"

// The application's profile in the settings file: the recent-file list (the four files last
// opened or saved, newest first) and the folder the file dialogs last ended in. Every change is
// written at once, so a session that ends abnormally still leaves the list as it was.
class CAppProfile {
 public:
  static constexpr std::size_t kRecentFileCount = 4;
  static constexpr const char* kRecentFilesKey =
      "Software\\Local AppWizard-Generated Applications\\Corvane\\Recent File List";
  static constexpr const char* kSettingsKey = "Software\\Local AppWizard-Generated Applications\\Corvane\\Settings";

  // Reads the settings file of the current user (SettingsStore::DefaultFilePath()).
  CAppProfile();
  explicit CAppProfile(const std::filesystem::path& settingsFile);

  // Newest first; paths as the file system's bytes, absolute.
  const std::vector<std::string>& RecentFiles() const { return recent_; }
  // Puts the file first (an entry naming the same file moves up, the oldest beyond four goes) and
  // makes its folder the last one used.
  void AddToRecentFileList(const std::string& path);
  // Drops an entry (a recent file that could not be opened); nothing for an index outside the list.
  void RemoveRecentFile(std::size_t index);

  // Empty until a file dialog ended in a folder.
  const std::string& LastFolder() const { return lastFolder_; }
  void SetLastFolder(const std::string& folder);

  // The absolute form of a path: relative to the working folder, "." and ".." resolved.
  static std::string AbsolutePath(const std::string& path);

 private:
  void Write();

  SettingsStore store_;
  std::vector<std::string> recent_;
  std::string lastFolder_;
};
