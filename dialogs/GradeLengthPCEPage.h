#pragma once

#include <QString>

#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "core/Matrix.h"
#include "dialogs/PropertySheet.h"
#include "network/TrafficNetworkContents.h"

class CGridCtrl;
class QLineEdit;
class QListWidget;
class QPushButton;

// The grade/length PCE table page ("PCE设置"): for every road grade (percent) a table of rows, each
// a length (miles) and nine passenger-car equivalents, one per truck-share break point. The owner
// hands it the network's break points and table, runs the sheet and takes both back after OK; the
// page reads and writes no file.
//
// Each table keeps its own rows. Grades are unique: a grade that another table has is refused, on
// adding a table as on changing the grade of the one shown, with the question "坡度存在" until the
// user gives a new grade or cancels. List line i names table i, in ascending grade.
//
// Controls: break points 1086 to 1094 (0 to 100), grade edit 1028 "坡度(%):" (0 to 100) with its
// up-down 1018, buttons 1258 "增加拷贝", 1253 "增加空表", 1118 "删除", grade list 1257, grid 1141.
//
// A cell takes only what a run can use: a length from 0 to 1000 miles in column 0, a PCE from
// 0.01 up to the most vehicles an OD cell may stand for in the others. Any other text, the empty
// one too, is refused where it is typed, with the column's range message, and the cell keeps what
// it held; the sheet's OK then stays on the page. Without a table the grid has no rows.
class CGradeLengthPCEPage : public CPropertyPage {
  Q_OBJECT
 public:
  // One grade's values: row i holds the length in column 0 and the factors in columns 1 to 9.
  struct Table {
    int grade = 0;
    CDenseMatrix values;
  };
  static constexpr int kColumns = 10;
  // Rows of a new table when the page has none to take the count from.
  static constexpr int kDefaultRows = 6;

  explicit CGradeLengthPCEPage(QWidget* parent = nullptr);
  ~CGradeLengthPCEPage() override;

  // The first nine values; 0 for those missing.
  void SetTruckShareSplits(const std::vector<int>& splits);
  // Exactly the nine break points.
  std::vector<int> GetTruckShareSplits() const;
  // Replaces the tables: one per grade, in ascending grade, each with the grade's rows (factors
  // beyond the ninth dropped, missing ones 0).
  void SetGradeTable(const CGradeLengthPceTable& table);
  // The tables as the network keeps them: per grade its rows in ascending length.
  CGradeLengthPceTable GetGradeTable();

  bool OnInitDialog() override;

  // Asks for a text (caption, prompt, proposed text); nothing when the user cancels. By default
  // the text-input dialog.
  std::function<std::optional<QString>(const QString&, const QString&, const QString&)> askText;

  const std::deque<Table>& Tables() const { return tables_; }
  int GetCurrentIndex() const { return current_; }
  CGridCtrl& Grid() const { return *grid_; }

  int m_nGrade = 0;
  std::array<int, 9> m_nSplits{};

 public slots:
  void OnAddCopy() { AddTable(true); }
  void OnAddEmpty() { AddTable(false); }
  void OnDeleteTable();
  void OnSelchangeGradeList();

 protected:
  bool DoDataExchange(bool saveAndValidate) override;

 private:
  void ClearTables() { tables_.clear(); }
  void SortTablesByGrade();
  void ShowTable(int index);
  void StoreGridToTable(int index);
  void ClearGrid();
  void AddTable(bool copy);
  // A grade no table has, starting from `grade` and asking while it is taken; nothing when the
  // user cancels. `except` is a table whose own grade does not count.
  std::optional<int> UniqueGrade(int grade, int except);
  int IndexOfGrade(int grade) const;
  // The list's lines from the tables, with line `select` selected (none for -1).
  void FillList(int select);
  void SelectLine(int line);
  void StepGrade(int step);

  std::deque<Table> tables_;
  int current_ = -1;
  QListWidget* list_ = nullptr;
  QLineEdit* grade_ = nullptr;
  std::array<QLineEdit*, 9> splits_{};
  CGridCtrl* grid_ = nullptr;
  QPushButton* addCopy_ = nullptr;
  QPushButton* remove_ = nullptr;
};
