// Linked into the programs whose tests make a folder's listing fail (tests/support/ListingFailure.h):
// an opendir and a readdir of their own, found before the C library's.

#include "tests/support/ListingFailure.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

using Open = DIR* (*)(const char*);
using Read = dirent* (*)(DIR*);

std::mutex mutex;
bool armed = false;
dev_t device = 0;
ino_t inode = 0;
int failure = 0;
int given = 0;
int failed = 0;
// The listing of the folder under way, and how many entries it has given.
DIR* listing = nullptr;
int readCount = 0;

Open NextOpen() {
  static const Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "opendir"));
  return next;
}

template <typename Function>
Function NextRead(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Whether `entry`, just read from `dir`, is where the listing fails: past the entries it gives
// ("." and ".." not counted).
bool Fails(DIR* dir, const char* name) {
  std::lock_guard<std::mutex> lock(mutex);
  if (!armed || dir != listing || name == nullptr) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  if (readCount < given) {
    ++readCount;
    return false;
  }
  ++failed;
  listing = nullptr;
  return true;
}

}  // namespace

extern "C" DIR* opendir(const char* name) {
  DIR* dir = NextOpen()(name);
  if (dir == nullptr) return dir;
  std::lock_guard<std::mutex> lock(mutex);
  struct stat st {};
  if (armed && ::fstat(::dirfd(dir), &st) == 0 && st.st_dev == device && st.st_ino == inode) {
    listing = dir;
    readCount = 0;
  }
  return dir;
}

extern "C" dirent* readdir(DIR* dir) {
  static const Read next = NextRead<Read>("readdir");
  dirent* entry = next(dir);
  if (!Fails(dir, entry != nullptr ? entry->d_name : nullptr)) return entry;
  errno = failure;
  return nullptr;
}

extern "C" dirent64* readdir64(DIR* dir) {
  using Read64 = dirent64* (*)(DIR*);
  static const Read64 next = NextRead<Read64>("readdir64");
  dirent64* entry = next(dir);
  if (!Fails(dir, entry != nullptr ? entry->d_name : nullptr)) return entry;
  errno = failure;
  return nullptr;
}

namespace test_listing {

ListingFailure::ListingFailure(const std::string& folder, int code, int entries) {
  struct stat st {};
  std::lock_guard<std::mutex> lock(mutex);
  armed = ::stat(folder.c_str(), &st) == 0;
  device = st.st_dev;
  inode = st.st_ino;
  failure = code;
  given = entries;
  failed = 0;
  listing = nullptr;
}

ListingFailure::~ListingFailure() {
  std::lock_guard<std::mutex> lock(mutex);
  armed = false;
  listing = nullptr;
}

int ListingFailure::Failed() const {
  std::lock_guard<std::mutex> lock(mutex);
  return failed;
}

}  // namespace test_listing
