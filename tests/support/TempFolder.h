#pragma once

// Temporary folders for the tests (and benchmarks) that write files, and a scoped user-settings
// home inside one. Header-only and free of anything above the standard library, so every test
// program can use it whatever layer it tests.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace test_support {

// The bytes of a file as they are on disk; empty when it cannot be read.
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

// A new, empty folder under the system's temporary folder, unique on the machine (so test programs
// and their cases may run side by side), removed with everything in it when the object goes.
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
    // A test may have taken the folder's rights away (to make a save fail): give them back first.
    std::error_code ignored;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(root_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Root() const { return root_; }
  // The path of `name` (a file or a relative path) in the folder.
  std::string Path(std::string_view name) const { return (root_ / name).string(); }
  // Writes the file `name` in the folder with the bytes as they are; its path.
  std::string Write(std::string_view name, std::string_view bytes) const {
    const std::string path = Path(name);
    WriteBytes(path, bytes);
    return path;
  }

 private:
  std::filesystem::path root_;
};

// Points the user settings (SettingsStore::DefaultFilePath, through XDG_CONFIG_HOME) at a fresh
// temporary folder for the object's life and puts the variable back afterwards, so that a test
// run by hand never reads or rewrites the user's own settings file.
class ScopedSettingsHome {
 public:
  ScopedSettingsHome() : folder_("settings") {
    if (const char* saved = std::getenv(kVariable)) saved_ = saved;
    ::setenv(kVariable, folder_.Root().c_str(), 1);
  }
  ~ScopedSettingsHome() {
    if (saved_) {
      ::setenv(kVariable, saved_->c_str(), 1);
    } else {
      ::unsetenv(kVariable);
    }
  }
  ScopedSettingsHome(const ScopedSettingsHome&) = delete;
  ScopedSettingsHome& operator=(const ScopedSettingsHome&) = delete;

  const std::filesystem::path& Folder() const { return folder_.Root(); }
  // Where the settings file of this home lies.
  std::filesystem::path SettingsFile() const { return folder_.Root() / "Corvane" / "settings.ini"; }

 private:
  static constexpr const char* kVariable = "XDG_CONFIG_HOME";
  TempFolder folder_;
  std::optional<std::string> saved_;
};

}  // namespace test_support
