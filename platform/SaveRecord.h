#pragma once

#include "platform/AtomicSave.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The record a save of several files keeps while it runs, as AtomicSave writes it and
// RecoverInterruptedSaves reads it, with the names of the files a save leaves beside its targets
// and the few folder operations both need. For AtomicSave.cpp and SaveRecovery.cpp only.
namespace platform::save_record {

// Which file a path holds, as far as the recovery tells files apart: the device and inode numbers,
// the size and the time of the last write. A hard link (the backup) shares all four with its
// file; a file written in place after a crash changes its time even at the same size; a file put
// there by rename is another inode. Not the change time: link() moves it.
struct Identity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;

  bool operator==(const Identity&) const = default;
};

// The identity of the regular file at `path` (not followed when it is a symbolic link); false
// when there is none, or something else is there.
bool IdentityOf(const std::string& path, Identity& identity);
// The regular file at `path` is the one `identity` describes.
bool Holds(const std::string& path, const Identity& identity);
// Nothing at all is at `path` (not even a dangling link).
bool NothingAt(const std::string& path);

// One target of a save.
struct Entry {
  std::string target;
  std::string temporary;  // empty for a target the save removes
  std::string backup;     // empty when none was taken
  bool existed = false;   // the target was there before the save
  bool removed = false;   // the save removes it (it existed)
  Identity written;       // the temporary's, which the target takes over by its rename (not for a removal)
  Identity before;        // the target's before the save, which its backup shares (when it existed)
};

// A record: where its copies lie (one in every folder of the save, each naming all of them) and
// the targets in the order the save opened them. Each copy keeps the paths of files in its own
// folder or below from that folder, others whole.
struct Record {
  std::vector<std::string> copies;
  std::vector<Entry> entries;
};

// No save writes a record past these: one larger, or claiming more, is damaged (or not a record).
inline constexpr std::size_t kMaxRecordBytes = std::size_t{4} << 20;
inline constexpr std::size_t kMaxEntries = 4096;

std::string Format(const Record& record);
enum class ParseResult { kRead, kDamaged, kEarlierVersion };
ParseResult Parse(std::string_view text, Record& record);

// ---- the names of side files -----------------------------------------------------------------

inline constexpr std::string_view kRecordPrefix = ".save-";
inline constexpr std::string_view kRecordSuffix = ".journal";
inline constexpr std::string_view kRecordTemporarySuffix = ".journal-new";

// A number no other side file of this process has taken.
unsigned NextSideNumber();
// A temporary or backup (`kind` "tmp" or "bak") beside the target, named for this process:
// ".<name>.<kind>-<pid>-<n>".
std::string SideName(const std::string& localTarget, const char* kind);
// `name` is the temporary or backup (`kind`) of the file named `targetName`, of process `pid`.
bool IsSideNameOf(std::string_view name, std::string_view targetName, const char* kind, long pid);
// The process id in the name of a side file (a temporary, a backup, a record or a record being
// written); 0 for any other name. `isRecord` tells a record in place; `number` receives the
// record's own number.
long SideFilePid(std::string_view name, bool* isRecord = nullptr, unsigned long long* number = nullptr);
// Whether a process of that id runs on this machine (this one does).
bool ProcessRuns(long pid);

// ---- folders ---------------------------------------------------------------------------------

// Adds the folder that holds `localPath` (FolderToOpen) unless `folders` has it.
void AddFolderOf(std::vector<std::string>& folders, const std::string& localPath);
// Makes every folder's entries durable (a file system that cannot sync a folder at all counts as
// done): 0 when done; otherwise the errno value of the first that failed, named in `failed` when
// given.
int SyncFolders(const std::vector<std::string>& folders, std::string* failed = nullptr);
std::string AbsolutePath(std::string localPath);
// A path as a copy of the record in `absoluteFolder` keeps it (see Record).
std::string PathForRecord(const std::string& localPath, const std::string& absoluteFolder);
// Renames `from` to `to` only while nothing is at `to`. 0 or the errno value.
int RenameIntoNothing(const std::string& from, const std::string& to);

std::string ErrorText(const char* what, const std::string& path, int code);

// ---- the test seams --------------------------------------------------------------------------

// Whether the step goes on as the system lets it (always, unless a test's hook says otherwise).
bool StepGoesOn(SaveStep step, std::size_t index);
bool RecoveryStepGoesOn(RecoveryStep step, const std::string& target);

}  // namespace platform::save_record
