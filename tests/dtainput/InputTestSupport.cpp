/*
 * Gives a test its own scratch folder for the lifetime of one object, with raw byte access to the
 * files in it, and turns plain line ends into CR LF.
 */
#include "InputTestSupport.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <system_error>

namespace dtainput_test {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  static std::atomic<int> counter{0};
  // The process id separates test processes running side by side, the counter the objects within
  // one process.
  root_ = fs::temp_directory_path() /
          ("corvane_dtainput_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  // Clears what an earlier process with the same id may have left.
  fs::remove_all(root_);
  fs::create_directories(root_);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code overload doesn't throw on a failed removal, which would end the program from a
  // destructor.
  fs::remove_all(root_, ignored);
}

void TempFolder::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream(root_ / name, std::ios::binary) << bytes;
}

std::string TempFolder::Read(const std::string& name) const {
  std::ifstream in(root_ / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Expects bare "\n": text already holding "\r\n" would come out with two "\r".
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace dtainput_test
