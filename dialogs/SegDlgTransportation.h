#pragma once

#include <QWidget>

class CSegment;
class QCheckBox;
class QComboBox;
class QLineEdit;

// The segment dialog's "节段交通参数" page: the segment's traffic attributes, toll flag, surface and
// road class. "设置默认参数" fills the attributes and the surface from the user's defaults for the
// road class selected (the class itself stays).
//
// Controls: combos 1023 "路面情况" and 1024 "节段类型"; check box 1075 "有收费站"; edits 1014 "α",
// 1015 "β" (shown "%.4f"), 1010 "设计速度" ("%.1f"), 1019 Ko and 1017 Kj ("%.4f"), 1012 Vf, 1013
// speed limit and 1016 truck speed limit ("%.1f"), 1018 Vmin ("%.3f"), 1020 SIR length ("%.1f");
// button 1136 "设置默认参数". A value shown rounded and left alone keeps its full value. A value
// outside its range (dialogs/SegmentFieldRanges.h: SIR length 0 to 3000, speeds positive ...) is
// refused with the range message.
class CSegDlgTransportation : public QWidget {
  Q_OBJECT
 public:
  explicit CSegDlgTransportation(QWidget* parent = nullptr);

  void LoadFromSegment(const CSegment& segment);
  void StoreToSegment(CSegment& segment) const;
  bool UpdateData(bool save);
  void OnInitDialog();

  int m_nSurface = 0;
  int m_nSegmentType = 0;
  double m_dAlpha = 0.0;
  double m_dBeta = 0.0;
  int m_nHasToll = 1;
  double m_fDesignSpeed = 0.0;      // km/h
  double m_dKo = 0.0;               // pcu/m/lane
  double m_dKj = 0.0;
  double m_dVf = 0.0;               // km/h
  double m_dSpeedLimit = 0.0;
  double m_dVmin = 0.0;
  double m_dTruckSpeedLimit = 0.0;
  double m_fSirLength = 0.0;        // metres

 public slots:
  void OnSelchangePavement(int index);
  void OnTypeComboSelChange(int index);
  void OnSetDefaultParameters();

 private:
  QComboBox* surface_ = nullptr;
  QComboBox* type_ = nullptr;
  QCheckBox* toll_ = nullptr;
  QLineEdit* alpha_ = nullptr;
  QLineEdit* beta_ = nullptr;
  QLineEdit* designSpeed_ = nullptr;
  QLineEdit* ko_ = nullptr;
  QLineEdit* kj_ = nullptr;
  QLineEdit* vf_ = nullptr;
  QLineEdit* speedLimit_ = nullptr;
  QLineEdit* vmin_ = nullptr;
  QLineEdit* truckSpeedLimit_ = nullptr;
  QLineEdit* sirLength_ = nullptr;
};
