/*
 * Keeps the recent files and the last folder in memory and mirrors them in the settings store. The
 * constructor loads both; each later change edits the members first and then calls Write, which
 * stores everything again and flushes. Paths are made absolute before they are compared, so one
 * file named in two ways takes one entry.
 */
#include "app/AppProfile.h"

#include <algorithm>
#include <system_error>

#include "platform/Path.h"
#include "platform/RegistryKey.h"

namespace {

// Stored names count from one: index 0 is "File1", index 3 is "File4".
std::string RecentValueName(std::size_t index) { return "File" + std::to_string(index + 1); }

}  // namespace

CAppProfile::CAppProfile() : CAppProfile(SettingsStore::DefaultFilePath()) {}

CAppProfile::CAppProfile(const std::filesystem::path& settingsFile) : store_(settingsFile) {
  for (std::size_t i = 0; i < kRecentFileCount; ++i) {
    const std::string* path = store_.FindValue(kRecentFilesKey, RecentValueName(i));
    // A removed entry is stored empty.
    if (path != nullptr && !path->empty() && std::find(recent_.begin(), recent_.end(), *path) == recent_.end())
      recent_.push_back(*path);
  }
  if (const std::string* folder = store_.FindValue(kSettingsKey, "LastFolder")) lastFolder_ = *folder;
}

std::string CAppProfile::AbsolutePath(const std::string& path) {
  if (path.empty()) return path;
  std::error_code error;
  // The path is resolved by its text alone: in /a, "b/../c" becomes /a/c without following links.
  // On an error the path comes back as given.
  const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), error);
  return error ? path : absolute.lexically_normal().string();
}

void CAppProfile::AddToRecentFileList(const std::string& path) {
  if (path.empty()) return;
  const std::string absolute = AbsolutePath(path);
  recent_.erase(std::remove(recent_.begin(), recent_.end(), absolute), recent_.end());
  recent_.insert(recent_.begin(), absolute);
  // A fifth file makes the list five long for a moment, and the oldest falls off here.
  if (recent_.size() > kRecentFileCount) recent_.resize(kRecentFileCount);
  lastFolder_ = platform::FolderOf(absolute);
  Write();
}

void CAppProfile::RemoveRecentFile(std::size_t index) {
  if (index >= recent_.size()) return;
  recent_.erase(recent_.begin() + static_cast<std::ptrdiff_t>(index));
  Write();
}

void CAppProfile::SetLastFolder(const std::string& folder) {
  if (folder.empty() || folder == lastFolder_) return;
  lastFolder_ = folder;
  Write();
}

void CAppProfile::Write() {
  RegistryKey key;
  // All four values are written each time, so a shortened list overwrites the entries it no longer
  // has.
  if (key.Create(store_, kRecentFilesKey)) {
    for (std::size_t i = 0; i < kRecentFileCount; ++i)
      key.SetString(RecentValueName(i), i < recent_.size() ? recent_[i] : std::string());
  }
  if (key.Create(store_, kSettingsKey)) key.SetString("LastFolder", lastFolder_);
  key.Close();
  // A settings file that cannot be written keeps the list for this session only.
  store_.Flush();
}
