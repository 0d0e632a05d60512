#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The per-user settings file that stands in for the registry hive of the current user.
//
// Layout (plain ASCII, one item per line):
//   [Software\Corvane\Settings]        a key, named by its backslash-separated path
//   GridPixels=50                      a text value of that key: name=value
//   ; or # at the start of a line      a comment
// Key paths are printable ASCII without ']' and without empty components. Names and values are
// escaped so that every byte string survives: "\\" is a backslash and "\xHH" (two hex digits) is
// the byte HH; written files escape every byte below 0x20, 0x7F and every byte from 0x80 on (so
// GBK text stays byte-exact whatever the reader's encoding), '=' in names, a leading ';', '#' or '['
// in names and leading or trailing blanks. Blanks around names and values are not significant.
// Key paths and value names match without regard to ASCII case, as registry names do; the
// spelling first used is the one written.
//
// A damaged file loses only what is damaged: a line that does not parse (no '=', a bad escape) is
// skipped, and so is a key header that does not parse (any line starting with '[') together with
// the lines up to the next valid header, because their key is unknown.
//
// The store is loaded once and written once: changes stay in memory until Flush(), which merges
// them over the file's current contents (so keys and values written meanwhile by another store or
// process survive) and replaces the file atomically.
class SettingsStore {
 public:
  // Loads `file`; a missing or unreadable file gives an empty store. An empty path gives a store
  // without a home: no key can be opened on it and it never writes.
  explicit SettingsStore(std::filesystem::path file);

  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // $XDG_CONFIG_HOME/Corvane/settings.ini when that variable holds an absolute path, else
  // $HOME/.config/Corvane/settings.ini, else the empty path (nowhere to keep settings).
  static std::filesystem::path DefaultFilePath();

  const std::filesystem::path& FilePath() const { return file_; }
  bool HasHome() const { return !file_.empty(); }

  static bool IsValidKeyPath(std::string_view path);

  // A key exists when it was created or loaded, or when one of its subkeys exists.
  bool KeyExists(std::string_view path) const;
  // Creates the key when it is missing; false when the path is invalid or the store has no home.
  bool CreateKey(std::string_view path);
  // The value's text, or null when the key or the value does not exist.
  const std::string* FindValue(std::string_view path, std::string_view name) const;
  // Stores a text value in an existing key; false when the key does not exist.
  bool SetValue(std::string_view path, std::string_view name, std::string_view text);
  // The names of a key's values in the order they were first stored.
  std::vector<std::string> ValueNames(std::string_view path) const;

  bool HasPendingChanges() const { return !pending_.Empty(); }

  // Writes the changes made since loading (or since the last flush). True when there was nothing
  // to write or the file was replaced; false when it could not be written (the changes stay
  // pending) or the store has no home.
  bool Flush();

  // The file text for the given contents; exposed for tests of the escaping.
  static std::string EscapeName(std::string_view name);
  static std::string EscapeValue(std::string_view value);
  // False on a malformed escape.
  static bool Unescape(std::string_view text, std::string& out);

 private:
  struct Value {
    std::string name;
    std::string text;
  };
  struct Key {
    std::string path;
    std::vector<Value> values;                               // in the order first stored
    std::unordered_map<std::string, std::size_t> positions;  // case-folded name -> index in values
    Value* Find(std::string_view name);
    const Value* Find(std::string_view name) const;
    // Replaces the value's text, or appends the value when the key has none of that name.
    void Set(std::string_view name, std::string_view text);
  };

  // Keys ordered by their case-folded path, so the file lists a key right before its subkeys.
  class Tree {
   public:
    bool Empty() const { return keys_.empty(); }
    void Clear() { keys_.clear(); }
    Key& Ensure(std::string_view path);
    Key* Find(std::string_view path);
    const Key* Find(std::string_view path) const;
    bool HasKeyOrSubkey(std::string_view path) const;
    void Set(std::string_view path, std::string_view name, std::string_view text);
    void MergeFrom(const Tree& other);
    void Parse(std::string_view fileText);
    std::string Print() const;

   private:
    std::map<std::string, Key> keys_;
  };

  std::filesystem::path file_;
  Tree current_;  // what the file held at loading, with this store's changes applied
  Tree pending_;  // this store's changes that the file does not hold yet
};
