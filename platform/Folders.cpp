/*
 * Answers questions about paths by asking the system afresh on each call; no answer is kept, so
 * one may be outdated by the time it is used. Paths pass through ToLocalPath just before stat,
 * access or std::filesystem sees them. ShownPath resolves a path by its text alone, for messages,
 * while RealPath follows links and yields the form Within compares.
 */
#include "platform/Folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/Path.h"
#include "platform/TextCodec.h"
#include "platform/SystemErrorText.h"
#include "platform/WriteDoor.h"

namespace platform {

bool FolderExists(const std::string& path) {
  if (path.empty()) return false;
  struct stat info {};
  // stat follows links, so a link to a folder counts as one.
  return ::stat(ToLocalPath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FolderWritable(const std::string& path) {
  // Creating a file needs write and search permission on the folder.
  return FolderExists(path) && ::access(ToLocalPath(path).c_str(), W_OK | X_OK) == 0;
}

bool CreateFolder(const std::string& path, std::string* error) {
  if (FolderExists(path)) return true;
  // An empty path never reaches MakeFolderEntry, whose result is 0 or the reason reported below.
  const int reason = path.empty() ? ENOENT : MakeFolderEntry(path);
  if (reason == 0) return true;
  // Made meanwhile by someone else: there it is.
  if (FolderExists(path)) return true;
  if (error != nullptr) *error = SystemErrorDetail(reason);
  return false;
}

bool SamePath(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path pa = fs::weakly_canonical(fs::absolute(ToLocalPath(a), ec), ec);
  if (ec) return false;
  const fs::path pb = fs::weakly_canonical(fs::absolute(ToLocalPath(b), ec), ec);
  if (ec) return false;
  if (pa == pb) return true;
  // Hard links differ in text, so the files themselves are compared; an error, as when neither
  // exists, means not the same.
  return fs::equivalent(pa, pb, ec) && !ec;
}

std::string ShownPath(const std::string& path) {
  namespace fs = std::filesystem;
  if (path.empty()) return path;
  std::error_code ec;
  fs::path shown = fs::absolute(ToLocalPath(path), ec);
  if (ec) return path;
  // Normalizing keeps a final separator ("/a/b/" stays so); the loop strips it but leaves "/"
  // whole.
  std::string text = shown.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string PathText(const std::string& path) { return NameText(ShownPath(path)); }

std::string ShownPathText(const std::string& path) { return ShownName(ShownPath(path)); }

// Not the opposite of FolderExists: below a folder that may not be searched, both return false.
bool FolderMissing(const std::string& path) {
  if (path.empty()) return true;
  struct stat info {};
  if (::stat(ToLocalPath(path).c_str(), &info) == 0) return !S_ISDIR(info.st_mode);
  return errno == ENOENT || errno == ENOTDIR;
}

std::string RealPath(const std::string& path) {
  namespace fs = std::filesystem;
  if (path.empty()) return path;
  std::error_code ec;
  const fs::path absolute = fs::absolute(ToLocalPath(path), ec);
  if (ec) return {};
  const fs::path real = fs::weakly_canonical(absolute, ec);
  // Where it lies cannot be told: never the path as written, which a link on the way would belie.
  if (ec) return {};
  std::string text = real.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string RealPathText(const std::string& path) {
  if (const std::string real = RealPath(path); !real.empty()) return NameText(real);
  return PathText(path) + Utf8ToGbk(" (无法读出它的真实路径)");
}

bool Within(const std::string& real, const std::string& outer) {
  if (outer.empty() || real.empty()) return false;
  if (real == outer) return true;
  // The test below would look for a separator at index 1, where "/a" has 'a'.
  if (outer == "/") return real.front() == '/';
  // For "/a/bc" and "/a/b" the prefix matches but index 4 holds 'c', so false; "/a/b/c" has '/'
  // there.
  return real.size() > outer.size() && real.compare(0, outer.size(), outer) == 0 && real[outer.size()] == '/';
}

}  // namespace platform
