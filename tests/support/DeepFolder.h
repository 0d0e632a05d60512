#pragma once

// A folder whose real path is longer than the system reads (PATH_MAX, 4096 bytes), reached by a
// short path through two links: `<base>/hop1/hop2`, where hop1 leads eight names of 255 bytes down
// and hop2, beside the eighth, nine more. No path of it is ever given whole: it is made from
// descriptors (mkdirat, openat) and goes the same way when the object goes, before the temporary
// folder around it (whose removal by paths would stop at it).
// Header-only, standard library and POSIX: any test program can use it.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace test_deep {

class DeepFolder {
 public:
  static constexpr int kFirstHop = 8;
  static constexpr int kSecondHop = 9;

  explicit DeepFolder(std::string base) : base_(std::move(base)) {
    int dir = ::open(base_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) throw std::runtime_error("cannot open " + base_);
    std::string first;
    std::string second;
    for (int level = 0; level < kFirstHop + kSecondHop; ++level) {
      std::string& hop = level < kFirstHop ? first : second;
      hop += (hop.empty() ? "" : "/") + Name();
      if (::mkdirat(dir, Name().c_str(), 0777) != 0 && errno != EEXIST) throw std::runtime_error("cannot make a level");
      const int next = ::openat(dir, Name().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(dir);
      if (next < 0) throw std::runtime_error("cannot open a level");
      dir = next;
      if (level == kFirstHop - 1) firstHopFolder_ = ::dup(dir);
    }
    ::close(dir);
    if (::symlink(first.c_str(), (base_ + "/hop1").c_str()) != 0 ||
        ::symlinkat(second.c_str(), firstHopFolder_, "hop2") != 0)
      throw std::runtime_error("cannot make the links");
  }
  ~DeepFolder() {
    if (firstHopFolder_ >= 0) ::close(firstHopFolder_);
    const int dir = ::open(base_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    ::unlinkat(dir, "hop1", 0);
    RemoveTree(dir, Name());
    ::close(dir);
  }
  DeepFolder(const DeepFolder&) = delete;
  DeepFolder& operator=(const DeepFolder&) = delete;

  // The short path that leads to the deep folder.
  std::string Path() const { return base_ + "/hop1/hop2"; }
  // How long its real path is: the base's, and seventeen names of 255 bytes.
  static std::size_t RealLength(const std::string& realBase) {
    return realBase.size() + (kFirstHop + kSecondHop) * (1 + Name().size());
  }

 private:
  static std::string Name() { return std::string(255, 'd'); }

  // Removes `name` in `parent` and everything below it, by descriptors.
  static void RemoveTree(int parent, const std::string& name) {
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      ::unlinkat(parent, name.c_str(), 0);
      return;
    }
    DIR* listing = ::fdopendir(::dup(fd));
    if (listing != nullptr) {
      std::string names;
      while (const dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.append(entry->d_name).push_back('\0');
      }
      ::closedir(listing);
      for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) RemoveTree(fd, names.c_str() + at);
    }
    ::close(fd);
    ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
  }

  std::string base_;
  int firstHopFolder_ = -1;
};

}  // namespace test_deep
