#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// A file's bytes read whole into memory of their own, for a file of hundreds of megabytes: the
// memory is set aside at once and a large file is read in ranges on several threads, so that
// reading costs little more than the copy. What another program writes to the file later does not
// reach the bytes read (a file mapped into memory instead would stop the program when cut short).
class WholeFile {
 public:
  WholeFile() = default;
  ~WholeFile() { Release(); }
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // Reads the file at `path` (a stored path, see Path.h); false, with no bytes, when it cannot be
  // opened or read. A file cut short while it is read gives the bytes it still had.
  bool Read(const std::string& path);
  void Release();
  std::string_view Bytes() const { return {data_, size_}; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;      // bytes read
};

}  // namespace platform
