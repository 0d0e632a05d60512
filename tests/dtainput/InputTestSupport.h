#pragma once

// Shared by the tests of the run-input readers and writers: temporary folders and their files.

#include <filesystem>
#include <string>

namespace dtainput_test {

// A fresh folder under the system's temporary folder, removed with the object.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Root() const { return root_; }
  std::string Folder() const { return root_.string(); }
  std::string Path(const std::string& name) const { return (root_ / name).string(); }
  // The file `name` in the folder, written or read as raw bytes ("" when it cannot be read).
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;

 private:
  std::filesystem::path root_;
};

// "\n" -> "\r\n", for expected texts written with plain line ends.
std::string Crlf(const std::string& text);

}  // namespace dtainput_test
