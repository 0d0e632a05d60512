#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

// The one door every file the program writes, renames, links or removes passes. It finds where the
// file really lies (every symbolic link followed, the folders' as well) and lets the change through
// only where the reach of the project at work reaches: the network's folder, or a folder the user
// granted to this project. Nothing in a file the program reads decides where the door opens: a
// received folder whose output file is a link to a file of the user's gets a refusal, never a
// write.
//
// The check is made on what is really opened. The common way: the file's folder is opened first
// and its descriptor tells where it lies (/proc/self/fd; a thread keeps what it learnt of the
// folders it wrote into last, for as long as each is the same folder, device and inode), then the
// file is opened by its name in that folder without following a link, and only then emptied. A
// file that is a link takes the long way: where it leads is looked at before anything is opened,
// and again through the descriptor opened, before it is emptied, appended to, or closed again
// untouched; a new file is created by exclusive create in a folder checked the same way, as are
// renames, links and removals (the *at calls on a checked folder). A link swapped between the look
// and the open is caught.
//
// Writers never open a path for writing any other way: no ::open with O_WRONLY/O_RDWR/O_CREAT,
// fopen for writing, std::ofstream, rename, unlink, link or mkdir outside this file
// (WriteScan.OnlyTheDoorWrites in test_platform reads every layer's sources for them). Questions are for the writers: a writer that can ask asks before the work
// starts, naming each file and where it leads (JudgeWrite tells it which), and a refusal of the
// door comes back as the errno-like value kOutsideReach, which SystemErrorText explains.
namespace platform {

// The errno-like value of a change the door refused: the file (or the folder of the entry) lies
// outside what the project at work reaches.
inline constexpr int kOutsideReach = 0x4F52;

// What a project reaches, as the door asks it (session::CProjectReach gives one).
class IWriteReach {
 public:
  virtual ~IWriteReach() = default;
  // Whether files may be written in `realFolder`: a folder's real path (absolute, every link
  // followed, "." and ".." resolved, no trailing separator), as RealPath gives it.
  virtual bool Reaches(const std::string& realFolder) const = 0;
};

// What an operation reaches that the user pointed at a folder by a file dialog (the toll tool's
// records, beside which it writes its outputs): exactly the folders given, as their real paths.
class FoldersReach final : public IWriteReach {
 public:
  explicit FoldersReach(std::vector<std::string> folders);
  bool Reaches(const std::string& realFolder) const override;

 private:
  std::vector<std::string> folders_;
};

// While one lives, the door lets project files through where its reach reaches. Several may live
// at once (two documents of one process, a tool's operation beside the document's project): a change
// passes where any of them reaches. With none alive the door lets through only a file whose real
// folder is the folder its path names (no link leads out of it): what a process without a project
// (a tool, a test of an engine layer) writes stays where it says.
class WriteReachScope {
 public:
  WriteReachScope() = default;
  explicit WriteReachScope(std::shared_ptr<const IWriteReach> reach);
  ~WriteReachScope();
  WriteReachScope(const WriteReachScope&) = delete;
  WriteReachScope& operator=(const WriteReachScope&) = delete;

  // The project changed (opened, saved as, granted a folder): from now on this scope asks `reach`
  // (none: the scope is as if gone).
  void Reset(std::shared_ptr<const IWriteReach> reach);
  const IWriteReach* Get() const { return reach_.get(); }

 private:
  std::shared_ptr<const IWriteReach> reach_;
};

// Whose file a change is about. The program's own files (its settings, under the user's settings
// home) are no project's: only the rule without a project holds for them.
enum class FileOwner { kProject, kProgram };

// Where a write through `path` would land, and whether the door lets it through now: for the
// questions a writer asks before the work starts. `real` is the file written (every link followed,
// absolute; a link leading to no file yet gives the file it would create), `realFolder` its folder
// (RealPath). A path whose folder does not exist is admitted (nothing can be written there; the
// writer's own failure tells).
struct DoorVerdict {
  bool admitted = false;
  bool throughLink = false;  // `path` itself, or a folder on its way, is a symbolic link
  std::string real;
  std::string realFolder;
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
// -1 with errno saying why (kOutsideReach, kNotRegularFile for a FIFO or a device, the system's).
// `created`, when given, tells whether this call made the file; `opened`, what the file was as it
// was opened (fstat, before any truncation). `mode` as for open(2).
int OpenForWriting(const std::string& path, WriteOpen how, mode_t mode = 0666, bool* created = nullptr,
                   FileOwner owner = FileOwner::kProject, struct stat* opened = nullptr);
// The changes of entries, each 0 or an errno value (kOutsideReach when the door refuses). A rename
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

}  // namespace platform
