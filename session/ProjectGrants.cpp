/*
 * Stores which folders a project may write in and reads them back. RememberGrants puts texts of
 * three lines into the user's settings or, when that fails, into a set in memory shared by the
 * whole process. GrantedFolders reads both and keeps the texts that match the network folder's
 * path and its present identity. GrantText and SplitGrant must agree on the layout, and a changed
 * GrantName would leave values already stored unread.
 */
#include "session/ProjectGrants.h"

#include <cstdint>
#include <cstdio>
#include <mutex>

#include "platform/FolderIdentity.h"
#include "platform/SettingsStore.h"

namespace session {

namespace {

std::string GrantName(const std::string& network, const std::string& folder) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  // The line break keeps pairs apart: "/a" with "/b/c" and "/a/b" with "/c" would otherwise hash
  // alike.
  for (const char c : network + "\n" + folder) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  char name[24];
  std::snprintf(name, sizeof name, "g%016llx", static_cast<unsigned long long>(hash));
  return name;
}

std::string GrantText(const std::string& network, const std::string& folder, const std::string& identity) {
  return network + "\n" + folder + "\n" + identity;
}

// The three lines of a grant's text; false for any other text.
bool SplitGrant(const std::string& text, std::string& network, std::string& folder, std::string& identity) {
  const std::size_t first = text.find('\n');
  if (first == std::string::npos) return false;
  const std::size_t second = text.find('\n', first + 1);
  // For "/n\n/g\nid" the breaks are at 2 and 5, which gives "/n", "/g" and "id"; a third break
  // refuses the text.
  if (second == std::string::npos || text.find('\n', second + 1) != std::string::npos) return false;
  network = text.substr(0, first);
  folder = text.substr(first + 1, second - first - 1);
  identity = text.substr(second + 1);
  return !network.empty() && !folder.empty() && !identity.empty();
}

// Without a settings home the grants last as long as the process.
std::mutex& MemoryMutex() {
  static std::mutex mutex;
  return mutex;
}
// Callers hold MemoryMutex for as long as they use the set.
std::set<std::string>& MemoryGrants() {
  static std::set<std::string> grants;
  return grants;
}

}  // namespace

std::set<std::string> GrantedFolders(const std::string& networkFolder) {
  std::set<std::string> granted;
  if (networkFolder.empty()) return granted;
  const std::string identity = platform::FolderIdentity(networkFolder);
  if (identity.empty()) return granted;
  // `name` is null for texts kept in memory, which have no value name to check.
  const auto take = [&](const std::string& text, const std::string* name) {
    std::string network, folder, given;
    if (!SplitGrant(text, network, folder, given) || network != networkFolder || given != identity) return;
    // A value another program put there under a name not of its text is not taken.
    if (name != nullptr && GrantName(network, folder) != *name) return;
    granted.insert(folder);
  };
  {
    std::lock_guard<std::mutex> lock(MemoryMutex());
    for (const std::string& text : MemoryGrants()) take(text, nullptr);
  }
  const SettingsStore store(SettingsStore::DefaultFilePath());
  for (const std::string& name : store.ValueNames(kGrantsKey))
    if (const std::string* text = store.FindValue(kGrantsKey, name)) take(*text, &name);
  return granted;
}

void RememberGrants(const std::string& networkFolder, const std::vector<std::string>& folders) {
  const std::string identity = platform::FolderIdentity(networkFolder);
  if (identity.empty() || folders.empty()) return;
  SettingsStore store(SettingsStore::DefaultFilePath());
  bool stored = store.HasHome() && store.CreateKey(kGrantsKey);
  for (const std::string& folder : folders)
    if (stored) stored = store.SetValue(kGrantsKey, GrantName(networkFolder, folder), GrantText(networkFolder, folder, identity));
  // A settings file that cannot be written keeps the grants for this process.
  if (stored && !store.Flush()) stored = false;
  // All the folders go into memory, also those SetValue accepted, since after a failed step no
  // Flush has succeeded. A folder found in both places is still one entry in the set
  // GrantedFolders returns.
  if (!stored) {
    std::lock_guard<std::mutex> lock(MemoryMutex());
    for (const std::string& folder : folders) MemoryGrants().insert(GrantText(networkFolder, folder, identity));
  }
}

}  // namespace session
