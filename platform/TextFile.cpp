#include "platform/TextFile.h"

#include "platform/AtomicSave.h"
#include "platform/CLocale.h"
#include "platform/FileBytes.h"
#include "platform/Path.h"
#include "platform/RegularFile.h"
#include "platform/SaveRecord.h"
#include "platform/SystemErrorText.h"
#include "platform/WriteDoor.h"

#include <xxhash.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

// ---- TextFileWriter ----------------------------------------------------------------------

TextFileWriter::~TextFileWriter() {
  // Closed (and so flushed) without Close's account of a failure, which nobody reads any more and
  // which takes memory the system may refuse here, where no exception may pass.
  if (file_ != nullptr) std::fclose(file_);
  if (checksum_ != nullptr) XXH3_freeState(checksum_);
}

TextFileWriter::TextFileWriter(TextFileWriter&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      failed_(other.failed_),
      errorCode_(other.errorCode_),
      error_(std::move(other.error_)),
      path_(std::move(other.path_)),
      checksum_(std::exchange(other.checksum_, nullptr)),
      checksummed_(other.checksummed_) {}

TextFileWriter& TextFileWriter::operator=(TextFileWriter&& other) noexcept {
  if (this != &other) {
    // As the destructor closes: the account of a failure goes with the file it was about.
    if (file_ != nullptr) std::fclose(file_);
    file_ = std::exchange(other.file_, nullptr);
    failed_ = other.failed_;
    errorCode_ = other.errorCode_;
    error_ = std::move(other.error_);
    path_ = std::move(other.path_);
    if (checksum_ != nullptr) XXH3_freeState(checksum_);
    checksum_ = std::exchange(other.checksum_, nullptr);
    checksummed_ = other.checksummed_;
  }
  return *this;
}

void TextFileWriter::KeepChecksum() {
  if (checksum_ == nullptr) checksum_ = XXH3_createState();
  if (checksum_ != nullptr) XXH3_64bits_reset(checksum_);
  checksummed_ = 0;
}

bool TextFileWriter::Checksum(std::uint64_t& size, std::uint64_t& hash) const {
  if (checksum_ == nullptr) return false;
  size = checksummed_;
  hash = XXH3_64bits_digest(checksum_);
  return true;
}

void TextFileWriter::Fail(const char* what) {
  if (!failed_) {
    failed_ = true;
    errorCode_ = errno;
    error_ = std::string(what) + " " + path_ + ": " + SystemErrorDetail(errorCode_);
  }
}

bool TextFileWriter::Open(const std::string& path, Mode mode) {
  Close();
  failed_ = false;
  errorCode_ = 0;
  error_.clear();
  path_ = ToLocalPath(path);
  WriteOpen how = WriteOpen::kTruncate;
  const char* fmode = "wb";
  switch (mode) {
    case Mode::Truncate: break;
    case Mode::Append: how = WriteOpen::kAppend; fmode = "ab"; break;
    case Mode::CreateNew: how = WriteOpen::kCreateNew; break;
  }
  bool made = false;
  const int fd = OpenForWriting(path_, how, 0666, &made);
  if (fd < 0) {
    Fail("cannot open");
    return false;
  }
  file_ = ::fdopen(fd, fmode);
  if (file_ == nullptr) {
    Fail("cannot open");
    ::close(fd);
    if (made) RemoveEntry(SaveTargetOf(path_));
    return false;
  }
  return true;
}

void TextFileWriter::WriteRaw(const char* data, size_t size) {
  if (size == 0) return;
  if (std::fwrite(data, 1, size, file_) != size) Fail("cannot write");
  if (checksum_ != nullptr) {
    XXH3_64bits_update(checksum_, data, size);
    checksummed_ += size;
  }
}

namespace {

void AppendTextMode(std::string_view text, std::string& out) {
  size_t start = 0;
  for (size_t nl = text.find('\n'); nl != std::string_view::npos; nl = text.find('\n', start)) {
    out.append(text.data() + start, nl - start);
    out += "\r\n";
    start = nl + 1;
  }
  out.append(text.data() + start, text.size() - start);
}

}  // namespace

std::string TextModeBytes(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() + text.size() / 16);
  AppendTextMode(text, bytes);
  return bytes;
}

void TextFileWriter::Write(std::string_view text) {
  if (file_ == nullptr) return;
  // The text with its line ends made CR LF goes out in one write: a write per line costs more
  // than the line in a file of millions of short lines.
  converted_.clear();
  AppendTextMode(text, converted_);
  WriteRaw(converted_.data(), converted_.size());
}

void TextFileWriter::WriteBytes(std::string_view bytes) {
  if (file_ == nullptr) return;
  WriteRaw(bytes.data(), bytes.size());
}

void TextFileWriter::VPrintf(const char* format, va_list args) {
  if (file_ == nullptr) return;
  scratch_.clear();
  VAppendFormatC(scratch_, format, args);
  Write(scratch_);
}

void TextFileWriter::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VPrintf(format, args);
  va_end(args);
}

bool TextFileWriter::Close(bool syncToDisk) {
  if (file_ == nullptr) return false;
  if (std::fflush(file_) != 0) Fail("cannot write");
  if (syncToDisk && !failed_ && ::fsync(::fileno(file_)) != 0) Fail("cannot write");
  if (std::fclose(file_) != 0) Fail("cannot close");
  file_ = nullptr;
  return !failed_;
}

// ---- TextLineReader ----------------------------------------------------------------------

TextLineReader::~TextLineReader() {
  Close();
  std::free(buffer_);
}

bool TextLineReader::Open(const std::string& path) {
  Close();
  const int fd = OpenRegularFile(path);
  if (fd < 0) return false;
  file_ = ::fdopen(fd, "rb");
  if (file_ == nullptr) ::close(fd);
  return file_ != nullptr;
}

bool TextLineReader::ReadLine(std::string& line) {
  line.clear();
  if (file_ == nullptr) return false;
  ssize_t n = ::getline(&buffer_, &capacity_, file_);
  if (n <= 0) return false;
  size_t size = static_cast<size_t>(n);
  if (buffer_[size - 1] == '\n') {
    --size;
    if (size > 0 && buffer_[size - 1] == '\r') --size;
  }
  line.assign(buffer_, size);
  return true;
}

void TextLineReader::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

// ---- Whole files ---------------------------------------------------------------------------

bool ReadWholeFile(const std::string& path, std::string& bytes, int* code) {
  bytes.clear();
  const int fd = OpenRegularFile(path);
  if (fd < 0) {
    if (code != nullptr) *code = errno;
    return false;
  }
  // Room for the whole file at once: growing by doubling copies a large file several times over.
  struct stat st;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  int failed = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = errno;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (code != nullptr) *code = failed;
  if (failed != 0) bytes.clear();
  return failed == 0;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(ToLocalPath(path).c_str(), &st) == 0;
}

bool RemoveFile(const std::string& path) {
  const int code = RemoveEntry(path);
  if (code != 0) errno = code;
  return code == 0;
}

bool RenameFile(const std::string& from, const std::string& to, std::string* error) {
  const int code = RenameEntry(from, to);
  if (code == 0) return true;
  if (error != nullptr) *error = "cannot rename " + from + " to " + to + ": " + SystemErrorDetail(code);
  return false;
}

bool AppendRecord(const std::string& path, std::string_view text, std::string* error, int* code) {
  const std::string local = ToLocalPath(path);
  const auto refuse = [&](const char* what, int failure) {
    if (error != nullptr) *error = std::string(what) + " " + local + ": " + SystemErrorDetail(failure);
    if (code != nullptr) *code = failure;
    return false;
  };
  const std::string bytes = TextModeBytes(text);
  bool made = false;
  struct stat before {};
  const int fd = OpenForWriting(local, WriteOpen::kAppend, 0666, &made, FileOwner::kProject, &before);
  if (fd < 0) return refuse("cannot open", errno);
  // A file without write permission keeps what it holds, for root as well (whom the open lets write).
  if (!made && (before.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    ::close(fd);
    if (error != nullptr) *error = "cannot append to " + path + ": the file has no write permission";
    if (code != nullptr) *code = EACCES;
    return false;
  }
  // One write at the end of the file: the record lands whole after whatever another writer of the
  // file (another thread, another program) appended, never amid its records. Only a write the
  // system cuts short (a full disk, a file-size limit) goes on with the rest, to learn why.
  std::size_t written = 0;
  const int failure = WriteAll(fd, bytes, &written);
  const off_t mine = static_cast<off_t>(written);
  if (failure == 0) {
    if (::close(fd) == 0) return true;
    refuse("cannot close", errno);
    // Taken back, through the file opened again (it passes the door as it did), while the file
    // grew by this record alone since it was opened.
    const off_t end = (made ? 0 : before.st_size) + mine;
    const int again = OpenForWriting(local, WriteOpen::kInPlace);
    struct stat now {};
    if (again >= 0 && ::fstat(again, &now) == 0 && now.st_size == end && ::ftruncate(again, end - mine) != 0 &&
        error != nullptr)
      *error += std::string("; it could not be cut back to its last whole record: ") + std::strerror(errno);
    if (again >= 0) ::close(again);
    return false;
  }
  const off_t end = ::lseek(fd, 0, SEEK_CUR);
  refuse("cannot write", failure);
  // What did reach the file is taken back, as long as it is still the file's end (another
  // writer's records after it stay): the last record stays the last whole one.
  if (written > 0) {
    struct stat now {};
    if (end >= mine && ::fstat(fd, &now) == 0 && now.st_size == end) {
      if (::ftruncate(fd, end - mine) != 0 && error != nullptr)
        *error += std::string("; it could not be cut back to its last whole record: ") + std::strerror(errno);
    } else if (error != nullptr) {
      *error += "; another writer appended to it since: the part written stays";
    }
  }
  // A file this call created and nobody else wrote goes again.
  struct stat after {};
  if (made && ::fstat(fd, &after) == 0 && after.st_size == 0) RemoveEntry(SaveTargetOf(local));
  ::close(fd);
  return false;
}

}  // namespace platform
