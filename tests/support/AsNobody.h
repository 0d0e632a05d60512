#pragma once

// For tests of what a save does where permissions stop it: root, whom permissions do not stop,
// works as nobody.

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>

namespace test_users {

inline constexpr uid_t kNobody = 65534;

// `dir` and everything in it given to nobody: false when the system refuses one.
inline bool GivenToNobody(const std::filesystem::path& dir) {
  if (::chown(dir.c_str(), kNobody, kNobody) != 0) return false;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (::chown(e.path().c_str(), kNobody, kNobody) != 0) return false;
  return true;
}

// The process as nobody while one lives, when `root` asks for it (`on` says whether it is); root
// again afterwards, whatever happened.
struct AsNobody {
  const bool on;
  explicit AsNobody(bool root) : on(root && ::seteuid(kNobody) == 0) {}
  ~AsNobody() {
    if (on) {
      EXPECT_EQ(::seteuid(0), 0);
    }
  }
  AsNobody(const AsNobody&) = delete;
  AsNobody& operator=(const AsNobody&) = delete;
};

}  // namespace test_users
