/*
 * Turns clicks on check boxes and radios into settings of the attached view and asks it to redraw.
 * Check boxes go through OnShowCheck, selection radios through Select and animation radios through
 * Animate; the last two may also switch on the layer their choice needs. SyncFromView goes the
 * other way and sets the controls from the view's state. The view holds the real state, and the
 * pointer to it may be null, in which case these paths return early.
 */
#include "dialogs/DlgPanel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QRadioButton>
#include <QVBoxLayout>

#include "dialogs/HorzExtentListBox.h"

namespace {

QCheckBox* NewCheck(QWidget* parent, const QString& text, int id) {
  auto* box = new QCheckBox(text, parent);
  box->setObjectName(QString::number(id));
  return box;
}

QRadioButton* NewRadio(QWidget* parent, const QString& text, int id) {
  auto* radio = new QRadioButton(text, parent);
  radio->setObjectName(QString::number(id));
  return radio;
}

}  // namespace

CDlgPanel::CDlgPanel(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);

  auto* display = new QGroupBox(QStringLiteral("显示"), this);
  auto* displayGrid = new QGridLayout(display);
  checks_[kNodes] = NewCheck(display, QStringLiteral("节点"), 1120);
  checks_[kLinks] = NewCheck(display, QStringLiteral("节点连接"), 1121);
  checks_[kSegments] = NewCheck(display, QStringLiteral("节段"), 1122);
  checks_[kLanes] = NewCheck(display, QStringLiteral("车道"), 1123);
  checks_[kLaneConnect] = NewCheck(display, QStringLiteral("车道连接"), 1124);
  checks_[kTurnProhibits] = NewCheck(display, QStringLiteral("转弯禁止"), 1125);
  checks_[kSensors] = NewCheck(display, QStringLiteral("检测器"), 1126);
  checks_[kZones] = NewCheck(display, QStringLiteral("交通小区"), 1127);
  checks_[kVms] = NewCheck(display, QStringLiteral("VMS与控制设备"), 1128);
  // Two columns, filled row by row: index 5 lands in row 2, column 1, and the ninth box stands
  // alone in row 4. The loop needs each slot of checks_ filled beforehand.
  for (int i = 0; i < kCheckCount; ++i) displayGrid->addWidget(checks_[i], i / 2, i % 2);
  layout->addWidget(display);

  auto* select = new QGroupBox(QStringLiteral("选择"), this);
  auto* selectGrid = new QGridLayout(select);
  selection_ = new QButtonGroup(this);
  // The last number is the selection kind and becomes the button's id in the group. It isn't the
  // position in the table: kinds 4 and 5 are left out, and 8 comes before 7. The position only
  // decides the grid cell.
  const struct {
    const char16_t* text;
    int id;
    int kind;
  } selectRadios[] = {{u"节点", 1058, 0},  {u"节点连接", 1059, 1}, {u"节段", 1060, 2},         {u"车道组", 1061, 3},
                      {u"检测器", 1066, 6}, {u"交通小区", 1067, 8}, {u"VMS与控制设备", 1068, 7}};
  int cell = 0;
  for (const auto& r : selectRadios) {
    QRadioButton* radio = NewRadio(select, QString::fromUtf16(r.text), r.id);
    selection_->addButton(radio, r.kind);
    selectGrid->addWidget(radio, cell / 2, cell % 2);
    ++cell;
  }
  layout->addWidget(select);

  auto* animate = new QGroupBox(QStringLiteral("动画"), this);
  auto* animateGrid = new QGridLayout(animate);
  animation_ = new QButtonGroup(this);
  const struct {
    const char16_t* text;
    int id;
  } animateRadios[] = {{u"车辆", 1098}, {u"交通密度", 1099}, {u"速度", 1100}, {u"排队长度", 1101}};
  // The loop index serves as the button id and is handed to Animate as the quantity, so the order
  // of the table matters: "车辆" is 0 and "排队长度" is 3.
  for (int q = 0; q < 4; ++q) {
    QRadioButton* radio = NewRadio(animate, QString::fromUtf16(animateRadios[q].text), animateRadios[q].id);
    animation_->addButton(radio, q);
    animateGrid->addWidget(radio, q / 2, q % 2);
  }
  layout->addWidget(animate);

  log_ = new CHorzExtentListBox(this);
  log_->setObjectName(QStringLiteral("1085"));
  // A task's line names its files: it wraps at the panel's width rather than running off it.
  log_->SetWrapping(true);
  layout->addWidget(log_, 1);
  log_->InsertString(0, QStringLiteral("****************************************"));
  log_->InsertString(1, QStringLiteral("--> 欢迎使用Corvane ^_^"));
  log_->InsertString(2, QStringLiteral("****************************************"));

  // User clicks only: SyncFromView sets the controls without acting on the view.
  connect(checks_[kNodes], &QCheckBox::clicked, this, &CDlgPanel::OnShowNodes);
  connect(checks_[kLinks], &QCheckBox::clicked, this, &CDlgPanel::OnShowLinks);
  connect(checks_[kSegments], &QCheckBox::clicked, this, &CDlgPanel::OnShowSegments);
  connect(checks_[kLanes], &QCheckBox::clicked, this, &CDlgPanel::OnShowLanes);
  connect(checks_[kLaneConnect], &QCheckBox::clicked, this, &CDlgPanel::OnShowLaneConnections);
  connect(checks_[kTurnProhibits], &QCheckBox::clicked, this, &CDlgPanel::OnShowTurnProhibitors);
  connect(checks_[kSensors], &QCheckBox::clicked, this, &CDlgPanel::OnShowSensors);
  connect(checks_[kZones], &QCheckBox::clicked, this, &CDlgPanel::OnShowZones);
  connect(checks_[kVms], &QCheckBox::clicked, this, &CDlgPanel::OnShowControlDevices);
  // idClicked also fires when the radio already checked is clicked again, so a repeated click
  // applies the kind, its layer and the tool mode once more.
  connect(selection_, &QButtonGroup::idClicked, this, [this](int kind) {
    switch (kind) {
      case 0: OnSelectNodes(); break;
      case 1: OnSelectLinks(); break;
      case 2: OnSelectSegments(); break;
      case 3: OnSelectLaneGroups(); break;
      case 6: OnSelectSensors(); break;
      case 7: OnSelectControlDevices(); break;
      case 8: OnSelectZones(); break;
      default: break;
    }
  });
  connect(animation_, &QButtonGroup::idClicked, this, &CDlgPanel::Animate);
}

// Accepting these keys ends their handling here; QWidget's default would ignore them and let them
// travel on to the parent widget.
void CDlgPanel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void CDlgPanel::OnShowCheck(Check check, Layer layer) {
  if (view_ == nullptr) return;
  // The box has already toggled when clicked arrives, so its present state is the wanted one. A
  // call from code therefore passes on the box's state and doesn't flip it.
  view_->SetDisplayFlag(layer, checks_[check]->isChecked() ? 1 : 0);
  view_->OnUpdate();
}

void CDlgPanel::OnShowNodes() { OnShowCheck(kNodes, Layer::Nodes); }
void CDlgPanel::OnShowLinks() { OnShowCheck(kLinks, Layer::Links); }
void CDlgPanel::OnShowSegments() { OnShowCheck(kSegments, Layer::Segments); }
void CDlgPanel::OnShowLanes() { OnShowCheck(kLanes, Layer::Lanes); }
void CDlgPanel::OnShowLaneConnections() { OnShowCheck(kLaneConnect, Layer::LaneConnections); }
void CDlgPanel::OnShowTurnProhibitors() { OnShowCheck(kTurnProhibits, Layer::TurnProhibitors); }
void CDlgPanel::OnShowSensors() { OnShowCheck(kSensors, Layer::Sensors); }
void CDlgPanel::OnShowZones() { OnShowCheck(kZones, Layer::Zones); }
void CDlgPanel::OnShowControlDevices() { OnShowCheck(kVms, Layer::ControlDevices); }

// Leaves the selection radios as they are: after a call from code they show the new kind only once
// SyncFromView runs.
void CDlgPanel::Select(int kind, Check check, Layer layer) {
  if (view_ == nullptr) return;
  // setChecked doesn't emit clicked, so the box's OnShow slot won't run; the display flag has to
  // be set separately below. The redraw comes last, when the kind, flags and tool mode are all in
  // place.
  checks_[check]->setChecked(true);
  view_->SetSelectionKind(kind);
  view_->SetDisplayFlag(layer, 1);
  if (kind == 3) view_->SetDisplayFlag(Layer::LaneGroups, 1);  // shown on the segments
  view_->SetToolMode(0);
  view_->OnUpdate();
}

void CDlgPanel::OnSelectNodes() { Select(0, kNodes, Layer::Nodes); }
void CDlgPanel::OnSelectLinks() { Select(1, kLinks, Layer::Links); }
void CDlgPanel::OnSelectSegments() { Select(2, kSegments, Layer::Segments); }
// Lane groups have no check box of their own, so they borrow the segments' box and layer; kind 3
// makes Select turn on the lane group flag as well.
void CDlgPanel::OnSelectLaneGroups() { Select(3, kSegments, Layer::Segments); }
void CDlgPanel::OnSelectLaneConnectors() { Select(4, kLaneConnect, Layer::LaneConnections); }
void CDlgPanel::OnSelectTurnProhibitors() { Select(5, kTurnProhibits, Layer::TurnProhibitors); }
void CDlgPanel::OnSelectSensors() { Select(6, kSensors, Layer::Sensors); }
void CDlgPanel::OnSelectControlDevices() { Select(7, kVms, Layer::ControlDevices); }
void CDlgPanel::OnSelectZones() { Select(8, kZones, Layer::Zones); }

// Quantity 0 leaves the segment layer as it was, while 2, for example, switches on both its flag
// and its box, since the colouring would otherwise have nothing to appear on. The value goes to
// the view without a range check.
void CDlgPanel::Animate(int quantity) {
  if (view_ == nullptr) return;
  view_->SetAnimationQuantity(quantity);
  if (quantity >= 1 && quantity <= 3) {  // these are drawn on the segments
    view_->SetDisplayFlag(Layer::Segments, 1);
    checks_[kSegments]->setChecked(true);
  }
  view_->OnUpdate();
}

// These four pass the same numbers as the radio ids. Called from code, they change the view but
// not which animation radio is checked.
void CDlgPanel::OnAnimateVehicles() { Animate(0); }
void CDlgPanel::OnAnimateDensity() { Animate(1); }
void CDlgPanel::OnAnimateSpeed() { Animate(2); }
void CDlgPanel::OnAnimateQueueLength() { Animate(3); }

void CDlgPanel::SetExclusiveChecked(QButtonGroup* group, int id) {
  // An exclusive group cannot be emptied: clear it as a plain group, then check the one.
  group->setExclusive(false);
  for (QAbstractButton* b : group->buttons()) b->setChecked(false);
  // An id without a button gives null here, which leaves the whole group unchecked. SyncFromView
  // relies on this to show a state that has no radio.
  if (QAbstractButton* b = group->button(id)) b->setChecked(true);
  group->setExclusive(true);
}

void CDlgPanel::SyncFromView() {
  if (view_ == nullptr) return;
  // Must follow the order of the Check enum, because one index picks both the box and its layer:
  // index 4 pairs kLaneConnect with LaneConnections. A new check box needs its entry at the same
  // position.
  const Layer layers[kCheckCount] = {Layer::Nodes,           Layer::Links,   Layer::Segments,
                                     Layer::Lanes,           Layer::LaneConnections, Layer::TurnProhibitors,
                                     Layer::Sensors,         Layer::Zones,   Layer::ControlDevices};
  for (int i = 0; i < kCheckCount; ++i) checks_[i]->setChecked(view_->GetDisplayFlag(layers[i]) != 0);
  // Kinds 4 and 5 (and anything outside 0..8) have no radio: none is checked.
  SetExclusiveChecked(selection_, view_->GetSelectionKind());
  const int quantity = view_->GetAnimationQuantity();
  // Values outside 0..3 become -1, an id given to no radio in this group, so a quantity of 7
  // clears all four.
  SetExclusiveChecked(animation_, quantity >= 0 && quantity <= 3 ? quantity : -1);
}
