#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

struct XXH3_state_s;

// Files as the system writes and reads them: text written in the Windows text mode (every
// "\n" reaches the disk as CR LF), lines read back whether they end in CR LF or LF. Paths may
// use '\' or '/' (see Path.h). Bytes pass through unchanged otherwise: names stay GBK.
namespace platform {

// The bytes TextFileWriter::Write puts on the disk for `text`: every "\n" as "\r\n".
std::string TextModeBytes(std::string_view text);

class TextFileWriter {
 public:
  enum class Mode {
    Truncate,   // create, or empty an existing file
    Append,     // create, or write at the end of an existing file
    CreateNew,  // create; fail when the file exists
  };

  TextFileWriter() = default;
  explicit TextFileWriter(const std::string& path, Mode mode = Mode::Truncate) { Open(path, mode); }
  ~TextFileWriter();
  TextFileWriter(TextFileWriter&& other) noexcept;
  TextFileWriter& operator=(TextFileWriter&& other) noexcept;
  TextFileWriter(const TextFileWriter&) = delete;
  TextFileWriter& operator=(const TextFileWriter&) = delete;

  // Closes any file still open, then opens path. False (and Error() says why) when it
  // cannot be opened; the writer then ignores writes.
  bool Open(const std::string& path, Mode mode = Mode::Truncate);
  bool IsOpen() const { return file_ != nullptr; }
  // The descriptor of the file open (the write door's), -1 when none is: for changes of the file
  // itself (its mode, its sync) that must not go by its name.
  int Descriptor() const { return file_ != nullptr ? ::fileno(file_) : -1; }

  // Writes the text with every "\n" as "\r\n" (a "\r\n" in the text becomes "\r\r\n", as
  // the text mode does). Ignored when the file is not open.
  void Write(std::string_view text);
  // Writes the bytes as they are, line ends included (a file edited in place keeps its own).
  // Ignored when the file is not open.
  void WriteBytes(std::string_view bytes);
  // printf-style, numbers in the "C" locale (CLocale.h), then as Write.
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void VPrintf(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

  // Closes the file; with syncToDisk the data is forced to the disk first. True when the
  // file was open and every write, the flush and the close succeeded.
  bool Close(bool syncToDisk = false);

  // From now on, the bytes written are counted and checksummed (XXH3, 64 bits) on their way to the
  // file, so that what the file holds is known without reading it back (AtomicSave's temporaries).
  void KeepChecksum();
  // The count and checksum of the bytes written since KeepChecksum; false when none is kept.
  bool Checksum(std::uint64_t& size, std::uint64_t& hash) const;

  // A write, flush or close has failed (the file may hold part of the text).
  bool Failed() const { return failed_; }
  // Text of the first failure, empty when there was none, and its errno value (0 when none).
  const std::string& Error() const { return error_; }
  int ErrorCode() const { return errorCode_; }
  // The local path given to the last Open.
  const std::string& Path() const { return path_; }

 private:
  void Fail(const char* what);
  void WriteRaw(const char* data, size_t size);

  std::FILE* file_ = nullptr;
  bool failed_ = false;
  int errorCode_ = 0;
  std::string error_;
  std::string path_;
  std::string scratch_;
  std::string converted_;  // the text of the current Write with CR LF line ends
  XXH3_state_s* checksum_ = nullptr;
  std::uint64_t checksummed_ = 0;
};

// Reads a text file line by line; only a regular file opens (see RegularFile.h). A line ends at LF; one CR right before the LF is removed
// too, so CR LF and LF files read alike; a last line without a line end is still a line.
class TextLineReader {
 public:
  TextLineReader() = default;
  explicit TextLineReader(const std::string& path) { Open(path); }
  ~TextLineReader();
  TextLineReader(const TextLineReader&) = delete;
  TextLineReader& operator=(const TextLineReader&) = delete;

  bool Open(const std::string& path);
  bool IsOpen() const { return file_ != nullptr; }
  // The next line without its line end; false at the end of the file (or when not open).
  bool ReadLine(std::string& line);
  void Close();

 private:
  std::FILE* file_ = nullptr;
  char* buffer_ = nullptr;
  size_t capacity_ = 0;
};

// The whole file as raw bytes; false when it cannot be read (bytes is then empty, and `code`, when
// given, says why: an errno value, or kNotRegularFile for a FIFO, a device or a socket, which is
// refused at once rather than waited on; see RegularFile.h).
bool ReadWholeFile(const std::string& path, std::string& bytes, int* code = nullptr);
// True when something (file or folder) exists at the path.
bool FileExists(const std::string& path);
// Removes a file (a symbolic link there itself, never what it leads to); true when it was removed,
// otherwise errno says why (ENOENT: nothing there, kOutsideReach: see WriteDoor.h).
bool RemoveFile(const std::string& path);
// Renames a file, replacing one at `to`; false (and `error`, when given, says why) when it cannot.
bool RenameFile(const std::string& from, const std::string& to, std::string* error = nullptr);

// Appends `text` to the file at `path` (created when missing) as one record, written as
// TextFileWriter::Write writes it, in one write at the file's end: either all of it reaches the
// file or none of it does, and a record another thread or program appends to the same file at the
// same time lands before or after it, never inside. When the write fails (a full disk, a
// file-size limit, a folder that cannot be written), what of it reached the file is cut off again
// (while nothing was appended after it), a file the call created is removed, and `error` (when
// given) says which file and why, `code` (when given) with the errno value.
// Files that grow record by record over a run (the run's output series and logs) never end in
// half a record. A file without write permission (IsWriteProtected, platform/AtomicSave.h) is left
// as it is and refused.
bool AppendRecord(const std::string& path, std::string_view text, std::string* error = nullptr, int* code = nullptr);

}  // namespace platform
