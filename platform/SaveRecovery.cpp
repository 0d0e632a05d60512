// RecoverInterruptedSaves (declared in AtomicSave.h): the records that saves leave when their
// process dies half way, read back, checked, and acted on file by file, each file by its contents.
// The steps: find the records in the folders given; read each (whole, as written); check the save's
// parts (bare names of the project's files, the part that decides and every part it counts); then
// finish or undo the save; make that durable; remove what the records claim.
#include "platform/AtomicSave.h"

#include "platform/FolderEntries.h"
#include "platform/FolderLock.h"
#include "platform/Path.h"
#include "platform/SaveRecord.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

using save_record::Contents;
using save_record::Entry;
using save_record::ErrorText;
using save_record::Holds;
using save_record::NothingAt;
using save_record::Record;
using save_record::RecordFile;
using Outcome = RecoveredSave::Outcome;
using Why = RecoveredSave::Why;

// A record of another machine, on a file system without locks, counts as live this long after it
// was written: its process cannot be asked, and no save takes an hour.
constexpr std::int64_t kOtherMachineLiveNs = std::int64_t{3600} * 1'000'000'000;
// A save writes its claim the moment it has made the record's file: one still empty this long after
// it was made belongs to a save that ended there.
constexpr std::int64_t kEmptyClaimLeftNs = std::int64_t{10} * 1'000'000'000;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// ---- the records found -------------------------------------------------------------------------

// One record file, opened and locked while the recovery looks at it and acts on it.
class HeldRecord {
 public:
  enum class Hold { kHeld, kLive, kNoLocks, kGone, kDenied };

  HeldRecord() = default;
  HeldRecord(const HeldRecord&) = delete;
  HeldRecord& operator=(const HeldRecord&) = delete;
  ~HeldRecord() {
    if (fd_ >= 0) ::close(fd_);
  }

  Hold Take(const std::string& path) {
    path_ = path;
    // Never through a link, and never waiting on what is not a file.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
      // Gone meanwhile, or a link under a record's name (no save makes one): nothing of ours. Any
      // other refusal (EACCES: another user's record, say) is told: the record may be a save's.
      error_ = errno;
      return error_ == ENOENT || error_ == ELOOP || error_ == ENOTDIR ? Hold::kGone : Hold::kDenied;
    }
    struct stat held {};
    if (::fstat(fd_, &held) != 0 || !S_ISREG(held.st_mode)) return Hold::kGone;
    const int code = TryLock(fd_, true);
    if (code == EWOULDBLOCK) return Hold::kLive;
    // The lock came free because the save (or another recovery) ended and removed the record: the
    // name no longer leads to the file locked.
    if (!StillNamed()) return Hold::kGone;
    return code == 0 ? Hold::kHeld : Hold::kNoLocks;
  }

  // Why the record could not be opened (kDenied).
  int Error() const { return error_; }

  // Whether the record is an empty file of this user's, made long enough ago that no save is about
  // to write its claim into it.
  bool EmptyAndLeft() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || st.st_size != 0 || st.st_uid != ::geteuid()) return false;
    const std::int64_t made = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
    return NowNs() - made >= kEmptyClaimLeftNs;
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

 private:
  bool StillNamed() const {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd_, &held) == 0 && ::lstat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
  }

  std::string path_;
  int fd_ = -1;
  int error_ = 0;
};

// A record found in one of the folders.
struct Found {
  std::size_t folder = 0;
  std::string name;
  std::string path;
  std::string nameId;  // the identifier its name carries
  RecordFile kind = RecordFile::kRecord;
  HeldRecord held;
  int denied = 0;  // the errno value of an open the system refused
  bool live = false;
  bool liveWithoutLocks = false;  // live only by what the record says (no lock to tell)
  save_record::ParseResult read = save_record::ParseResult::kNotARecord;
  bool tooLarge = false;
  // A record of the program's own name and of this user's, left empty (HeldRecord::EmptyAndLeft).
  bool emptyClaim = false;
  Record record;
};

// Whether the save of a record whose lock could not be taken for want of locks still runs.
bool LiveWithoutLocks(const Record& record) {
  switch (save_record::JudgeWriter({record.host, record.boot, record.pid, 0, record.writtenNs})) {
    case save_record::WriterState::kRuns: return true;
    case save_record::WriterState::kGone: return false;
    case save_record::WriterState::kElsewhere: break;
  }
  const std::int64_t age = NowNs() - record.writtenNs;
  return age > -kOtherMachineLiveNs && age < kOtherMachineLiveNs;
}

// ---- one save's files --------------------------------------------------------------------------

struct PlacedEntry {
  Entry recorded;
  std::size_t folder = 0;
  std::string target;
  std::string temporary;
  std::string backup;
};

// Where a target stands against the record.
struct Standing {
  bool isNew = false;  // holds what the save made (a removal: gone)
  bool isOld = false;  // holds what was there before (a new file: not there)
  bool temporaryIntact = false;
  bool backupIntact = false;
  bool Changed() const { return !isNew && !isOld; }
};

Standing Evaluate(const PlacedEntry& e) {
  const Entry& r = e.recorded;
  Standing s;
  s.isNew = r.kind == Entry::Kind::kRemove ? NothingAt(e.target) : Holds(e.target, r.fresh);
  s.isOld = r.kind == Entry::Kind::kNew ? NothingAt(e.target) : Holds(e.target, r.old);
  s.temporaryIntact = r.kind != Entry::Kind::kRemove && Holds(e.temporary, r.fresh);
  s.backupIntact = r.backedUp && Holds(e.backup, r.old);
  return s;
}

// For the log.
std::string WhyText(Why why) {
  switch (why) {
    case Why::kNone: return {};
    case Why::kNamesAPath: return "it names a file by a path: ";
    case Why::kNotAProjectFile: return "it names a file that is not one of the project's: ";
    case Why::kNamedTwice: return "it names a file twice: ";
    case Why::kOtherPartMissing: return "the part of the save that decides, or one it counts, is not in these folders";
    case Why::kPartsDisagree: return "its parts do not fit together";
    case Why::kEarlierVersion: return "it is a record of an earlier version";
    case Why::kNameMismatch: return "its name is not that of the save it records";
    case Why::kNothingMatches: return "none of the files it names holds what it says";
    case Why::kNotARecord: return "it holds no record";
    case Why::kDamaged: return "it is damaged: not whole, or its checksum does not match";
    case Why::kTooLarge: return "it is larger than any save writes";
    case Why::kNoAccess: return "the system does not let it be read";
    case Why::kFolderNotListed: return "the folder cannot be listed";
    case Why::kPiecesGone:
    case Why::kChangeFailed:
    case Why::kNotSynced:
    case Why::kNotTidied: return {};
  }
  return {};
}

bool CanComplete(const PlacedEntry& e, const Standing& s) {
  return s.isNew || (s.isOld && (e.recorded.kind == Entry::Kind::kRemove || s.temporaryIntact));
}

bool CanUndo(const PlacedEntry& e, const Standing& s) {
  return s.isOld || (s.isNew && (e.recorded.kind == Entry::Kind::kNew || s.backupIntact));
}

// The change `step` of `target`, 0 or the errno value.
template <typename Change>
int Changed(RecoveryStep step, const std::string& target, Change change) {
  if (!save_record::RecoveryStepGoesOn(step, target)) return step == RecoveryStep::Sync ? EIO : EACCES;
  return change();
}

// ---- the recovery ------------------------------------------------------------------------------

// Which way a save may be put right.
enum class Direction { kEither, kComplete, kUndo };

class Recovery {
 public:
  Recovery(const std::vector<std::string>& folders, const ProjectFileNames& isProjectFile)
      : isProjectFile_(isProjectFile) {
    ListFolders(folders);
  }

  std::vector<RecoveredSave> Run() {
    FindRecords();
    // The saves, in the order they were written.
    std::map<std::string, std::vector<Found*>> saves;
    for (Found& found : found_) saves[found.nameId].push_back(&found);
    std::vector<std::vector<Found*>*> order;
    for (auto& [id, parts] : saves) order.push_back(&parts);
    const auto written = [](const std::vector<Found*>* parts) {
      std::int64_t first = INT64_MAX;
      for (const Found* f : *parts)
        if (f->read == save_record::ParseResult::kRead) first = std::min(first, f->record.writtenNs);
      return std::tuple(first, parts->front()->nameId);
    };
    std::stable_sort(order.begin(), order.end(), [&](auto* a, auto* b) { return written(a) < written(b); });
    for (std::vector<Found*>* parts : order) RecoverSave(*parts);
    return std::move(recovered_);
  }

 private:
  struct Folder {
    std::string path;  // as given (local)
    std::vector<std::string> files;  // its regular files
  };

  // ---- find ----

  // Each folder once, however it was reached.
  void ListFolders(const std::vector<std::string>& given) {
    std::vector<std::pair<dev_t, ino_t>> seen;
    for (const std::string& folder : given) {
      std::string local = ToLocalPath(folder);
      if (local.empty()) local.push_back('.');  // GCC 12 misreports assigning "." as an overlapping copy
      struct stat st {};
      if (::stat(local.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
      if (std::find(seen.begin(), seen.end(), std::pair(st.st_dev, st.st_ino)) != seen.end()) continue;
      seen.emplace_back(st.st_dev, st.st_ino);
      Folder f;
      f.path = std::move(local);
      std::vector<FolderEntry> entries;
      if (int code = 0; !ReadFolder(f.path, entries, &code)) {
        // Not looked at: what records it holds, if any, are told as not looked at.
        RecoveredSave unlisted;
        unlisted.outcome = RecoveredSave::Outcome::Unreadable;
        unlisted.why = RecoveredSave::Why::kFolderNotListed;
        unlisted.record = f.path;
        unlisted.code = code != 0 ? code : EIO;
        unlisted.problem = "the folder " + f.path + " cannot be listed: its records were not looked at";
        recovered_.push_back(std::move(unlisted));
        continue;
      }
      // The records are files of their own: a link is never one.
      for (FolderEntry& entry : entries)
        if (entry.regularFile && !entry.link) f.files.push_back(std::move(entry.name));
      std::sort(f.files.begin(), f.files.end());
      folders_.push_back(std::move(f));
    }
  }

  // Every record in the folders, held, and read unless its save runs.
  void FindRecords() {
    for (std::size_t f = 0; f < folders_.size(); ++f) {
      for (const std::string& name : folders_[f].files) {
        std::string id;
        RecordFile kind = RecordFile::kRecord;
        if (!save_record::ParseRecordName(name, id, kind, /*anyId=*/true) || kind == RecordFile::kWritten) continue;
        Found& found = found_.emplace_back();
        found.folder = f;
        found.name = name;
        found.path = JoinPath(folders_[f].path, name);
        found.nameId = id;
        found.kind = kind;
        const HeldRecord::Hold hold = found.held.Take(found.path);
        if (hold == HeldRecord::Hold::kGone) {
          found_.pop_back();
          continue;
        }
        if (hold == HeldRecord::Hold::kDenied) {
          found.denied = found.held.Error();
          continue;
        }
        found.live = hold == HeldRecord::Hold::kLive;
        if (found.live) continue;
        std::string text;
        found.tooLarge = !found.held.Read(text);
        if (!found.tooLarge) found.read = save_record::Parse(text, found.record);
        std::string ownId;
        RecordFile ownKind = RecordFile::kRecord;
        found.emptyClaim = !found.tooLarge && text.empty() && save_record::ParseRecordName(name, ownId, ownKind) &&
                           ownKind == RecordFile::kRecord && found.held.EmptyAndLeft();
        if (hold == HeldRecord::Hold::kNoLocks)
          found.live = found.liveWithoutLocks =
              found.read == save_record::ParseResult::kRead && LiveWithoutLocks(found.record);
      }
    }
  }

  // ---- read and check ----

  void RecoverSave(const std::vector<Found*>& parts) {
    // A save still running is left alone, all of it. Where only what its record says keeps it so
    // (no lock to tell), the user hears of it: its files may be half saved.
    if (std::any_of(parts.begin(), parts.end(), [](const Found* f) { return f->live; })) {
      if (std::all_of(parts.begin(), parts.end(), [](const Found* f) { return !f->live || f->liveWithoutLocks; }))
        TellRunning(parts);
      return;
    }
    // The program's own records left empty go, said: their saves replaced nothing.
    std::vector<Found*> written;
    for (Found* f : parts) {
      if (f->emptyClaim) RemoveEmptyClaim(*f);
      else written.push_back(f);
    }
    if (written.empty()) return;
    RecoveredSave result;
    result.record = written.front()->path;
    if (!ReadWhole(written, result) || !CheckNames(written, result)) {
      recovered_.push_back(std::move(result));
      return;
    }
    const std::vector<std::vector<Found*>> saves = Fitting(written);
    for (const std::vector<Found*>& save : saves) RecoverFitting(save, saves.size() > 1);
  }

  // The records of one identifier that really are one save's: the same writer (host, boot,
  // process), and for whole records the same time written and part count. A claim joins the whole
  // records of its writer (a save killed while it made its records whole), or the claims of its
  // writer; a record that fits nothing is a save of its own, deciding for its own folder alone.
  static std::vector<std::vector<Found*>> Fitting(const std::vector<Found*>& parts) {
    const auto sameWriter = [](const Record& a, const Record& b) {
      return a.host == b.host && a.boot == b.boot && a.pid == b.pid;
    };
    std::vector<std::vector<Found*>> saves;
    for (Found* f : parts) {
      if (!f->record.committing) continue;
      const auto fits = std::find_if(saves.begin(), saves.end(), [&](const std::vector<Found*>& save) {
        const Record& r = save.front()->record;
        return sameWriter(r, f->record) && r.writtenNs == f->record.writtenNs && r.parts == f->record.parts;
      });
      if (fits != saves.end()) fits->push_back(f);
      else saves.push_back({f});
    }
    for (Found* f : parts) {
      if (f->record.committing) continue;
      const auto fits = std::find_if(saves.begin(), saves.end(), [&](const std::vector<Found*>& save) {
        return sameWriter(save.front()->record, f->record);
      });
      if (fits != saves.end()) fits->push_back(f);
      else saves.push_back({f});
    }
    return saves;
  }

  // One save's records, fitting together. `others`: records of the same identifier that do not fit
  // with these were found too.
  void RecoverFitting(const std::vector<Found*>& parts, bool others) {
    RecoveredSave result;
    result.record = parts.front()->path;
    // The save is over (its deciding record says so), or it replaced nothing yet (a claim is left):
    // what it left goes, with nothing to tell.
    const bool over = std::any_of(parts.begin(), parts.end(), [](const Found* f) { return f->kind == RecordFile::kDone; });
    const bool begun = std::all_of(parts.begin(), parts.end(), [](const Found* f) { return f->record.committing; });
    if (over || !begun) {
      // A done record is the deciding part, and the parts it tidies are each once what it counts.
      std::vector<std::size_t> seen;
      bool fit = true;
      for (const Found* f : parts) {
        if (f->kind == RecordFile::kDone && (!f->record.committing || f->record.part != 1)) fit = false;
        if (!f->record.committing) continue;
        if (std::find(seen.begin(), seen.end(), f->record.part) != seen.end()) fit = false;
        seen.push_back(f->record.part);
      }
      if (!fit) {
        Refuse(result, Outcome::Refused, Why::kPartsDisagree, *parts.front());
        DescribeRefused(parts, result);
        recovered_.push_back(std::move(result));
        return;
      }
      TidyUp(parts, result);
      if (result.why != Why::kNone) {
        result.outcome = Outcome::Unfinished;
        recovered_.push_back(std::move(result));
      }
      return;
    }
    std::vector<PlacedEntry> entries;
    Direction direction = Direction::kEither;
    if (!CheckParts(parts, result, entries, others, direction)) {
      recovered_.push_back(std::move(result));
      return;
    }
    for (const PlacedEntry& e : entries) result.targets.push_back(e.target);
    result.othersSettled = direction != Direction::kEither;
    if (FinishOrUndo(entries, parts.front()->nameId, result, direction)) TidyUp(parts, result);
    recovered_.push_back(std::move(result));
  }

  // A record of the program's own, left empty as its save began (a run killed at its first write):
  // it goes with the side files of that save beside it, as a claim would, and the user is told.
  void RemoveEmptyClaim(Found& f) {
    RecoveredSave result;
    result.outcome = Outcome::EmptyRemoved;
    result.record = f.path;
    const Folder& folder = folders_[f.folder];
    for (const std::string& name : folder.files) {
      std::string target, sideId;
      if (save_record::ParseSideName(name, target, sideId) && sideId == f.nameId && isProjectFile_ &&
          isProjectFile_(target))
        result.sideFiles.push_back(JoinPath(folder.path, name));
    }
    TidyUp({&f}, result);
    recovered_.push_back(std::move(result));
  }

  // A save that may still run on a file system without locks: nothing is touched; what its records
  // say of their files is told.
  void TellRunning(const std::vector<Found*>& parts) {
    RecoveredSave result;
    const Found* lead = parts.front();
    for (const Found* f : parts)
      if (f->liveWithoutLocks && (f->record.part == 1 || !lead->liveWithoutLocks)) lead = f;
    result.outcome = Outcome::Running;
    result.record = lead->path;
    result.runningOn = lead->record.host;
    result.runningPid = lead->record.pid;
    result.hostIsThis = lead->record.host == save_record::ThisHost();
    result.written = lead->record.writtenNs;
    result.problem = "the record " + lead->path + " is left as it is: its save may still run (no locks to tell)";
    std::vector<Found*> readable;
    for (Found* f : parts)
      if (f->read == save_record::ParseResult::kRead && !f->tooLarge && f->denied == 0) readable.push_back(f);
    DescribeRefused(readable, result);
    recovered_.push_back(std::move(result));
  }

  // Every part read whole, as written, and of this version.
  bool ReadWhole(const std::vector<Found*>& parts, RecoveredSave& result) const {
    for (const Found* f : parts) {
      result.record = f->path;
      if (f->denied != 0) {
        result.code = f->denied;
        return Refuse(result, Outcome::Unreadable, Why::kNoAccess, *f);
      }
      if (f->tooLarge) return Refuse(result, Outcome::Unreadable, Why::kTooLarge, *f);
      switch (f->read) {
        case save_record::ParseResult::kRead: break;
        case save_record::ParseResult::kNotARecord: return Refuse(result, Outcome::Unreadable, Why::kNotARecord, *f);
        case save_record::ParseResult::kDamaged: return Refuse(result, Outcome::Unreadable, Why::kDamaged, *f);
        case save_record::ParseResult::kEarlierVersion: return Refuse(result, Outcome::Refused, Why::kEarlierVersion, *f);
      }
      if (f->record.saveId != f->nameId) return Refuse(result, Outcome::Refused, Why::kNameMismatch, *f);
    }
    result.record = parts.front()->path;
    return true;
  }

  // Every name bare, a file of the project's, and named once in its folder.
  bool CheckNames(const std::vector<Found*>& parts, RecoveredSave& result) const {
    for (const Found* f : parts) {
      std::set<std::string> names;
      for (const Entry& e : f->record.entries) {
        Why why = Why::kNone;
        if (!save_record::IsBareName(e.name)) why = Why::kNamesAPath;
        else if (!isProjectFile_ || !isProjectFile_(e.name)) why = Why::kNotAProjectFile;
        else if (!names.insert(e.name).second) why = Why::kNamedTwice;
        if (why != Why::kNone) {
          result.record = f->path;
          result.detail = e.name;
          Refuse(result, Outcome::Refused, why, *f);
          DescribeRefused(parts, result);
          return false;
        }
      }
    }
    return true;
  }

  // The part that decides and every part it counts, once each; their files placed in their folders.
  // Where only the deciding part is missing others (the rest of the save put right elsewhere: by
  // the open of a copy of its folder), `direction` says which way the others went, by contents.
  bool CheckParts(const std::vector<Found*>& parts, RecoveredSave& result, std::vector<PlacedEntry>& entries,
                  bool others, Direction& direction) const {
    const Found* lead = nullptr;
    for (const Found* f : parts)
      if (f->record.part == 1) lead = lead == nullptr ? f : lead;
    const std::size_t count = lead != nullptr ? lead->record.parts : 0;
    std::vector<const Found*> byPart(count + 1, nullptr);
    bool disagree = false;
    for (const Found* f : parts) {
      if (f->record.parts != count || f->record.part > count || byPart[f->record.part] != nullptr) disagree = true;
      else byPart[f->record.part] = f;
    }
    Why why = Why::kNone;
    // Parts missing here while records of the same identifier that do not fit were found: those do
    // not fit together.
    if (lead == nullptr || std::count(byPart.begin() + 1, byPart.end(), nullptr) > 0)
      why = others ? Why::kPartsDisagree : Why::kOtherPartMissing;
    else if (disagree) why = Why::kPartsDisagree;
    if (why == Why::kOtherPartMissing && lead != nullptr && !disagree) {
      direction = WhereTheOthersWent(*lead, byPart);
      if (direction != Direction::kEither) why = Why::kNone;
    }
    for (std::size_t p = 1; p <= count; ++p) {
      if (byPart[p] == nullptr) continue;
      for (const Entry& e : byPart[p]->record.entries) entries.push_back(Place(e, byPart[p]->folder));
    }
    if (why == Why::kNone && lead != nullptr) {
      // Nothing it describes is here: not a record of these files (or every one changed since).
      const bool known = std::any_of(entries.begin(), entries.end(), [](const PlacedEntry& e) {
        const Standing s = Evaluate(e);
        return !s.Changed() || s.temporaryIntact || s.backupIntact;
      });
      if (!entries.empty() && !known) why = Why::kNothingMatches;
    }
    result.record = lead != nullptr ? lead->path : parts.front()->path;
    if (why == Why::kNone) return true;
    Refuse(result, Outcome::Refused, why, lead != nullptr ? *lead : *parts.front());
    DescribeRefused(parts, result);
    return false;
  }

  // What became of the parts of a save missing beside its deciding part `lead` (their records gone:
  // put right by the open of a copy of the deciding part's folder, or by hand): told by the
  // contents of the project's files outside the folders of the parts found, which the deciding
  // part knows by the other parts' lines. kComplete: every file the missing parts change holds its
  // new contents somewhere there; kUndo: none does, and every one replaced holds its old contents;
  // kEither: it cannot be told (a record without those lines, a file of each, or folders not given).
  Direction WhereTheOthersWent(const Found& lead, const std::vector<const Found*>& byPart) const {
    std::vector<const save_record::Elsewhere*> missing;
    for (const save_record::Elsewhere& e : lead.record.elsewhere)
      if (e.part < byPart.size() && byPart[e.part] == nullptr) missing.push_back(&e);
    // Changes that contents cannot tell: a removal (nothing is left to look at), a file replaced by
    // the same bytes.
    std::erase_if(missing, [](const save_record::Elsewhere* e) {
      return e->kind == Entry::Kind::kRemove || (e->kind == Entry::Kind::kReplace && e->fresh == e->old);
    });
    // A part missing whose files this record does not know (a record of version 3) leaves it open.
    for (std::size_t p = 1; p < byPart.size(); ++p)
      if (byPart[p] == nullptr &&
          std::none_of(missing.begin(), missing.end(), [&](const save_record::Elsewhere* e) { return e->part == p; }))
        return Direction::kEither;
    std::vector<Contents> wanted;
    for (const save_record::Elsewhere* e : missing) {
      wanted.push_back(e->fresh);
      if (e->kind == Entry::Kind::kReplace) wanted.push_back(e->old);
    }
    std::vector<std::size_t> own;
    for (const Found* f : byPart)
      if (f != nullptr) own.push_back(f->folder);
    const std::vector<Contents> held = HeldOutside(own, wanted);
    const auto holds = [&](const Contents& c) { return std::find(held.begin(), held.end(), c) != held.end(); };
    const bool allNew = std::all_of(missing.begin(), missing.end(), [&](auto* e) { return holds(e->fresh); });
    // A file the save would have made tells nothing by being absent (its folder may not be given):
    // undone only where a file it replaces is seen as it was.
    const bool allOld =
        std::all_of(missing.begin(), missing.end(),
                    [&](auto* e) { return !holds(e->fresh) && (e->kind == Entry::Kind::kNew || holds(e->old)); }) &&
        std::any_of(missing.begin(), missing.end(), [](auto* e) { return e->kind == Entry::Kind::kReplace; });
    if (allNew && !missing.empty()) return Direction::kComplete;
    if (allOld) return Direction::kUndo;
    return Direction::kEither;
  }

  // Of `wanted`, the contents some project file holds in the folders given but `own` (its side
  // files and records are no project files). Only files of a size wanted are read.
  std::vector<Contents> HeldOutside(const std::vector<std::size_t>& own, const std::vector<Contents>& wanted) const {
    std::vector<Contents> held;
    for (std::size_t f = 0; f < folders_.size(); ++f) {
      if (std::find(own.begin(), own.end(), f) != own.end()) continue;
      for (const std::string& name : folders_[f].files) {
        if (!isProjectFile_ || !isProjectFile_(name)) continue;
        const std::string path = JoinPath(folders_[f].path, name);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !std::any_of(wanted.begin(), wanted.end(), [&](const Contents& c) {
              return c.size == static_cast<std::uint64_t>(st.st_size);
            }))
          continue;
        if (Contents contents; save_record::ContentsOf(path, contents)) held.push_back(contents);
      }
    }
    return held;
  }

  PlacedEntry Place(const Entry& e, std::size_t folder) const {
    PlacedEntry placed{e, folder, {}, {}, {}};
    placed.target = JoinPath(folders_[folder].path, e.name);
    return placed;
  }

  bool Refuse(RecoveredSave& result, Outcome outcome, Why why, const Found& f) const {
    result.outcome = outcome;
    result.why = why;
    result.problem = "the record " + f.path + " is left as it is: " + WhyText(why) + result.detail;
    // The temporaries and backups that carry its identifier beside it; for a record that cannot be
    // read, the files a save may have left half saved: those whose side files they are.
    result.sideFiles.clear();
    for (const std::string& name : folders_[f.folder].files) {
      std::string target, id;
      if (!save_record::ParseSideName(name, target, id) || id != f.nameId) continue;
      result.sideFiles.push_back(JoinPath(folders_[f.folder].path, name));
      const std::string path = JoinPath(folders_[f.folder].path, target);
      if (outcome == Outcome::Unreadable && std::find(result.sideOf.begin(), result.sideOf.end(), path) == result.sideOf.end())
        result.sideOf.push_back(path);
    }
    return false;
  }

  // What a refused save's records say of the project's files they name: which hold its new contents
  // and which the old ones (it may have left them half saved).
  void DescribeRefused(const std::vector<Found*>& parts, RecoveredSave& result) const {
    for (const Found* f : parts) {
      for (const Entry& e : f->record.entries) {
        if (!save_record::IsBareName(e.name) || !isProjectFile_ || !isProjectFile_(e.name)) continue;
        PlacedEntry placed = WithSides(Place(e, f->folder), f->record.saveId);
        result.targets.push_back(placed.target);
        const Standing standing = Evaluate(placed);
        Sort(standing, placed.target, result);
        // The save's new contents of this file live only there.
        if (standing.isOld && !standing.isNew && standing.temporaryIntact) result.newerTemporaries.push_back(placed.temporary);
      }
    }
  }

  PlacedEntry WithSides(PlacedEntry e, const std::string& id) const {
    const std::string& folder = folders_[e.folder].path;
    e.temporary = JoinPath(folder, save_record::SideName(e.recorded.name, "tmp", id));
    if (e.recorded.backedUp) e.backup = JoinPath(folder, save_record::SideName(e.recorded.name, "bak", id));
    return e;
  }

  // ---- finish or undo ----

  // True when the save is put right (completed or undone, and durable); false: its records stay.
  // `direction` other than kEither: the save's other parts went that way already, and this one goes
  // the same way or not at all.
  bool FinishOrUndo(std::vector<PlacedEntry>& entries, const std::string& id, RecoveredSave& result,
                    Direction direction) const {
    for (PlacedEntry& e : entries) e = WithSides(std::move(e), id);
    std::vector<Standing> now = EvaluateAll(entries);
    bool done = false;
    if (direction != Direction::kUndo && All(entries, now, CanComplete)) {
      done = Complete(entries, now, result);
      if (done) result.outcome = Outcome::Completed;
      else if (now = EvaluateAll(entries);
               direction == Direction::kEither && All(entries, now, CanUndo) && Undo(entries, now, result)) {
        done = true;
        result.outcome = Outcome::Undone;
      }
    } else if (direction != Direction::kComplete && All(entries, now, CanUndo)) {
      done = Undo(entries, now, result);
      if (done) result.outcome = Outcome::Undone;
    } else {
      Note(result, Why::kPiecesGone, MissingPieces(entries, now), 0);
    }
    if (!done) result.outcome = Outcome::Unfinished;
    Describe(entries, result);
    if (!done) return false;
    // Made durable before the records go: without them nothing could put a crash right.
    std::vector<std::string> folders;
    for (const PlacedEntry& e : entries) folders.push_back(folders_[e.folder].path);
    if (std::string failed; const int code = Sync(folders, failed)) {
      Note(result, Why::kNotSynced, failed, code);
      result.problem = ErrorText("cannot sync the folder", failed, code) + "; the records stay";
      return false;
    }
    return true;
  }

  static std::vector<Standing> EvaluateAll(const std::vector<PlacedEntry>& entries) {
    std::vector<Standing> standing;
    for (const PlacedEntry& e : entries) standing.push_back(Evaluate(e));
    return standing;
  }

  // The entries not changed since all allow it.
  template <typename Test>
  static bool All(const std::vector<PlacedEntry>& entries, const std::vector<Standing>& now, Test test) {
    for (std::size_t i = 0; i < now.size(); ++i)
      if (!now[i].Changed() && !test(entries[i], now[i])) return false;
    return true;
  }

  static void Note(RecoveredSave& result, Why why, const std::string& detail, int code) {
    if (result.why != Why::kNone) return;
    result.why = why;
    result.detail = detail;
    result.code = code;
    result.problem = code != 0 ? ErrorText("cannot change", detail, code) : detail;
  }

  // The renames first, then the removals, as the save does them; each file checked just before.
  static bool Complete(const std::vector<PlacedEntry>& entries, const std::vector<Standing>& now,
                       RecoveredSave& result) {
    for (const bool removals : {false, true}) {
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const PlacedEntry& e = entries[i];
        const Entry& r = e.recorded;
        if ((r.kind == Entry::Kind::kRemove) != removals || now[i].isNew || now[i].Changed()) continue;
        int code = 0;
        if (r.kind == Entry::Kind::kRemove) {
          code = Holds(e.target, r.old)
                     ? Changed(RecoveryStep::Remove, e.target, [&] { return save_record::RemoveFile(e.target); })
                     : ESTALE;
        } else if (!Holds(e.temporary, r.fresh) ||
                   !(r.kind == Entry::Kind::kReplace ? Holds(e.target, r.old) : NothingAt(e.target))) {
          code = ESTALE;
        } else {
          code = Changed(RecoveryStep::Rename, e.target, [&] {
            return r.kind == Entry::Kind::kReplace ? save_record::RenameOver(e.temporary, e.target)
                                                   : save_record::RenameIntoNothing(e.temporary, e.target);
          });
        }
        if (code != 0) {
          Note(result, Why::kChangeFailed, e.target, code);
          return false;
        }
      }
    }
    return true;
  }

  static bool Undo(const std::vector<PlacedEntry>& entries, const std::vector<Standing>& now, RecoveredSave& result) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const PlacedEntry& e = entries[i];
      const Entry& r = e.recorded;
      if (now[i].isOld || now[i].Changed()) continue;
      int code = 0;
      if (r.kind == Entry::Kind::kRemove) {
        code = NothingAt(e.target) && Holds(e.backup, r.old)
                   ? Changed(RecoveryStep::PutBack, e.target,
                             [&] { return save_record::RenameIntoNothing(e.backup, e.target); })
                   : ESTALE;
      } else if (!Holds(e.target, r.fresh)) {
        code = ESTALE;
      } else if (r.kind == Entry::Kind::kNew) {
        code = Changed(RecoveryStep::Remove, e.target, [&] { return save_record::RemoveFile(e.target); });
      } else {
        code = Holds(e.backup, r.old)
                   ? Changed(RecoveryStep::PutBack, e.target, [&] { return save_record::RenameOver(e.backup, e.target); })
                   : ESTALE;
      }
      if (code != 0) {
        Note(result, Why::kChangeFailed, e.target, code);
        return false;
      }
    }
    return true;
  }

  // Why neither way can be gone: the pieces each lacks.
  static std::string MissingPieces(const std::vector<PlacedEntry>& entries, const std::vector<Standing>& now) {
    std::string complete;
    std::string undo;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (now[i].Changed()) continue;
      if (!CanComplete(entries[i], now[i])) complete += (complete.empty() ? "the temporary of " : ", ") + entries[i].target;
      if (!CanUndo(entries[i], now[i])) undo += (undo.empty() ? "the backup of " : ", ") + entries[i].target;
    }
    return "cannot complete the save: " + complete + " is gone; cannot undo it: " + undo +
           " is gone (or none was taken: the file system has no hard links)";
  }

  // A file whose new contents are its old ones counts as new only in a save completed.
  static void Describe(const std::vector<PlacedEntry>& entries, RecoveredSave& result) {
    result.newTargets.clear();
    result.oldTargets.clear();
    result.changed.clear();
    for (const PlacedEntry& e : entries) Sort(Evaluate(e), e.target, result);
  }

  static void Sort(const Standing& s, const std::string& target, RecoveredSave& result) {
    const bool asNew = s.isNew && (!s.isOld || result.outcome == Outcome::Completed);
    (asNew ? result.newTargets : s.isOld ? result.oldTargets : result.changed).push_back(target);
  }

  // 0, or the errno value of the first folder whose sync failed, named in `failed`.
  static int Sync(std::vector<std::string> folders, std::string& failed) {
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const std::string& folder : folders) {
      const int code = Changed(RecoveryStep::Sync, folder, [&] { return save_record::SyncFolders({folder}); });
      if (code != 0) {
        failed = folder;
        return code;
      }
    }
    return 0;
  }

  // ---- remove what the records claim ----

  // The side files the save's records claim in their folders (its temporaries and backups of the
  // project's files, a record being written), then the records, the deciding one last: while it is
  // there, a crash leaves the save to the next recovery. A failure is noted and keeps what is left.
  void TidyUp(const std::vector<Found*>& parts, RecoveredSave& result) const {
    const std::string& id = parts.front()->nameId;
    std::vector<std::string> folders;
    std::string failed;
    int code = 0;
    const auto remove = [&](const std::string& path) {
      if (code != 0) return;
      code = Changed(RecoveryStep::Tidy, path, [&] { return save_record::RemoveFile(path); });
      if (code != 0) failed = path;
    };
    for (const Found* f : parts) {
      const Folder& folder = folders_[f->folder];
      folders.push_back(folder.path);
      for (const std::string& name : folder.files) {
        std::string target, sideId;
        if (save_record::ParseSideName(name, target, sideId) && sideId == id && isProjectFile_ && isProjectFile_(target))
          remove(JoinPath(folder.path, name));
      }
      remove(JoinPath(folder.path, save_record::RecordName(id, RecordFile::kWritten)));
    }
    if (code == 0) code = Sync(folders, failed);
    // The other parts, then the one that decides (or says the save is over).
    const Found* lead = nullptr;
    for (const Found* f : parts)
      if (f->kind == RecordFile::kDone || (f->record.committing && f->record.part == 1)) lead = f;
    for (const Found* f : parts)
      if (f != lead) remove(f->path);
    if (code == 0) code = Sync(folders, failed);
    if (lead != nullptr) remove(lead->path);
    if (code == 0 && lead != nullptr) code = Sync({folders_[lead->folder].path}, failed);
    if (code != 0) {
      Note(result, Why::kNotTidied, failed, code);
      result.problem = ErrorText("cannot remove", failed, code) + "; what is left stays";
    }
  }

  std::vector<Folder> folders_;
  std::deque<Found> found_;
  ProjectFileNames isProjectFile_;
  std::vector<RecoveredSave> recovered_;
};

}  // namespace

std::vector<RecoveredSave> RecoverInterruptedSaves(const std::vector<std::string>& folders,
                                                   const ProjectFileNames& isProjectFile) {
  return Recovery(folders, isProjectFile).Run();
}

bool HoldsSaveRecords(const std::string& folder) {
  std::string local = ToLocalPath(folder);
  if (local.empty()) local.push_back('.');
  std::vector<FolderEntry> entries;
  if (int code = 0; !ReadFolder(local, entries, &code)) return code != ENOENT && code != ENOTDIR;
  for (const FolderEntry& entry : entries) {
    std::string id;
    RecordFile kind = RecordFile::kRecord;
    if (save_record::ParseRecordName(entry.name, id, kind, /*anyId=*/true) && kind != RecordFile::kWritten) return true;
  }
  return false;
}

}  // namespace platform
