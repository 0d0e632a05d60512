#pragma once

// Temporary folders and raw file access for every test (and benchmark) that writes files.
// Header-only and free of anything above the standard library, so a test program of any layer
// can use it.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace test_files {

// The whole file as raw bytes ("" when it cannot be read).
inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the bytes as they are (no line-end conversion), making the file's folder when missing.
// False when the file could not be written whole.
inline bool WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ignored;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return !out.fail();
}

// "\n" -> "\r\n", for expected texts written with plain line ends.
inline std::string Crlf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// A new, empty folder under the system's temporary folder, unique on the machine (so test programs
// and their cases may run side by side), removed with everything in it when the object goes (also
// when a test took the rights away from it).
class TempFolder {
 public:
  // `tag` goes into the folder's name, to tell whose folder is left should a test crash.
  explicit TempFolder(std::string_view tag = "test") {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-").string();
    pattern.append(tag).append("-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create " + pattern);
    root_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(root_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Root() const { return root_; }
  std::string Folder() const { return root_.string(); }
  // The path of `name` (a file or a relative path) in the folder.
  std::string Path(std::string_view name) const { return (root_ / name).string(); }
  // Writes the file `name` in the folder with the bytes as they are; its path.
  std::string Write(std::string_view name, std::string_view bytes) const {
    const std::string path = Path(name);
    WriteBytes(path, bytes);
    return path;
  }
  std::string Read(std::string_view name) const { return ReadBytes(Path(name)); }

 private:
  std::filesystem::path root_;
};

}  // namespace test_files
