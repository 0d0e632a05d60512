#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The one door every file the program writes, renames, links or removes passes. It finds where the
// file really lies (every symbolic link followed, the folders' as well) and lets the change through
// only where the operation that makes it reaches: a run its project, the toll tool the folder of
// its records, Save As and an export the folder the user chose, a sheet's OK and the document's
// saves the project (the network's folder and the folders the user granted to it). Nothing in a file
// the program reads decides where the door opens: a received folder whose output file is a link to
// a file of the user's gets a refusal, never a write, whatever else the process has open.
//
// The check is made on what is really opened. The common way: the file's folder is opened first
// and its descriptor tells where it lies (/proc/self/fd; an operation keeps the verdict on the
// folders it wrote into last, for as long as each is the same folder, device and inode, reached by
// the same path with no symbolic link on the way), then the file is opened by its name in that
// folder without following a link, and only then emptied. A file that is a link takes the long way:
// where it leads, and where the link itself lies, are looked at before anything is opened, and again
// through the descriptor opened, before it is emptied, appended to, or closed again untouched; a new
// file is created by exclusive create in a folder checked the same way, as are renames, links and
// removals (the *at calls on a checked folder). A link swapped between the look and the open is
// caught. A file with more than one name (a hard link) is never written in place: it is replaced by
// a new file of its own (a copy of it, for an append), and its other names keep their bytes.
//
// Writers never open a path for writing any other way: no ::open with O_WRONLY/O_RDWR/O_CREAT,
// fopen for writing, std::ofstream, rename, unlink, link or mkdir outside this file
// (WriteScan.OnlyTheDoorWrites in test_platform reads every layer's sources for them). Questions are for the writers: a writer that can ask asks before the work
// starts, naming each file and where it leads (JudgeWrite tells it which), and a refusal of the
// door comes back as the errno-like value kOutsideReach, which SystemErrorText explains.
namespace platform {

// The one copier of the program's files (the door's copy of a file with other names, a save's copy
// of the file it adds to): what `from` holds from its position to its end onto `to` at its position,
// by the system's copy within the file system where it can, reads and writes where it cannot; 0 or
// the errno value. The calls that write into a file by its descriptor live here alone.
int CopyBytes(int from, int to);

// The errno-like value of a change the door refused: the file (or the folder of the entry) lies
// outside what the operation at work reaches.
inline constexpr int kOutsideReach = 0x4F52;
// The errno-like value of a change the door refused because it could not tell where the file, or
// the folder it lies in, really lies: the system would not give its real path (one longer than it
// reads, PATH_MAX; a folder on the way it may not search). What the door cannot judge it refuses.
inline constexpr int kPlaceUnknown = 0x504B;

// What an operation reaches, as the door asks it (session::WriteReachOf gives a project's).
class IWriteReach {
 public:
  virtual ~IWriteReach() = default;
  // Whether files may be written in `realFolder`: a folder's real path (absolute, every link
  // followed, "." and ".." resolved, no trailing separator), as RealPath gives it.
  virtual bool Reaches(const std::string& realFolder) const = 0;
  // False while the reach stands for no project (one that follows a document that has none yet):
  // the door then goes by the rule without a project.
  virtual bool AtWork() const { return true; }
  // Moves whenever what Reaches answers may have changed (a grant, another project followed): the
  // door keeps its verdict on a folder only while this stays.
  virtual std::uint64_t Version() const { return 0; }
};

// What an operation reaches that the user pointed at a folder by a file dialog (the toll tool's
// records, beside which it writes its outputs; an export): exactly the folders given, as their
// real paths.
class FoldersReach final : public IWriteReach {
 public:
  explicit FoldersReach(std::vector<std::string> folders);
  bool Reaches(const std::string& realFolder) const override;

 private:
  std::vector<std::string> folders_;
};

// What an operation reaches that writes for several projects at once (a save of a network read in
// one project into another's folder): where any of its parts reaches.
class AnyOfReaches final : public IWriteReach {
 public:
  explicit AnyOfReaches(std::vector<std::shared_ptr<const IWriteReach>> parts);
  bool Reaches(const std::string& realFolder) const override;
  bool AtWork() const override;
  std::uint64_t Version() const override;

 private:
  std::vector<std::shared_ptr<const IWriteReach>> parts_;
};

// The reach of whatever project a holder is at work on now (the document's: an open or a Save As
// changes it, on the GUI thread, while a run on another thread may be asking it). None: the rule
// without a project.
class FollowingReach final : public IWriteReach {
 public:
  void Follow(std::shared_ptr<const IWriteReach> reach);
  std::shared_ptr<const IWriteReach> Followed() const;
  bool Reaches(const std::string& realFolder) const override;
  bool AtWork() const override;
  std::uint64_t Version() const override;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const IWriteReach> followed_;
  std::atomic<std::uint64_t> changes_{0};
};

// An operation's reach, on the thread that makes the scope: while it lives, the door judges every
// change this thread makes by it. Scopes nest: the innermost one alive on the calling thread decides
// (a toll tool's outputs inside the run that prepared the network, a Save As inside the document),
// never the union of what the process has open; one without a reach (or whose reach is not at work)
// decides too, by the rule without a project. With none alive on the thread the door lets through
// only a file whose real folder is the folder its path names (no link leads out of it): what a
// process without a project (a tool, a test of an engine layer) writes stays where it says.
//
// A scope belongs to the thread that made it and goes on that thread. A thread started through
// platform::StartThread takes the reach of the thread that starts it (an operation's own threads
// work for it); a job of the engine's loops carries its caller's to the threads that take its
// ranges. The door keeps what it learnt of the folders the operation wrote into in the deciding
// scope, so nothing of it outlives the scope (no thread-local object is left to destroy at exit).
class WriteReachScope {
 public:
  WriteReachScope();
  explicit WriteReachScope(std::shared_ptr<const IWriteReach> reach);
  ~WriteReachScope();
  WriteReachScope(const WriteReachScope&) = delete;
  WriteReachScope& operator=(const WriteReachScope&) = delete;

  // The operation's reach changed (a question granted a folder for this operation): from now on
  // this scope asks `reach` (none: the rule without a project).
  void Reset(std::shared_ptr<const IWriteReach> reach);
  const IWriteReach* Get() const { return reach_.get(); }

 private:
  friend class WriteDoorMemory;
  // A folder the door judged for this scope: known by the path that named it (absolute, reached
  // with no link on the way), its device and inode, and the reach's version then.
  struct KnownFolder {
    std::string named;
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t version = 0;
    bool admitted = false;
  };

  std::shared_ptr<const IWriteReach> reach_;
  WriteReachScope* outer_ = nullptr;
  WriteReachScope* inner_ = nullptr;
  std::vector<KnownFolder> known_;
};

// The reach that decides on the calling thread now (the innermost scope's; null without one): what a
// thread started for the operation, or a job handed to other threads, carries.
std::shared_ptr<const IWriteReach> ReachOfThisThread();

// Whose file a change is about. The program's own files (its settings, under the user's settings
// home) are no project's: only the rule without a project holds for them.
enum class FileOwner { kProject, kProgram };

// Where a write through `path` would land, and whether the door lets it through now, for the
// operation at work on the calling thread: for the questions a writer asks before the work starts.
// `real` is the file written (every link followed, absolute; a link leading to no file yet gives the
// file it would create), `realFolder` its folder (RealPath). A write through a link passes only
// where the operation reaches both the folder the link lies in and the one it leads to. A path
// whose folder does not exist is admitted (nothing can be written there; the writer's own failure
// tells). Where the system cannot tell where it lies (RealPath empty: `placeKnown` false), it is
// refused, as kPlaceUnknown.
struct DoorVerdict {
  bool admitted = false;
  bool throughLink = false;  // `path` itself, or a folder on its way, is a symbolic link
  bool placeKnown = true;    // false: its real path, or its folder's, could not be read
  std::string real;
  std::string realFolder;
  // 0 when admitted, otherwise why not: kOutsideReach or kPlaceUnknown.
  int Refusal() const { return admitted ? 0 : placeKnown ? kOutsideReach : kPlaceUnknown; }
};
DoorVerdict JudgeWrite(const std::string& path, FileOwner owner = FileOwner::kProject);
// Whether the door lets a new entry be made, or one removed or replaced, in the folder of `path`
// (the entry itself: a link there is removed or replaced, not what it leads to).
DoorVerdict JudgeEntry(const std::string& path, FileOwner owner = FileOwner::kProject);

// How a file is opened for writing.
enum class WriteOpen {
  kTruncate,   // create, or empty an existing file
  kAppend,     // create, or write at the end of an existing file (O_APPEND)
  kCreateNew,  // create; fail (EEXIST) when something is there, a link included
  kInPlace,    // create, or open an existing file as it is (writes at offset 0)
};

// Opens `path` (a stored path, see Path.h) for writing: the descriptor (close it with ::close), or
// -1 with errno saying why (kOutsideReach, kPlaceUnknown, kNotRegularFile for a FIFO, a socket or a
// device, the system's). `created`, when given, tells whether this call made the file; `opened`, what the file
// was as it was opened (fstat, before any truncation). `mode` as for open(2). An existing file with
// more than one name is replaced by a new file in its place first (its bytes copied for kAppend and
// kInPlace; none for kTruncate), with its permissions: what its other names hold stays.
int OpenForWriting(const std::string& path, WriteOpen how, mode_t mode = 0666, bool* created = nullptr,
                   FileOwner owner = FileOwner::kProject, struct stat* opened = nullptr);
// The changes of entries, each 0 or an errno value (kOutsideReach or kPlaceUnknown when the door
// refuses). A rename
// needs both folders reached; `to`, when it is a link, is replaced itself.
int RemoveEntry(const std::string& path, FileOwner owner = FileOwner::kProject);
int RenameEntry(const std::string& from, const std::string& to, FileOwner owner = FileOwner::kProject);
int LinkEntry(const std::string& existing, const std::string& newPath, FileOwner owner = FileOwner::kProject);
int MakeFolderEntry(const std::string& path, mode_t mode = 0777, FileOwner owner = FileOwner::kProject);

// A folder held open to remove, later and by name, entries the program made in it: judged by the
// door as it is opened (as RemoveEntry judges the folder of `pathInFolder`), then known by its
// descriptor, so that the removal follows no link put in meanwhile and takes no memory (a save
// abandoned while the system refuses memory still removes what it made). The descriptor (close it
// with ::close), or -1 with errno.
int OpenEntriesFolder(const std::string& pathInFolder, FileOwner owner = FileOwner::kProject);
// Removes the entry `name` (a bare name) of a folder from OpenEntriesFolder: 0 or the errno value.
int RemoveEntryIn(int folder, const char* name);
// In a folder from OpenEntriesFolder, the entry `from` renamed `to` (over whatever is there, a link
// replaced itself), or given the further name `to` (nothing may be there): both bare names, without
// memory. 0 or the errno value. A commit makes its renames so once it has begun them.
int RenameEntryIn(int folder, const char* from, const char* to);
int LinkEntryIn(int folder, const char* existing, const char* to);

// For tests: called with the path, on the long way (a file that is a link), between the look at
// where it leads and the open, as a link swapped then would be; null for none.
void SetBeforeOpenForTesting(void (*hook)(const std::string& path));

}  // namespace platform
