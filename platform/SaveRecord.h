#pragma once

#include "platform/AtomicSave.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The record a save keeps in each folder it touches, as AtomicSave writes it and
// RecoverInterruptedSaves reads it, with the names of the files a save leaves beside its targets
// and the few folder operations both need. For AtomicSave.cpp and SaveRecovery.cpp only, and for
// FolderLock.cpp, whose lock files name the machine, boot and process as a record does.
//
// A record names files of its own folder only, by their bare names, and tells them by their
// contents (size and XXH3 checksum), never by where they lie on which disk: a folder copied,
// moved, archived or restored recovers as the original would.
namespace platform::save_record {

// What a file holds, as far as the recovery tells contents apart.
struct Contents {
  std::uint64_t size = 0;
  std::uint64_t hash = 0;  // XXH3_64bits of the bytes

  bool operator==(const Contents&) const = default;
};

// The contents of the regular file at `path` (a symbolic link is not followed); false when there
// is none, something else is there, or it cannot be read.
bool ContentsOf(const std::string& path, Contents& contents);
// The regular file at `path` holds `contents`.
bool Holds(const std::string& path, const Contents& contents);
// Nothing at all is at `path` (not even a dangling link).
bool NothingAt(const std::string& path);

// One target of a save, in the record of its folder.
struct Entry {
  enum class Kind { kNew, kReplace, kRemove };
  Kind kind = Kind::kReplace;
  std::string name;       // bare: no '/'
  Contents fresh;         // what the save puts there (not for kRemove): its temporary's contents
  Contents old;           // what was there (not for kNew): its backup's contents
  bool backedUp = false;  // a backup was taken (a hard link; none on a file system without them)
};

// A record. A save's records share its identifier; part 1 is the journal folder's, which decides
// for all `parts`. While the save writes its temporaries each folder holds a claim (`committing`
// false, no entries, parts 0): the save's side files there are its own, and nothing is replaced
// yet.
struct Record {
  std::string saveId;
  std::string host;
  std::string boot;
  long pid = 0;
  std::int64_t writtenNs = 0;  // the writer's clock
  bool committing = false;
  std::size_t part = 0;
  std::size_t parts = 0;
  std::vector<Entry> entries;
};

// No save writes a record past these: one larger, or claiming more, is damaged (or not a record).
inline constexpr std::size_t kMaxRecordBytes = std::size_t{4} << 20;
inline constexpr std::size_t kMaxEntries = 4096;

std::string Format(const Record& record);
enum class ParseResult {
  kRead,
  kNotARecord,      // no record's first line: some other file under a record's name
  kEarlierVersion,  // a record of an earlier version of the program
  kDamaged,         // a record's first line, but not whole or not as written (its checksum)
};
// Reads the text; a name is read as it stands (CheckNames says whether it may be acted on).
ParseResult Parse(std::string_view text, Record& record);

// A file name a record may hold: not empty, not "." or "..", no '/' and no control character.
bool IsBareName(std::string_view name);

// ---- the names of side files -----------------------------------------------------------------

// A new random save identifier: 16 lowercase hexadecimal digits.
std::string NewSaveId();
bool IsSaveId(std::string_view text);

// ".save-<id>.journal", the record being written ".save-<id>.journal-new", and a record whose save
// is done in every folder, kept while its other parts go, ".save-<id>.done".
enum class RecordFile { kRecord, kWritten, kDone };
std::string RecordName(std::string_view saveId, RecordFile kind);
// The identifier and kind of a record's name; false for any other name. `anyId`: also a name of a
// record's shape whose identifier is not one of ours (an earlier version's, say).
bool ParseRecordName(std::string_view name, std::string& saveId, RecordFile& kind, bool anyId = false);
// A temporary or backup (`kind` "tmp" or "bak") of the file `targetName`: ".<name>.<kind>-<id>".
std::string SideName(std::string_view targetName, const char* kind, std::string_view saveId);
// The target's name and the save of a temporary or backup's name; false for any other name.
bool ParseSideName(std::string_view name, std::string& targetName, std::string& saveId);

// This machine's name and this boot's identifier, as a record keeps them.
const std::string& ThisHost();
const std::string& ThisBoot();
// Whether a process of that id runs on this machine (this one does).
bool ProcessRuns(long pid);
// Whether the process of that id on this machine started after `ns` (the clock, nanoseconds since
// 1970), with a second's margin: then it is not the one that wrote at `ns`, whose id it reuses.
// False when that cannot be told.
bool ProcessStartedAfter(long pid, std::int64_t ns);

// ---- folders ---------------------------------------------------------------------------------

// Makes every folder's entries durable (a file system that cannot sync a folder at all counts as
// done): 0 when done; otherwise the errno value of the first that failed, named in `failed` when
// given.
int SyncFolders(const std::vector<std::string>& folders, std::string* failed = nullptr);
std::string AbsolutePath(std::string localPath);
// Renames `from` to `to` only while nothing is at `to`. 0 or the errno value.
int RenameIntoNothing(const std::string& from, const std::string& to);
// Removes the file; 0 when it is gone (or was not there), or the errno value.
int RemoveFile(const std::string& path);

std::string ErrorText(const char* what, const std::string& path, int code);

// ---- the test seams --------------------------------------------------------------------------

// Whether the step goes on as the system lets it (always, unless a test's hook says otherwise).
bool StepGoesOn(SaveStep step, std::size_t index);
bool RecoveryStepGoesOn(RecoveryStep step, const std::string& target);

}  // namespace platform::save_record
