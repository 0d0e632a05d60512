#include "platform/SaveRecord.h"

#include "platform/Path.h"
#include "platform/RegularFile.h"

#include <xxhash.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <random>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::save_record {

// ---- contents --------------------------------------------------------------------------------

bool ContentsOf(const std::string& path, Contents& contents) {
  if (path.empty()) return false;
  // Never through a link, and never waiting on what is not a file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // What stands there says why: a folder, or a pipe, a device or a socket.
  int refused = ok ? 0 : S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
  XXH3_state_t* state = ok ? XXH3_createState() : nullptr;
  ok = ok && state != nullptr && XXH3_64bits_reset(state) == XXH_OK;
  std::uint64_t size = 0;
  if (ok) {
    static constexpr std::size_t kChunk = std::size_t{1} << 20;
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    for (;;) {
      const ssize_t n = ::read(fd, buffer.get(), kChunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        refused = errno;
      }
      if (n <= 0) break;
      XXH3_64bits_update(state, buffer.get(), static_cast<std::size_t>(n));
      size += static_cast<std::uint64_t>(n);
    }
  }
  if (ok) {
    contents.size = size;
    contents.hash = XXH3_64bits_digest(state);
  }
  if (state != nullptr) XXH3_freeState(state);
  ::close(fd);
  if (!ok && refused != 0) errno = refused;
  return ok;
}

bool Holds(const std::string& path, const Contents& contents) {
  Contents now;
  return ContentsOf(path, now) && now == contents;
}

bool NothingAt(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// ---- the record's text -----------------------------------------------------------------------
//
//   corvane save record 3
//   save 3f9a0c1d2e4b5a69
//   host <the writer's host name>
//   boot <the writer's boot identifier>
//   process 4711
//   written 1718000000123456789
//   state committing                      ("writing" for a claim)
//   part 1 of 2                           ("0 of 0" for a claim)
//   files 2
//   replace 1520 0a1b2c3d4e5f6071 1498 8899aabbccddeeff backup sample.dat
//   new 88 1122334455667788 - - - signal.txt
//   check 5c6d7e8f90a1b2c3                (XXH3 of every byte before this line)
//
// A file line: what the save does (new, replace, remove), the new contents (size, checksum; "-"
// for a removal), the old ones ("-" for a new file), whether a backup was taken, then the name to
// the end of the line.

namespace {

constexpr std::string_view kHeader = "corvane save record 3\n";
constexpr std::string_view kEarlierHeaders[] = {"corvane save record 1\n", "corvane save record 2\n"};
constexpr std::string_view kCheck = "check ";

std::string Hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

bool ParseHex(std::string_view text, std::uint64_t& value) {
  if (text.size() != 16) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return error == std::errc() && end == text.data() + text.size();
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
  if (text.empty() || text.size() > 20 || text.front() == '-' || text.front() == '+') return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

void AppendContents(std::string& text, const Contents* contents) {
  if (contents == nullptr) {
    text.append(" - -");
    return;
  }
  text.append(1, ' ').append(std::to_string(contents->size)).append(1, ' ').append(Hex(contents->hash));
}

const char* KindWord(Entry::Kind kind) {
  switch (kind) {
    case Entry::Kind::kNew: return "new";
    case Entry::Kind::kReplace: return "replace";
    case Entry::Kind::kRemove: return "remove";
  }
  return "?";
}

// Reads the record's text line by line.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool Line(std::string_view& out) {
    const auto end = text_.find('\n');
    if (end == std::string_view::npos) return false;
    out = text_.substr(0, end);
    text_.remove_prefix(end + 1);
    return true;
  }
  // A line "<key> <value>": the value.
  bool Field(std::string_view key, std::string_view& value) {
    std::string_view line;
    if (!Line(line) || line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ' ')
      return false;
    value = line.substr(key.size() + 1);
    return true;
  }
  bool AtEnd() const { return text_.empty(); }
  std::size_t Left() const { return text_.size(); }

 private:
  std::string_view text_;
};

// The next space-separated word of `line`.
std::string_view Word(std::string_view& line) {
  const auto space = line.find(' ');
  const std::string_view word = line.substr(0, space);
  line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
  return word;
}

bool ParseContents(std::string_view& line, bool present, Contents& contents) {
  const std::string_view size = Word(line);
  const std::string_view hash = Word(line);
  if (!present) return size == "-" && hash == "-";
  return ParseNumber(size, contents.size) && ParseHex(hash, contents.hash);
}

}  // namespace

std::string Format(const Record& record) {
  std::string text(kHeader);
  text.append("save ").append(record.saveId).append(1, '\n');
  text.append("host ").append(record.host.empty() ? "-" : record.host).append(1, '\n');
  text.append("boot ").append(record.boot.empty() ? "-" : record.boot).append(1, '\n');
  text.append("process ").append(std::to_string(record.pid)).append(1, '\n');
  text.append("written ").append(std::to_string(record.writtenNs)).append(1, '\n');
  text.append("state ").append(record.committing ? "committing" : "writing").append(1, '\n');
  text.append("part ").append(std::to_string(record.part)).append(" of ").append(std::to_string(record.parts));
  text.append(1, '\n');
  text.append("files ").append(std::to_string(record.entries.size())).append(1, '\n');
  for (const Entry& e : record.entries) {
    text.append(KindWord(e.kind));
    AppendContents(text, e.kind == Entry::Kind::kRemove ? nullptr : &e.fresh);
    AppendContents(text, e.kind == Entry::Kind::kNew ? nullptr : &e.old);
    text.append(e.kind == Entry::Kind::kNew ? " -" : e.backedUp ? " backup" : " nobackup");
    text.append(1, ' ').append(e.name).append(1, '\n');
  }
  const std::uint64_t check = XXH3_64bits(text.data(), text.size());
  text.append(kCheck).append(Hex(check)).append(1, '\n');
  return text;
}

ParseResult Parse(std::string_view text, Record& record) {
  record = Record{};
  for (std::string_view earlier : kEarlierHeaders)
    if (text.substr(0, earlier.size()) == earlier) return ParseResult::kEarlierVersion;
  if (text.substr(0, kHeader.size()) != kHeader) return ParseResult::kNotARecord;
  // The checksum first: nothing of a record that is not as written is read.
  const std::size_t checkAt = text.rfind(kCheck);
  if (checkAt == std::string_view::npos || checkAt < kHeader.size() || text[checkAt - 1] != '\n' || text.back() != '\n')
    return ParseResult::kDamaged;
  std::uint64_t check = 0;
  if (!ParseHex(text.substr(checkAt + kCheck.size(), text.size() - 1 - checkAt - kCheck.size()), check) ||
      check != XXH3_64bits(text.data(), checkAt))
    return ParseResult::kDamaged;

  Reader reader(text.substr(kHeader.size(), checkAt - kHeader.size()));
  std::string_view value;
  if (!reader.Field("save", value) || !IsSaveId(value)) return ParseResult::kDamaged;
  record.saveId = value;
  if (!reader.Field("host", value)) return ParseResult::kDamaged;
  record.host = value == "-" ? std::string() : std::string(value);
  if (!reader.Field("boot", value)) return ParseResult::kDamaged;
  record.boot = value == "-" ? std::string() : std::string(value);
  if (!reader.Field("process", value) || !ParseNumber(value, record.pid)) return ParseResult::kDamaged;
  if (!reader.Field("written", value) || !ParseNumber(value, record.writtenNs)) return ParseResult::kDamaged;
  if (!reader.Field("state", value) || (value != "committing" && value != "writing")) return ParseResult::kDamaged;
  record.committing = value == "committing";
  if (!reader.Field("part", value)) return ParseResult::kDamaged;
  if (!ParseNumber(Word(value), record.part) || Word(value) != "of" || !ParseNumber(value, record.parts))
    return ParseResult::kDamaged;
  if (record.committing ? record.part == 0 || record.part > record.parts || record.parts > kMaxEntries
                        : record.part != 0 || record.parts != 0)
    return ParseResult::kDamaged;
  std::size_t count = 0;
  // A count is checked against what the text could hold before anything is allocated for it.
  if (!reader.Field("files", value) || !ParseNumber(value, count) || count > kMaxEntries || count > reader.Left() / 16 ||
      (!record.committing && count != 0))
    return ParseResult::kDamaged;
  record.entries.resize(count);
  for (Entry& e : record.entries) {
    std::string_view line;
    if (!reader.Line(line)) return ParseResult::kDamaged;
    const std::string_view kind = Word(line);
    if (kind == "new") e.kind = Entry::Kind::kNew;
    else if (kind == "replace") e.kind = Entry::Kind::kReplace;
    else if (kind == "remove") e.kind = Entry::Kind::kRemove;
    else return ParseResult::kDamaged;
    if (!ParseContents(line, e.kind != Entry::Kind::kRemove, e.fresh) ||
        !ParseContents(line, e.kind != Entry::Kind::kNew, e.old))
      return ParseResult::kDamaged;
    const std::string_view backup = Word(line);
    if (e.kind == Entry::Kind::kNew ? backup != "-" : backup != "backup" && backup != "nobackup")
      return ParseResult::kDamaged;
    e.backedUp = backup == "backup";
    if (line.empty()) return ParseResult::kDamaged;
    e.name = line;
  }
  if (!reader.AtEnd()) return ParseResult::kDamaged;
  return ParseResult::kRead;
}

bool IsBareName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// ---- names -----------------------------------------------------------------------------------

namespace {

constexpr std::string_view kRecordPrefix = ".save-";
constexpr std::string_view kRecordSuffixes[] = {".journal", ".journal-new", ".done"};

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

std::string NewSaveId() {
  std::uint64_t value = 0;
  if (::getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
    // No system randomness (an old kernel): the device's, mixed with what tells this save apart.
    std::random_device device;
    value = (static_cast<std::uint64_t>(device()) << 32) ^ device() ^ static_cast<std::uint64_t>(::getpid());
  }
  return Hex(value);
}

bool IsSaveId(std::string_view text) {
  std::uint64_t value = 0;
  return ParseHex(text, value);
}

std::string RecordName(std::string_view saveId, RecordFile kind) {
  std::string name(kRecordPrefix);
  name.append(saveId).append(kRecordSuffixes[static_cast<int>(kind)]);
  return name;
}

bool ParseRecordName(std::string_view name, std::string& saveId, RecordFile& kind, bool anyId) {
  if (name.substr(0, kRecordPrefix.size()) != kRecordPrefix) return false;
  name.remove_prefix(kRecordPrefix.size());
  for (int k = 0; k < 3; ++k) {
    if (!EndsWith(name, kRecordSuffixes[k])) continue;
    const std::string_view id = name.substr(0, name.size() - kRecordSuffixes[k].size());
    if (id.empty() || (!anyId && !IsSaveId(id))) return false;
    saveId = id;
    kind = static_cast<RecordFile>(k);
    return true;
  }
  return false;
}

std::string SideName(std::string_view targetName, const char* kind, std::string_view saveId) {
  // Appended piece by piece: GCC 12 misreports "literal" + string as an overlapping copy.
  std::string name(1, '.');
  name.append(targetName).append(1, '.').append(kind).append(1, '-').append(saveId);
  return name;
}

bool ParseSideName(std::string_view name, std::string& targetName, std::string& saveId) {
  // ".<name>.tmp-<16 hex>" or ".<name>.bak-<16 hex>"
  constexpr std::size_t kTail = 5 + 16;  // ".tmp-" and the identifier
  if (name.size() < 2 + kTail || name.front() != '.') return false;
  const std::string_view tail = name.substr(name.size() - kTail);
  if (tail.substr(0, 5) != ".tmp-" && tail.substr(0, 5) != ".bak-") return false;
  if (!IsSaveId(tail.substr(5))) return false;
  const std::string_view target = name.substr(1, name.size() - 1 - kTail);
  if (!IsBareName(target)) return false;
  targetName = target;
  saveId = tail.substr(5);
  return true;
}

const std::string& ThisHost() {
  static const std::string host = [] {
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0) return std::string();
    std::string text(name.data());
    // One line, one word per field of the record.
    for (char& c : text)
      if (static_cast<unsigned char>(c) <= 0x20) c = '_';
    return text;
  }();
  return host;
}

const std::string& ThisBoot() {
  static const std::string boot = [] {
    std::string text;
    if (std::FILE* file = std::fopen("/proc/sys/kernel/random/boot_id", "re")) {
      std::array<char, 128> line{};
      if (std::fgets(line.data(), static_cast<int>(line.size()), file) != nullptr) text = line.data();
      std::fclose(file);
    }
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.pop_back();
    for (char& c : text)
      if (static_cast<unsigned char>(c) <= 0x20) c = '_';
    return text;
  }();
  return boot;
}

bool ProcessRuns(long pid) {
  if (pid <= 0 || pid > INT_MAX) return false;
  if (pid == static_cast<long>(::getpid())) return true;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool ProcessStartedAfter(long pid, std::int64_t ns) {
  if (pid <= 0 || pid > INT_MAX) return false;
  // The boot's time (seconds since 1970) and the process's start (clock ticks since the boot).
  long long bootSeconds = -1;
  if (std::FILE* file = std::fopen("/proc/stat", "re")) {
    std::array<char, 512> line{};
    while (std::fgets(line.data(), static_cast<int>(line.size()), file) != nullptr)
      if (std::sscanf(line.data(), "btime %lld", &bootSeconds) == 1) break;
    std::fclose(file);
  }
  if (bootSeconds < 0) return false;
  std::string stat;
  if (std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re")) {
    std::array<char, 1024> piece{};
    std::size_t n = 0;
    while ((n = std::fread(piece.data(), 1, piece.size(), file)) > 0) stat.append(piece.data(), n);
    std::fclose(file);
  }
  // After the command's name (in parentheses, which it may itself hold), field 22 is the start.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  unsigned long long ticks = 0;
  std::size_t field = 2;
  for (std::size_t at = close + 1; at < stat.size() && field < 22;) {
    while (at < stat.size() && stat[at] == ' ') ++at;
    ++field;
    const std::size_t end = stat.find(' ', at);
    if (field == 22) {
      if (std::sscanf(stat.c_str() + at, "%llu", &ticks) != 1) return false;
      break;
    }
    if (end == std::string::npos) return false;
    at = end;
  }
  if (field != 22) return false;
  const long perSecond = ::sysconf(_SC_CLK_TCK);
  if (perSecond <= 0) return false;
  const long double started = static_cast<long double>(bootSeconds) + static_cast<long double>(ticks) / perSecond;
  return started * 1e9L > static_cast<long double>(ns) + 1e9L;
}

// ---- folders ---------------------------------------------------------------------------------

namespace {

// 0 when done, or the errno value.
int SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int code = 0;
  if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) code = errno;
  ::close(fd);
  return code;
}

}  // namespace

int SyncFolders(const std::vector<std::string>& folders, std::string* failed) {
  int first = 0;
  for (const std::string& folder : folders) {
    const int code = SyncFolder(folder);
    if (first == 0 && code != 0) {
      first = code;
      if (failed != nullptr) *failed = folder;
    }
  }
  return first;
}

std::string AbsolutePath(std::string localPath) {
  if (!localPath.empty() && localPath.front() == '/') return localPath;
  std::string cwd(PATH_MAX, '\0');
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) return localPath;
  cwd.resize(std::strlen(cwd.c_str()));
  while (localPath.rfind("./", 0) == 0) localPath.erase(0, 2);
  return localPath.empty() || localPath == "." ? cwd : JoinPath(cwd, localPath);
}

int RenameIntoNothing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system that cannot refuse to replace: the look just before is the best there is.
  if (!NothingAt(to)) return EEXIST;
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno; }

std::string ErrorText(const char* what, const std::string& path, int code) {
  std::string text(what);
  text.append(1, ' ').append(path).append(": ").append(std::strerror(code));
  return text;
}

// ---- the test seams --------------------------------------------------------------------------

namespace {

// Set only by tests; a commit or a recovery without a hook pays one atomic load per step.
std::atomic<bool> saveHookSet{false};
std::atomic<bool> recoveryHookSet{false};

std::mutex& HookMutex() {
  static std::mutex mutex;
  return mutex;
}

SaveFaultHook& SaveHook() {
  static SaveFaultHook hook;
  return hook;
}

RecoveryFaultHook& RecoveryHook() {
  static RecoveryFaultHook hook;
  return hook;
}

}  // namespace

bool StepGoesOn(SaveStep step, std::size_t index) {
  if (!saveHookSet.load(std::memory_order_acquire)) return true;
  SaveFaultHook hook;
  {
    std::lock_guard<std::mutex> lock(HookMutex());
    hook = SaveHook();
  }
  return !hook || hook(step, index);
}

bool RecoveryStepGoesOn(RecoveryStep step, const std::string& target) {
  if (!recoveryHookSet.load(std::memory_order_acquire)) return true;
  RecoveryFaultHook hook;
  {
    std::lock_guard<std::mutex> lock(HookMutex());
    hook = RecoveryHook();
  }
  return !hook || hook(step, target);
}

}  // namespace platform::save_record

namespace platform {

void SetSaveFaultHookForTesting(SaveFaultHook hook) {
  std::lock_guard<std::mutex> lock(save_record::HookMutex());
  save_record::saveHookSet.store(static_cast<bool>(hook), std::memory_order_release);
  save_record::SaveHook() = std::move(hook);
}

void SetRecoveryFaultHookForTesting(RecoveryFaultHook hook) {
  std::lock_guard<std::mutex> lock(save_record::HookMutex());
  save_record::recoveryHookSet.store(static_cast<bool>(hook), std::memory_order_release);
  save_record::RecoveryHook() = std::move(hook);
}

}  // namespace platform
