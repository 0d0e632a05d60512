/*
 * Shows a segment's geometry in edits and carries the changes back in two stages. LoadFromSegment
 * fills the members and UpdateData(false) shows them; UpdateData(true) checks the edits and takes
 * them into the members, and StoreToSegment writes the members to the segment. The edits and the
 * segment never meet directly, so a typed value reaches the segment only when UpdateData(true) has
 * succeeded before the store. loadedPoints_ remembers the points as loaded, which lets the store
 * tell a changed coordinate from one that merely lost its decimals.
 */
#include "dialogs/SegDlgGeometryPage.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cstdint>

#include "dialogs/DataExchange.h"
#include "dialogs/ElementControls.h"
#include "dialogs/SegmentFieldRanges.h"
#include "network/Link.h"
#include "network/Segment.h"

using namespace element_controls;

namespace {

// Template ids of the point edits (x, y) by outline index.
constexpr int kPointIds[6][2] = {{1036, 1037}, {1038, 1039}, {1040, 1019}, {1020, 1021}, {1022, 1023}, {1024, 1025}};

}  // namespace

CSegDlgGeometryPage::CSegDlgGeometryPage(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  auto* top = new QGridLayout;
  segmentId_ = NewEdit(this, 1030, true);
  linkId_ = NewEdit(this, 1034, true);
  order_ = NewEdit(this, 1033, true);
  // The network file keeps no name and no description of a segment: what could be typed there
  // would be gone at the next opening, so they are shown and never taken.
  name_ = NewEdit(this, 1011, true);
  description_ = NewEdit(this, 1035, true);
  grade_ = NewEdit(this, 1028);
  laneCount_ = NewEdit(this, 1029);
  laneGroupCount_ = NewEdit(this, 1041);
  width_ = NewEdit(this, 1031);
  const std::pair<const char16_t*, QLineEdit*> fields[] = {
      {u"节段标识", segmentId_}, {u"所在连接线标识", linkId_}, {u"在连接线中顺序号", order_},
      {u"节段名", name_},        {u"节段描述", description_}, {u"坡度(%)", grade_},
      {u"车道数", laneCount_},   {u"车道组数", laneGroupCount_}, {u"宽度", width_}};
  // Three label and edit pairs fill a row: cell 4 goes to row 1, with its label in column 2 and
  // its edit in column 3.
  int cell = 0;
  for (const auto& [label, edit] : fields) {
    top->addWidget(new QLabel(QString::fromUtf16(label), this), cell / 3, (cell % 3) * 2);
    top->addWidget(edit, cell / 3, (cell % 3) * 2 + 1);
    ++cell;
  }
  layout->addLayout(top);

  auto* edges = new QHBoxLayout;
  for (int side = 0; side < 2; ++side) {
    auto* box = new QGroupBox(side == 0 ? QStringLiteral("左边线位置") : QStringLiteral("右边线位置"), this);
    auto* grid = new QGridLayout(box);
    const char16_t* names[3][2] = {{u"起点X", u"起点Y"}, {u"中间点X", u"中间点Y"}, {u"终点X", u"终点Y"}};
    for (int i = 0; i < 3; ++i) {
      // Outline indexes 0 to 2 are the left edge and 3 to 5 the right, each as start, middle, end.
      // Side 1 with i = 2 gives 5, whose edits have the ids 1024 and 1025. Load, store and
      // UpdateData rely on the same numbering.
      const int outline = side * 3 + i;
      for (int axis = 0; axis < 2; ++axis) {
        pointEdits_[outline][axis] = NewEdit(box, kPointIds[outline][axis]);
        grid->addWidget(new QLabel(QString::fromUtf16(names[i][axis]), box), i, axis * 2);
        grid->addWidget(pointEdits_[outline][axis], i, axis * 2 + 1);
      }
    }
    // The network keeps no shoulders either: a width typed there would go nowhere.
    QLineEdit*& shoulder = side == 0 ? leftShoulder_ : rightShoulder_;
    // The reference makes this assignment set leftShoulder_ or rightShoulder_ itself, which
    // UpdateData reads later.
    shoulder = NewEdit(box, side == 0 ? 1026 : 1027, true);
    grid->addWidget(new QLabel(QStringLiteral("路肩宽"), box), 3, 0);
    grid->addWidget(shoulder, 3, 1);
    edges->addWidget(box);
  }
  layout->addLayout(edges);
}

// Fills members only; the edits keep their old text until UpdateData(false). Name, description and
// shoulder widths are not touched, so they keep what the page held before.
void CSegDlgGeometryPage::LoadFromSegment(const CSegment& segment) {
  m_lGrade = segment.grade;
  m_lLaneCount = segment.laneCount;
  m_lLaneGroupCount = segment.laneGroupCount;
  m_lSegmentId = segment.id;
  for (int i = 0; i < 6; ++i) {
    const CDoublePoint p = segment.GetOutlinePoint(i);
    m_points[i] = {TruncateToInt(p.x), TruncateToInt(p.y)};
  }
  // Taken after truncation, so the store compares whole metres with whole metres.
  loadedPoints_ = m_points;
  // A segment without a link shows -1.
  m_lLinkId = segment.link ? segment.link->id : -1;
  m_lOrderInLink = segment.orderInLink;
  m_dWidth = segment.width;
}

// The segment's id and link are shown but not written back.
void CSegDlgGeometryPage::StoreToSegment(CSegment& segment) const {
  // The casts lose nothing for values that passed UpdateData(true): the grade is held to the
  // 16-bit range and both counts to 1 to 250.
  segment.grade = static_cast<std::int16_t>(m_lGrade);
  segment.laneCount = static_cast<std::int16_t>(m_lLaneCount);
  segment.laneGroupCount = static_cast<std::int16_t>(m_lLaneGroupCount);
  for (int i = 0; i < 6; ++i) {
    // Starts from the segment's exact point and replaces each axis on its own. With x at 12.7 the
    // edit shows 12: left at 12, x stays 12.7; changed to 15, it becomes 15.0, and y keeps its
    // decimals if it was not edited.
    CDoublePoint p = segment.GetOutlinePoint(i);
    if (m_points[i].x != loadedPoints_[i].x) p.x = m_points[i].x;
    if (m_points[i].y != loadedPoints_[i].y) p.y = m_points[i].y;
    segment.SetOutlinePoint(i, p);
  }
  segment.orderInLink = m_lOrderInLink;
  segment.width = m_dWidth;
  // Must follow the loop above, because the arc is worked out from the left edge as the segment
  // now holds it. The direction is 0 for counterclockwise and 1 otherwise.
  if (segment.curved) {
    segment.arcDirection =
        CSegment::IsArcCounterclockwise(segment.leftStart, segment.leftMiddle, segment.leftEnd) ? 0 : 1;
    CDoubleRect box;
    // The box encloses the full circle through the three points, so half its width is the radius:
    // a width of 40 gives 20. When no circle is found, the old centre and radius stay.
    if (CSegment::CircleBoundsThroughPoints(segment.leftStart, segment.leftMiddle, segment.leftEnd, box)) {
      segment.arcCentre = box.Centre();
      segment.leftRadius = box.Width() / 2.0;
    }
  }
}

bool CSegDlgGeometryPage::UpdateData(bool save) {
  // Everything is read into locals first and copied to the members after the last check, so a
  // refused field leaves all members as they were. The first refusal ends the reading, and later
  // fields are not checked in that pass.
  if (save) {
    QString description = description_->text();
    int grade = m_lGrade;
    int laneCount = m_lLaneCount;
    int laneGroupCount = m_lLaneGroupCount;
    double width = m_dWidth;
    double leftShoulder = m_dLeftShoulderWidth;
    double rightShoulder = m_dRightShoulderWidth;
    std::array<CPoint, 6> points = m_points;
    using namespace segment_ranges;
    // The ranges are kept as doubles for all fields; the limits used here are whole numbers, so
    // the casts to int are exact.
    const auto readInt = [](QLineEdit* edit, int& value, Range range) {
      return ddx::ReadIntInRange(edit, value, static_cast<int>(range.low), static_cast<int>(range.high));
    };
    if (!readInt(grade_, grade, kGrade) || !readInt(laneCount_, laneCount, kLanes)) return false;
    for (int i = 0; i < 6; ++i)
      if (!ddx::ReadInt(pointEdits_[i][0], points[i].x) || !ddx::ReadInt(pointEdits_[i][1], points[i].y)) return false;
    if (!ddx::ReadDoubleInRange(leftShoulder_, leftShoulder, kWidth.low, kWidth.high) ||
        !ddx::ReadDoubleInRange(rightShoulder_, rightShoulder, kWidth.low, kWidth.high) ||
        !ddx::ReadDoubleInRange(width_, width, kWidth.low, kWidth.high) ||
        !readInt(laneGroupCount_, laneGroupCount, kLaneGroups))
      return false;
    m_strDescription = description;
    m_lGrade = grade;
    m_lLaneCount = laneCount;
    m_lLaneGroupCount = laneGroupCount;
    m_points = points;
    m_dLeftShoulderWidth = leftShoulder;
    m_dRightShoulderWidth = rightShoulder;
    m_dWidth = width;
    m_strName = name_->text();
    return true;
  }
  description_->setText(m_strDescription);
  grade_->setText(QString::number(m_lGrade));
  segmentId_->setText(QString::number(m_lSegmentId));
  laneCount_->setText(QString::number(m_lLaneCount));
  linkId_->setText(QString::number(m_lLinkId));
  order_->setText(QString::number(m_lOrderInLink));
  ddx::ShowDouble(width_, m_dWidth);
  laneGroupCount_->setText(QString::number(m_lLaneGroupCount));
  name_->setText(m_strName);
  ddx::ShowDouble(leftShoulder_, m_dLeftShoulderWidth);
  ddx::ShowDouble(rightShoulder_, m_dRightShoulderWidth);
  for (int i = 0; i < 6; ++i) {
    pointEdits_[i][0]->setText(QString::number(m_points[i].x));
    pointEdits_[i][1]->setText(QString::number(m_points[i].y));
  }
  return true;
}

// Shows whatever the members hold, so LoadFromSegment has to come first for a segment's values to
// appear.
void CSegDlgGeometryPage::OnInitDialog() { UpdateData(false); }
