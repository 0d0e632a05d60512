#pragma once

#include <QString>
#include <QWidget>

#include <array>

#include "platform/Types.h"

class CSegment;
class QLineEdit;

// The segment dialog's "节段几何参数" page: grade, lane and lane-group counts, width and the six
// edge points in whole metres. Description, name and shoulder widths are exchanged with their
// edits only: the segment keeps none of them (nor does the network file), so all four are
// read-only.
//
// Controls: 1035 "节段描述" (read-only), 1028 "坡度(%)", 1030 "节段标识" (read-only), 1029 "车道数",
// 1034 "所在连接线标识" (read-only), 1033 "在连接线中顺序号" (read-only), 1031 "宽度", 1041
// "车道组数", 1011 "节段名" (read-only); left edge ("左边线位置") start 1036/1037, middle 1038/1039, end 1040/1019 and
// shoulder 1026 (read-only); right edge ("右边线位置") start 1020/1021, middle 1022/1023, end
// 1024/1025 and shoulder 1027 (read-only).
//
// Grade, counts and widths are held to the ranges of dialogs/SegmentFieldRanges.h (1 to 250 lanes
// and lane groups, widths 0 to 1000 m ...), or refused with the range message.
class CSegDlgGeometryPage : public QWidget {
  Q_OBJECT
 public:
  explicit CSegDlgGeometryPage(QWidget* parent = nullptr);

  // Points are shown truncated toward zero to whole metres.
  void LoadFromSegment(const CSegment& segment);
  // Writes grade, counts, order in link, width and the points. A point coordinate is written (as
  // its whole metres) only when its value differs from the one loaded, so an unchanged OK does not
  // move the edges. An arc takes its turning sense and, unless its left-edge points are collinear,
  // its centre and left radius from the three left-edge points.
  void StoreToSegment(CSegment& segment) const;
  bool UpdateData(bool save);
  void OnInitDialog();

  // The edit of a point coordinate: outline index (CSegment::kLeftStart ...) and axis (0 x, 1 y).
  QLineEdit* PointEdit(int outlineIndex, int axis) const { return pointEdits_[outlineIndex][axis]; }

  QString m_strDescription;
  int m_lGrade = 0;                // percent
  int m_lSegmentId = 0;
  int m_lLaneCount = 0;
  int m_lLinkId = -1;
  int m_lOrderInLink = 0;
  double m_dWidth = 0.0;
  int m_lLaneGroupCount = 0;
  QString m_strName;
  double m_dLeftShoulderWidth = 0.0;
  double m_dRightShoulderWidth = 0.0;
  std::array<CPoint, 6> m_points{};  // whole metres, by outline index

 private:
  QLineEdit* description_ = nullptr;
  QLineEdit* grade_ = nullptr;
  QLineEdit* segmentId_ = nullptr;
  QLineEdit* laneCount_ = nullptr;
  QLineEdit* linkId_ = nullptr;
  QLineEdit* order_ = nullptr;
  QLineEdit* width_ = nullptr;
  QLineEdit* laneGroupCount_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLineEdit* leftShoulder_ = nullptr;
  QLineEdit* rightShoulder_ = nullptr;
  std::array<std::array<QLineEdit*, 2>, 6> pointEdits_{};
  std::array<CPoint, 6> loadedPoints_{};
};
