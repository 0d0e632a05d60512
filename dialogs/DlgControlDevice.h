#pragma once

#include <QString>

#include "dialogs/ElementDialog.h"

class CControlDevice;
class QComboBox;
class QLineEdit;

// "控制设备属性设置": a control device's type, state, position and visibility range, modal; the
// owner runs StoreToDevice after OK. Combos 1077 "设备类型" and 1130 "设备状态"; edits 1030
// "设备标识", 1076 "车道标识", 1032 "节段标识" (read-only; -1 without lane or segment), 1129
// "节段位置" (the position from the downstream end as a fraction, "%4.2f") and 1128 "视野范围".
class CDlgControlDevice : public CElementDialog {
  Q_OBJECT
 public:
  explicit CDlgControlDevice(QWidget* parent = nullptr);

  void LoadFromDevice(const CControlDevice& device);
  // Position, visibility range, type and state. OK has checked the values: a position from 0 to
  // 1 (a fraction of the segment's length) and a visibility range from 0 to kMaxVisibility;
  // anything else is refused with the range message and the device keeps its value.
  void StoreToDevice(CControlDevice& device) const;
  bool UpdateData(bool save);
  void accept() override;

  int m_nDeviceType = 0;
  int m_nDeviceState = 0;
  int m_lDeviceId = 0;
  int m_lLaneId = -1;
  int m_lSegmentId = -1;
  QString m_strPosition;
  double m_dVisibility = 0.0;

  // The farthest a device may be seen from, in metres.
  static constexpr double kMaxVisibility = 10000.0;

 public slots:
  void OnSelchangeDeviceType(int index);
  void OnSelchangeDeviceState(int index);

 protected:
  void OnInitDialog() override;

 private:
  QComboBox* type_ = nullptr;
  QComboBox* state_ = nullptr;
  QLineEdit* deviceId_ = nullptr;
  QLineEdit* laneId_ = nullptr;
  QLineEdit* segmentId_ = nullptr;
  QLineEdit* position_ = nullptr;
  QLineEdit* visibility_ = nullptr;
};
