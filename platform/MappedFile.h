#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// A file's bytes mapped read-only into memory: a large file is read by touching its pages, on
// whichever threads read them, without copying it first. The bytes stay valid while the object
// lives; a change to the file meanwhile may show through.
class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile() { Close(); }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps the file at `path` (a stored path, see Path.h); false when it cannot be opened or mapped.
  // An empty file maps as no bytes.
  bool Open(const std::string& path);
  void Close();
  std::string_view Bytes() const { return {data_, size_}; }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
};

}  // namespace platform
