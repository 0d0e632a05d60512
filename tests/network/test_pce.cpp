// Grade/length passenger-car-equivalent lookup: bracket lookups in the column keys, the grades and
// the length rows, without interpolation.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "network/TrafficNetwork.h"

namespace {

class PceLookup : public testing::Test {
 protected:
  std::unique_ptr<CTrafficNetwork> holder_ = std::make_unique<CTrafficNetwork>();
  CTrafficNetwork& net = *holder_;
};

}  // namespace

TEST_F(PceLookup, DefaultTableAtGridAndInBetweenValues) {
  struct Case {
    double grade, trucks, length;
    double expected;
  };
  const Case cases[] = {
      // on the grid
      {2, 2, 0, 1.5},
      {6, 2, 1, 7.6},
      {5, 6, 0.33, 3},
      {4, 25, 1.5, 3},
      {3, 15, 0.25, 1.5},
      {2, 4, 1.5, 3},
      // between keys: the class whose lower bound lies below
      {3.7, 12, 0.8, 2.5},    // grade 3, column 10, row 0.75
      {5.5, 7, 0.4, 3},       // grade 5, column 6, row 0.33
      {4.99, 9.99, 0.4999, 2},  // grade 4, column 8, row 0.25
      {5, 2, 0.3299, 4},      // grade 5, row 0.25 (the next row starts at 0.33)
      {6, 24.9, 0.99, 3.5},   // grade 6, column 20, row 0.75
      // outside the table: the nearest end
      {1, 2, 0, 1.5},         // below the first grade: grade 2
      {9, 40, 5, 4},          // above everything: grade 6, column 25, row 1
      {9, 2, 0.3, 4.5},       // grade 6, row 0.25
      {-3, 1, -1, 1.5},
      {0, 0, 0, 1.5},         // what the packet generator asks
      {4, 1, 10, 5},          // column 2 of grade 4's last row
  };
  for (const Case& k : cases) {
    EXPECT_EQ(net.LookupGradeLengthPce(k.grade, k.trucks, k.length), k.expected)
        << "grade " << k.grade << " trucks " << k.trucks << " length " << k.length;
  }
}

TEST_F(PceLookup, EveryCellIsReadAtItsKeysAndUpToTheNextKey) {
  const std::vector<int>& columns = net.GetPceColumnKeys();
  ASSERT_EQ(columns, (std::vector<int>{2, 4, 5, 6, 8, 10, 15, 20, 25}));
  for (const auto& [grade, rows] : net.GetGradeLengthPceTable()) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const double length = rows[r].lengthKey;
      const double lengthBelowNext = r + 1 < rows.size() ? rows[r + 1].lengthKey - 1e-9 : length + 10;
      for (std::size_t c = 0; c < columns.size(); ++c) {
        const double trucks = columns[c];
        const double trucksBelowNext = c + 1 < columns.size() ? columns[c + 1] - 1e-9 : trucks + 50;
        const double expected = rows[r].values.at(c);
        const std::string where = std::to_string(grade) + "/" + std::to_string(length) + "/" + std::to_string(trucks);
        EXPECT_EQ(net.LookupGradeLengthPce(grade, trucks, length), expected) << where;
        EXPECT_EQ(net.LookupGradeLengthPce(grade + 0.999, trucksBelowNext, lengthBelowNext), expected) << where;
      }
    }
  }
}

TEST_F(PceLookup, EditedAndIncompleteTables) {
  // An edited table is read as it stands.
  net.SetGradeLengthPceTable({0, 50}, {{-2, {{0.0, {1.1, 1.2}}}}, {1, {{0.0, {2.1, 2.2}}, {2.0, {3.1, 3.2}}}}});
  EXPECT_EQ(net.LookupGradeLengthPce(-5, 10, 0), 1.1);
  EXPECT_EQ(net.LookupGradeLengthPce(0.5, 50, 0), 1.2);
  EXPECT_EQ(net.LookupGradeLengthPce(1, 49, 1.9), 2.1);
  EXPECT_EQ(net.LookupGradeLengthPce(7, 60, 2), 3.2);

  // Without anything to read, a truck counts as one car.
  CGradeLengthPceTable table = net.GetGradeLengthPceTable();
  table[1][1].values = {3.1};  // row shorter than the column keys
  net.SetGradeLengthPceTable(net.GetPceColumnKeys(), table);
  EXPECT_EQ(net.LookupGradeLengthPce(1, 60, 2), 1.0);
  table[1].clear();  // a grade without rows
  net.SetGradeLengthPceTable(net.GetPceColumnKeys(), table);
  EXPECT_EQ(net.LookupGradeLengthPce(1, 0, 0), 1.0);
  net.SetGradeLengthPceTable(net.GetPceColumnKeys(), {});
  EXPECT_EQ(net.LookupGradeLengthPce(1, 0, 0), 1.0);
  net.ResetNetwork();
  net.SetGradeLengthPceTable({}, net.GetGradeLengthPceTable());
  EXPECT_EQ(net.LookupGradeLengthPce(2, 2, 0), 1.0);
}
