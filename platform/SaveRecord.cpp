#include "platform/SaveRecord.h"

#include "platform/Path.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::save_record {

// ---- identities ------------------------------------------------------------------------------

bool IdentityOf(const std::string& path, Identity& identity) {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  identity.device = static_cast<std::uint64_t>(st.st_dev);
  identity.inode = static_cast<std::uint64_t>(st.st_ino);
  identity.size = static_cast<std::uint64_t>(st.st_size);
  identity.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return true;
}

bool Holds(const std::string& path, const Identity& identity) {
  Identity now;
  return IdentityOf(path, now) && now == identity;
}

bool NothingAt(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// ---- the record's text -----------------------------------------------------------------------

namespace {

constexpr std::string_view kHeader = "corvane save record 2\n";
constexpr std::string_view kEarlierHeader = "corvane save record 1\n";

// The fewest bytes an entry takes: its numbers line and three empty paths.
constexpr std::size_t kMinEntryBytes = 18 + 3 * 3;

void AppendPath(std::string& text, const std::string& path) {
  text.append(std::to_string(path.size())).append(1, '\n').append(path).append(1, '\n');
}

void AppendIdentity(std::string& text, const Identity& id) {
  text.append(1, ' ').append(std::to_string(id.device)).append(1, ' ').append(std::to_string(id.inode));
  text.append(1, ' ').append(std::to_string(id.size)).append(1, ' ').append(std::to_string(id.modifiedNs));
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// Reads the record's text front to back.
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
  // A count no larger than `most`, nor than the rest of the text could hold at `bytesEach`.
  bool Count(std::size_t most, std::size_t bytesEach, std::size_t& count) {
    std::string_view field;
    unsigned long long value = 0;
    if (!Line(field) || !ParseNumber(field, value) || value > most || value > text_.size() / bytesEach) return false;
    count = static_cast<std::size_t>(value);
    return true;
  }
  bool Path(std::string& path) {
    std::string_view field;
    std::size_t length = 0;
    if (!Line(field) || !ParseNumber(field, length) || length >= text_.size() || text_[length] != '\n') return false;
    path.assign(text_.substr(0, length));
    text_.remove_prefix(length + 1);
    return true;
  }
  bool AtEnd() const { return text_.empty(); }

 private:
  std::string_view text_;
};

bool ParseIdentity(std::string_view& fields, Identity& id) {
  auto next = [&fields](auto& value) {
    const auto space = fields.find(' ');
    const bool ok = ParseNumber(fields.substr(0, space), value);
    fields = space == std::string_view::npos ? std::string_view() : fields.substr(space + 1);
    return ok;
  };
  return next(id.device) && next(id.inode) && next(id.size) && next(id.modifiedNs);
}

}  // namespace

std::string Format(const Record& record) {
  std::string text(kHeader);
  text.append(std::to_string(record.copies.size())).append(1, '\n');
  for (const std::string& copy : record.copies) AppendPath(text, copy);
  text.append(std::to_string(record.entries.size())).append(1, '\n');
  for (const Entry& e : record.entries) {
    text.append(e.removed ? "2" : e.existed ? "1" : "0");
    AppendIdentity(text, e.written);
    AppendIdentity(text, e.before);
    text.append(1, '\n');
    for (const std::string* path : {&e.target, &e.temporary, &e.backup}) AppendPath(text, *path);
  }
  text.append("end\n");
  return text;
}

ParseResult Parse(std::string_view text, Record& record) {
  record = Record{};
  if (text.substr(0, kEarlierHeader.size()) == kEarlierHeader) return ParseResult::kEarlierVersion;
  if (text.substr(0, kHeader.size()) != kHeader) return ParseResult::kDamaged;
  Reader reader(text.substr(kHeader.size()));
  std::size_t count = 0;
  // Counts are checked against what the text could hold before anything is allocated for them.
  if (!reader.Count(kMaxEntries + 1, 3, count)) return ParseResult::kDamaged;
  record.copies.resize(count);
  for (std::string& copy : record.copies)
    if (!reader.Path(copy) || copy.empty()) return ParseResult::kDamaged;
  if (!reader.Count(kMaxEntries, kMinEntryBytes, count)) return ParseResult::kDamaged;
  record.entries.resize(count);
  for (Entry& e : record.entries) {
    std::string_view fields;
    if (!reader.Line(fields) || fields.size() < 2 || fields[1] != ' ') return ParseResult::kDamaged;
    const char kind = fields[0];
    if (kind < '0' || kind > '2') return ParseResult::kDamaged;
    e.existed = kind != '0';
    e.removed = kind == '2';
    fields.remove_prefix(2);
    if (!ParseIdentity(fields, e.written) || !ParseIdentity(fields, e.before) || !fields.empty())
      return ParseResult::kDamaged;
    for (std::string* path : {&e.target, &e.temporary, &e.backup})
      if (!reader.Path(*path)) return ParseResult::kDamaged;
    if (e.target.empty() || e.temporary.empty() != e.removed) return ParseResult::kDamaged;
  }
  std::string_view end;
  if (!reader.Line(end) || end != "end" || !reader.AtEnd()) return ParseResult::kDamaged;
  return ParseResult::kRead;
}

// ---- names -----------------------------------------------------------------------------------

unsigned NextSideNumber() {
  static std::atomic<unsigned> counter{0};
  return counter++;
}

std::string SideName(const std::string& localTarget, const char* kind) {
  // Appended piece by piece: GCC 12 misreports "literal" + string as an overlapping copy.
  std::string name(1, '.');
  name.append(FileNameOf(localTarget)).append(1, '.').append(kind).append(1, '-');
  name.append(std::to_string(::getpid())).append(1, '-').append(std::to_string(NextSideNumber()));
  return PathBeside(localTarget, name);
}

namespace {

bool IsCount(std::string_view digits) {
  unsigned long long value = 0;
  return digits.size() <= 10 && ParseNumber(digits, value);
}

long PidOf(std::string_view digits) {
  unsigned long long value = 0;
  if (digits.size() > 10 || !ParseNumber(digits, value) || value == 0 || value > INT_MAX) return 0;
  return static_cast<long>(value);
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

bool IsSideNameOf(std::string_view name, std::string_view targetName, const char* kind, long pid) {
  std::string stem(1, '.');
  stem.append(targetName).append(1, '.').append(kind).append(1, '-').append(std::to_string(pid)).append(1, '-');
  return name.size() > stem.size() && name.substr(0, stem.size()) == stem && IsCount(name.substr(stem.size()));
}

long SideFilePid(std::string_view name, bool* isRecord, unsigned long long* number) {
  if (isRecord != nullptr) *isRecord = false;
  if (name.substr(0, kRecordPrefix.size()) == kRecordPrefix) {
    std::string_view rest = name.substr(kRecordPrefix.size());
    const bool whole = EndsWith(rest, kRecordSuffix);
    if (whole || EndsWith(rest, kRecordTemporarySuffix)) {
      rest.remove_suffix(whole ? kRecordSuffix.size() : kRecordTemporarySuffix.size());
      const auto dash = rest.find('-');
      const long pid = dash == std::string_view::npos ? 0 : PidOf(rest.substr(0, dash));
      if (pid != 0 && IsCount(rest.substr(dash + 1))) {
        if (isRecord != nullptr) *isRecord = whole;
        if (number != nullptr) ParseNumber(rest.substr(dash + 1), *number);
        return pid;
      }
    }
  }
  const auto last = name.rfind('-');
  if (last == std::string_view::npos || last == 0 || !IsCount(name.substr(last + 1))) return 0;
  const auto before = name.rfind('-', last - 1);
  if (before == std::string_view::npos) return 0;
  const std::string_view kind = name.substr(0, before);
  if (!EndsWith(kind, ".tmp") && !EndsWith(kind, ".bak")) return 0;
  if (kind.size() < 6 || kind.front() != '.') return 0;  // a dot, a file name, ".tmp"
  return PidOf(name.substr(before + 1, last - before - 1));
}

bool ProcessRuns(long pid) {
  if (pid == static_cast<long>(::getpid())) return true;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// ---- folders ---------------------------------------------------------------------------------

void AddFolderOf(std::vector<std::string>& folders, const std::string& localPath) {
  std::string folder = FolderToOpen(localPath);
  if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
}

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

std::string PathForRecord(const std::string& localPath, const std::string& absoluteFolder) {
  std::string path = AbsolutePath(localPath);
  const std::string folder = absoluteFolder.back() == '/' ? absoluteFolder : absoluteFolder + '/';
  if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0) path.erase(0, folder.size());
  return path;
}

int RenameIntoNothing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system that cannot refuse to replace: the look just before is the best there is.
  if (!NothingAt(to)) return EEXIST;
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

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
