#pragma once

#include "platform/AtomicSave.h"
#include "platform/FileBytes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The record a save keeps in each folder it touches, as AtomicSave writes it and
// RecoverInterruptedSaves reads it, with the names of the files a save leaves beside its targets
// and the few folder operations both need. For AtomicSave.cpp and SaveRecovery.cpp only, and for
// FolderLock.cpp, whose lock files name the machine, boot and process as a record does, and are
// judged live by the same rule (JudgeWriter).
//
// A record names files of its own folder only, by their bare names, and tells them by their
// contents (size and XXH3 checksum), never by where they lie on which disk: a folder copied,
// moved, archived or restored recovers as the original would. Each part also knows the other
// parts' files by their contents alone (no name, no folder), so that a part found without the
// others (its folder copied, and the copy's open put the others right) can tell what became of
// them from what the project's files hold.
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
// The same of the regular file open (to read) at `fd`, read from its start whatever its position.
bool ContentsOfOpen(int fd, Contents& contents);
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

// A file of another part of the save, known by its contents alone.
struct Elsewhere {
  std::size_t part = 0;
  Entry::Kind kind = Entry::Kind::kReplace;
  Contents fresh;  // not for kRemove
  Contents old;    // not for kNew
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
  // The files of every other part (none in a claim, nor in a record of version 3).
  std::vector<Elsewhere> elsewhere;
};

// No save writes a record past these: one larger, or claiming more (files of its own, or of the
// other parts), is damaged (or not a record).
inline constexpr std::size_t kMaxRecordBytes = std::size_t{4} << 20;
inline constexpr std::size_t kMaxEntries = 4096;

std::string Format(const Record& record);
enum class ParseResult {
  kRead,
  kNotARecord,      // no record's first line: some other file under a record's name
  kEarlierVersion,  // a record of an earlier version of the program (1 or 2; 3 is read, without
                    // the other parts' files)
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

// ---- whether the writer of a record or a lock file still runs ---------------------------------

// A writer as its record or lock file names it.
struct Writer {
  std::string host;
  std::string boot;
  long pid = 0;
  // When its process started, in clock ticks after the boot (a lock file keeps it); 0: not known,
  // and then it must have started before it wrote.
  std::uint64_t started = 0;
  std::int64_t writtenNs = 0;  // when it wrote, by its clock (nanoseconds since 1970)
};

enum class WriterState {
  kRuns,       // this machine, this boot: its process runs, is this program, and is the one that
               // wrote (started when the file says, or before it wrote)
  kGone,       // this machine: an earlier boot, no such process, or under its id a process of
               // another program or one started later (the writer crashed)
  kElsewhere,  // another machine (or another of this name: a boot other than this one, written
               // since this one began): its process cannot be asked
};
// The one rule of a writer's liveness, for the records and the lock files alike.
WriterState JudgeWriter(const Writer& writer);
// This process as a writer, now.
Writer ThisWriter();
// The name of the program a process of this machine runs (its executable's file name, or where
// the system does not show that, the first word of its command line); empty when it cannot be told.
std::string ProgramOf(long pid);

// ---- folders ---------------------------------------------------------------------------------

// Makes every folder's entries durable (a file system that cannot sync a folder at all counts as
// done): 0 when done; otherwise the errno value of the first that failed, named in `failed` when
// given.
int SyncFolders(const std::vector<std::string>& folders, std::string* failed = nullptr);
// The same of a folder held open (to read, OpenEntriesFolder): without memory.
int SyncHeldFolder(int folder);
std::string AbsolutePath(std::string localPath);
// Renames `from` to `to` only while nothing is at `to` (through the write door). 0 or the errno value.
int RenameIntoNothing(const std::string& from, const std::string& to);
// The same within a folder held open (OpenEntriesFolder), by bare names, without memory.
int RenameIntoNothingIn(int folder, const char* from, const char* to);
// Renames `from` over whatever is at `to` (through the write door). 0 or the errno value.
int RenameOver(const std::string& from, const std::string& to);
// Removes the file (through the write door); 0 when it is gone (or was not there), or the errno value.
int RemoveFile(const std::string& path);

std::string ErrorText(const char* what, const std::string& path, int code);

// ---- the test seams --------------------------------------------------------------------------

// Whether the step goes on as the system lets it (always, unless a test's hook says otherwise).
bool StepGoesOn(SaveStep step, std::size_t index);
bool RecoveryStepGoesOn(RecoveryStep step, const std::string& target);

}  // namespace platform::save_record
