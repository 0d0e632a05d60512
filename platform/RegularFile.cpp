/*
 * Tells what kind of thing stands under a path and opens it for reading only when it is a regular
 * file. RegularFileStream puts a buffer of its own over the descriptor from OpenRegularFile. The
 * stream's position is the descriptor's position less the unread buffered bytes, so reads and
 * seeks must keep the two in step.
 */
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Path.h"
#include "platform/SystemErrorText.h"

namespace platform {

namespace {

// A read that the system interrupted is made again.
ssize_t ReadSome(int fd, char* to, std::size_t count) {
  for (;;) {
    const ssize_t n = ::read(fd, to, count);
    if (n >= 0 || errno != EINTR) return n;
  }
}

}  // namespace

std::string NoFileKindAt(const std::string& path, bool throughLinks, bool* link) {
  const std::string local = ToLocalPath(path);
  struct stat st {};
  if (link != nullptr) *link = false;
  if (::lstat(local.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
  if (S_ISLNK(st.st_mode)) {
    // stat overwrites st, so the kind returned below is the target's; a link whose target cannot
    // be reached counts as nothing there.
    if (!throughLinks || ::stat(local.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    if (link != nullptr) *link = true;
  }
  return NoFileKindText(st.st_mode);
}

int OpenRegularFile(const std::string& path) {
  // Without waiting: an open of a FIFO for reading otherwise waits until a writer opens it.
  const int fd = ::open(ToLocalPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  int refused = 0;
  // Checked on the descriptor, not the path, so what was examined is what gets read even if the
  // path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) refused = errno;
  else if (S_ISDIR(st.st_mode)) refused = EISDIR;
  else if (!S_ISREG(st.st_mode)) refused = kNotRegularFile;
  // A regular file is read as any other: the flag only mattered for the open.
  else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) refused = errno;
  if (refused != 0) {
    ::close(fd);
    // Set after close, which may change errno.
    errno = refused;
    return -1;
  }
  return fd;
}

RegularFileStream::RegularFileStream(const std::string& path) : std::istream(nullptr) {
  buffer_.fd = OpenRegularFile(path);
  if (buffer_.fd < 0) {
    openError_ = errno != 0 ? errno : EIO;
    setstate(std::ios::failbit);
    return;
  }
  buffer_.bytes.resize(std::size_t(1) << 16);
  // The base was built without a buffer, since buffer_ did not exist yet, and so began in a bad
  // state; rdbuf also clears that state.
  rdbuf(&buffer_);
}

RegularFileStream::~RegularFileStream() {
  if (buffer_.fd >= 0) ::close(buffer_.fd);
}

RegularFileStream::Buffer::int_type RegularFileStream::Buffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  const ssize_t n = ReadSome(fd, bytes.data(), bytes.size());
  // A read error ends the stream just as the end of the file does.
  if (n <= 0) return traits_type::eof();
  setg(bytes.data(), bytes.data(), bytes.data() + n);
  return traits_type::to_int_type(*gptr());
}

std::streamsize RegularFileStream::Buffer::xsgetn(char* to, std::streamsize count) {
  // What is buffered first, then large reads straight into the caller's memory.
  std::streamsize done = 0;
  // With 100 bytes buffered and 300 wanted, 100 are copied here and the loop reads up to 200 more
  // behind them.
  const std::streamsize buffered = std::min<std::streamsize>(count, egptr() - gptr());
  if (buffered > 0) {
    std::memcpy(to, gptr(), static_cast<std::size_t>(buffered));
    gbump(static_cast<int>(buffered));
    done = buffered;
  }
  while (done < count) {
    const ssize_t n = ReadSome(fd, to + done, static_cast<std::size_t>(count - done));
    if (n <= 0) break;
    done += n;
  }
  return done;
}

RegularFileStream::Buffer::pos_type RegularFileStream::Buffer::seekoff(off_type offset, std::ios_base::seekdir from,
                                                                      std::ios_base::openmode which) {
  if (fd < 0 || (which & std::ios_base::in) == 0) return pos_type(off_type(-1));
  off_t to = static_cast<off_t>(offset);
  int whence = SEEK_SET;
  if (from == std::ios_base::cur) {
    // The file's position is past what is buffered and not yet taken.
    const off_t here = ::lseek(fd, 0, SEEK_CUR);
    if (here < 0) return pos_type(off_type(-1));
    // With the descriptor at 65536 and 65000 bytes unread, the reader stands at 536, and the
    // offset counts from there.
    to += here - static_cast<off_t>(egptr() - gptr());
  } else if (from == std::ios_base::end) {
    whence = SEEK_END;
  }
  const off_t at = ::lseek(fd, to, whence);
  if (at < 0) return pos_type(off_type(-1));
  // Empties the buffer, so the next read fetches from the new position; a failed seek has returned
  // before this and keeps it.
  setg(bytes.data(), bytes.data(), bytes.data());
  return pos_type(static_cast<off_type>(at));
}

RegularFileStream::Buffer::pos_type RegularFileStream::Buffer::seekpos(pos_type position, std::ios_base::openmode which) {
  return seekoff(off_type(position), std::ios_base::beg, which);
}

}  // namespace platform
