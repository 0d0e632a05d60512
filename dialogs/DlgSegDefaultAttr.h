#pragma once

#include <array>

#include "dialogs/PropertySheet.h"
#include "network/SegmentTrafficAttr.h"

class QComboBox;
class QLineEdit;
class QPushButton;

// The preference sheet's "节段交通参数" page: the default traffic attributes of each segment type.
// Record 0 is the one shown, its type field saying which type (1 to 10, the road classes 0 to 9)
// it shows; records 1 to 10 hold each type's values. Choosing another type files the values shown
// under the type shown so far and shows the chosen type's; after OK record 0 holds the type last
// shown (the document's default segment record) and records 1 to 10 every type as edited.
// "设为默认值" (1250) makes the eleven records the user's defaults at once.
//
// Controls: type combo 1024 (the road classes), surface combo 1023, edits 1010 "设计速度", 1016
// "卡车速度限制", 1013 "速度限制", 1014 "α", 1015 "β", 1012 "Vf", 1018 "Vmin", 1017 "Kj", 1019 "Ko",
// 1020 "SIR长度". Each value is held to the segment dialog's range (dialogs/SegmentFieldRanges.h:
// speeds positive, SIR length 0 to 3000 ...), or refused with the range message.
class CDlgSegDefaultAttr : public CPropertyPage {
  Q_OBJECT
 public:
  explicit CDlgSegDefaultAttr(QWidget* parent = nullptr);

  bool OnInitDialog() override;

  // The sheet clears it to offer "设为默认值".
  bool m_bHideDefaultButton = true;
  std::array<CSegmentTrafficAttr, 11> m_records{};

  // Exchange members.
  float m_fDesignSpeed = 0.0f;
  double m_dTruckSpeedLimit = 0.0;
  double m_dSpeedLimit = 0.0;
  double m_dAlpha = 0.0;
  double m_dBeta = 0.0;
  double m_dFreeSpeed = 0.0;
  double m_dVmin = 0.0;
  double m_dJamDensity = 0.0;
  double m_dK0 = 0.0;
  float m_fSirLength = 0.0f;
  int m_nType = -1;
  int m_nSurface = 0;

 public slots:
  void OnSelchangeSegmentType();
  void OnSetAsDefault();

 protected:
  bool DoDataExchange(bool saveAndValidate) override;

 private:
  // Record 0 into the record of its type, when its type is one of 1 to 10.
  void FileUnderItsType();

  QComboBox* type_ = nullptr;
  QComboBox* surface_ = nullptr;
  QLineEdit* designSpeed_ = nullptr;
  QLineEdit* truckLimit_ = nullptr;
  QLineEdit* speedLimit_ = nullptr;
  QLineEdit* alpha_ = nullptr;
  QLineEdit* beta_ = nullptr;
  QLineEdit* vf_ = nullptr;
  QLineEdit* vmin_ = nullptr;
  QLineEdit* kj_ = nullptr;
  QLineEdit* k0_ = nullptr;
  QLineEdit* sir_ = nullptr;
  QPushButton* setDefault_ = nullptr;
};
