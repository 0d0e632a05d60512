#pragma once

#include <QDialog>
#include <QString>

#include <string_view>
#include <vector>

#include "core/TimeInterval.h"

class CGridCtrl;
class QLabel;
class QLineEdit;

// The observed data of one sensor ("检测数据录入"): one grid row per observation period with the
// period ("[07:00, 07:15]"), its flow ("%.0f") and its speed ("%.2f"); the sensor id (1181), its
// segment id (1183) and its type (1182) are shown read only above the grid (1184). The owner
// presets the periods and the values, runs the dialog and after OK takes the values back.
//
// A text typed into a value cell must be a number a run takes from the observation files as it is
// written (dtainput/ObservationFile.h: from 0 up to the largest whole count), and a flow a whole
// count; any other is refused where it is typed, with the column's range message, and the cell
// keeps what it held. A value NaN is none: its cell shows empty, and stays NaN unless a number is
// typed there. A cell emptied (Delete, or its text erased) is none where the period may be left
// without a value (SetEmptiable); elsewhere the files cannot say that a value is missing, and the
// empty text is refused like any other, with the range message and why. On OK every value cell
// is read back: a cell that still shows the value as it was written keeps the value exactly
// (130.4 shown as "130" stays 130.4), an empty one is none, any other text becomes its number. A
// value list is read only as far as it reaches: with no speeds, speeds typed into the grid are not
// kept; with no flows, nothing is shown.
class CDlgSensorData : public QDialog {
  Q_OBJECT
 public:
  explicit CDlgSensorData(QWidget* parent = nullptr);

  // `typeName` in GBK, as the network gives it.
  void SetSensorInfo(long sensorId, long segmentId, std::string_view typeName);
  void SetPeriods(const std::vector<CTimeInterval>& periods) { m_periods = periods; }
  void SetData(const std::vector<double>& flows, const std::vector<double>& speeds) {
    m_flows = flows;
    m_speeds = speeds;
  }
  void GetData(std::vector<double>& flows, std::vector<double>& speeds) const {
    flows = m_flows;
    speeds = m_speeds;
  }
  // The periods (by index) whose flow or speed may be left without a value: where the files the
  // values are written to hold none for the period (a value typed there is taken back by emptying
  // its cell). A period shown without a value may always stay without one.
  void SetEmptiable(const std::vector<bool>& flows, const std::vector<bool>& speeds) {
    emptiableFlows_ = flows;
    emptiableSpeeds_ = speeds;
  }

  // The observation files that do not pair with the network (GBK lines, each naming its file and
  // why): shown above the grid (the label "unpaired"), whose values for them are none (the owner
  // gives NaN). Empty: no note.
  void SetUnpairedFiles(std::string_view gbkLines);

  const CGridCtrl& Grid() const { return *grid_; }

  // The grid is set up from the members before the dialog shows, and has the keyboard, on its
  // focus cell (the first flow).
  int exec() override;
  // Reads the grid back and ends with OK.
  void accept() override;

 private:
  void OnInitDialog();
  void OnOK();
  // Reads column `col` of the data rows back into `values`; `format` is how the values were shown.
  void ReadColumn(int col, const char* format, std::vector<double>& values) const;
  // Whether the value cell (row, col) may be left empty: its period shows none or may have none.
  bool IsEmptiable(int row, int col) const;

  std::vector<CTimeInterval> m_periods;
  std::vector<double> m_flows;
  std::vector<double> m_speeds;
  std::vector<bool> emptiableFlows_;
  std::vector<bool> emptiableSpeeds_;
  long m_nSensorId = 0;
  long m_nSegmentId = 0;
  QString m_strType;

  QLineEdit* sensorId_ = nullptr;
  QLineEdit* segmentId_ = nullptr;
  QLineEdit* type_ = nullptr;
  CGridCtrl* grid_ = nullptr;
  QLabel* unpaired_ = nullptr;
};
