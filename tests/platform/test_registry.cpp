/*
 * Tests a settings store that keeps named text values under backslash-separated key paths in one
 * INI-like file, and a counted holder of a shared object. A RegistryKey opened on a SettingsStore
 * reads and writes through it and records the outcome of its operations in a status word. Changes
 * stay in the store's memory until Flush merges them over the file and replaces it, so the tests
 * read the file back, or open a second store on it, to see what was kept. The SingletonPtr tests
 * count constructions and destructions in a probe type whose static switches make allocation or
 * construction fail; those statics are shared, so each such test resets them first.
 */
#include "platform/RegistryKey.h"
#include "platform/SettingsStore.h"
#include "platform/SingletonPtr.h"
#include "tests/support/TempFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <type_traits>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The file texts and the differently cased path below spell this key out by hand, so a change here
// must be made there too.
constexpr const char* kMainKey = "Software\\Corvane\\Settings";

// The directory gives its entries in no set order. The callers compare with a list of one name,
// where order cannot matter and a leftover temporary file shows as a second entry.
std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return names;
}

// temp_ must stay declared above file_, whose initializer uses it. file_ is just a path here: a
// test that needs an existing file writes one first, and the others leave it to Flush to make the
// folder and the file.
class SettingsStoreTest : public ::testing::Test {
 protected:
  test_files::TempFolder temp_{"registry"};
  fs::path file_ = temp_.Root() / "Corvane" / "settings.ini";
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// RegistryKey: status word and value access

TEST_F(SettingsStoreTest, KeyStatusFollowsEveryOperation) {
  SettingsStore store(file_);
  RegistryKey key;
  std::string text = "kept";

  EXPECT_EQ(key.GetStatus(), RegistryKey::kClosed);
  // A query that finds nothing leaves the caller's text alone, so a default put there beforehand
  // survives.
  key.QueryString("Anything", text);
  EXPECT_EQ(key.GetStatus(), RegistryKey::kClosed | RegistryKey::kValueMissing);
  EXPECT_EQ(text, "kept");
  // The failed write adds its own flag and leaves the one from the failed read standing.
  key.SetString("Anything", "1");
  EXPECT_EQ(key.GetStatus(), RegistryKey::kClosed | RegistryKey::kValueMissing | RegistryKey::kWriteFailed);

  // A successful Create clears the whole word: closed, value missing and write failed are all
  // gone.
  ASSERT_TRUE(key.Create(store, kMainKey));
  EXPECT_EQ(key.GetStatus(), 0u);
  key.QueryString("Missing", text);
  EXPECT_EQ(key.GetStatus(), RegistryKey::kValueMissing);
  EXPECT_EQ(text, "kept");

  key.SetString("GridPixels", "80");
  EXPECT_EQ(key.GetStatus(), RegistryKey::kValueMissing);  // a write leaves the read flag alone
  key.QueryString("GridPixels", text);
  EXPECT_EQ(key.GetStatus(), 0u);
  EXPECT_EQ(text, "80");

  key.SetString("Empty", "");
  key.QueryString("Empty", text);
  EXPECT_EQ(key.GetStatus(), 0u);  // present but empty is not missing
  EXPECT_EQ(text, "");

  // The length is given because a view made from the bare literal would stop at the zero byte and
  // hold just "ab", which would prove nothing.
  key.SetString("Zero", std::string_view("ab\0cd", 5));
  key.QueryString("Zero", text);
  EXPECT_EQ(text, "ab");  // text values end at their first zero byte

  EXPECT_EQ(key.Close(), 0);
  EXPECT_EQ(key.GetStatus(), RegistryKey::kClosed);
  // Closing a key that is already closed is no error and gives 0 again.
  EXPECT_EQ(key.Close(), 0);
  key.SetString("GridPixels", "1");
  // No missing-value flag here: the last query succeeded, and a refused write does not touch the
  // read flag.
  EXPECT_EQ(key.GetStatus(), RegistryKey::kClosed | RegistryKey::kWriteFailed);
  // Asked of the store directly, since the closed key can no longer read: the refused "1" did not
  // replace "80".
  EXPECT_EQ(*store.FindValue(kMainKey, "GridPixels"), "80");
}

TEST_F(SettingsStoreTest, CreateFailsForBadPathsAndWithoutHome) {
  SettingsStore store(file_);
  // In turn: an empty path, a leading, a trailing and a doubled backslash (each leaves an empty
  // part), the bracket that closes a header in the file, two control characters, and bytes outside
  // ASCII.
  const std::vector<std::string> badPaths = {
      "", "\\Software", "Software\\", "Software\\\\Corvane", "Soft]ware", "Soft\nware",
      "Soft\tware", "\xC2\xB7\xCD\xF8"};
  for (const std::string& path : badPaths) {
    RegistryKey key;
    EXPECT_FALSE(key.Create(store, path)) << path;
    EXPECT_EQ(key.GetStatus(), RegistryKey::kClosed | RegistryKey::kCreateFailed) << path;
    EXPECT_FALSE(key.IsOpen());
  }

  // An empty path is what DefaultFilePath gives when there is no home folder. With nowhere to keep
  // the file, even a well-formed key path is refused.
  SettingsStore homeless{fs::path()};
  RegistryKey key;
  EXPECT_FALSE(key.Create(homeless, kMainKey));
  EXPECT_EQ(key.GetStatus(), 3u);
  EXPECT_FALSE(homeless.Flush());
}

TEST_F(SettingsStoreTest, NamesMatchWithoutRegardToCase) {
  SettingsStore store(file_);
  RegistryKey key;
  ASSERT_TRUE(key.Create(store, kMainKey));
  key.SetString("ShowGrid", "1");
  // The second spelling finds the value already there: its text becomes "0", while the listed name
  // stays "ShowGrid" as first written.
  key.SetString("SHOWGRID", "0");

  RegistryKey other;
  ASSERT_TRUE(other.Create(store, "software\\corvane\\SETTINGS"));
  std::string text;
  other.QueryString("showgrid", text);
  EXPECT_EQ(text, "0");
  EXPECT_EQ(store.ValueNames(kMainKey), std::vector<std::string>{"ShowGrid"});
}

TEST_F(SettingsStoreTest, ParentKeysExistThroughTheirSubkeys) {
  SettingsStore store(file_);
  ASSERT_TRUE(store.CreateKey("A\\B\\C"));
  // A sibling chosen for its place in byte order: a space (0x20) sorts before a backslash (0x5C),
  // so "A\B C" falls between "A\B" and "A\B\C". A search that looks just at the entry following
  // "A\B" would meet this one and miss the subkey.
  ASSERT_TRUE(store.CreateKey("A\\B C"));
  EXPECT_TRUE(store.KeyExists("A"));
  EXPECT_TRUE(store.KeyExists("a\\b"));
  EXPECT_TRUE(store.KeyExists("A\\B\\C"));
  EXPECT_FALSE(store.KeyExists("A\\B\\C\\D"));
  // Sharing leading letters is not enough; a parent has to end where a backslash follows in the
  // longer path.
  EXPECT_FALSE(store.KeyExists("A\\Bx"));
  EXPECT_FALSE(store.KeyExists("A\\"));
  // A fresh store without "A\B\C", so that "A\B C" alone has to prove that it does not bring "A\B"
  // into being.
  SettingsStore other(temp_.Root() / "other.ini");
  ASSERT_TRUE(other.CreateKey("A\\B C"));
  EXPECT_FALSE(other.KeyExists("A\\B"));
}

// ---------------------------------------------------------------------------------------------
// The file: escaping, writing once and atomically, merging, damage

TEST_F(SettingsStoreTest, AnyTextSurvivesTheFileAndTheFileStaysAscii) {
  struct Row {
    std::string name;
    std::string text;
  };
  // Names and texts that clash with the file's own syntax: the equals sign, comment and header
  // marks, line ends, blanks at the edges that a reader would trim, and a backslash sequence that
  // looks like an escape but must come back as typed. An empty name is a name like the others. The
  // order of the rows is checked too.
  const std::vector<Row> rows = {
      {"Plain", "16776960"},
      {"Equals", "a=b=c"},
      {"Lines", "first\nsecond\r\nthird"},
      {"Backslashes", "C:\\data\\x41\\"},
      {"Gbk", "\xC2\xB7\xCD\xF8"},  // "路网" in GBK
      {"Blanks", "  padded\t "},
      {"Empty", ""},
      {"=name", "1"},
      {";name", "2"},
      {"#name", "3"},
      {"[name]", "4"},
      {" spaced name ", "5"},
      {"", "default value"},
  };
  {
    // The inner scope ends this store before the file is read, so what the second store finds can
    // have come from the file alone.
    SettingsStore store(file_);
    RegistryKey key;
    ASSERT_TRUE(key.Create(store, kMainKey));
    for (const Row& r : rows) key.SetString(r.name, r.text);
    ASSERT_TRUE(store.Flush());
  }
  const std::string fileText = test_files::ReadBytes(file_);
  for (const char c : fileText) {
    // Where char is signed, 0xC2 would be -62; as unsigned it is 194, the number the failure
    // message should show.
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7F)) << "byte " << int(byte);
  }
  EXPECT_NE(fileText.find("[Software\\Corvane\\Settings]\n"), std::string::npos);
  EXPECT_NE(fileText.find("\nPlain=16776960\n"), std::string::npos);

  SettingsStore reread(file_);
  RegistryKey key;
  ASSERT_TRUE(key.Create(reread, kMainKey));
  for (const Row& r : rows) {
    // The starting text tells a value that was read as empty from one the query never filled in.
    std::string text = "unset";
    key.QueryString(r.name, text);
    EXPECT_EQ(key.GetStatus(), 0u) << r.name;
    EXPECT_EQ(text, r.text) << r.name;
  }
  std::vector<std::string> expectedNames;
  for (const Row& r : rows) expectedNames.push_back(r.name);
  EXPECT_EQ(reread.ValueNames(kMainKey), expectedNames);  // stored order is kept
}

TEST_F(SettingsStoreTest, ChangesReachTheFileOnlyAtFlushAndInOneAtomicReplace) {
  test_files::WriteBytes(file_, "[Old]\nValue=1\n");
  // Set outright, so that the mode compared below does not depend on the umask of whoever runs the
  // tests.
  fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::others_read);
  struct stat before {};
  ASSERT_EQ(::stat(file_.c_str(), &before), 0);

  SettingsStore store(file_);
  RegistryKey key;
  ASSERT_TRUE(key.Create(store, kMainKey));
  for (int i = 0; i < 100; ++i) key.SetString("Value" + std::to_string(i), std::to_string(i));
  EXPECT_EQ(test_files::ReadBytes(file_), "[Old]\nValue=1\n");
  EXPECT_TRUE(store.HasPendingChanges());

  ASSERT_TRUE(store.Flush());
  EXPECT_FALSE(store.HasPendingChanges());
  // A replacement is written while the old file still exists, so the two cannot share an inode
  // number; writing in place would have kept it.
  struct stat after {};
  ASSERT_EQ(::stat(file_.c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);  // replaced by rename, not rewritten in place
  EXPECT_EQ(after.st_mode & 0777, 0644u);   // with the permissions it had
  // The file used for the replacement must be gone from the folder once the flush is done.
  EXPECT_EQ(FolderEntries(file_.parent_path()), std::vector<std::string>{"settings.ini"});
  const std::string text = test_files::ReadBytes(file_);
  EXPECT_NE(text.find("[Old]\nValue=1\n"), std::string::npos);
  EXPECT_NE(text.find("Value99=99\n"), std::string::npos);

  // Nothing pending: no write at all.
  fs::remove(file_);
  // With the file removed, a needless write would betray itself by bringing it back. Having
  // nothing to write counts as success.
  EXPECT_TRUE(store.Flush());
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(SettingsStoreTest, FlushMergesOverWhatOthersWroteMeanwhile) {
  SettingsStore first(file_);
  SettingsStore second(file_);
  SettingsStore profile(file_);
  ASSERT_TRUE(first.CreateKey(kMainKey));
  ASSERT_TRUE(second.CreateKey(kMainKey));
  ASSERT_TRUE(profile.CreateKey("Local AppWizard-Generated Applications\\Corvane\\Recent File List"));
  first.SetValue(kMainKey, "GridPixels", "60");
  first.SetValue(kMainKey, "ShowGrid", "1");
  second.SetValue(kMainKey, "ShowGrid", "0");
  profile.SetValue("Local AppWizard-Generated Applications\\Corvane\\Recent File List", "File1",
                   "/tmp/net.dat");
  // The order decides the result. The first flush writes GridPixels=60 and ShowGrid=1; the last
  // one brings ShowGrid=0 and must put just that over the file, since its store never set
  // GridPixels.
  ASSERT_TRUE(first.Flush());
  ASSERT_TRUE(profile.Flush());
  ASSERT_TRUE(second.Flush());

  SettingsStore reread(file_);
  EXPECT_EQ(*reread.FindValue(kMainKey, "GridPixels"), "60");
  EXPECT_EQ(*reread.FindValue(kMainKey, "ShowGrid"), "0");  // the last writer of a value wins
  EXPECT_EQ(*reread.FindValue("Local AppWizard-Generated Applications\\Corvane\\Recent File List",
                              "File1"),
            "/tmp/net.dat");
  EXPECT_EQ(*second.FindValue(kMainKey, "GridPixels"), "60");  // a flush also picks up the others
}

TEST_F(SettingsStoreTest, DamagedFileKeepsEverythingThatParses) {
  std::string text =
      "; comment\n"
      "Orphan=1\n"  // before any key
      "[Software\\Corvane\\Settings]\r\n"
      "GridPixels = 80 \r\n"
      "garbage without equals\n"
      "\x01\x02\xFF\xFE binary junk\n"
      "ShowGrid=1\n"
      "Bad=\\q\n"      // unknown escape
      "Cut=\\x4\n"     // truncated escape
      "Gbk=\\xc2\\xB7\n"
      "ShowGrid2=\n"
      "[Broken\n"      // unreadable header: its lines have no known key
      "Lost=1\n"
      "[Bad]Key]\n"
      "AlsoLost=1\n"
      "[Software\\Corvane\\Settings\\DefaultSeg]\n"
      "DefaultSegType=5\n"
      "DefaultSIRLen=1";  // truncated last line without its newline
  // The length is needed: taken as a C string, the literal would be empty and add no bytes.
  text += std::string("\0\0\0", 3);
  test_files::WriteBytes(file_, text);

  SettingsStore store(file_);
  // The blanks around the equals sign and the carriage return are trimmed: " 80 \r" is read as
  // "80". Blanks that belong to a value survive because the store escapes them when it writes.
  EXPECT_EQ(*store.FindValue(kMainKey, "GridPixels"), "80");
  EXPECT_EQ(*store.FindValue(kMainKey, "ShowGrid"), "1");
  // Hex digits of an escape are read in either case: the line holds \xc2 and \xB7.
  EXPECT_EQ(*store.FindValue(kMainKey, "Gbk"), "\xC2\xB7");
  EXPECT_EQ(*store.FindValue(kMainKey, "ShowGrid2"), "");
  EXPECT_EQ(store.FindValue(kMainKey, "Bad"), nullptr);
  EXPECT_EQ(store.FindValue(kMainKey, "Cut"), nullptr);
  // After an unreadable header the lines are dropped rather than given to the key before it, which
  // would put Lost among the main settings.
  EXPECT_EQ(store.FindValue(kMainKey, "Lost"), nullptr);
  EXPECT_EQ(store.FindValue(kMainKey, "AlsoLost"), nullptr);
  EXPECT_FALSE(store.KeyExists("Broken"));
  EXPECT_EQ(*store.FindValue("Software\\Corvane\\Settings\\DefaultSeg", "DefaultSegType"), "5");
  // The zero bytes glued to the cut line belong to its value; readers of numbers reject it.
  EXPECT_EQ(store.FindValue("Software\\Corvane\\Settings\\DefaultSeg", "DefaultSIRLen")->substr(0, 1),
            "1");
  EXPECT_EQ(store.ValueNames(kMainKey),
            (std::vector<std::string>{"GridPixels", "ShowGrid", "Gbk", "ShowGrid2"}));

  // Rewriting drops the damage.
  ASSERT_TRUE(store.SetValue(kMainKey, "GridPixels", "81"));
  // The change just made is what causes this rewrite; a flush with nothing pending leaves the file
  // as it is.
  ASSERT_TRUE(store.Flush());
  const std::string rewritten = test_files::ReadBytes(file_);
  EXPECT_EQ(rewritten.find("garbage"), std::string::npos);
  // This search covers AlsoLost as well, which contains the same letters.
  EXPECT_EQ(rewritten.find("Lost"), std::string::npos);
  EXPECT_NE(rewritten.find("GridPixels=81\n"), std::string::npos);
}

// A megabyte of settings, most of it damage, loads whole: every value that parses is there, a
// name met again (in any case) keeps its first spelling and takes the last text, the damage is
// skipped, and the rewrite holds every value once.
TEST_F(SettingsStoreTest, AMegabyteOfDamagedSettingsLoadsWhole) {
  constexpr int kValues = 20000;
  std::string text = "[Software\\Corvane\\Settings]\n";
  for (int i = 0; i < kValues; ++i) {
    text += "Junk" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    text += "no equals sign on this line " + std::to_string(i) + "\n";
    // Every even number comes again in capitals with another text, so Junk2 ends as "again2" while
    // Junk1 keeps "1".
    if (i % 2 == 0) text += "JUNK" + std::to_string(i) + "=again" + std::to_string(i) + "\n";
    text += "Bad" + std::to_string(i) + "=\\q\n";
  }
  // With five-digit numbers a round adds about 72 bytes on average, some 1.4 million in all. The
  // check guards the test's purpose should kValues be lowered.
  ASSERT_GT(text.size(), 1000000u);
  test_files::WriteBytes(file_, text);

  SettingsStore store(file_);
  const std::vector<std::string> names = store.ValueNames(kMainKey);
  // One name for each number: the repeats in capitals add none, and neither do the lines with a
  // bad escape.
  ASSERT_EQ(names.size(), static_cast<std::size_t>(kValues));
  EXPECT_EQ(names.front(), "Junk0");
  EXPECT_EQ(names.back(), "Junk" + std::to_string(kValues - 1));
  EXPECT_EQ(*store.FindValue(kMainKey, "junk1"), "1");
  EXPECT_EQ(*store.FindValue(kMainKey, "Junk2"), "again2");
  EXPECT_EQ(store.FindValue(kMainKey, "Bad7"), nullptr);

  ASSERT_TRUE(store.SetValue(kMainKey, "GridPixels", "80"));
  ASSERT_TRUE(store.Flush());
  SettingsStore reread(file_);
  EXPECT_EQ(reread.ValueNames(kMainKey).size(), static_cast<std::size_t>(kValues + 1));
  // 19998 is the last even number below 20000, so this is the final repeated name in the file.
  EXPECT_EQ(*reread.FindValue(kMainKey, "Junk19998"), "again19998");
}

// The settings file may be private, or a link into a folder of the user's own (dotfiles): a flush
// keeps its permissions and writes through the link.
TEST_F(SettingsStoreTest, FlushKeepsPermissionsAndSymbolicLinks) {
  const fs::path real = temp_.Root() / "dotfiles" / "corvane.ini";
  test_files::WriteBytes(real, "[Old]\nValue=1\n");
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
  // The link's folder has to exist before the link can be made; the flush that would otherwise
  // create it comes later.
  fs::create_directories(file_.parent_path());
  fs::create_symlink(real, file_);

  SettingsStore store(file_);
  ASSERT_TRUE(store.CreateKey(kMainKey));
  ASSERT_TRUE(store.SetValue(kMainKey, "GridPixels", "80"));
  ASSERT_TRUE(store.Flush());
  // Renaming a new file onto this path would have put a plain file in the link's place.
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  const std::string text = test_files::ReadBytes(real);
  EXPECT_NE(text.find("[Old]\nValue=1\n"), std::string::npos);
  EXPECT_NE(text.find("GridPixels=80\n"), std::string::npos);
  // Listed where the link leads, since that is where the replacement takes place and could leave
  // something behind.
  EXPECT_EQ(FolderEntries(real.parent_path()), std::vector<std::string>{"corvane.ini"});
}

TEST_F(SettingsStoreTest, FlushThatCannotWriteKeepsTheChanges) {
  // A plain file in the folder's place stops the write for any user; permission bits would not
  // stop root.
  test_files::WriteBytes(temp_.Root() / "blocker", "a file where the folder should be");
  SettingsStore store(temp_.Root() / "blocker" / "settings.ini");
  ASSERT_TRUE(store.CreateKey(kMainKey));
  ASSERT_TRUE(store.SetValue(kMainKey, "GridPixels", "80"));
  EXPECT_FALSE(store.Flush());
  // The changes stay pending and readable, so a later flush can try again.
  EXPECT_TRUE(store.HasPendingChanges());
  EXPECT_EQ(*store.FindValue(kMainKey, "GridPixels"), "80");
}

TEST(SettingsStorePath, FollowsXdgConfigHomeThenHome) {
  // Copies the text, because a later setenv may invalidate the pointer getenv gave. An unset
  // variable stays distinct from an empty one, so both can be restored exactly.
  auto saved = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const auto xdg = saved("XDG_CONFIG_HOME");
  const auto home = saved("HOME");
  auto set = [](const char* name, const std::optional<std::string>& v) {
    if (v) ::setenv(name, v->c_str(), 1); else ::unsetenv(name);
  };

  struct Row {
    std::optional<std::string> xdg, home;
    std::string expected;
  };
  // An absolute XDG_CONFIG_HOME wins; otherwise HOME with .config is used; without a usable HOME
  // the path is empty, which a store treats as having no file.
  const std::vector<Row> rows = {
      {"/cfg", "/home/u", "/cfg/Corvane/settings.ini"},
      {"relative/cfg", "/home/u", "/home/u/.config/Corvane/settings.ini"},  // relative: ignored
      {"", "/home/u", "/home/u/.config/Corvane/settings.ini"},
      {std::nullopt, "/home/u", "/home/u/.config/Corvane/settings.ini"},
      {std::nullopt, std::nullopt, ""},
      {std::nullopt, "", ""},
  };
  for (const Row& r : rows) {
    set("XDG_CONFIG_HOME", r.xdg);
    set("HOME", r.home);
    // The path must follow the environment at each call; one remembered from the first row would
    // fail the second. EXPECT rather than ASSERT, which would leave the test before the variables
    // are put back.
    EXPECT_EQ(SettingsStore::DefaultFilePath().string(), r.expected);
  }
  set("XDG_CONFIG_HOME", xdg);
  set("HOME", home);
}

// ---------------------------------------------------------------------------------------------
// SingletonPtr

namespace {

// The object SingletonPtr holds in these tests. Its counters are static so that they can be read
// after the object is gone, and its switches so that they can be set before it exists.
struct Probe {
  inline static int constructed = 0;
  inline static int destroyed = 0;
  inline static bool failAllocation = false;
  inline static bool throwInConstructor = false;

  int value = 42;
  Probe() {
    // Thrown before the count goes up, so a failed construction is not counted; the language runs
    // no destructor for it either.
    if (throwInConstructor) throw std::runtime_error("construction failed");
    ++constructed;
  }
  ~Probe() { ++destroyed; }

  // Serves new (std::nothrow): on null the constructor is skipped and the expression gives null.
  // Declared in the class, it hides the global forms, so a plain new of this type would not
  // compile.
  static void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept {
    return failAllocation ? nullptr : ::operator new(size, tag);
  }
  static void operator delete(void* p) noexcept { ::operator delete(p); }
  // Called by the language when the constructor throws after the nothrow new above; without this
  // matching form that memory would not be given back.
  static void operator delete(void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }

  static void Reset() {
    constructed = destroyed = 0;
    failAllocation = throwInConstructor = false;
  }
};

using ProbePtr = SingletonPtr<Probe>;

}  // namespace

// One handler for AccessError is enough, whether the type is named through the holder or on its
// own.
static_assert(std::is_same_v<ProbePtr::AccessError, AccessError>);
static_assert(std::is_base_of_v<std::exception, AccessError>);

TEST(SingletonPtr, FirstHolderCreatesAndLastDestroys) {
  Probe::Reset();
  // The count outlives a single test, so a holder still alive from elsewhere would spoil the
  // numbers that follow.
  ASSERT_EQ(ProbePtr::HolderCount(), 0);
  EXPECT_THROW(ProbePtr::Instance(), AccessError);  // before the first holder
  {
    ProbePtr first;
    EXPECT_EQ(Probe::constructed, 1);
    first->value = 7;
    {
      ProbePtr second;
      // A copy counts as a holder of its own: first, second and copy make 3, over one object.
      ProbePtr copy(second);
      EXPECT_EQ(ProbePtr::HolderCount(), 3);
      EXPECT_EQ(Probe::constructed, 1);
      EXPECT_EQ(&*second, &first.Get());
      EXPECT_EQ(copy->value, 7);
    }
    // Two of the three holders are gone, yet the object stays with its value 7 until the first one
    // leaves.
    EXPECT_EQ(Probe::destroyed, 0);
    EXPECT_EQ((*first).value, 7);
  }
  EXPECT_EQ(Probe::destroyed, 1);
  EXPECT_EQ(ProbePtr::Peek(), nullptr);
  EXPECT_THROW(ProbePtr::Instance(), AccessError);  // after the last one

  ProbePtr again;  // a new first holder makes a new object
  EXPECT_EQ(Probe::constructed, 2);
  // The constructor's 42 rather than the earlier 7 shows that this is a fresh object.
  EXPECT_EQ(again->value, 42);
}

TEST(SingletonPtr, MissingObjectThrowsAccessError) {
  Probe::Reset();
  Probe::failAllocation = true;
  {
    // Making the holder does not throw when memory is refused; the error comes at the first
    // access.
    ProbePtr holder;
    EXPECT_EQ(ProbePtr::Peek(), nullptr);
    EXPECT_THROW(holder->value = 1, AccessError);
    EXPECT_THROW(*holder, ProbePtr::AccessError);
    // Allocation works again from here, so a second attempt would succeed and show itself by the
    // next access not throwing.
    Probe::failAllocation = false;
    ProbePtr second;  // not the first holder: no second attempt
    EXPECT_THROW(second.Get(), AccessError);
  }
  // No object was ever made, so the last holder has nothing to destroy when it goes.
  EXPECT_EQ(Probe::destroyed, 0);

  // A constructor that throws leaves no holder counted, so the next holder tries again.
  Probe::throwInConstructor = true;
  EXPECT_THROW(ProbePtr(), std::runtime_error);
  // No destructor runs for a holder whose constructor threw, so the constructor must leave the
  // count at 0 itself. Were it left at 1, the holder below would not be the first and would make
  // no object.
  EXPECT_EQ(ProbePtr::HolderCount(), 0);
  Probe::throwInConstructor = false;
  ProbePtr holder;
  EXPECT_EQ(holder->value, 42);
}
