/*
 * Joins folder and file names purely as text, without asking the file system whether they exist.
 */
#include "netfiles/StoredPath.h"

#include "platform/Path.h"

std::string JoinStoredPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  if (platform::IsPathSeparator(last)) return folder + name;
  // The last separator decides: "runs/a" gives "runs/a/name", while "runs", having none, gives
  // "runs\name".
  const std::size_t separator = folder.find_last_of("\\/");
  const char joint = separator != std::string::npos && folder[separator] == '/' ? '/' : '\\';
  return folder + joint + name;
}

std::string CompanionFilePath(const std::string& path, const std::string& name) {
  const std::size_t separator = path.find_last_of("\\/");
  if (separator == std::string::npos) return name;
  return path.substr(0, separator + 1) + name;
}
