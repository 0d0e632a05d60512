/*
 * Checks that user settings survive the trip between memory and an ini file, with defaults
 * standing in for what can't be read. A UserDefinedSettings object reads its file when it is built
 * and writes it back when it is destroyed, so several tests keep it in an inner scope and inspect
 * the file once that scope has closed. The tables at the top drive the loops, and their order
 * counts where stored names are compared or subkeys are indexed. Later tests cover the typed
 * readers and writers, the shared holder and the write at process exit.
 */
#include "network/UserDefinedSettings.h"

#include "platform/RegistryKey.h"
#include "platform/SettingsStore.h"
#include "platform/SingletonPtr.h"
#include "platform/TextFile.h"
#include "tests/support/ChildRun.h"
#include "tests/support/ScopedUserSettings.h"
#include "tests/support/TempFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kMainKey = "Software\\Corvane\\Settings";

// In the order in which a new file receives them, which the fresh-machine test compares exactly.
// These are the 29 names of kColors, kInts and kDoubles together, so a setting added to one of
// those tables belongs here too.
const std::vector<std::string> kMainNames = {
    "DefaultArterialColor", "DefaultFreewayColor", "DefaultRampColor", "DefaultHwyColor",
    "DefaultHOVColor", "GridPixels", "DefaultBackgroundColor", "SnapGranularity",
    "DelLinkForPathSet", "TwoWayAutoPop", "AllowUndo", "ShowGrid", "ShowNodes", "ShowLinks",
    "ShowSegments", "ShowLanes", "ShowLaneConnect", "ShowSensors", "ShowTurnProhibits", "ShowVMS",
    "ShowZones", "ShowSuperZones", "ShowNewFileOnStartup", "ShowSplashScreenOnStartup", "UseSnap",
    "TurnOnSound", "DefaultZoneColor", "ActuatedDefaultPhases", "PretimedDefaultPhases"};

// The first ten run parallel to kRecordFields. The last two hold the integer fields surface and
// type, which the tests check separately.
const std::vector<std::string> kRecordNames = {
    "DefaultDesignSpeed", "DefaultFreeSpeed", "DefaultVmin", "DefaultAlpha", "DefaultBeta",
    "DefaultSpeedLimit", "DefaultTruckSpeedLimit", "DefaultJamDensity", "DefaultK0",
    "DefaultSIRLen", "DefaultPavementType", "DefaultSegType"};

// The position is the record number: kSubkeys[i] stores SegmentTypeRecords[i], so OnRamp is record
// 2, UrbanCorridor record 6 and Highway record 10. Reordering the list would pair records with the
// wrong sections.
const std::vector<std::string> kSubkeys = {
    "DefaultSeg", "FreewayMainLine", "OnRamp", "OffRamp", "FreewayWeavingSection",
    "UrbanExpressway", "UrbanCorridor", "UrbanSecondaryCorridor", "UrbanAuxiliaryRoad",
    "UrbanBranchRoad", "Highway"};

using S = UserDefinedSettings;

// The pointer to member lets one loop reach the setting in whichever object is at hand, as
// s.*r.member, so tests can fill and compare whole tables without naming each setting.
struct ColorRow {
  UserSetting<COLORREF> S::*member;
  const char* name;
  COLORREF defaultValue;
};
struct IntRow {
  UserSetting<int> S::*member;
  const char* name;
  int defaultValue;
};
struct DoubleRow {
  UserSetting<double> S::*member;
  const char* name;
  double defaultValue;
};

const std::vector<ColorRow> kColors = {
    {&S::DefaultArterialColor, "DefaultArterialColor", 0x808080},
    {&S::DefaultFreewayColor, "DefaultFreewayColor", 0x808080},
    {&S::DefaultRampColor, "DefaultRampColor", 0x808080},
    {&S::DefaultHwyColor, "DefaultHwyColor", 0xFF0000},
    {&S::DefaultHOVColor, "DefaultHOVColor", 0xFFFF00},
    {&S::DefaultBackgroundColor, "DefaultBackgroundColor", 0},
    {&S::DefaultZoneColor, "DefaultZoneColor", 0x32582C},
};
const std::vector<IntRow> kInts = {
    {&S::GridPixels, "GridPixels", 50},
    {&S::DelLinkForPathSet, "DelLinkForPathSet", 0},
    {&S::TwoWayAutoPop, "TwoWayAutoPop", 1},
    {&S::AllowUndo, "AllowUndo", 1},
    {&S::ShowGrid, "ShowGrid", 0},
    {&S::ShowNodes, "ShowNodes", 0},
    {&S::ShowLinks, "ShowLinks", 0},
    {&S::ShowSegments, "ShowSegments", 1},
    {&S::ShowLanes, "ShowLanes", 0},
    {&S::ShowLaneConnect, "ShowLaneConnect", 0},
    {&S::ShowSensors, "ShowSensors", 0},
    {&S::ShowTurnProhibits, "ShowTurnProhibits", 0},
    {&S::ShowVMS, "ShowVMS", 0},
    {&S::ShowZones, "ShowZones", 0},
    {&S::ShowSuperZones, "ShowSuperZones", 0},
    {&S::ShowNewFileOnStartup, "ShowNewFileOnStartup", 1},
    {&S::ShowSplashScreenOnStartup, "ShowSplashScreenOnStartup", 1},
    {&S::UseSnap, "UseSnap", 0},
    {&S::TurnOnSound, "TurnOnSound", 1},
    {&S::ActuatedDefaultPhases, "ActuatedDefaultPhases", 0},
    {&S::PretimedDefaultPhases, "PretimedDefaultPhases", 0},
};
const std::vector<DoubleRow> kDoubles = {{&S::SnapGranularity, "SnapGranularity", 10.0}};

// The record fields in stored order, with the built-in defaults of a record.
struct FieldRow {
  double CSegmentTrafficAttr::*field;
  double defaultValue;
};
const std::vector<FieldRow> kRecordFields = {
    {&CSegmentTrafficAttr::designSpeed, 100},    {&CSegmentTrafficAttr::freeFlowSpeed, 100},
    {&CSegmentTrafficAttr::minSpeed, 0.9},       {&CSegmentTrafficAttr::alpha, 0.504},
    {&CSegmentTrafficAttr::beta, 1.942},         {&CSegmentTrafficAttr::speedLimit, 100},
    {&CSegmentTrafficAttr::truckSpeedLimit, 65}, {&CSegmentTrafficAttr::jamDensity, 0.115},
    {&CSegmentTrafficAttr::breakpointDensity, 0}, {&CSegmentTrafficAttr::sirLength, 150},
};

std::string SubkeyPath(const std::string& subkey) { return std::string(kMainKey) + "\\" + subkey; }

class UserSettingsTest : public ::testing::Test {
 protected:
  // folder_ must stay above file_, whose initialiser calls Root(), because members are built in
  // declaration order. GoogleTest builds a new fixture for each test.
  test_files::TempFolder folder_{"settings"};
  fs::path file_ = folder_.Root() / "Corvane" / "settings.ini";
};

void ExpectAllDefaults(const UserDefinedSettings& s) {
  for (const auto& r : kColors) {
    EXPECT_EQ((s.*r.member).name, r.name);
    EXPECT_EQ((s.*r.member).value, r.defaultValue) << r.name;
  }
  for (const auto& r : kInts) {
    EXPECT_EQ((s.*r.member).name, r.name);
    EXPECT_EQ((s.*r.member).value, r.defaultValue) << r.name;
  }
  for (const auto& r : kDoubles) {
    EXPECT_EQ((s.*r.member).name, r.name);
    EXPECT_DOUBLE_EQ((s.*r.member).value, r.defaultValue) << r.name;
  }
  for (int i = 0; i < S::kSegmentRecordCount; ++i) {
    const CSegmentTrafficAttr& rec = s.SegmentTypeRecords[i];
    for (const auto& f : kRecordFields) EXPECT_DOUBLE_EQ(rec.*f.field, f.defaultValue) << "record " << i;
    EXPECT_EQ(rec.surface, 0);
    // Records from 1 up have their own number as type. Record 0 has type 1 and so shares it with
    // record 1.
    EXPECT_EQ(rec.type, i == 0 ? 1 : i);
  }
}

}  // namespace

TEST_F(UserSettingsTest, FreshMachineGivesDefaultsAndWritesEveryValueOnlyAtTheEnd) {
  {
    UserDefinedSettings s(file_);
    ExpectAllDefaults(s);
    // The keys exist from start-up on, empty; nothing reaches the disk before the end.
    EXPECT_TRUE(s.Store().KeyExists(kMainKey));
    for (const auto& subkey : kSubkeys) {
      EXPECT_TRUE(s.Store().KeyExists(SubkeyPath(subkey))) << subkey;
      EXPECT_TRUE(s.Store().ValueNames(SubkeyPath(subkey)).empty());
    }
    EXPECT_FALSE(fs::exists(file_));
  }
  ASSERT_TRUE(fs::exists(file_));

  // A second store reads the file from disk, so the checks below see what was written, not what
  // the first object held in memory.
  SettingsStore stored(file_);
  EXPECT_EQ(stored.ValueNames(kMainKey), kMainNames);
  for (int i = 0; i < S::kSegmentRecordCount; ++i) {
    const std::string path = SubkeyPath(kSubkeys[i]);
    EXPECT_EQ(stored.ValueNames(path), kRecordNames) << path;
    EXPECT_EQ(*stored.FindValue(path, "DefaultSegType"), std::to_string(i == 0 ? 1 : i));
    EXPECT_EQ(*stored.FindValue(path, "DefaultAlpha"), "0.504");
    EXPECT_EQ(*stored.FindValue(path, "DefaultVmin"), "0.9");
    EXPECT_EQ(*stored.FindValue(path, "DefaultDesignSpeed"), "100");
  }
  // Whole doubles are stored without a decimal point and colours as decimal numbers: 0xFFFF00
  // becomes 16776960 and 0x32582C becomes 3299372.
  EXPECT_EQ(*stored.FindValue(kMainKey, "SnapGranularity"), "10");
  EXPECT_EQ(*stored.FindValue(kMainKey, "DefaultHOVColor"), "16776960");
  EXPECT_EQ(*stored.FindValue(kMainKey, "DefaultZoneColor"), "3299372");
  EXPECT_EQ(*stored.FindValue(kMainKey, "GridPixels"), "50");
}

TEST_F(UserSettingsTest, EveryValueSurvivesWriteBackAndReread) {
  {
    UserDefinedSettings s(file_);
    // Counting up gives each colour a value of its own, so two that changed places on the way
    // would show. The reading half has to start from the same number and walk the table in the
    // same order.
    COLORREF colour = 0x00ABCDEF;
    for (const auto& r : kColors) (s.*r.member).value = colour++;
    int n = 100;
    for (const auto& r : kInts) (s.*r.member).value = n++;
    s.SnapGranularity.value = 2.5;
    for (int i = 0; i < S::kSegmentRecordCount; ++i) {
      CSegmentTrafficAttr& rec = s.SegmentTypeRecords[i];
      // Each field adds 1.5 before it is stored, so record 0 gets 1.625, 3.125 and so on, and no
      // two fields share a value, even across records. The largest, 115.125 in record 10, just
      // fits the six significant digits that the text form keeps; longer values would fail the
      // comparison.
      double v = 10.0 * i + 0.125;
      for (const auto& f : kRecordFields) rec.*f.field = (v += 1.5);
      // Keeps the surface within 0 to 9, so record 10 gets 0. A stored 12 is refused on reading,
      // as the damaged-file test shows.
      rec.surface = i % 10;
      rec.type = i == 0 ? 7 : 1;  // record 0 keeps its own type; the others are written as theirs
    }
  }
  // This object writes back too when the test body ends, which is in time because the fixture and
  // its folder are destroyed later.
  UserDefinedSettings s(file_);
  COLORREF colour = 0x00ABCDEF;
  for (const auto& r : kColors) EXPECT_EQ((s.*r.member).value, colour++) << r.name;
  int n = 100;
  for (const auto& r : kInts) EXPECT_EQ((s.*r.member).value, n++) << r.name;
  EXPECT_DOUBLE_EQ(s.SnapGranularity.value, 2.5);
  for (int i = 0; i < S::kSegmentRecordCount; ++i) {
    const CSegmentTrafficAttr& rec = s.SegmentTypeRecords[i];
    double v = 10.0 * i + 0.125;
    for (const auto& f : kRecordFields) EXPECT_DOUBLE_EQ(rec.*f.field, v += 1.5) << "record " << i;
    EXPECT_EQ(rec.surface, i % 10);
    EXPECT_EQ(rec.type, i == 0 ? 7 : i);
  }
  // The scratch settings hold the last record handled at start-up (record 10).
  EXPECT_DOUBLE_EQ(s.DefaultSIRLen.value, s.SegmentTypeRecords[10].sirLength);
  EXPECT_EQ(s.DefaultSegType.value, 10);
}

TEST_F(UserSettingsTest, RecordTypesAsTheStoredDefaultSegTypeSays) {
  test_files::WriteBytes(file_,
            "[Software\\Corvane\\Settings\\DefaultSeg]\nDefaultSegType=5\n"
            "[Software\\Corvane\\Settings\\Highway]\nDefaultSegType=3\nDefaultFreeSpeed=80\n");
  {
    UserDefinedSettings s(file_);
    EXPECT_EQ(s.SegmentTypeRecords[0].type, 5);
    EXPECT_EQ(s.SegmentTypeRecords[10].type, 3);  // read as stored ...
    EXPECT_DOUBLE_EQ(s.SegmentTypeRecords[10].freeFlowSpeed, 80);
    // The argument counts from 0 and picks the record one place further on: 0 gives record 1 and 9
    // gives record 10. It goes by place and not by type, since record 10 holds type 3 here. The
    // values just outside, -1 and 10, give null, so -1 doesn't lead to record 0.
    EXPECT_EQ(s.FindSegmentTypeRecord(9), &s.SegmentTypeRecords[10]);
    EXPECT_EQ(s.FindSegmentTypeRecord(0), &s.SegmentTypeRecords[1]);
    EXPECT_EQ(s.FindSegmentTypeRecord(-1), nullptr);
    EXPECT_EQ(s.FindSegmentTypeRecord(10), nullptr);
  }
  SettingsStore stored(file_);
  EXPECT_EQ(*stored.FindValue(SubkeyPath("DefaultSeg"), "DefaultSegType"), "5");
  EXPECT_EQ(*stored.FindValue(SubkeyPath("Highway"), "DefaultSegType"), "10");  // ... written as its own
  EXPECT_EQ(*stored.FindValue(SubkeyPath("Highway"), "DefaultFreeSpeed"), "80");
}

TEST_F(UserSettingsTest, DamagedFileGivesDefaultsForWhatIsDamagedOnly) {
  // Some lines end in \n and others in \r\n, and both must parse. A hex escape swallows every hex
  // digit after it, so \x02 and \xFF rely on the blank and the backslash that follow; a letter
  // from a to f there would change the byte.
  test_files::WriteBytes(file_,
            "[Software\\Corvane\\Settings]\n"
            "GridPixels=80\n"
            "ShowGrid=1\n"
            "this line is garbage\n"
            "SnapGranularity=abc\n"            // not a number
            "ShowNodes=1x\n"                   // trailing junk
            "ShowLinks=\n"                     // empty
            "ShowLanes= 1 \n"                  // blanks are fine
            "DefaultHwyColor=-5\n"             // colours are unsigned
            "DefaultRampColor=4294967296\n"    // wider than 32 bits
            "DefaultHOVColor=255\n"
            "AllowUndo=99999999999\n"          // wider than an int
            "UseSnap=0x1\n"                    // decimal only
            "\x01\x02 more garbage \xFF\n"
            "[Software\\Corvane\\Settings\\UrbanCorridor]\r\n"
            "DefaultFreeSpeed=60\r\n"
            "DefaultAlpha=x1\r\n"
            "DefaultBeta=1e999\r\n"            // out of range
            "DefaultSegType=99\r\n"            // no such record type
            "DefaultPavementType=12\r\n"       // no such surface
            "[Software\\Corvane\\Settings\\OnRamp]\n"
            "DefaultPavementType=3\n"
            "DefaultSIRLen=2");               // the file ends in the middle of a line
  {
    UserDefinedSettings s(file_);
    EXPECT_EQ(s.GridPixels.value, 80);
    EXPECT_EQ(s.ShowGrid.value, 1);
    EXPECT_DOUBLE_EQ(s.SnapGranularity.value, 10.0);
    EXPECT_EQ(s.ShowNodes.value, 0);
    EXPECT_EQ(s.ShowLinks.value, 0);
    EXPECT_EQ(s.ShowLanes.value, 1);
    EXPECT_EQ(s.DefaultHwyColor.value, 0xFF0000u);
    EXPECT_EQ(s.DefaultRampColor.value, 0x808080u);
    EXPECT_EQ(s.DefaultHOVColor.value, 255u);
    EXPECT_EQ(s.AllowUndo.value, 1);
    EXPECT_EQ(s.UseSnap.value, 0);
    EXPECT_EQ(s.TurnOnSound.value, 1);

    const CSegmentTrafficAttr& corridor = s.SegmentTypeRecords[6];
    EXPECT_DOUBLE_EQ(corridor.freeFlowSpeed, 60);
    EXPECT_DOUBLE_EQ(corridor.alpha, 0.504);
    EXPECT_DOUBLE_EQ(corridor.beta, 1.942);
    // The stored 99 is refused, so the record falls back to its own number, 6.
    EXPECT_EQ(corridor.type, 6);
    EXPECT_EQ(corridor.surface, 0);
    const CSegmentTrafficAttr& onRamp = s.SegmentTypeRecords[2];
    EXPECT_EQ(onRamp.surface, 3);
    EXPECT_DOUBLE_EQ(onRamp.sirLength, 2);  // a cut value that still parses is taken as it is
  }
  // The write-back repairs the file.
  SettingsStore stored(file_);
  EXPECT_EQ(*stored.FindValue(kMainKey, "SnapGranularity"), "10");
  EXPECT_EQ(*stored.FindValue(SubkeyPath("UrbanCorridor"), "DefaultSegType"), "6");
  EXPECT_EQ(*stored.FindValue(SubkeyPath("UrbanCorridor"), "DefaultAlpha"), "0.504");
  std::vector<std::string> names = stored.ValueNames(kMainKey), expected = kMainNames;
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);  // every value once; the ones read keep their place in the file
  EXPECT_EQ(stored.FindValue(kMainKey, "this line is garbage"), nullptr);
}

TEST_F(UserSettingsTest, NoPlaceForSettingsKeepsDefaultsAndWritesNothing) {
  // The braces matter: with round brackets this line would declare a function and build no object.
  UserDefinedSettings s{fs::path()};
  ExpectAllDefaults(s);
  EXPECT_FALSE(s.Store().KeyExists(kMainKey));
}

TEST_F(UserSettingsTest, TypedReadsParseOrKeep) {
  SettingsStore store(file_);
  RegistryKey key;
  ASSERT_TRUE(key.Create(store, kMainKey));
  struct Row {
    const char* stored;  // null: value absent
    int expectedInt;
    double expectedDouble;
    COLORREF expectedColour;
  };
  // Start values: int 50, double 10, colour 0x808080.
  const std::vector<Row> rows = {
      {"80", 80, 80, 80},
      {"", 50, 10, 0x808080},
      {nullptr, 50, 10, 0x808080},
      {"-3", -3, -3, 0x808080},
      {"0.504", 50, 0.504, 0x808080},
      {"1.5e2", 50, 150, 0x808080},
      {"4294967295", 50, 4294967295.0, 0xFFFFFFFF},
      {"12,5", 50, 10, 0x808080},
      {"nan", 50, 10, 0x808080},
  };
  for (const Row& r : rows) {
    UserSetting<int> i{"Value", 50};
    UserSetting<double> d{"Value", 10.0};
    UserSetting<COLORREF> c{"Value", 0x808080};
    RegistryKey k;
    // The distance from the start of rows gives each row its own key, Case0, Case1 and so on, so
    // the absent row can't see an earlier row's value. This needs r to be a reference into rows,
    // not a copy.
    const std::string path = std::string(kMainKey) + "\\Case" + std::to_string(&r - rows.data());
    ASSERT_TRUE(k.Create(store, path));
    if (r.stored) k.SetString("Value", r.stored);
    S::ReadIntSetting(k, i);
    S::ReadDoubleSetting(k, d);
    S::ReadColorSetting(k, c);
    const std::string label = r.stored ? r.stored : "(absent)";
    EXPECT_EQ(i.value, r.expectedInt) << label;
    EXPECT_DOUBLE_EQ(d.value, r.expectedDouble) << label;
    EXPECT_EQ(c.value, r.expectedColour) << label;
  }
}

namespace {

// A process locale that would print 1234.5 as "1.234,5".
struct CommaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The character with the value 3, not the digit: groups of three. A stream that followed this
  // locale would print 1234567 as 1.234.567.
  std::string do_grouping() const override { return "\3"; }
};

}  // namespace

TEST_F(UserSettingsTest, NumberFormatsIgnoreTheProcessLocale) {
  // The locale owns the facet and deletes it, so this new needs no delete. A locale with an added
  // facet has no name, and making it global isn't bound to change the C locale, so setlocale is
  // called separately below.
  const std::locale savedGlobal = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  // Copied into a string because later setlocale calls may overwrite the text behind the returned
  // pointer.
  const std::string savedC = std::setlocale(LC_ALL, nullptr);
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8"}) {
    if (std::setlocale(LC_ALL, name) != nullptr) break;  // a C locale with a decimal comma, when installed
  }

  SettingsStore store(file_);
  RegistryKey key;
  ASSERT_TRUE(key.Create(store, kMainKey));
  struct Row {
    double value;
    const char* text;
    double readBack;  // six significant digits survive
  };
  // Only six significant digits are written: 0.1234567 is rounded to 0.123457, and 1234567 becomes
  // 1.23457e+06 and reads back as 1234570. In these two rows readBack therefore differs from
  // value.
  for (const Row& r : std::vector<Row>{{10.0, "10", 10.0},
                                       {0.504, "0.504", 0.504},
                                       {1234.5, "1234.5", 1234.5},
                                       {1.942, "1.942", 1.942},
                                       {0.1234567, "0.123457", 0.123457},
                                       {1234567.0, "1.23457e+06", 1234570.0},
                                       {-0.9, "-0.9", -0.9}}) {
    S::WriteDoubleSetting(key, UserSetting<double>{"D", r.value});
    EXPECT_EQ(*store.FindValue(kMainKey, "D"), r.text);
    UserSetting<double> back{"D", 0.0};
    S::ReadDoubleSetting(key, back);
    EXPECT_DOUBLE_EQ(back.value, r.readBack) << r.text;
  }
  S::WriteIntSetting(key, UserSetting<int>{"I", 1234567});
  EXPECT_EQ(*store.FindValue(kMainKey, "I"), "1234567");
  S::WriteColorSetting(key, UserSetting<COLORREF>{"C", 0xFFFF00});
  EXPECT_EQ(*store.FindValue(kMainKey, "C"), "16776960");
  key.SetString("D", "1234.5");
  UserSetting<double> d{"D", 0.0};
  S::ReadDoubleSetting(key, d);
  EXPECT_DOUBLE_EQ(d.value, 1234.5);

  // Both locales belong to the whole process and would otherwise carry over into the tests that
  // run next.
  std::setlocale(LC_ALL, savedC.c_str());
  std::locale::global(savedGlobal);
}

TEST_F(UserSettingsTest, SingletonWritesBackAtLastReleaseAndReadsOnNextCreation) {
  using Holder = SingletonPtr<UserDefinedSettings>;
  // With another holder alive the releases below wouldn't be the last, so neither the write-back
  // nor the throw from Instance() could be seen.
  if (Holder::HolderCount() != 0) {
    GTEST_SKIP() << "static holders keep the settings alive in this program";
  }
  const test_settings::ScopedSettingsHome home;
  const fs::path file = home.SettingsFile();

  EXPECT_THROW(Holder::Instance(), AccessError);
  {
    Holder first;
    {
      Holder second;
      second->GridPixels.value = 77;
      second->SegmentTypeRecords[4].alpha = 0.75;
    }
    EXPECT_FALSE(fs::exists(file));  // a holder remains: nothing written yet
    EXPECT_EQ(first->GridPixels.value, 77);
  }
  EXPECT_TRUE(fs::exists(file));
  EXPECT_THROW(Holder::Instance(), AccessError);
  {
    Holder again;
    EXPECT_EQ(again->GridPixels.value, 77);
    EXPECT_DOUBLE_EQ(again->SegmentTypeRecords[4].alpha, 0.75);
  }
}

// A test that needs the settings gets them from a temporary home of its own, whatever the
// environment it runs in: the user's own settings file (here a stand-in home) is neither read nor
// written, and the environment is as it was afterwards.
TEST(TestUserSettings, LiveInATemporaryHomeAndNeverTouchTheUsersFile) {
  if (SingletonPtr<UserDefinedSettings>::HolderCount() != 0) {
    GTEST_SKIP() << "static holders keep the settings alive in this program";
  }
  const test_settings::ScopedSettingsHome user;
  test_files::WriteBytes(user.SettingsFile(), "[Software\\Corvane\\Settings]\nGridPixels=31\n");
  {
    test_settings::ScopedUserSettings settings;
    EXPECT_EQ(settings->Store().FilePath(), settings.Home().SettingsFile());
    EXPECT_NE(settings.Home().Folder(), user.Folder());
    EXPECT_EQ(settings->GridPixels.value, 50);  // the default, not the user's 31
    settings->GridPixels.value = 77;
  }
  // Compared byte for byte, because a write-back would add all the other names even if no value
  // had changed.
  EXPECT_EQ(test_files::ReadBytes(user.SettingsFile()), "[Software\\Corvane\\Settings]\nGridPixels=31\n");
  EXPECT_STREQ(std::getenv("XDG_CONFIG_HOME"), user.Folder().c_str());
}

// The settings are written back at the program's end by the destructor of a holder that is a
// static object, after the main thread's own thread-local objects are gone. That write goes through
// the write door as any other, which must use nothing of the thread's that is gone by then: a
// program that wrote files through the door before it ended aborted there ("free(): invalid size",
// "double free or corruption") or hung. Checked in a child process that ends so, under the
// sanitizers in their build.
TEST(UserSettingsAtExit, AreWrittenBackAndTheProcessEndsCleanly) {
  // The same test runs in two processes. The parent skips this block, starts the child and judges
  // how it ended. The child does the work and returns, and its static holder is destroyed only
  // when the process exits.
  if (test_child::IsChildRun()) {
    // Files written through the door on this thread first, as any session's work does.
    const std::string folder = std::getenv("XDG_CONFIG_HOME");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(platform::AppendRecord(folder + "/work.txt", "record\n"));
    static SingletonPtr<UserDefinedSettings> holder;
    holder->GridPixels.value = 77;
    return;
  }
  // The child takes its folder from XDG_CONFIG_HOME, so this home has to be in place before the
  // child starts and last until its file has been read.
  const test_settings::ScopedSettingsHome home;
  const test_child::Outcome ended = test_child::RunTestInChild(test_child::CurrentTest(), "at exit");
  EXPECT_TRUE(test_child::ChildTestPassed(ended)) << ended.Describe();
  // The child's test body is over before the static holder is destroyed, so a crash in that
  // destructor comes too late for an assertion there and has to be caught from the exit code and
  // the error output.
  EXPECT_EQ(ended.exitCode, 0) << ended.Describe();
  EXPECT_EQ(ended.standardError.find("AddressSanitizer"), std::string::npos) << ended.Describe();
  ASSERT_TRUE(fs::exists(home.SettingsFile())) << ended.Describe();
  EXPECT_NE(test_files::ReadBytes(home.SettingsFile()).find("GridPixels=77"), std::string::npos);
}
