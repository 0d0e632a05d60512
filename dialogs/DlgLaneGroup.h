#pragma once

#include <QStringList>

#include "dialogs/ElementDialog.h"
#include "network/ElementRef.h"

class QComboBox;
class QLineEdit;
class QListWidget;

// "车道组属性": the lane groups of one segment, modal. The combo 1090 "车道组标识" lists the
// segment's lane groups as "(index, id)" (1-based index); the list boxes 1085 "待选车道" (lanes
// of no lane group) and 1087 "已选车道" (lanes of the current group) list lanes as "(number, id)"
// (number = index in the segment + 1), ordered by number, and ">" "<" ">>" "<<" (1086, 1088, 1089,
// 1010) move lanes between them. Edits 1032 "节段标识" and 1019 "车道数" (read-only; the number of
// selected lanes) and 1018 " 饱和流量(pcu/ln/s)".
//
// The owner fills the three lane lists whenever the dialog asks it to make a lane group current
// (IPropertyDialogOwner::OnLaneGroupDialog, calling FillLaneLists), and applies them on "应用"
// (button 3) and after OK (StoreToLaneGroup, then ApplyLaneLists). Without an owner the dialog
// does both itself.
class CDlgLaneGroup : public CElementDialog {
  Q_OBJECT
 public:
  CDlgLaneGroup(IPropertyDialogOwner* owner, CSegmentRef segment, QWidget* parent = nullptr);

  // The segment's lane group at a 0-based index, null when there is none (no segment, or an index
  // outside its lane groups).
  static CLaneGroup* LaneGroupAt(const CSegment* segment, int index);

  // Segment id and saturation flow of the group (nothing without one).
  void LoadFromLaneGroup(const CLaneGroup* group);
  // The saturation flow only (nothing without a group or once the segment was dropped).
  void StoreToLaneGroup(CLaneGroup* group) const;

  // Makes the group current and fills the three lane lists from its segment: the lanes any of the
  // segment's lane groups holds, the group's own lanes (selected) and the lanes no group holds
  // (candidates), each in the segment's lane order. Empty lists without a group.
  void FillLaneLists(CLaneGroup* group);
  // Gives the group exactly the lanes of the selected list: numbers that name no lane of the
  // group's segment and repeats are skipped; a lane taken from another group of the segment leaves
  // it, and a lane the list no longer names belongs to no group. False (and nothing changed)
  // without a group or once the segment was dropped.
  bool ApplyLaneLists(CLaneGroup* group) const;

  bool UpdateData(bool save);
  void accept() override;

  CSegmentRef m_segment;
  CLaneGroupRef m_currentLaneGroup;
  QStringList m_selectedLanes;   // lane numbers as decimal text
  QStringList m_candidateLanes;
  QStringList m_groupedLanes;
  int m_lSegmentId = -1;
  double m_dSaturationFlow = 0.0;
  unsigned m_nLaneCount = 0;

  // The highest saturation flow the dialog takes, in pcu per lane and second (a lane runs at
  // about half of one); OK and Apply refuse a negative one or one above it.
  static constexpr double kMaxSaturationFlow = 10.0;

 public slots:
  // `comboIndex` is the combo's row; the item's data names the lane group.
  void OnSelchangeLaneGroup(int comboIndex);
  void OnAddLane();
  void OnRemoveLane();
  void OnAddAllLanes();
  void OnRemoveAllLanes();
  void OnApplyButton();

 protected:
  void OnInitDialog() override;
  void ForgetElement() override;

 private:
  // Asks the owner (or, without one, does itself) to make the group at the index current and fill
  // the lists; nothing for an index that names no lane group.
  bool SelectLaneGroup(int index);
  // Empties both list boxes and fills them from the selected and candidate lists.
  void FillListBoxes();
  // The selected and candidate lists from the list boxes' items.
  void RebuildListsFromBoxes();
  void AddLaneItem(QListWidget* box, int laneNumber);
  void MoveLane(QListWidget* from, QListWidget* to);
  void MoveAllLanes(QListWidget* from, QListWidget* to);
  void CountSelectedLanes();

  QComboBox* groups_ = nullptr;
  QListWidget* candidates_ = nullptr;
  QListWidget* selected_ = nullptr;
  QLineEdit* segmentId_ = nullptr;
  QLineEdit* saturationFlow_ = nullptr;
  QLineEdit* laneCount_ = nullptr;
};
