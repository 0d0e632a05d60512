#pragma once

// Temporary folders and raw file access for the tests of the file readers and writers.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace test_files {

// The whole file as raw bytes ("" when it cannot be read), and a file written as raw bytes.
inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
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

// A fresh folder under the system's temporary folder, removed with the object (also when a test
// took the rights away from it).
class TempFolder {
 public:
  TempFolder() {
    static std::atomic<int> counter{0};
    root_ = std::filesystem::temp_directory_path() /
            ("corvane_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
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
  std::string Path(const std::string& name) const { return (root_ / name).string(); }
  // The file `name` in the folder.
  void Write(const std::string& name, const std::string& bytes) const { WriteBytes(Path(name), bytes); }
  std::string Read(const std::string& name) const { return ReadBytes(Path(name)); }

 private:
  std::filesystem::path root_;
};

}  // namespace test_files
