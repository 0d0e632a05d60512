/*
 * Edits a segment's lane groups: the saturation flow of the chosen group and the lanes that belong
 * to it. Lanes are handled by their number in the segment, counted from 1. FillLaneLists sorts
 * them into the member lists, FillListBoxes shows those, and the arrow buttons move items between
 * the boxes only. RebuildListsFromBoxes takes the result back, and ApplyLaneLists writes it into
 * the network. With an owner, selecting and applying are passed on to it; without one the dialog
 * does both itself.
 */
#include "dialogs/DlgLaneGroup.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "dialogs/DataExchange.h"
#include "dialogs/DialogButtons.h"
#include "dialogs/ElementControls.h"
#include "dialogs/PropertyDialogOwner.h"
#include "network/Lane.h"
#include "network/LaneGroup.h"
#include "network/Segment.h"

using namespace element_controls;

namespace {

template <class Ref, class T>
bool Holds(const std::vector<Ref>& refs, const T* element) {
  return std::any_of(refs.begin(), refs.end(), [element](const Ref& r) { return r.Get() == element; });
}

QListWidget* NewListBox(QWidget* parent, int id) {
  auto* box = new QListWidget(parent);
  box->setObjectName(QString::number(id));
  box->setSelectionMode(QAbstractItemView::SingleSelection);
  return box;
}

}  // namespace

CDlgLaneGroup::CDlgLaneGroup(IPropertyDialogOwner* owner, CSegmentRef segment, QWidget* parent)
    : CElementDialog(owner, parent), m_segment(segment) {
  setWindowTitle(QStringLiteral("车道组属性"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  groups_ = NewCombo(this, 1090, {});
  segmentId_ = NewEdit(this, 1032, true);
  saturationFlow_ = NewEdit(this, 1018);
  laneCount_ = NewEdit(this, 1019, true);
  form->addRow(QStringLiteral("车道组标识"), groups_);
  form->addRow(QStringLiteral("节段标识"), segmentId_);
  form->addRow(QStringLiteral(" 饱和流量(pcu/ln/s)"), saturationFlow_);
  form->addRow(QStringLiteral("车道数"), laneCount_);
  layout->addLayout(form);

  auto* lanes = new QGridLayout;
  candidates_ = NewListBox(this, 1085);
  selected_ = NewListBox(this, 1087);
  QPushButton* add = NewButton(this, 1086, QStringLiteral(">"));
  QPushButton* remove = NewButton(this, 1088, QStringLiteral("<"));
  QPushButton* addAll = NewButton(this, 1089, QStringLiteral(">>"));
  QPushButton* removeAll = NewButton(this, 1010, QStringLiteral("<<"));
  auto* moves = new QVBoxLayout;
  moves->addStretch();
  for (QPushButton* b : {add, remove, addAll, removeAll}) moves->addWidget(b);
  moves->addStretch();
  lanes->addWidget(new QLabel(QStringLiteral("待选车道"), this), 0, 0);
  lanes->addWidget(new QLabel(QStringLiteral("已选车道"), this), 0, 2);
  lanes->addWidget(candidates_, 1, 0);
  lanes->addLayout(moves, 1, 1);
  lanes->addWidget(selected_, 1, 2);
  layout->addLayout(lanes);

  QDialogButtonBox* buttons = CreateDialogButtons(this);
  QPushButton* apply = NewButton(this, 3, QStringLiteral("应用"));
  buttons->addButton(apply, QDialogButtonBox::ApplyRole);
  layout->addWidget(buttons);

  connect(groups_, &QComboBox::currentIndexChanged, this, &CDlgLaneGroup::OnSelchangeLaneGroup);
  connect(add, &QPushButton::clicked, this, &CDlgLaneGroup::OnAddLane);
  connect(remove, &QPushButton::clicked, this, &CDlgLaneGroup::OnRemoveLane);
  connect(addAll, &QPushButton::clicked, this, &CDlgLaneGroup::OnAddAllLanes);
  connect(removeAll, &QPushButton::clicked, this, &CDlgLaneGroup::OnRemoveAllLanes);
  connect(apply, &QPushButton::clicked, this, &CDlgLaneGroup::OnApplyButton);
}

// Gives null for a missing segment, an index out of range or an empty reference, so callers need
// to test only the result.
CLaneGroup* CDlgLaneGroup::LaneGroupAt(const CSegment* segment, int index) {
  if (segment == nullptr || index < 0 || index >= static_cast<int>(segment->laneGroups.size())) return nullptr;
  return segment->laneGroups[static_cast<std::size_t>(index)].Get();
}

void CDlgLaneGroup::LoadFromLaneGroup(const CLaneGroup* group) {
  // Without a group the members keep their earlier values.
  if (group == nullptr) return;
  m_lSegmentId = group->segment ? group->segment->id : -1;
  m_dSaturationFlow = group->saturationFlow;
}

void CDlgLaneGroup::StoreToLaneGroup(CLaneGroup* group) const {
  if (group == nullptr || IsDropped()) return;
  group->saturationFlow = m_dSaturationFlow;
}

// Sorts each lane of the group's segment into one of three cases. The group's own lanes are
// selected, lanes in no group are candidates, and lanes of another group appear in neither box.
// With three lanes, 1 in this group and 2 in another, selected is {1}, candidates {3} and grouped
// {1, 2}.
void CDlgLaneGroup::FillLaneLists(CLaneGroup* group) {
  m_currentLaneGroup = group;
  m_groupedLanes.clear();
  m_selectedLanes.clear();
  m_candidateLanes.clear();
  if (group == nullptr || !group->segment) return;
  const CSegment& segment = *group->segment;
  for (std::size_t i = 0; i < segment.lanes.size(); ++i) {
    const CLane* lane = segment.lanes[i].Get();
    if (lane == nullptr) continue;
    const QString number = QString::number(i + 1);
    const bool own = Holds(group->lanes, lane);
    // Membership is read from the lane lists of the groups, not from the lane's own laneGroup
    // reference.
    const bool held = own || std::any_of(segment.laneGroups.begin(), segment.laneGroups.end(),
                                         [lane](const CLaneGroupRef& g) { return g && Holds(g->lanes, lane); });
    if (held) m_groupedLanes.append(number);
    if (own) {
      m_selectedLanes.append(number);
    } else if (!held) {
      m_candidateLanes.append(number);
    }
  }
}

// Makes m_selectedLanes the group's lanes and keeps both directions in step: the group's list of
// lanes and each lane's reference to its group. Returns false, with nothing changed, when there is
// no group, no segment or the dialog is dropped.
bool CDlgLaneGroup::ApplyLaneLists(CLaneGroup* group) const {
  if (group == nullptr || !group->segment || IsDropped()) return false;
  CSegment& segment = *group->segment;
  std::vector<CLaneRef> chosen;
  for (const QString& text : m_selectedLanes) {
    bool ok = false;
    const int number = text.trimmed().toInt(&ok);
    // Text that is no number, or a number outside the segment's lanes, is skipped rather than
    // failing the whole change.
    if (!ok || number < 1 || number > static_cast<int>(segment.lanes.size())) continue;
    const CLaneRef lane = segment.lanes[static_cast<std::size_t>(number - 1)];
    if (!lane || Holds(chosen, lane.Get())) continue;
    chosen.push_back(lane);
  }
  // Lanes that leave the group lose their reference to it. This needs the old list, so it must
  // come before group->lanes is replaced. A lane that already refers to another group keeps that
  // reference.
  for (const CLaneRef& lane : group->lanes)
    if (lane && lane->laneGroup.Get() == group && !Holds(chosen, lane.Get())) lane->laneGroup.Clear();
  // A chosen lane is taken out of every other group of the segment, so that it ends up in one
  // group only.
  for (const CLaneGroupRef& other : segment.laneGroups) {
    if (!other || other.Get() == group) continue;
    std::erase_if(other->lanes, [&chosen](const CLaneRef& lane) { return Holds(chosen, lane.Get()); });
  }
  for (const CLaneRef& lane : chosen) lane->laneGroup = group;
  // The move empties chosen, so it has to follow the loops that still read it.
  group->lanes = std::move(chosen);
  return true;
}

bool CDlgLaneGroup::UpdateData(bool save) {
  if (save) return ddx::ReadDoubleInRange(saturationFlow_, m_dSaturationFlow, 0.0, kMaxSaturationFlow);
  segmentId_->setText(QString::number(m_lSegmentId));
  ddx::ShowDouble(saturationFlow_, m_dSaturationFlow);
  laneCount_->setText(QString::number(m_nLaneCount));
  return true;
}

void CDlgLaneGroup::OnInitDialog() {
  {
    // Filling the combo changes its current index, which would run OnSelchangeLaneGroup before the
    // list is complete.
    const QSignalBlocker quiet(groups_);
    groups_->clear();
    if (m_segment) {
      for (std::size_t i = 0; i < m_segment->laneGroups.size(); ++i) {
        const CLaneGroupRef& g = m_segment->laneGroups[i];
        // The label shows position and id, such as "(2, 57)", with -1 for an empty reference. The
        // item data holds the position from 1, which OnSelchangeLaneGroup turns back into an
        // index.
        groups_->addItem(QStringLiteral("(%1, %2)").arg(i + 1).arg(g ? g->id : -1), static_cast<int>(i + 1));
      }
    }
    groups_->setCurrentIndex(groups_->count() > 0 ? 0 : -1);
  }
  // LoadFromLaneGroup is not called here, so the segment id and saturation flow shown are those
  // the members hold after this call.
  SelectLaneGroup(0);
  FillListBoxes();
  UpdateData(false);
}

void CDlgLaneGroup::OnSelchangeLaneGroup(int comboIndex) {
  if (comboIndex < 0 || comboIndex >= groups_->count()) return;
  const int index = groups_->itemData(comboIndex).toInt() - 1;
  if (LaneGroupAt(m_segment.Get(), index) == nullptr) return;
  candidates_->clear();
  selected_->clear();
  SelectLaneGroup(index);
  // Reads m_currentLaneGroup, so it must follow SelectLaneGroup.
  LoadFromLaneGroup(m_currentLaneGroup.Get());
  // Comes before UpdateData, because it counts the lanes that UpdateData then shows.
  FillListBoxes();
  UpdateData(false);
}

// Returns false when the index names no group. The owner is told the index, with false for a
// selection as opposed to an apply; only without an owner are the lane lists filled here.
bool CDlgLaneGroup::SelectLaneGroup(int index) {
  CLaneGroup* group = LaneGroupAt(m_segment.Get(), index);
  if (group == nullptr) return false;
  if (Owner() != nullptr) {
    Owner()->OnLaneGroupDialog(index, false);
  } else {
    FillLaneLists(group);
  }
  return true;
}

void CDlgLaneGroup::OnAddLane() { MoveLane(candidates_, selected_); }

void CDlgLaneGroup::OnRemoveLane() { MoveLane(selected_, candidates_); }

void CDlgLaneGroup::OnAddAllLanes() { MoveAllLanes(candidates_, selected_); }

void CDlgLaneGroup::OnRemoveAllLanes() { MoveAllLanes(selected_, candidates_); }

void CDlgLaneGroup::OnApplyButton() {
  // Without a current group, or with a flow that is refused, nothing is stored and the boxes stay
  // as they are.
  if (!m_currentLaneGroup || !UpdateData(true)) return;
  StoreToLaneGroup(m_currentLaneGroup.Get());
  // The moves have changed only the boxes, so the member lists must be rebuilt before the owner or
  // ApplyLaneLists uses them.
  RebuildListsFromBoxes();
  if (Owner() != nullptr) {
    Owner()->OnLaneGroupDialog(0, true);
  } else {
    ApplyLaneLists(m_currentLaneGroup.Get());
  }
}

void CDlgLaneGroup::accept() {
  if (!UpdateData(true)) return;
  // The lanes are not written to the group here; the member lists hold the final choice before the
  // base class accepts.
  RebuildListsFromBoxes();
  CElementDialog::accept();
}

// With both references cleared, LaneGroupAt finds no group, AddLaneItem adds nothing and the apply
// button does nothing.
void CDlgLaneGroup::ForgetElement() {
  m_segment.Clear();
  m_currentLaneGroup.Clear();
}

void CDlgLaneGroup::FillListBoxes() {
  candidates_->clear();
  selected_->clear();
  for (const QString& text : m_selectedLanes) AddLaneItem(selected_, text.toInt());
  for (const QString& text : m_candidateLanes) AddLaneItem(candidates_, text.toInt());
  CountSelectedLanes();
}

void CDlgLaneGroup::RebuildListsFromBoxes() {
  m_selectedLanes.clear();
  m_candidateLanes.clear();
  for (int i = 0; i < selected_->count(); ++i) m_selectedLanes.append(QString::number(selected_->item(i)->data(Qt::UserRole).toInt()));
  for (int i = 0; i < candidates_->count(); ++i)
    m_candidateLanes.append(QString::number(candidates_->item(i)->data(Qt::UserRole).toInt()));
}

void CDlgLaneGroup::AddLaneItem(QListWidget* box, int laneNumber) {
  // Only numbers naming a lane of the segment become items.
  if (!m_segment || laneNumber < 1 || laneNumber > static_cast<int>(m_segment->lanes.size())) return;
  const CLaneRef& lane = m_segment->lanes[static_cast<std::size_t>(laneNumber - 1)];
  auto* item = new QListWidgetItem(QStringLiteral("(%1, %2)").arg(laneNumber).arg(lane ? lane->id : -1));
  // Sorting, moving and rebuilding go by this number; the text is for display only.
  item->setData(Qt::UserRole, laneNumber);
  int row = 0;
  while (row < box->count() && box->item(row)->data(Qt::UserRole).toInt() < laneNumber) ++row;
  // The box stays in ascending order of lane numbers: 3 added to a box with 1 and 4 goes in at row
  // 1.
  box->insertItem(row, item);
}

void CDlgLaneGroup::MoveLane(QListWidget* from, QListWidget* to) {
  const QList<QListWidgetItem*> chosen = from->selectedItems();
  if (chosen.isEmpty()) return;
  const int row = from->row(chosen.first());
  // takeItem hands the item over to the caller, so the number is read and the item deleted here;
  // AddLaneItem makes a new one for the other box.
  QListWidgetItem* item = from->takeItem(row);
  const int number = item->data(Qt::UserRole).toInt();
  delete item;
  AddLaneItem(to, number);
  // The next item has moved up into the freed row and is selected, so repeated clicks move one
  // lane after another. After the last row the selection goes to the first: taking row 2 of three
  // leaves two items, so row 0.
  if (from->count() > 0) from->setCurrentRow(row < from->count() ? row : 0);
  CountSelectedLanes();
  UpdateData(false);
}

void CDlgLaneGroup::MoveAllLanes(QListWidget* from, QListWidget* to) {
  // Each pass takes one item out, so the loop ends even if AddLaneItem refuses a number.
  while (from->count() > 0) {
    QListWidgetItem* item = from->takeItem(0);
    AddLaneItem(to, item->data(Qt::UserRole).toInt());
    delete item;
  }
  CountSelectedLanes();
  UpdateData(false);
}

void CDlgLaneGroup::CountSelectedLanes() { m_nLaneCount = static_cast<unsigned>(selected_->count()); }
