#pragma once

#include <istream>
#include <streambuf>
#include <string>
#include <vector>

// Files opened to be read, only when they are regular files. A FIFO, a device or a socket where a
// project's file belongs would hold its reader for ever (an open for reading, or a read, waits for
// a writer that never comes): the file is opened without waiting, looked at, and refused unless it
// is a regular file. Every reader of the files beside a network opens them here.
namespace platform {

// The errno-style value a read is refused with when the path holds something that is neither a
// regular file nor a folder (a folder gives EISDIR): no errno value says it. SystemErrorText and
// SystemErrorDetail (SystemErrorText.h) know it.
inline constexpr int kNotRegularFile = 0x4E52;

// What stands at `path` (a stored path) where a file is to be written that is none: a folder, a FIFO,
// a socket or a device, as a message names it (NoFileKindText, GBK); empty for a regular file and
// for nothing there. Looked at, never opened (a FIFO is not waited on). A symbolic link there is
// looked through where `throughLinks` (`*link` is then set where it was one), and stands for
// nothing otherwise (a writer replaces the link itself).
std::string NoFileKindAt(const std::string& path, bool throughLinks, bool* link = nullptr);

// Opens the file at `path` (a stored path, see Path.h) to read it: the descriptor (reads wait as
// usual, close it with ::close), or -1 with errno saying why (kNotRegularFile, EISDIR, ENOENT...).
int OpenRegularFile(const std::string& path);

// An input stream over a regular file opened by OpenRegularFile: std::ifstream would wait at a
// FIFO. Binary: bytes pass as they are.
class RegularFileStream : public std::istream {
 public:
  explicit RegularFileStream(const std::string& path);
  ~RegularFileStream() override;
  RegularFileStream(const RegularFileStream&) = delete;
  RegularFileStream& operator=(const RegularFileStream&) = delete;

  bool is_open() const { return buffer_.fd >= 0; }
  // Why the file could not be opened (an errno value or kNotRegularFile); 0 when it was.
  int OpenError() const { return openError_; }

 private:
  struct Buffer : std::streambuf {
    int fd = -1;
    std::vector<char> bytes;
    int_type underflow() override;
    std::streamsize xsgetn(char* to, std::streamsize count) override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir from, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;
  };
  Buffer buffer_;
  int openError_ = 0;
};

}  // namespace platform
