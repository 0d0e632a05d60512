// RecoverInterruptedSaves (declared in AtomicSave.h): the records that saves of several files leave
// when their process dies half way, read back, checked to be this program's own for the project's
// folders, and acted on file by file, each file by its identity.
#include "platform/AtomicSave.h"

#include "platform/Path.h"
#include "platform/SaveRecord.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <optional>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

using save_record::Entry;
using save_record::ErrorText;
using save_record::Holds;
using save_record::NothingAt;
using save_record::Record;
using Outcome = RecoveredSave::Outcome;

// ---- where a record may lead -----------------------------------------------------------------

// The folder `path` names, symbolic links and "." and ".." steps resolved; empty when it is no
// folder.
std::string RealFolder(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string real(resolved);
  std::free(resolved);
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return real;
}

// The folders of the project the recovery was given: the only ones a record may name files in.
// Each is kept resolved, as the user reads it too: without the "..\" a dtaParam.dat may give.
class ProjectFolders {
 public:
  explicit ProjectFolders(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
      std::string local = ToLocalPath(folder);
      if (local.empty()) local.push_back('.');  // GCC 12 misreports assigning "." as an overlapping copy
      std::string real = RealFolder(local);
      if (real.empty() || Holds(real)) continue;
      folders_.push_back(std::move(real));
    }
  }

  const std::vector<std::string>& List() const { return folders_; }
  bool Holds(const std::string& realFolder) const {
    return std::find(folders_.begin(), folders_.end(), realFolder) != folders_.end();
  }

 private:
  std::vector<std::string> folders_;
};

// A file a record names: as the user reads it (the record's folder joined with what the record
// says), and as the recovery uses it (in the real folder).
struct Place {
  std::string shown;
  std::string real;
  std::string name;
};

bool HasParentStep(const std::string& path) {
  for (std::size_t from = 0; from <= path.size();) {
    const std::size_t slash = std::min(path.find('/', from), path.size());
    if (path.compare(from, slash - from, "..") == 0 && slash - from == 2) return true;
    from = slash + 1;
  }
  return false;
}

// Where a path of the record in `recordFolder` leads, when that is directly in one of the project's
// folders and a regular file or nothing; otherwise false with `why`.
bool Resolve(const std::string& recorded, const std::string& recordFolder, const ProjectFolders& project,
             Place& place, std::string& why) {
  if (HasParentStep(recorded)) {
    why = "it names a path through \"..\": " + recorded;
    return false;
  }
  place.shown = recorded.front() == '/' ? recorded : JoinPath(recordFolder, recorded);
  const std::size_t slash = place.shown.rfind('/');
  place.name = slash == std::string::npos ? place.shown : place.shown.substr(slash + 1);
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : place.shown.substr(0, slash);
  if (place.name.empty() || place.name == ".") {
    why = "it names no file: " + place.shown;
    return false;
  }
  const std::string real = RealFolder(folder);
  if (real.empty()) {
    why = "it names a file in a folder that is not there: " + place.shown;
    return false;
  }
  if (!project.Holds(real)) {
    why = "it names a file outside the folders of this project: " + place.shown;
    return false;
  }
  place.real = (real == "/" ? real : real + '/') + place.name;
  struct stat st {};
  if (::lstat(place.real.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    why = (S_ISLNK(st.st_mode) ? "it names a symbolic link: " : "it names what is not a plain file: ") + place.shown;
    return false;
  }
  return true;
}

std::string FolderOfReal(const std::string& real) {
  const std::size_t slash = real.rfind('/');
  return slash == 0 ? "/" : real.substr(0, slash);
}

// ---- the record's copies, held -----------------------------------------------------------------

// One copy of a record, opened and locked while the recovery looks at it and acts on it.
class HeldCopy {
 public:
  enum class Hold { kHeld, kLive, kGone };

  HeldCopy() = default;
  HeldCopy(const HeldCopy&) = delete;
  HeldCopy& operator=(const HeldCopy&) = delete;
  HeldCopy(HeldCopy&& other) noexcept : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}
  ~HeldCopy() {
    if (fd_ >= 0) ::close(fd_);
  }

  Hold Take(const std::string& path) {
    path_ = path;
    // Never through a link, and never waiting on what is not a file.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return Hold::kGone;
    struct stat held {};
    if (::fstat(fd_, &held) != 0 || !S_ISREG(held.st_mode)) return Hold::kGone;
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return Hold::kLive;
    // The lock came free because the save (or another recovery) ended and removed the record: the
    // name no longer leads to the file locked.
    return StillNamed() ? Hold::kHeld : Hold::kGone;
  }

  // The whole text; false when it is larger than any save writes (nothing more is read then).
  bool Read(std::string& text) const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || static_cast<std::uint64_t>(st.st_size) > save_record::kMaxRecordBytes) return false;
    text.clear();
    char buffer[8192];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
      if (text.size() > save_record::kMaxRecordBytes) return false;  // it grew meanwhile
    }
    return true;
  }

  // Removes the copy when its name still leads to the file held.
  void Remove() const {
    if (fd_ >= 0 && StillNamed()) ::unlink(path_.c_str());
  }

  const std::string& Path() const { return path_; }

 private:
  bool StillNamed() const {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd_, &held) == 0 && ::lstat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
  }

  std::string path_;
  int fd_ = -1;
};

// ---- one record ------------------------------------------------------------------------------

// A record file found in one of the project's folders.
struct Found {
  std::size_t folder = 0;  // in ProjectFolders::List()
  std::string name;
  long pid = 0;
  unsigned long long number = 0;
  std::int64_t writtenNs = 0;
};

struct PlacedEntry {
  Entry recorded;
  Place target;
  Place temporary;  // empty when the entry has none
  Place backup;
};

// A record read and found to be this program's own for the project's folders.
struct PlacedRecord {
  std::vector<PlacedEntry> entries;
  std::vector<Place> copies;
};

// Checks every path of the record (see AtomicSave.h) and places its files; false with `why`.
bool PlaceRecord(const Record& record, const std::string& folder, const std::string& realPath, const Found& found,
                 const ProjectFolders& project, PlacedRecord& placed, std::string& why) {
  bool named = false;
  for (const std::string& copy : record.copies) {
    Place place;
    if (!Resolve(copy, folder, project, place, why)) return false;
    if (place.name != found.name) {
      why = "it names a copy of itself under another name: " + place.shown;
      return false;
    }
    named = named || place.real == realPath;
    placed.copies.push_back(std::move(place));
  }
  if (!named) {
    why = "it does not name itself among its copies";
    return false;
  }
  std::set<std::string> targets;
  for (const Entry& e : record.entries) {
    PlacedEntry entry{e, {}, {}, {}};
    if (!Resolve(e.target, folder, project, entry.target, why)) return false;
    if (!targets.insert(entry.target.real).second) {
      why = "it names a file twice: " + entry.target.shown;
      return false;
    }
    // Each side file the record's own process made beside its own target.
    const struct {
      const std::string* recorded;
      Place* place;
      const char* kind;
    } sides[] = {{&e.temporary, &entry.temporary, "tmp"}, {&e.backup, &entry.backup, "bak"}};
    for (const auto& side : sides) {
      if (side.recorded->empty()) continue;
      if (!Resolve(*side.recorded, folder, project, *side.place, why)) return false;
      if (FolderOfReal(side.place->real) != FolderOfReal(entry.target.real) ||
          !save_record::IsSideNameOf(side.place->name, entry.target.name, side.kind, found.pid)) {
        why = std::string("it names a ") + (side.kind[0] == 't' ? "temporary" : "backup") +
              " that is not the target's own: " + side.place->shown;
        return false;
      }
    }
    if (!e.existed && !e.backup.empty()) {
      why = "it names a backup of a file that was not there: " + entry.backup.shown;
      return false;
    }
    placed.entries.push_back(std::move(entry));
  }
  return true;
}

// Where a target stands against the record.
enum class State {
  kOld,      // as before the save
  kNew,      // as the save made it
  kChanged,  // neither: written since, or not there
};

struct Standing {
  State state = State::kChanged;
  bool temporaryIntact = false;
  bool backupIntact = false;
  // The file is one the record describes (not merely absent as it says).
  bool known = false;
};

Standing Evaluate(const PlacedEntry& e) {
  const Entry& r = e.recorded;
  Standing s;
  s.temporaryIntact = !r.removed && Holds(e.temporary.real, r.written);
  s.backupIntact = !e.backup.real.empty() && Holds(e.backup.real, r.before);
  const bool asBefore = r.existed ? Holds(e.target.real, r.before) : NothingAt(e.target.real);
  const bool asSaved = r.removed ? NothingAt(e.target.real) : Holds(e.target.real, r.written);
  if (asSaved) {
    s.state = State::kNew;
    s.known = !r.removed;
  } else if (asBefore) {
    s.state = State::kOld;
    s.known = r.existed;
  }
  s.known = s.known || s.temporaryIntact || s.backupIntact;
  return s;
}

bool CanComplete(const PlacedEntry& e, const Standing& s) {
  return s.state == State::kNew || (s.state == State::kOld && (e.recorded.removed || s.temporaryIntact));
}

bool CanUndo(const PlacedEntry& e, const Standing& s) {
  if (s.state != State::kNew) return s.state == State::kOld;
  return (!e.recorded.existed && !e.recorded.removed) || s.backupIntact;
}

// The change `step` of `target`, 0 or the errno value.
int Change(RecoveryStep step, const std::string& target, int (*change)(const std::string&, const std::string&),
           const std::string& from) {
  if (!save_record::RecoveryStepGoesOn(step, target)) return EACCES;
  return change(from, target);
}

int RenameOver(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int Unlink(const std::string&, const std::string& target) {
  return ::unlink(target.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

// Acts on a record found to be this program's own: see AtomicSave.h.
class PutRight {
 public:
  PutRight(const PlacedRecord& record, RecoveredSave& result) : record_(record), result_(result) {}

  // True when the record has done its work (completed or undone); false: it stays.
  bool Run() {
    std::vector<Standing> now = EvaluateAll();
    const bool complete = All(now, CanComplete);
    const bool undo = All(now, CanUndo);
    if (complete) {
      if (Complete(now)) return Finish(Outcome::Completed);
      now = EvaluateAll();
      if (All(now, CanUndo) && Undo(now)) return Finish(Outcome::Undone);
    } else if (undo) {
      if (Undo(now)) return Finish(Outcome::Undone);
    } else {
      Note(MissingPieces(now));
    }
    Describe(EvaluateAll());
    result_.outcome = Outcome::Unfinished;
    return false;
  }

  // Removes what the record kept for the other way (so that a copy of the record left by a crash
  // from here on leads the same way), then the record's copies, then the rest.
  void RemoveLeftovers(const std::vector<HeldCopy>& copies) const {
    const bool completed = result_.outcome == Outcome::Completed;
    std::vector<std::string> folders;
    for (const PlacedEntry& e : record_.entries) folders.push_back(FolderOfReal(e.target.real));
    RemoveSides(completed ? Side::kBackups : Side::kTemporaries);
    save_record::SyncFolders(folders);
    for (const HeldCopy& copy : copies) {
      copy.Remove();
      folders.push_back(FolderOfReal(copy.Path()));
    }
    save_record::SyncFolders(folders);
    RemoveSides(completed ? Side::kTemporaries : Side::kBackups);
  }

 private:
  enum class Side { kTemporaries, kBackups };

  std::vector<Standing> EvaluateAll() const {
    std::vector<Standing> standing;
    for (const PlacedEntry& e : record_.entries) standing.push_back(Evaluate(e));
    return standing;
  }

  // The entries not changed since all allow it.
  template <typename Test>
  bool All(const std::vector<Standing>& now, Test test) const {
    for (std::size_t i = 0; i < now.size(); ++i)
      if (now[i].state != State::kChanged && !test(record_.entries[i], now[i])) return false;
    return true;
  }

  void Note(const std::string& problem) {
    if (result_.problem.empty()) result_.problem = problem;
  }

  // The renames first, then the removals, as the save does them; each file checked just before.
  bool Complete(const std::vector<Standing>& now) {
    std::vector<std::string> folders;
    bool done = true;
    for (const bool removals : {false, true}) {
      for (std::size_t i = 0; i < now.size() && done; ++i) {
        const PlacedEntry& e = record_.entries[i];
        const Entry& r = e.recorded;
        if (r.removed != removals || now[i].state != State::kOld) continue;
        int code = 0;
        if (r.removed) {
          code = Holds(e.target.real, r.before) ? Change(RecoveryStep::Remove, e.target.real, Unlink, {}) : ESTALE;
        } else if (!Holds(e.temporary.real, r.written) ||
                   !(r.existed ? Holds(e.target.real, r.before) : NothingAt(e.target.real))) {
          code = ESTALE;
        } else {
          code = Change(RecoveryStep::Rename, e.target.real,
                        r.existed ? RenameOver : save_record::RenameIntoNothing, e.temporary.real);
        }
        if (code != 0) {
          Note(ErrorText(r.removed ? "cannot remove" : "cannot replace", e.target.shown, code));
          done = false;
        }
        folders.push_back(FolderOfReal(e.target.real));
      }
    }
    save_record::SyncFolders(folders);
    return done;
  }

  bool Undo(const std::vector<Standing>& now) {
    std::vector<std::string> folders;
    bool done = true;
    for (std::size_t i = 0; i < now.size() && done; ++i) {
      const PlacedEntry& e = record_.entries[i];
      const Entry& r = e.recorded;
      if (now[i].state != State::kNew) continue;
      int code = 0;
      if (r.removed) {
        code = NothingAt(e.target.real) && Holds(e.backup.real, r.before)
                   ? Change(RecoveryStep::PutBack, e.target.real, save_record::RenameIntoNothing, e.backup.real)
                   : ESTALE;
      } else if (!Holds(e.target.real, r.written)) {
        code = ESTALE;
      } else if (!r.existed) {
        code = Change(RecoveryStep::Remove, e.target.real, Unlink, {});
      } else {
        code = Holds(e.backup.real, r.before) ? Change(RecoveryStep::PutBack, e.target.real, RenameOver, e.backup.real)
                                              : ESTALE;
      }
      if (code != 0) {
        Note(ErrorText(!r.existed ? "cannot remove" : "cannot put back", e.target.shown, code));
        done = false;
      }
      folders.push_back(FolderOfReal(e.target.real));
    }
    save_record::SyncFolders(folders);
    return done;
  }

  // Why neither way can be gone: the pieces each lacks.
  std::string MissingPieces(const std::vector<Standing>& now) const {
    std::string complete;
    std::string undo;
    for (std::size_t i = 0; i < now.size(); ++i) {
      const PlacedEntry& e = record_.entries[i];
      if (now[i].state == State::kOld && !CanComplete(e, now[i]))
        complete += (complete.empty() ? "the temporary of " : ", ") + e.target.shown;
      if (now[i].state == State::kNew && !CanUndo(e, now[i]))
        undo += (undo.empty() ? "the backup of " : ", ") + e.target.shown;
    }
    return "cannot complete the save: " + complete + " is gone; cannot undo it: " + undo +
           " is gone (or none was taken: the file system has no hard links)";
  }

  bool Finish(Outcome outcome) {
    result_.outcome = outcome;
    Describe(EvaluateAll());
    return true;
  }

  void Describe(const std::vector<Standing>& now) {
    result_.newTargets.clear();
    result_.oldTargets.clear();
    result_.changed.clear();
    for (std::size_t i = 0; i < now.size(); ++i) {
      const std::string& shown = record_.entries[i].target.shown;
      (now[i].state == State::kNew ? result_.newTargets : now[i].state == State::kOld ? result_.oldTargets
                                                                                       : result_.changed)
          .push_back(shown);
    }
  }

  void RemoveSides(Side side) const {
    for (const PlacedEntry& e : record_.entries) {
      const Entry& r = e.recorded;
      if (side == Side::kTemporaries && !r.removed && Holds(e.temporary.real, r.written)) ::unlink(e.temporary.real.c_str());
      if (side == Side::kBackups && !e.backup.real.empty() && Holds(e.backup.real, r.before)) ::unlink(e.backup.real.c_str());
    }
  }

  const PlacedRecord& record_;
  RecoveredSave& result_;
};

// ---- the folders -----------------------------------------------------------------------------

std::vector<std::string> RegularFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::lstat(JoinPath(folder, name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

class Recovery {
 public:
  explicit Recovery(const std::vector<std::string>& folders) : project_(folders) {}

  std::vector<RecoveredSave> Run() {
    std::map<std::string, std::vector<Found>> groups;
    for (std::size_t f = 0; f < project_.List().size(); ++f) {
      names_.push_back(RegularFilesIn(project_.List()[f]));
      for (const std::string& name : names_.back()) {
        bool isRecord = false;
        Found found;
        found.folder = f;
        found.name = name;
        found.pid = save_record::SideFilePid(name, &isRecord, &found.number);
        if (!isRecord) continue;
        struct stat st {};
        if (::lstat(PathOf(found).c_str(), &st) == 0)
          found.writtenNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        groups[name].push_back(found);
      }
    }
    // In the order written: the earliest copy's time, then the process and its count.
    std::vector<std::vector<Found>*> order;
    for (auto& [name, copies] : groups) order.push_back(&copies);
    const auto key = [](const std::vector<Found>* copies) {
      std::int64_t first = copies->front().writtenNs;
      for (const Found& f : *copies) first = std::min(first, f.writtenNs);
      return std::tuple(first, copies->front().pid, copies->front().number);
    };
    std::stable_sort(order.begin(), order.end(), [&](auto* a, auto* b) { return key(a) < key(b); });
    for (std::vector<Found>* copies : order) RecoverGroup(*copies);
    Sweep();
    return std::move(recovered_);
  }

 private:
  // The record's path, in the real folder it was found in.
  std::string PathOf(const Found& found) const { return project_.List()[found.folder] + '/' + found.name; }

  // The copies of one record name (in the project's folders, in the order of the folders): the first
  // this program can trust is acted on, and its other copies go with it; when none can be, the first
  // refusal is told. A copy that is not the trusted one's is another record, looked at on its own.
  void RecoverGroup(std::vector<Found> pending) {
    std::optional<std::pair<Found, RecoveredSave>> refused;
    while (!pending.empty()) {
      const Found found = pending.front();
      pending.erase(pending.begin());
      RecoveredSave result;
      result.record = PathOf(found);
      std::vector<HeldCopy> held;
      PlacedRecord placed;
      switch (Examine(found, result, held, placed)) {
        case Examined::kLive:
          keep_.insert(found.pid);
          return;
        case Examined::kGone: break;
        case Examined::kUntrusted:
          if (!refused) refused.emplace(found, std::move(result));
          break;
        case Examined::kTrusted: {
          for (const PlacedEntry& e : placed.entries) result.targets.push_back(e.target.shown);
          PutRight act(placed, result);
          if (act.Run()) {
            act.RemoveLeftovers(held);
          } else {
            keep_.insert(found.pid);
          }
          const auto copyOf = [&](const Found& f) {
            return std::any_of(placed.copies.begin(), placed.copies.end(),
                               [&](const Place& p) { return p.real == PathOf(f); });
          };
          std::erase_if(pending, copyOf);
          if (refused && copyOf(refused->first)) refused.reset();
          recovered_.push_back(std::move(result));
          break;
        }
      }
    }
    if (refused) {
      keep_.insert(refused->first.pid);
      recovered_.push_back(std::move(refused->second));
    }
  }

  enum class Examined { kLive, kGone, kUntrusted, kTrusted };

  Examined Examine(const Found& found, RecoveredSave& result, std::vector<HeldCopy>& held, PlacedRecord& placed) const {
    HeldCopy own;
    switch (own.Take(PathOf(found))) {
      case HeldCopy::Hold::kLive: return Examined::kLive;
      case HeldCopy::Hold::kGone: return Examined::kGone;
      case HeldCopy::Hold::kHeld: break;
    }
    std::string text;
    Record record;
    if (!own.Read(text)) {
      result.outcome = Outcome::Unreadable;
      result.problem = "the record " + result.record + " is larger than any save writes; it is left as it is";
      return Examined::kUntrusted;
    }
    switch (save_record::Parse(text, record)) {
      case save_record::ParseResult::kRead: break;
      case save_record::ParseResult::kDamaged:
        result.outcome = Outcome::Unreadable;
        result.problem = "the record " + result.record + " cannot be read; it is left as it is";
        return Examined::kUntrusted;
      case save_record::ParseResult::kEarlierVersion:
        result.outcome = Outcome::Refused;
        result.problem = "it is a record of an earlier version, which does not tell the files it names apart; it is "
                         "left as it is";
        return Examined::kUntrusted;
    }
    std::string why;
    const std::string& folder = project_.List()[found.folder];
    if (!PlaceRecord(record, folder, PathOf(found), found, project_, placed, why)) {
      result.outcome = Outcome::Refused;
      result.problem = why + "; it is left as it is";
      return Examined::kUntrusted;
    }
    // Every other copy held too: a save still running holds them all.
    held.push_back(std::move(own));
    for (const Place& copy : placed.copies) {
      if (copy.real == PathOf(found)) continue;
      HeldCopy other;
      const HeldCopy::Hold hold = other.Take(copy.real);
      if (hold == HeldCopy::Hold::kLive) return Examined::kLive;
      if (hold == HeldCopy::Hold::kHeld) held.push_back(std::move(other));
    }
    // A record whose files are all unknown here was written for other files (another machine's),
    // or every file changed since: nothing of it can be trusted.
    if (std::none_of(placed.entries.begin(), placed.entries.end(), [](const PlacedEntry& e) { return Evaluate(e).known; })) {
      result.outcome = Outcome::Refused;
      result.problem = "none of the files it names is the one it describes; it is left as it is";
      return Examined::kUntrusted;
    }
    return Examined::kTrusted;
  }

  // What saves of processes that no longer run left before their record was in place, or after
  // it was gone: temporaries, backups and records half written, none of which a target needs.
  void Sweep() const {
    for (std::size_t f = 0; f < project_.List().size(); ++f) {
      const std::string& folder = project_.List()[f];
      for (const std::string& name : names_[f]) {
        bool isRecord = false;
        const long pid = save_record::SideFilePid(name, &isRecord);
        if (pid == 0 || isRecord || keep_.count(pid) != 0 || save_record::ProcessRuns(pid)) continue;
        ::unlink((folder + '/' + name).c_str());
      }
    }
  }

  ProjectFolders project_;
  std::vector<std::vector<std::string>> names_;  // the regular files of each folder, as found
  // Processes whose leftovers stay: one still saving, or one whose record is left in place.
  std::set<long> keep_;
  std::vector<RecoveredSave> recovered_;
};

}  // namespace

std::vector<RecoveredSave> RecoverInterruptedSaves(const std::vector<std::string>& folders) {
  return Recovery(folders).Run();
}

}  // namespace platform
