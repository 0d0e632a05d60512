#include "platform/SettingsStore.h"

#include "platform/AtomicSave.h"
#include "platform/FileBytes.h"
#include "platform/SaveRecord.h"
#include "platform/WriteDoor.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string FoldCase(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendHexEscape(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

// Escapes bytes that a line-based ASCII file cannot hold as they are; `isName` adds the bytes
// that would change how the line is read.
std::string Escape(std::string_view text, bool isName) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool edge = i == 0 || i + 1 == text.size();
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte >= 0x7F || (edge && byte == ' ') ||
               (isName && (byte == '=' || (i == 0 && (byte == ';' || byte == '#' || byte == '['))))) {
      AppendHexEscape(out, byte);
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

enum class ReadResult { Ok, Missing, Failed };

ReadResult ReadWholeFile(const fs::path& file, std::string& text) {
  text.clear();
  std::error_code ec;
  if (!fs::exists(file, ec)) return ec ? ReadResult::Failed : ReadResult::Missing;
  std::ifstream in(file, std::ios::binary);
  if (!in) return ReadResult::Failed;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return ReadResult::Failed;
  text = std::move(buffer).str();
  return ReadResult::Ok;
}

// The folders of `folder` that are missing made, outermost first, through the door as the
// program's own: true when it is there afterwards.
bool MakeFolders(const fs::path& folder) {
  std::error_code ec;
  if (folder.empty() || fs::is_directory(folder, ec)) return true;
  if (!MakeFolders(folder.parent_path())) return false;
  const int code = platform::MakeFolderEntry(folder.string(), 0777, platform::FileOwner::kProgram);
  return code == 0 || fs::is_directory(folder, ec);
}

// Writes a sibling temporary file and renames it over `file`, so a crash leaves either the old
// file or the new one, never a half-written one. As every save does (AtomicSave.h), the file
// keeps its permissions and a symbolic link is saved through to the file it leads to. The file is
// the program's own: it passes the door by the rule of no project.
bool ReplaceFileAtomically(const fs::path& file, const std::string& text) {
  using platform::FileOwner;
  const fs::path target = platform::SaveTargetOf(file.string());
  const fs::path folder = target.parent_path();
  if (!MakeFolders(folder)) return false;
  // A name beside it no other file has: made by exclusive create, private until renamed.
  std::random_device random;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%08x%08x", random(), random());
    temp = target.string() + suffix;
    fd = platform::OpenForWriting(temp, platform::WriteOpen::kCreateNew, 0600, nullptr, FileOwner::kProgram);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  // Made 0600: the file takes its predecessor's permissions, through its descriptor (never by its
  // name, which could have been made a link meanwhile).
  bool ok = platform::WriteAll(fd, text) == 0 && platform::KeepPermissions(target.string(), fd) &&
            ::fsync(fd) == 0;
  // Renamed into place only while its name still holds the file written.
  struct stat named {}, written {};
  ok = ok && ::lstat(temp.c_str(), &named) == 0 && ::fstat(fd, &written) == 0 && named.st_dev == written.st_dev &&
       named.st_ino == written.st_ino;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = platform::RenameEntry(temp, target.string(), FileOwner::kProgram) == 0;
  if (!ok) {
    platform::RemoveEntry(temp, FileOwner::kProgram);
    return false;
  }
  // Make the rename itself durable; failing here does not undo the replacement.
  const int dirFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Keys and the key tree

SettingsStore::Value* SettingsStore::Key::Find(std::string_view name) {
  auto it = positions.find(FoldCase(name));
  return it == positions.end() ? nullptr : &values[it->second];
}

const SettingsStore::Value* SettingsStore::Key::Find(std::string_view name) const {
  return const_cast<Key*>(this)->Find(name);
}

void SettingsStore::Key::Set(std::string_view name, std::string_view text) {
  auto [it, inserted] = positions.try_emplace(FoldCase(name), values.size());
  if (inserted) {
    values.push_back({std::string(name), std::string(text)});
  } else {
    values[it->second].text = std::string(text);
  }
}

SettingsStore::Key& SettingsStore::Tree::Ensure(std::string_view path) {
  auto [it, inserted] = keys_.try_emplace(FoldCase(path));
  if (inserted) it->second.path = std::string(path);
  return it->second;
}

SettingsStore::Key* SettingsStore::Tree::Find(std::string_view path) {
  auto it = keys_.find(FoldCase(path));
  return it == keys_.end() ? nullptr : &it->second;
}

const SettingsStore::Key* SettingsStore::Tree::Find(std::string_view path) const {
  auto it = keys_.find(FoldCase(path));
  return it == keys_.end() ? nullptr : &it->second;
}

bool SettingsStore::Tree::HasKeyOrSubkey(std::string_view path) const {
  const std::string folded = FoldCase(path);
  auto it = keys_.lower_bound(folded);
  if (it == keys_.end()) return false;
  if (it->first == folded) return true;
  // Subkeys of "a\b" sort after "a\b\" and before "a\b]" ('\' < ']'), but "a\b c" and the like
  // sort in between, so walk the entries that start with the path.
  for (; it != keys_.end() && it->first.compare(0, folded.size(), folded) == 0; ++it) {
    if (it->first.size() > folded.size() && it->first[folded.size()] == '\\') return true;
  }
  return false;
}

void SettingsStore::Tree::Set(std::string_view path, std::string_view name, std::string_view text) {
  Ensure(path).Set(name, text);
}

void SettingsStore::Tree::MergeFrom(const Tree& other) {
  for (const auto& [folded, key] : other.keys_) {
    Key& mine = Ensure(key.path);
    for (const Value& v : key.values) mine.Set(v.name, v.text);
  }
}

void SettingsStore::Tree::Parse(std::string_view fileText) {
  Key* key = nullptr;
  std::string name, text;
  while (!fileText.empty()) {
    const std::size_t end = fileText.find('\n');
    std::string_view line = Trim(fileText.substr(0, end));
    fileText.remove_prefix(end == std::string_view::npos ? fileText.size() : end + 1);

    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {  // names never start with '[' unescaped, so this is a key header
      const bool closed = line.size() >= 2 && line.back() == ']';
      const std::string_view path = closed ? line.substr(1, line.size() - 2) : std::string_view();
      key = closed && IsValidKeyPath(path) ? &Ensure(path) : nullptr;
      continue;
    }
    if (key == nullptr) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (!Unescape(Trim(line.substr(0, eq)), name) || !Unescape(Trim(line.substr(eq + 1)), text)) {
      continue;
    }
    key->Set(name, text);
  }
}

std::string SettingsStore::Tree::Print() const {
  std::string out;
  for (const auto& [folded, key] : keys_) {
    if (!out.empty()) out += '\n';
    out += '[';
    out += key.path;
    out += "]\n";
    for (const Value& v : key.values) {
      out += EscapeName(v.name);
      out += '=';
      out += EscapeValue(v.text);
      out += '\n';
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The store

SettingsStore::SettingsStore(fs::path file) : file_(std::move(file)) {
  if (file_.empty()) return;
  std::string text;
  if (ReadWholeFile(file_, text) == ReadResult::Ok) current_.Parse(text);
}

fs::path SettingsStore::DefaultFilePath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg) / "Corvane" / "settings.ini";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') {
    return fs::path(home) / ".config" / "Corvane" / "settings.ini";
  }
  return {};
}

bool SettingsStore::IsValidKeyPath(std::string_view path) {
  if (path.empty() || path.front() == '\\' || path.back() == '\\') return false;
  char previous = '\0';
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || c == ']') return false;
    if (c == '\\' && previous == '\\') return false;
    previous = c;
  }
  return true;
}

bool SettingsStore::KeyExists(std::string_view path) const {
  return IsValidKeyPath(path) && current_.HasKeyOrSubkey(path);
}

bool SettingsStore::CreateKey(std::string_view path) {
  if (!HasHome() || !IsValidKeyPath(path)) return false;
  if (current_.Find(path) == nullptr) {
    current_.Ensure(path);
    pending_.Ensure(path);
  }
  return true;
}

const std::string* SettingsStore::FindValue(std::string_view path, std::string_view name) const {
  const Key* key = current_.Find(path);
  if (key == nullptr) return nullptr;
  const Value* v = key->Find(name);
  return v == nullptr ? nullptr : &v->text;
}

bool SettingsStore::SetValue(std::string_view path, std::string_view name, std::string_view text) {
  Key* key = current_.Find(path);
  if (key == nullptr) return false;
  current_.Set(key->path, name, text);
  pending_.Set(key->path, name, text);
  return true;
}

std::vector<std::string> SettingsStore::ValueNames(std::string_view path) const {
  std::vector<std::string> names;
  if (const Key* key = current_.Find(path)) {
    for (const Value& v : key->values) names.push_back(v.name);
  }
  return names;
}

bool SettingsStore::Flush() {
  if (!HasHome()) return false;
  if (pending_.Empty()) return true;
  // Start from what the file holds now: another store may have written it since we loaded.
  std::string text;
  if (ReadWholeFile(file_, text) == ReadResult::Failed) return false;  // never clobber what we cannot read
  Tree merged;
  merged.Parse(text);
  merged.MergeFrom(pending_);
  if (!ReplaceFileAtomically(file_, merged.Print())) return false;
  current_ = std::move(merged);
  pending_.Clear();
  return true;
}

std::string SettingsStore::EscapeName(std::string_view name) { return Escape(name, true); }

std::string SettingsStore::EscapeValue(std::string_view value) { return Escape(value, false); }

bool SettingsStore::Unescape(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      ++i;
      continue;
    }
    if (i + 3 < text.size() && text[i + 1] == 'x') {
      const int hi = HexDigit(text[i + 2]);
      const int lo = HexDigit(text[i + 3]);
      if (hi < 0 || lo < 0) return false;
      out += static_cast<char>(hi * 16 + lo);
      i += 3;
      continue;
    }
    return false;
  }
  return true;
}
