#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dtainput/DtaParams.h"
#include "dtainput/SocioEconomicData.h"
#include "tests/support/TempFiles.h"

namespace {

using Codes = std::vector<std::int16_t>;

TEST(SocioEco, WordsBecomeCodes) {
  struct Case {
    const char* first;
    const char* second;
    const char* third;
    Codes codes;
  };
  const Case cases[] = {
      {"WO", "NI", "L", {0, 0, 0}}, {"LE", "IV", "M", {1, 1, 1}}, {"XX", "VI", "H", {2, 2, 2}},
      {"wo", "HV", "L", {2, 3, 0}}, {"WO", "IH", "M", {0, 4, 1}}, {"LE", "ni", "l", {1, 5, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " " + c.second + " " + c.third);
    EXPECT_EQ(TravellerCodes(c.first, c.second, c.third), c.codes);
  }
}

// A draw falls in the band (c, c + share] of a class; past the last band it takes the last class.
TEST(SocioEco, DrawsPickAClassByShare) {
  const CSocioEcoRecord a{1, 2, 0.3, {0, 0, 0}};
  const CSocioEcoRecord b{1, 2, 0.7, {1, 1, 1}};
  const CSocioEcoRecord half{1, 2, 0.5, {2, 2, 2}};
  EXPECT_EQ(PickTravellerClass({&a, &b}, 0.3), &a);
  EXPECT_EQ(PickTravellerClass({&a, &b}, 0.31), &b);
  EXPECT_EQ(PickTravellerClass({&a, &b}, 1.0), &b);
  EXPECT_EQ(PickTravellerClass({&a, &b}, 1e-9), &a);
  EXPECT_EQ(PickTravellerClass({&half}, 0.4), &half);
  EXPECT_EQ(PickTravellerClass({&half}, 0.9), &half);
  EXPECT_EQ(PickTravellerClass({&a, &half}, 0.9), &half);
  EXPECT_EQ(PickTravellerClass({}, 0.5), nullptr);
}

class SocioEcoFile : public ::testing::Test {
 protected:
  void SetUp() override {
    params_.InputDirectory = dir_.Folder();
    data_.SetParams(&params_);
    data_.RandomStream().SetSeed(12345);
    ::testing::internal::CaptureStderr();
  }
  void TearDown() override { ::testing::internal::GetCapturedStderr(); }
  void Write(const std::string& text) const { dir_.Write("socioeco.dat", text); }

  std::vector<CTravellerSample> Draw(int origin, int destination, CSocioEconomicData::Interval interval, int count) {
    std::vector<CTravellerSample> out;
    std::unique_ptr<CTravellerSampleIterator> it = data_.SampleTravellers(origin, destination, interval, count);
    for (it->First(); !it->IsDone(); it->Next()) out.push_back(it->CurrentSample());
    return out;
  }

  test_files::TempFolder dir_;
  CDtaParams params_;
  CSocioEconomicData data_;
};

const CSocioEconomicData::Interval kSeven{25200, 26100};

TEST_F(SocioEcoFile, ReadKeepsTheIntervalsRecords) {
  Write("# o d start end purpose information income share\n"
        "12 34 25200 26100 WO NI L 0.35\n"
        "12 34 26100 27000 LE IV M 0.5\n"
        "12 34 25200 26100 LE VI H .65\n"
        "12 35 25200 26100 WO NI L 1 \n"  // a share without a point ends the read
        "12 36 25200 26100 WO NI L 1.0\n");
  CReadResult r;
  EXPECT_TRUE(data_.Read(kSeven, &r));
  EXPECT_EQ(r.status, ReadStatus::Recovered);
  ASSERT_EQ(data_.GetRecordCount(), 2);
  EXPECT_EQ(data_.GetRecords()[0].Codes, (Codes{0, 0, 0}));
  EXPECT_EQ(data_.GetRecords()[0].Share, 0.35);
  EXPECT_EQ(data_.GetRecords()[1].Codes, (Codes{1, 2, 2}));
  EXPECT_EQ(data_.GetInterval(), kSeven);
  EXPECT_EQ(data_.GetShare(12, 34, kSeven, {1, 2, 2}), 0.65);
  EXPECT_EQ(data_.GetShare(12, 34, kSeven, {1, 2}), 0.0);
  EXPECT_EQ(data_.GetShare(12, 35, kSeven, {0, 0, 0}), 0.0);
  EXPECT_EQ(data_.GetCodeCount(), 3);
  EXPECT_EQ(data_.GetCodeValueCount(1), 5);
  EXPECT_EQ(data_.GetCodeValueCount(2), 3);

  // No record of the interval, or no file: false.
  EXPECT_FALSE(data_.Read({0, 900}));
  std::filesystem::remove(dir_.Path("socioeco.dat"));
  EXPECT_FALSE(data_.Read(kSeven, &r));
  EXPECT_FALSE(r.opened);
}

// The interval's records are read once; another interval reads the file again.
TEST_F(SocioEcoFile, OneReadPerInterval) {
  Write("1 2 25200 26100 LE NI L 1.0\n1 2 26100 27000 WO IV M 1.0\n");
  EXPECT_EQ(Draw(1, 2, kSeven, 1)[0].Codes, (Codes{1, 0, 0}));
  Write("1 2 25200 26100 WO HV M 1.0\n1 2 26100 27000 WO IV M 1.0\n");
  EXPECT_EQ(Draw(1, 2, kSeven, 1)[0].Codes, (Codes{1, 0, 0}));  // held, not read again
  EXPECT_EQ(Draw(1, 2, {26100, 27000}, 1)[0].Codes, (Codes{0, 1, 1}));
  EXPECT_EQ(data_.GetRecordCount(), 1);
  EXPECT_EQ(Draw(1, 2, kSeven, 1)[0].Codes, (Codes{0, 3, 1}));
}

// Every draw gives a traveller: without a file, for a pair without records, and when the shares
// of a pair add up to less than 1.
TEST_F(SocioEcoFile, NoTravellerIsLost) {
  const CTravellerSample plain{1.0, {0, 0, 0}};
  EXPECT_EQ(Draw(7, 8, kSeven, 10), std::vector<CTravellerSample>(10, plain));
  EXPECT_TRUE(Draw(7, 8, kSeven, 0).empty());

  // (The interval without a file stays held as it is: the next ones are others.)
  const CSocioEconomicData::Interval eight{28800, 29700};
  Write("1 2 28800 29700 LE NI L 0.25\n1 2 28800 29700 WO IV M 0.25\n");
  EXPECT_EQ(Draw(3, 4, eight, 10), std::vector<CTravellerSample>(10, plain));
  const std::vector<CTravellerSample> half = Draw(1, 2, eight, 1000);
  ASSERT_EQ(half.size(), 1000u);
  int first = 0;
  for (const CTravellerSample& s : half) first += s.Codes == Codes{1, 0, 0} ? 1 : 0;
  EXPECT_GT(first, 180);  // about a quarter; the rest falls to the last class
  EXPECT_LT(first, 320);

  // Shares 0.3 and 0.7 split the draws about so.
  Write("1 2 26100 27000 LE NI L 0.3\n1 2 26100 27000 WO IV M 0.7\n");
  int light = 0;
  for (const CTravellerSample& s : Draw(1, 2, {26100, 27000}, 1000)) light += s.Share == 0.3 ? 1 : 0;
  EXPECT_GT(light, 240);
  EXPECT_LT(light, 360);
}

}  // namespace
