/*
 * Works on path text alone and asks the file system nothing. The functions that split or join cut
 * at the last separator of either kind, and ToLocalPath rewrites a stored path for opening.
 */
#include "platform/Path.h"

#include <cctype>

namespace platform {
namespace {

std::string_view::size_type LastSeparator(std::string_view path) {
  return path.find_last_of("\\/");
}

}  // namespace

bool IsRelativePath(std::string_view path) {
  if (path.empty() || IsPathSeparator(path.front())) return false;
  // The cast matters: isalpha is undefined for the negative values a plain char may hold.
  return !(path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])));
}

std::string FolderOf(std::string_view path) {
  auto pos = LastSeparator(path);
  return pos == std::string_view::npos ? std::string() : std::string(path.substr(0, pos));
}

std::string FolderToOpen(std::string_view path) {
  std::string folder = FolderOf(path);
  if (!folder.empty()) return folder;
  // FolderOf is empty for both "/a.dat" and "a.dat"; the first character tells them apart.
  return !path.empty() && path.front() == '/' ? "/" : ".";
}

std::string FileNameOf(std::string_view path) {
  auto pos = LastSeparator(path);
  return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && !IsPathSeparator(out.back())) {
    const auto pos = LastSeparator(folder);
    // In a mixed folder the last separator wins: "C:\a/b" is joined with '/'.
    out += pos == std::string_view::npos ? '/' : folder[pos];
  }
  out += name;
  return out;
}

std::string PathBeside(std::string_view path, std::string_view name) {
  const auto pos = LastSeparator(path);
  // The separator stays in the folder text, so "/a.dat" passes "/" and the root is not lost.
  return JoinPath(pos == std::string_view::npos ? std::string_view() : path.substr(0, pos + 1), name);
}

std::string ToLocalPath(std::string_view storedPath) {
  if (storedPath.size() >= 2 && storedPath[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(storedPath[0]))) {
    storedPath.remove_prefix(2);
  }
  std::string out(storedPath);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

}  // namespace platform
