#pragma once

#include <QString>

#include "dialogs/ElementDialog.h"

class CSensor;
class QComboBox;
class QLineEdit;

// "检测器属性设置": a sensor's type, task, lane, position, zone length and work probability, modal;
// the owner runs StoreToSensor after OK. Combos 1077 "检测器类型", 1080 "实现任务" and 1149
// "车道序号" (an empty item for the whole segment, then the lane indexes "0", "1", ...); edits 1030
// "检测器标识", 1076 "车道标识", 1032 "节段标识" (read-only), 1081 "工作概率", 1079 "区域长度" and
// 1078 "节段位置" (the position from the downstream end as a fraction, "%4.2f", at most 4
// characters).
class CDlgSensor : public CElementDialog {
  Q_OBJECT
 public:
  explicit CDlgSensor(QWidget* parent = nullptr);

  // Also remembers the sensor, whose segment's lanes the lane choice reads.
  void LoadFromSensor(CSensor& sensor);
  // Position, work probability, zone length, type, task and lane (by index; -1 or an index the
  // segment lacks: the whole segment). OK has checked the values: a work probability from 0 to 1,
  // a zone length from 0 to the segment's length and a position from 0 to 1; anything else is
  // refused with the range message and the sensor keeps its value.
  void StoreToSensor(CSensor& sensor) const;
  bool UpdateData(bool save);
  void accept() override;

  CSensor* m_pSensor = nullptr;
  int m_nSensorType = 0;
  int m_nTask = 0;
  short m_nLaneIndex = -1;     // -1: the whole segment
  short m_nLaneCount = 0;      // lanes of the sensor's segment
  int m_lSensorId = 0;
  int m_lLaneId = -1;
  int m_lSegmentId = -1;
  double m_dWorkProbability = 0.0;
  double m_dZoneLength = 0.0;
  QString m_strPosition;

  static constexpr int kPositionChars = 4;
  // The longest zone a sensor without a segment may be given, in metres.
  static constexpr double kMaxZoneLengthWithoutSegment = 100000.0;
  // The longest zone the sensor's segment has room for.
  double MaxZoneLength() const;

 public slots:
  void OnSelchangeSensorType(int index);
  void OnSelchangeSensorTask(int index);
  // `item` is the lane combo's row: 0 the whole segment, i + 1 the lane at index i.
  void OnSelchangeLaneIndex(int item);

 protected:
  void OnInitDialog() override;
  void ForgetElement() override { m_pSensor = nullptr; }

 private:
  QComboBox* type_ = nullptr;
  QComboBox* task_ = nullptr;
  QComboBox* lane_ = nullptr;
  QLineEdit* sensorId_ = nullptr;
  QLineEdit* laneId_ = nullptr;
  QLineEdit* segmentId_ = nullptr;
  QLineEdit* workProbability_ = nullptr;
  QLineEdit* zoneLength_ = nullptr;
  QLineEdit* position_ = nullptr;
};
