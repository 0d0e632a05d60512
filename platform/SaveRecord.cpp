#include "platform/SaveRecord.h"

#include "platform/Path.h"
#include "platform/RegularFile.h"
#include "platform/WriteDoor.h"

#include <xxhash.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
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
  // Let go whatever leaves: the buffer the reading takes may be refused.
  const std::unique_ptr<const int, void (*)(const int*)> closer(&fd, [](const int* held) { ::close(*held); });
  return ContentsOfOpen(fd, contents);
}

bool ContentsOfOpen(int fd, Contents& contents) {
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // What stands there says why: a folder, or a pipe, a device or a socket.
  int refused = ok ? 0 : S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
  const std::unique_ptr<XXH3_state_t, XXH_errorcode (*)(XXH3_state_t*)> hashing(ok ? XXH3_createState() : nullptr,
                                                                               &XXH3_freeState);
  XXH3_state_t* state = hashing.get();
  ok = ok && state != nullptr && XXH3_64bits_reset(state) == XXH_OK;
  std::uint64_t size = 0;
  if (ok) {
    static constexpr std::size_t kChunk = std::size_t{1} << 20;
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    for (;;) {
      const ssize_t n = ::pread(fd, buffer.get(), kChunk, static_cast<off_t>(size));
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
//   corvane save record 4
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
//   others 1
//   other 2 replace 3310 5566778899aabbcc 3402 00112233445566ff
//   check 5c6d7e8f90a1b2c3                (XXH3 of every byte before this line)
//
// A file line: what the save does (new, replace, remove), the new contents (size, checksum; "-"
// for a removal), the old ones ("-" for a new file), whether a backup was taken, then the name to
// the end of the line. An "other" line: a file of another part (its number), what the save does to
// it and its contents, new and old, without a name. Version 3 is version 4 without the "others"
// lines.

namespace {

constexpr std::string_view kHeader = "corvane save record 4\n";
// Read as it stands: it lacks only what the other parts hold.
constexpr std::string_view kHeaderWithoutOthers = "corvane save record 3\n";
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

bool ParseKind(std::string_view word, Entry::Kind& kind) {
  if (word == "new") kind = Entry::Kind::kNew;
  else if (word == "replace") kind = Entry::Kind::kReplace;
  else if (word == "remove") kind = Entry::Kind::kRemove;
  else return false;
  return true;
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
  text.append("others ").append(std::to_string(record.elsewhere.size())).append(1, '\n');
  for (const Elsewhere& e : record.elsewhere) {
    text.append("other ").append(std::to_string(e.part)).append(1, ' ').append(KindWord(e.kind));
    AppendContents(text, e.kind == Entry::Kind::kRemove ? nullptr : &e.fresh);
    AppendContents(text, e.kind == Entry::Kind::kNew ? nullptr : &e.old);
    text.append(1, '\n');
  }
  const std::uint64_t check = XXH3_64bits(text.data(), text.size());
  text.append(kCheck).append(Hex(check)).append(1, '\n');
  return text;
}

ParseResult Parse(std::string_view text, Record& record) {
  record = Record{};
  for (std::string_view earlier : kEarlierHeaders)
    if (text.substr(0, earlier.size()) == earlier) return ParseResult::kEarlierVersion;
  const bool withOthers = text.substr(0, kHeader.size()) == kHeader;
  if (!withOthers && text.substr(0, kHeaderWithoutOthers.size()) != kHeaderWithoutOthers) return ParseResult::kNotARecord;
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
    if (!ParseKind(Word(line), e.kind) || !ParseContents(line, e.kind != Entry::Kind::kRemove, e.fresh) ||
        !ParseContents(line, e.kind != Entry::Kind::kNew, e.old))
      return ParseResult::kDamaged;
    const std::string_view backup = Word(line);
    if (e.kind == Entry::Kind::kNew ? backup != "-" : backup != "backup" && backup != "nobackup")
      return ParseResult::kDamaged;
    e.backedUp = backup == "backup";
    if (line.empty()) return ParseResult::kDamaged;
    e.name = line;
  }
  if (withOthers) {
    if (!reader.Field("others", value) || !ParseNumber(value, count) || count > kMaxEntries ||
        count > reader.Left() / 16 || (!record.committing && count != 0))
      return ParseResult::kDamaged;
    record.elsewhere.resize(count);
    for (Elsewhere& e : record.elsewhere) {
      std::string_view line;
      if (!reader.Field("other", line) || !ParseNumber(Word(line), e.part) || e.part == 0 || e.part > record.parts ||
          !ParseKind(Word(line), e.kind) ||
          !ParseContents(line, e.kind != Entry::Kind::kRemove, e.fresh) ||
          !ParseContents(line, e.kind != Entry::Kind::kNew, e.old) || !line.empty())
        return ParseResult::kDamaged;
    }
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

// ---- liveness ------------------------------------------------------------------------------

namespace {

// What /proc/<pid>/stat tells of a process: its state (field 3; 'Z' for a zombie: ended, not yet
// reaped by its parent) and when it started (field 22: clock ticks after the boot); 0 for what
// cannot be told.
struct ProcessStat {
  char state = 0;
  std::uint64_t started = 0;
};

ProcessStat StatOf(long pid) {
  ProcessStat stat;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  std::FILE* file = std::fopen(path, "re");
  if (file == nullptr) return stat;
  std::array<char, 1024> line{};
  const std::size_t n = std::fread(line.data(), 1, line.size() - 1, file);
  std::fclose(file);
  const std::string_view text(line.data(), n);
  // The command name may hold anything, spaces and parentheses too: the fields follow its last ')'.
  const auto close = text.rfind(')');
  if (close == std::string_view::npos) return stat;
  std::string_view rest = text.substr(close + 1);
  for (int field = 3; field <= 22; ++field) {
    const auto start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return stat;
    rest.remove_prefix(start);
    const auto end = std::min(rest.find(' '), rest.size());
    if (field == 3) stat.state = rest.front();
    if (field == 22 && !ParseNumber(rest.substr(0, end), stat.started)) stat.started = 0;
    rest.remove_prefix(end);
  }
  return stat;
}

std::uint64_t StartOf(long pid) { return StatOf(pid).started; }

// When this boot began (the clock's nanoseconds, from /proc/stat's btime); 0 when it cannot be told.
std::int64_t BootNs() {
  static const std::int64_t boot = [] {
    std::int64_t seconds = 0;
    if (std::FILE* file = std::fopen("/proc/stat", "re")) {
      std::array<char, 512> line{};
      while (std::fgets(line.data(), static_cast<int>(line.size()), file) != nullptr) {
        std::string_view text(line.data());
        if (text.substr(0, 6) != "btime ") continue;
        text.remove_prefix(6);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
        if (!ParseNumber(text, seconds)) seconds = 0;
        break;
      }
      std::fclose(file);
    }
    return seconds * 1'000'000'000;
  }();
  return boot;
}

std::uint64_t ThisStart() {
  static const std::uint64_t started = StartOf(static_cast<long>(::getpid()));
  return started;
}

bool ProcessRuns(long pid) {
  if (pid <= 0 || pid > INT_MAX) return false;
  if (pid == static_cast<long>(::getpid())) return true;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  // A zombie has ended: it writes nothing more and holds nothing, whatever its parent does.
  const char state = StatOf(pid).state;
  return state != 'Z' && state != 'X';
}

// Whether a process that started `ticks` after the boot started more than a second after `ns`:
// then it is not the one that wrote at `ns`, whose id it reuses.
bool StartedAfter(std::uint64_t ticks, std::int64_t ns) {
  const long perSecond = ::sysconf(_SC_CLK_TCK);
  if (ticks == 0 || perSecond <= 0 || BootNs() == 0) return false;
  const long double started = static_cast<long double>(BootNs()) + static_cast<long double>(ticks) * 1e9L / perSecond;
  return started > static_cast<long double>(ns) + 1e9L;
}

// The file name of `path`, without the mark the system gives an executable replaced since it ran.
std::string BaseName(std::string path) {
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    path.resize(path.size() - kDeleted.size());
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The first word of the process's command line (as it was started): its file name.
std::string CommandOf(long pid) {
  std::string text;
  if (std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), "re")) {
    std::array<char, 4096> piece{};
    const std::size_t n = std::fread(piece.data(), 1, piece.size(), file);
    std::fclose(file);
    text.assign(piece.data(), std::find(piece.data(), piece.data() + n, '\0'));
  }
  return BaseName(std::move(text));
}

// The file name of the process's executable; empty where the system does not show it (another
// user's process).
std::string ExecutableOf(long pid) {
  std::string link(PATH_MAX, '\0');
  const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), link.data(), link.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return {};
  link.resize(static_cast<std::size_t>(n));
  return BaseName(std::move(link));
}

// Whether the process of that id runs this program: its executable's name is ours, or (another
// user's process, whose executable the system does not show) its command's is ours. A process
// that shows neither cannot be told apart, and counts as this program's.
bool RunsThisProgram(long pid) {
  static const std::string ours = ProgramOf(static_cast<long>(::getpid()));
  static const std::string ourCommand = CommandOf(static_cast<long>(::getpid()));
  if (pid == static_cast<long>(::getpid()) || ours.empty()) return true;
  if (const std::string executable = ExecutableOf(pid); !executable.empty()) return executable == ours;
  const std::string command = CommandOf(pid);
  return command.empty() || command == ours || command == ourCommand;
}

}  // namespace

std::string ProgramOf(long pid) {
  std::string executable = ExecutableOf(pid);
  return executable.empty() ? CommandOf(pid) : executable;
}

WriterState JudgeWriter(const Writer& writer) {
  if (writer.host != ThisHost()) return WriterState::kElsewhere;
  if (writer.boot != ThisBoot()) {
    // A file of another boot written since this one began is not of an earlier boot of this
    // machine: another machine bears its name.
    return BootNs() != 0 && writer.writtenNs > BootNs() ? WriterState::kElsewhere : WriterState::kGone;
  }
  if (!ProcessRuns(writer.pid)) return WriterState::kGone;
  const std::uint64_t started = writer.pid == static_cast<long>(::getpid()) ? ThisStart() : StartOf(writer.pid);
  // A later process under the writer's id (the writer ended, the id was given again).
  if (writer.started != 0 ? started != 0 && started != writer.started : StartedAfter(started, writer.writtenNs))
    return WriterState::kGone;
  // The writer's id now names a process that is not a save of this program at all (pid 1, another
  // user's editor): its file is no live save's.
  return RunsThisProgram(writer.pid) ? WriterState::kRuns : WriterState::kGone;
}

Writer ThisWriter() {
  Writer writer;
  writer.host = ThisHost();
  writer.boot = ThisBoot();
  writer.pid = static_cast<long>(::getpid());
  writer.started = ThisStart();
  writer.writtenNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  return writer;
}

// ---- folders ---------------------------------------------------------------------------------

namespace {

// 0 when done, or the errno value.
int SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int code = SyncHeldFolder(fd);
  ::close(fd);
  return code;
}

}  // namespace

int SyncHeldFolder(int folder) {
  if (::fsync(folder) != 0 && errno != EINVAL && errno != ENOTSUP) return errno;
  return 0;
}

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
  // A link is made only while nothing is under its name; the old name goes after.
  int code = LinkEntry(from, to);
  if (code == 0) return RemoveFile(from);
  if (code == EEXIST || code == kOutsideReach || code == ENOENT || code == EACCES || code == EROFS) return code;
  // A file system without hard links: the look just before is the best there is.
  if (!NothingAt(to)) return EEXIST;
  return RenameEntry(from, to);
}

int RenameIntoNothingIn(int folder, const char* from, const char* to) {
  int code = LinkEntryIn(folder, from, to);
  if (code == 0) {
    code = RemoveEntryIn(folder, from);
    return code == ENOENT ? 0 : code;
  }
  if (code == EEXIST || code == ENOENT || code == EACCES || code == EROFS || code == EBADF) return code;
  struct stat st {};
  if (::fstatat(folder, to, &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return EEXIST;
  return RenameEntryIn(folder, from, to);
}

int RenameOver(const std::string& from, const std::string& to) { return RenameEntry(from, to); }

int RemoveFile(const std::string& path) {
  const int code = RemoveEntry(path);
  return code == ENOENT ? 0 : code;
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
