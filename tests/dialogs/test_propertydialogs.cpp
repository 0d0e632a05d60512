#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QtTest>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/DataExchange.h"
#include "dialogs/DlgControlDevice.h"
#include "dialogs/DlgIncident.h"
#include "dialogs/DlgLaneGroup.h"
#include "dialogs/DlgLink.h"
#include "dialogs/DlgNode.h"
#include "dialogs/DlgSegment.h"
#include "dialogs/DlgSensor.h"
#include "dialogs/PropertyDialogOwner.h"
#include "dialogs/SegDlgGeometryPage.h"
#include "dialogs/SegDlgTransportation.h"
#include "dtainput/Incident.h"
#include "network/ControlDevice.h"
#include "network/Sensor.h"
#include "network/TrafficNetwork.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "tests/support/NetworkBuilding.h"
#include "tests/support/QtTestRegistry.h"
#include "tests/support/ScopedUserSettings.h"

namespace {

// A view that records what the dialogs report and lets a test act inside the report.
class FakeOwner : public IPropertyDialogOwner {
 public:
  void OnPropertyDialogDone(int result, int dialog) override {
    done.emplace_back(result, dialog);
    if (onDone) onDone(result, dialog);
  }
  void OnSelectLane(int laneIndex) override { selectedLanes.push_back(laneIndex); }
  void OnLaneGroupDialog(int laneGroupIndex, bool apply) override {
    laneGroupCalls.emplace_back(laneGroupIndex, apply);
    if (onLaneGroup) onLaneGroup(laneGroupIndex, apply);
  }
  void OnSelectIndex(int index) override { selectedIndexes.push_back(index); }

  std::vector<std::pair<int, int>> done;
  std::vector<std::pair<int, bool>> laneGroupCalls;
  std::vector<int> selectedLanes;
  std::vector<int> selectedIndexes;
  std::function<void(int, int)> onDone;
  std::function<void(int, bool)> onLaneGroup;
};

template <typename T>
T* Control(QWidget* dialog, int id) {
  T* control = dialog->findChild<T*>(QString::number(id));
  if (control == nullptr) qFatal("no control %d", id);
  return control;
}

void Click(QWidget* dialog, const QString& text) {
  for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
    if (b->text() == text) {
      b->click();
      return;
    }
  }
  qFatal("no button %s", qPrintable(text));
}

void ClickOk(QWidget* dialog) { Click(dialog, QStringLiteral("确定")); }

// The texts the scripted dialogs were asked to show, as UTF-8.
std::vector<std::string> Messages(const platform::ScriptedUserDialogs& dialogs) {
  std::vector<std::string> out;
  for (const auto& entry : dialogs.Log()) out.push_back(platform::GbkToUtf8(entry.text));
  return out;
}

QStringList Items(QListWidget* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out.append(box->item(i)->text());
  return out;
}

void SelectRow(QListWidget* box, int row) {
  box->setCurrentRow(row);
  box->item(row)->setSelected(true);
}

// Runs the deletes a dialog's deleteLater asked for.
void RunDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// A one-link network: two nodes, one straight segment of road class 4 with three lanes.
struct SmallNetwork {
  CTrafficNetwork net;
  CNode* up = nullptr;
  CNode* down = nullptr;
  CLink* link = nullptr;
  CSegment* segment = nullptr;

  explicit SmallNetwork(int laneGroups = 2) {
    up = test_net::NewNode(net, 0.0, 0.0);
    down = test_net::NewNode(net, 200.0, 0.0);
    link = test_net::NewLink(net, up, down);
    segment = test_net::NewSegment(net, link, {10.0, 0.0}, {190.0, 0.0}, 3, laneGroups, 4);
    test_net::UpdateLinks(net);
  }

  CLane* Lane(int index) const { return segment->lanes[static_cast<std::size_t>(index)].Get(); }
  CLaneGroup* Group(int index) const { return segment->laneGroups[static_cast<std::size_t>(index)].Get(); }
  // Lane groups made exactly as listed (lane indexes per group).
  void Group(const std::vector<std::vector<int>>& members) {
    for (const CLaneRef& lane : segment->lanes) lane->laneGroup.Clear();
    for (std::size_t g = 0; g < members.size(); ++g) {
      CLaneGroup* group = Group(static_cast<int>(g));
      group->lanes.clear();
      for (int index : members[g]) {
        Lane(index)->laneGroup = group;
        group->lanes.push_back(Lane(index));
      }
    }
  }
  QString LaneItem(int index) const { return QStringLiteral("(%1, %2)").arg(index + 1).arg(Lane(index)->id); }
};

}  // namespace

class PropertyDialogsTest : public QObject {
  Q_OBJECT
  test_settings::ScopedUserSettings settings_;

 private slots:
  void decimalsRangesAndTextLength() {
    platform::ScriptedUserDialogs answers;
    platform::ScopedUserDialogs installed(answers);
    QLineEdit edit;
    const struct {
      const char* text;
      bool ranged;
      bool ok;
      double value;
      const char* message;
    } cases[] = {
        {" 1.5 ", false, true, 1.5, nullptr},
        {"1e3", false, true, 1000.0, nullptr},
        {".25", false, true, 0.25, nullptr},
        {"1.5x", false, false, 0.0, "请键入一个数。"},
        {"", false, false, 0.0, "请键入一个数。"},
        {"inf", false, false, 0.0, "请键入一个数。"},
        {"3000", true, true, 3000.0, nullptr},
        {"0", true, true, 0.0, nullptr},
        {"3001", true, false, 0.0, "请填入一个在0和3000之间的数字。"},
        {"-0.5", true, false, 0.0, "请填入一个在0和3000之间的数字。"},
        {"abc", true, false, 0.0, "请键入一个数。"},
    };
    for (const auto& c : cases) {
      if (!c.ok) answers.ReplyMessageBox(platform::IUserDialogs::kIdOk);
      const std::size_t asked = answers.Log().size();
      edit.setText(QString::fromUtf8(c.text));
      double value = -7.0;
      const bool ok = c.ranged ? ddx::ReadDoubleInRange(&edit, value, 0.0, 3000.0) : ddx::ReadDouble(&edit, value);
      QVERIFY2(ok == c.ok, c.text);
      QCOMPARE(value, c.ok ? c.value : -7.0);
      const std::vector<std::string> all = Messages(answers);
      const std::vector<std::string> shown(all.begin() + static_cast<std::ptrdiff_t>(asked), all.end());
      QCOMPARE(shown, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    }

    // A value shown rounded and left alone keeps its full value; an edited text is read.
    double alpha = 0.50412345;
    ddx::ShowDouble(&edit, alpha, "%.4f");
    QCOMPARE(edit.text(), QStringLiteral("0.5041"));
    QVERIFY(ddx::ReadDouble(&edit, alpha));
    QCOMPARE(alpha, 0.50412345);
    edit.setText(QStringLiteral("0.5041"));  // typed again: still the text shown
    QVERIFY(ddx::ReadDouble(&edit, alpha));
    QCOMPARE(alpha, 0.50412345);
    edit.setText(QStringLiteral("0.6"));
    QVERIFY(ddx::ReadDouble(&edit, alpha));
    QCOMPARE(alpha, 0.6);
    // A kept value is range-checked like a typed one.
    double sir = 3500.0;
    ddx::ShowDouble(&edit, sir, "%.1f");
    answers.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    QVERIFY(!ddx::ReadDoubleInRange(&edit, sir, 0.0, 3000.0));
    QCOMPARE(Messages(answers).back(), std::string("请填入一个在0和3000之间的数字。"));

    // Text length: a longer text is shown whole and refused.
    QString text;
    ddx::ShowText(&edit, QStringLiteral("12.50"), 4);
    QCOMPARE(edit.text(), QStringLiteral("12.50"));
    answers.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    QVERIFY(!ddx::ReadText(&edit, text, 4));
    QCOMPARE(Messages(answers).back(), std::string("请填入不多于4个的字符。"));
    edit.setText(QStringLiteral("0.50"));
    QVERIFY(ddx::ReadText(&edit, text, 4));
    QCOMPARE(text, QStringLiteral("0.50"));
  }

  // The node dialog shows whole metres; an unchanged OK leaves the node where it was, an edited
  // coordinate moves it on that axis only.
  void nodeOkKeepsCoordinatesLeftAlone() {
    SmallNetwork n;
    n.up->x = 12.7;
    n.up->y = -3.9;
    FakeOwner owner;
    CNode* node = n.up;
    bool changed = true;
    CDlgNode dialog(&owner);
    owner.onDone = [&](int result, int) {
      if (result != IPropertyDialogOwner::kOk) return;
      const CNode before = *node;
      dialog.StoreToNode(*node);
      changed = !(*node == before);
    };
    dialog.LoadFromNode(*node);
    dialog.Create();
    QCOMPARE(Control<QLineEdit>(&dialog, 1049)->text(), QStringLiteral("12"));
    QCOMPARE(Control<QLineEdit>(&dialog, 1050)->text(), QStringLiteral("-3"));
    QCOMPARE(Control<QLineEdit>(&dialog, 1047)->text(), QStringLiteral("-1"));
    QVERIFY(Control<QLineEdit>(&dialog, 1030)->isReadOnly());
    QVERIFY(!Control<QComboBox>(&dialog, 1048)->isEditable());
    Control<QPushButton>(&dialog, 1051)->click();
    QCOMPARE(owner.done, (std::vector<std::pair<int, int>>{{1, 0}}));
    QVERIFY(!changed);
    QCOMPARE(node->x, 12.7);
    QCOMPARE(node->y, -3.9);
    QVERIFY(dialog.isVisible());  // the owner decides about the window

    dialog.LoadFromNode(*node);
    dialog.Create();
    Control<QLineEdit>(&dialog, 1049)->setText(QStringLiteral("20"));
    Control<QPushButton>(&dialog, 1051)->click();
    QVERIFY(changed);
    QCOMPARE(node->x, 20.0);
    QCOMPARE(node->y, -3.9);
  }

  // A rename or a type change confirmed with OK is a change the owner is told of.
  void nodeRenameOrTypeChangeIsAChange() {
    const struct {
      const char* what;
      std::function<void(CDlgNode&)> edit;
      bool changed;
    } cases[] = {
        {"nothing", [](CDlgNode&) {}, false},
        {"rename", [](CDlgNode& d) { Control<QLineEdit>(&d, 1011)->setText(QStringLiteral("东门")); }, true},
        {"node type", [](CDlgNode& d) { Control<QComboBox>(&d, 1048)->setCurrentIndex(7); }, true},
        {"control type", [](CDlgNode& d) { Control<QComboBox>(&d, 1054)->setCurrentIndex(2); }, true},
    };
    for (const auto& c : cases) {
      SmallNetwork n;
      n.up->name = platform::Utf8ToGbk("西门");
      CDlgNode dialog;  // no owner: modal use
      dialog.LoadFromNode(*n.up);
      dialog.show();
      QCOMPARE(Control<QLineEdit>(&dialog, 1011)->text(), QStringLiteral("西门"));
      c.edit(dialog);
      Control<QPushButton>(&dialog, 1051)->click();
      QCOMPARE(dialog.result(), int(QDialog::Accepted));
      const CNode before = *n.up;
      dialog.StoreToNode(*n.up);
      QVERIFY2(!(*n.up == before) == c.changed, c.what);
    }
    SmallNetwork n;
    CDlgNode dialog;
    dialog.LoadFromNode(*n.up);
    dialog.show();
    Control<QLineEdit>(&dialog, 1011)->setText(QStringLiteral("东门"));
    Control<QComboBox>(&dialog, 1048)->setCurrentIndex(7);
    Control<QPushButton>(&dialog, 1051)->click();
    dialog.StoreToNode(*n.up);
    QCOMPARE(platform::GbkToUtf8(n.up->name), std::string("东门"));
    QCOMPARE(n.up->nodeType, short(CNode::kRoundabout));
  }

  // A bad coordinate is refused with the message and nothing is reported; Enter and Escape do
  // nothing; closing the window is Cancel.
  void nodeRefusesAndIgnoresKeys() {
    platform::ScriptedUserDialogs answers;
    platform::ScopedUserDialogs installed(answers);
    answers.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    SmallNetwork n;
    FakeOwner owner;
    CDlgNode dialog(&owner);
    dialog.LoadFromNode(*n.up);
    dialog.Create();
    Control<QLineEdit>(&dialog, 1050)->setText(QStringLiteral("4.5"));
    Control<QPushButton>(&dialog, 1051)->click();
    QCOMPARE(Messages(answers), (std::vector<std::string>{"请键入一个整数。"}));
    QTest::keyClick(&dialog, Qt::Key_Return);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(owner.done.empty());
    QVERIFY(dialog.isVisible());
    dialog.close();
    QCOMPARE(owner.done, (std::vector<std::pair<int, int>>{{0, 0}}));
  }

  // An owner that closes a modeless dialog from inside its OK report gets it deleted after the
  // report, never inside the dialog's own call.
  void modelessDialogClosedInItsOwnReportIsDeletedLater() {
    SmallNetwork n;
    FakeOwner owner;
    QPointer<CDlgNode> node = new CDlgNode(&owner);
    QPointer<CDlgSegment> segment = new CDlgSegment(&owner);
    owner.onDone = [&](int result, int dialog) {
      if (dialog == IPropertyDialogOwner::kNodeDialog) {
        if (result == IPropertyDialogOwner::kOk) node->StoreToNode(*n.up);
        node->DestroyWindow();
      } else {
        if (result == IPropertyDialogOwner::kOk) segment->StoreToSegment(*n.segment);
        segment->DestroyWindow();
      }
    };
    node->LoadFromNode(*n.up);
    node->Create();
    segment->LoadFromSegment(*n.segment);
    segment->Create();
    Control<QPushButton>(node.data(), 1051)->click();
    ClickOk(segment.data());
    QCOMPARE(owner.done, (std::vector<std::pair<int, int>>{{1, 0}, {1, 1}}));
    QVERIFY(node && !node->isVisible());
    QVERIFY(segment && !segment->isVisible());
    RunDeferredDeletes();
    QVERIFY(node.isNull());
    QVERIFY(segment.isNull());
  }

  // Every dialog can be told that its element is gone: it closes without reporting and without
  // touching the element (the sanitizer build sees any read of the deleted sensor).
  void droppedElementIsNeverTouched() {
    SmallNetwork n;
    CSensor sensor;
    sensor.id = n.net.FirstFreeSensorId();
    sensor.segment = n.segment;
    CSensor* stored = n.net.AddSensor(sensor);
    n.segment->sensors.push_back(stored);

    CDlgSensor sensorDialog;
    sensorDialog.LoadFromSensor(*stored);
    sensorDialog.show();
    n.net.DeleteLink(n.link);  // takes the segment and its sensor along
    sensorDialog.DropElement();
    QVERIFY(!sensorDialog.isVisible());
    QCOMPARE(sensorDialog.result(), int(QDialog::Rejected));
    sensorDialog.OnSelchangeLaneIndex(2);  // would read the deleted sensor's segment
    QCOMPARE(sensorDialog.m_lLaneId, -1);
    QVERIFY(sensorDialog.m_pSensor == nullptr);
    sensorDialog.accept();
    QCOMPARE(sensorDialog.result(), int(QDialog::Rejected));

    SmallNetwork m;
    CLaneGroup survivor;  // not the segment's: a store on a dropped dialog must leave it alone
    survivor.saturationFlow = 0.4;
    CDlgLaneGroup groups(nullptr, m.segment);
    groups.LoadFromLaneGroup(m.Group(0));
    groups.show();
    m.net.DeleteSegment(m.segment);
    groups.DropElement();
    QVERIFY(!groups.m_segment && !groups.m_currentLaneGroup);
    groups.OnApplyButton();
    groups.OnSelchangeLaneGroup(0);
    groups.StoreToLaneGroup(&survivor);
    QVERIFY(!groups.ApplyLaneLists(&survivor));
    QCOMPARE(survivor.saturationFlow, 0.4);

    FakeOwner owner;
    QPointer<CDlgNode> node = new CDlgNode(&owner);
    node->LoadFromNode(*m.up);
    node->Create();
    node->DropElement();
    QVERIFY(!node->isVisible());
    QVERIFY(owner.done.empty());
    CNode other;
    other.x = 5.5;
    node->m_lX = 9;
    const CNode before = other;
    node->StoreToNode(other);
    QVERIFY(other == before);
    RunDeferredDeletes();
    QVERIFY(node.isNull());
  }

  // The link dialog: the owner stores only after OK, and a rename or type change is a change.
  void linkTypeAndName() {
    SmallNetwork n;
    n.link->linkType = 2;
    CDlgLink dialog;
    dialog.LoadFromLink(*n.link);
    dialog.show();
    QCOMPARE(Control<QLineEdit>(&dialog, 1031)->text(), QString::number(n.up->id));
    QCOMPARE(Control<QLineEdit>(&dialog, 1033)->text(), QString::number(n.down->id));
    QCOMPARE(Control<QComboBox>(&dialog, 1066)->currentText(), QStringLiteral("出口匝道"));
    Control<QComboBox>(&dialog, 1066)->setCurrentIndex(5);
    dialog.reject();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(n.link->linkType, 2);  // Cancel: the owner does not store

    dialog.LoadFromLink(*n.link);
    dialog.show();
    ClickOk(&dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const CLink before = *n.link;
    dialog.StoreToLink(*n.link);
    QVERIFY(*n.link == before);
    dialog.show();
    Control<QLineEdit>(&dialog, 1180)->setText(QStringLiteral("中山路"));
    ClickOk(&dialog);
    dialog.StoreToLink(*n.link);
    QVERIFY(!(*n.link == before));
    QCOMPARE(platform::GbkToUtf8(n.link->name), std::string("中山路"));
    QCOMPARE(n.link->linkType, 2);
  }

  // "设置默认参数" on road class 4 fills the page from the urban expressway's record (record 5);
  // OK stores those values exactly, and the road class stays.
  void segmentDefaultsOfTheRoadClass() {
    CSegmentTrafficAttr expressway;
    expressway.designSpeed = 80.0;
    expressway.freeFlowSpeed = 85.0;
    expressway.minSpeed = 1.25;
    expressway.alpha = 0.61234;
    expressway.beta = 2.3456;
    expressway.speedLimit = 70.0;
    expressway.truckSpeedLimit = 55.0;
    expressway.jamDensity = 0.12345;
    expressway.breakpointDensity = 0.0123;
    expressway.sirLength = 250.5;
    expressway.surface = 3;
    expressway.type = 5;
    const CSegmentTrafficAttr saved = settings_->SegmentTypeRecords[5];
    settings_->SegmentTypeRecords[5] = expressway;

    SmallNetwork n;
    QCOMPARE(n.segment->trafficAttr.type, 4);
    FakeOwner owner;
    CDlgSegment dialog(&owner);
    owner.onDone = [&](int result, int) {
      if (result == IPropertyDialogOwner::kOk) dialog.StoreToSegment(*n.segment);
    };
    dialog.LoadFromSegment(*n.segment);
    dialog.Create();
    CSegDlgTransportation* page = &dialog.TrafficPage();
    QCOMPARE(Control<QComboBox>(page, 1024)->currentText(), QStringLiteral("城市快速路"));
    Control<QTabWidget>(&dialog, 1041)->setCurrentIndex(1);
    Click(page, QStringLiteral("设置默认参数"));
    const std::pair<int, const char*> shown[] = {{1010, "80.0"},   {1012, "85.0"},   {1018, "1.250"},
                                                 {1014, "0.6123"}, {1015, "2.3456"}, {1013, "70.0"},
                                                 {1016, "55.0"},   {1017, "0.1235"}, {1019, "0.0123"},
                                                 {1020, "250.5"}};
    for (const auto& [id, text] : shown) QCOMPARE(Control<QLineEdit>(page, id)->text(), QString::fromLatin1(text));
    QCOMPARE(Control<QComboBox>(page, 1023)->currentIndex(), 3);
    QCOMPARE(Control<QComboBox>(page, 1024)->currentIndex(), 4);
    ClickOk(&dialog);
    settings_->SegmentTypeRecords[5] = saved;
    const CSegmentTrafficAttr& a = n.segment->trafficAttr;
    QCOMPARE(a.alpha, 0.61234);
    QCOMPARE(a.jamDensity, 0.12345);
    QCOMPARE(a.minSpeed, 1.25);
    QCOMPARE(a.sirLength, 250.5);
    QCOMPARE(a.freeFlowSpeed, 85.0);
    QCOMPARE(a.surface, 3);
    QCOMPARE(a.type, 4);
  }

  // SIR length 3001 is refused with the range message under the caption of the program's other
  // messages, on the traffic page brought forward, and nothing is reported; 3000 passes.
  void segmentSirLengthRange() {
    platform::ScriptedUserDialogs answers;
    platform::ScopedUserDialogs installed(answers);
    answers.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    SmallNetwork n;
    FakeOwner owner;
    CDlgSegment dialog(&owner);
    dialog.LoadFromSegment(*n.segment);
    dialog.Create();
    auto* sir = Control<QLineEdit>(&dialog.TrafficPage(), 1020);
    sir->setText(QStringLiteral("3001"));
    ClickOk(&dialog);
    QCOMPARE(Messages(answers), (std::vector<std::string>{"请填入一个在0和3000之间的数字。"}));
    QCOMPARE(platform::GbkToUtf8(answers.Log().at(0).caption), std::string("提示"));
    QVERIFY(owner.done.empty());
    QCOMPARE(Control<QTabWidget>(&dialog, 1041)->currentIndex(), 1);
    sir->setText(QStringLiteral("3000"));
    ClickOk(&dialog);
    QCOMPARE(owner.done, (std::vector<std::pair<int, int>>{{1, 1}}));
    QCOMPARE(dialog.TrafficPage().m_fSirLength, 3000.0);
    dialog.reject();  // Escape
    QCOMPARE(owner.done.back(), (std::pair<int, int>{0, 1}));
  }

  // An unchanged OK on the segment dialog changes nothing: fractional edge points, width and
  // attributes shown rounded keep their values.
  void segmentUnchangedOkKeepsValues() {
    SmallNetwork n;
    CSegment& s = *n.segment;
    s.leftStart = {10.6, 0.4};
    s.rightEnd = {189.3, -12.7};
    s.width = 12.25;
    s.trafficAttr.alpha = 0.50412345;
    s.trafficAttr.minSpeed = 0.9004;
    const CSegment before = s;
    CDlgSegment dialog;  // modal use
    dialog.LoadFromSegment(s);
    dialog.show();
    QCOMPARE(dialog.GeometryPage().PointEdit(CSegment::kLeftStart, 0)->text(), QStringLiteral("10"));
    QCOMPARE(dialog.GeometryPage().PointEdit(CSegment::kRightEnd, 1)->text(), QStringLiteral("-12"));
    ClickOk(&dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    dialog.StoreToSegment(s);
    for (int i = 0; i < 6; ++i) QCOMPARE(s.GetOutlinePoint(i), before.GetOutlinePoint(i));
    QCOMPARE(s.width, 12.25);
    QCOMPARE(s.trafficAttr.alpha, 0.50412345);
    QCOMPARE(s.trafficAttr.minSpeed, 0.9004);
    QCOMPARE(s.trafficAttr.jamDensity, before.trafficAttr.jamDensity);

    // An edited coordinate is taken as whole metres; more lanes than the widest segment holds are
    // refused.
    platform::ScriptedUserDialogs answers;
    platform::ScopedUserDialogs installed(answers);
    answers.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    dialog.show();
    dialog.GeometryPage().PointEdit(CSegment::kLeftStart, 1)->setText(QStringLiteral("3"));
    Control<QLineEdit>(&dialog.GeometryPage(), 1029)->setText(QStringLiteral("40000"));
    ClickOk(&dialog);
    QCOMPARE(Messages(answers), (std::vector<std::string>{"请填入一个在1和250之间的整数。"}));
    Control<QLineEdit>(&dialog.GeometryPage(), 1029)->setText(QStringLiteral("4"));
    ClickOk(&dialog);
    dialog.StoreToSegment(s);
    QCOMPARE(s.leftStart, (CDoublePoint{10.6, 3.0}));
    QCOMPARE(s.laneCount, std::int16_t(4));
  }

  // The network file keeps no segment name or description: 节段名 and 节段描述 are shown read-only,
  // and keys typed there change nothing, whereas the grade beside them takes them.
  void segmentNameAndDescriptionTakeNoTyping() {
    SmallNetwork n;
    CDlgSegment dialog;
    dialog.LoadFromSegment(*n.segment);
    dialog.show();
    QWidget* page = &dialog.GeometryPage();
    for (const int id : {1011, 1035, 1028}) {
      auto* edit = Control<QLineEdit>(page, id);
      const QString before = edit->text();
      edit->setFocus();
      QTest::keyClicks(edit, QStringLiteral("9"));
      QCOMPARE(edit->isReadOnly(), id != 1028);
      QCOMPARE(edit->text() == before, id != 1028);
    }
  }

  // The fields that take no typing look so, apart from those that do: the shoulder widths (路肩宽),
  // which nothing keeps, as the segment's id and name beside them.
  void readOnlyFieldsLookReadOnly() {
    SmallNetwork n;
    CDlgSegment dialog;
    dialog.LoadFromSegment(*n.segment);
    dialog.show();
    QWidget* page = &dialog.GeometryPage();
    for (const int id : {1026, 1027, 1030, 1011, 1028, 1031}) {
      auto* edit = Control<QLineEdit>(page, id);
      const bool readOnly = id != 1028 && id != 1031;
      QCOMPARE(edit->isReadOnly(), readOnly);
      const QPalette& palette = edit->palette();
      QCOMPARE(palette.color(QPalette::Base) == palette.color(QPalette::Window), readOnly);
    }
  }

  // An arc takes its turning sense and circle from the left edge's points; collinear points leave
  // its centre and radius as they were but still set the sense.
  void segmentArcFromLeftEdge() {
    SmallNetwork n;
    CSegment& s = *n.segment;
    s.curved = true;
    s.leftStart = {0.0, 0.0};
    s.leftMiddle = {50.0, 50.0};
    s.leftEnd = {100.0, 0.0};
    s.arcDirection = 1;
    s.arcCentre = {1.0, 2.0};
    s.leftRadius = 7.0;
    CSegDlgGeometryPage page;
    page.LoadFromSegment(s);
    page.m_points[CSegment::kLeftMiddle] = {50, -50};  // now bending left: counterclockwise
    page.StoreToSegment(s);
    QCOMPARE(int(s.arcDirection), 0);
    QCOMPARE(s.arcCentre, (CDoublePoint{50.0, 0.0}));
    QCOMPARE(s.leftRadius, 50.0);

    page.LoadFromSegment(s);
    page.m_points[CSegment::kLeftMiddle] = {50, 0};
    page.StoreToSegment(s);
    QCOMPARE(int(s.arcDirection), 1);
    QCOMPARE(s.arcCentre, (CDoublePoint{50.0, 0.0}));
    QCOMPARE(s.leftRadius, 50.0);
  }

  // Lanes 1 and 2 in the group, lane 3 in none: the lists show them, the moves follow > < >> <<,
  // and ">>" then "应用" puts all three lanes into the group.
  void laneGroupListsMoveLanes() {
    SmallNetwork n;
    n.Group({{0, 1}, {}});
    n.Group(0)->saturationFlow = 0.5;
    FakeOwner owner;
    CDlgLaneGroup dialog(&owner, n.segment);
    owner.onLaneGroup = [&](int index, bool apply) {
      if (apply) {
        dialog.ApplyLaneLists(dialog.m_currentLaneGroup.Get());
      } else {
        dialog.FillLaneLists(CDlgLaneGroup::LaneGroupAt(n.segment, index));
      }
    };
    dialog.LoadFromLaneGroup(n.Group(0));
    dialog.show();
    auto* combo = Control<QComboBox>(&dialog, 1090);
    auto* candidates = Control<QListWidget>(&dialog, 1085);
    auto* selected = Control<QListWidget>(&dialog, 1087);
    auto* count = Control<QLineEdit>(&dialog, 1019);
    QCOMPARE(owner.laneGroupCalls, (std::vector<std::pair<int, bool>>{{0, false}}));
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(1), QStringLiteral("(2, %1)").arg(n.Group(1)->id));
    QCOMPARE(Items(selected), (QStringList{n.LaneItem(0), n.LaneItem(1)}));
    QCOMPARE(Items(candidates), (QStringList{n.LaneItem(2)}));
    QCOMPARE(count->text(), QStringLiteral("2"));
    QCOMPARE(dialog.m_groupedLanes, (QStringList{"1", "2"}));

    // ">" and "<" move the chosen lane; the list it left chooses the same row, or its first.
    SelectRow(candidates, 0);
    Click(&dialog, QStringLiteral(">"));
    QCOMPARE(Items(selected), (QStringList{n.LaneItem(0), n.LaneItem(1), n.LaneItem(2)}));
    QCOMPARE(count->text(), QStringLiteral("3"));
    SelectRow(selected, 2);
    Click(&dialog, QStringLiteral("<"));
    QCOMPARE(Items(candidates), (QStringList{n.LaneItem(2)}));
    QCOMPARE(selected->currentRow(), 0);
    Click(&dialog, QStringLiteral("<"));
    QCOMPARE(Items(candidates), (QStringList{n.LaneItem(0), n.LaneItem(2)}));
    QCOMPARE(Items(selected), (QStringList{n.LaneItem(1)}));
    Click(&dialog, QStringLiteral("<<"));
    QCOMPARE(Items(candidates), (QStringList{n.LaneItem(0), n.LaneItem(1), n.LaneItem(2)}));
    QCOMPARE(count->text(), QStringLiteral("0"));
    Click(&dialog, QStringLiteral("<"));  // nothing left to move
    Click(&dialog, QStringLiteral(">>"));
    QCOMPARE(Items(selected), (QStringList{n.LaneItem(0), n.LaneItem(1), n.LaneItem(2)}));
    QVERIFY(candidates->count() == 0);

    Control<QLineEdit>(&dialog, 1018)->setText(QStringLiteral("0.6"));
    Click(&dialog, QStringLiteral("应用"));
    QCOMPARE(owner.laneGroupCalls.back(), (std::pair<int, bool>{0, true}));
    QCOMPARE(n.Group(0)->saturationFlow, 0.6);
    QCOMPARE(n.Group(0)->GetLaneCount(), 3);
    for (int i = 0; i < 3; ++i) QVERIFY(n.Lane(i)->laneGroup.Get() == n.Group(0));
    QVERIFY(dialog.isVisible());

    // Choosing the second lane group fills the lists for it.
    combo->setCurrentIndex(1);
    QCOMPARE(owner.laneGroupCalls.back(), (std::pair<int, bool>{1, false}));
    QVERIFY(dialog.m_currentLaneGroup.Get() == n.Group(1));
    QVERIFY(selected->count() == 0 && candidates->count() == 0);
  }

  // On a segment without lane groups choosing a lane group does nothing, and so does "应用".
  void laneGroupDialogOnSegmentWithoutGroups() {
    SmallNetwork n(0);
    QVERIFY(n.segment->laneGroups.empty());
    FakeOwner owner;
    CDlgLaneGroup dialog(&owner, n.segment);
    dialog.show();
    Control<QComboBox>(&dialog, 1090)->setCurrentIndex(0);
    dialog.OnSelchangeLaneGroup(0);
    Click(&dialog, QStringLiteral("应用"));
    QVERIFY(owner.laneGroupCalls.empty());
    QVERIFY(!dialog.m_currentLaneGroup);
    QCOMPARE(Control<QComboBox>(&dialog, 1090)->count(), 0);
    QVERIFY(CDlgLaneGroup::LaneGroupAt(n.segment, 0) == nullptr);
    ClickOk(&dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    dialog.StoreToLaneGroup(CDlgLaneGroup::LaneGroupAt(n.segment, 0));
    QVERIFY(!dialog.ApplyLaneLists(CDlgLaneGroup::LaneGroupAt(n.segment, 0)));
  }

  // Applying lane lists checks every number against the segment's lanes and keeps each lane in
  // one group at most.
  void laneGroupApplyChecksLaneNumbers() {
    SmallNetwork n;
    n.Group({{0}, {1, 2}});
    CDlgLaneGroup dialog(nullptr, n.segment);
    dialog.m_selectedLanes = {"0", "4", "2", "2", "x", "-1"};
    QVERIFY(dialog.ApplyLaneLists(n.Group(0)));
    QCOMPARE(n.Group(0)->GetLaneCount(), 1);
    QVERIFY(n.Group(0)->lanes[0].Get() == n.Lane(1));
    QVERIFY(n.Lane(1)->laneGroup.Get() == n.Group(0));
    QVERIFY(!n.Lane(0)->laneGroup);  // left the group: belongs to none
    QCOMPARE(n.Group(1)->GetLaneCount(), 1);  // lane 2 moved out of the other group
    QVERIFY(n.Group(1)->lanes[0].Get() == n.Lane(2));

    // The lists the owner fills count a lane that left its group as a candidate.
    dialog.FillLaneLists(n.Group(1));
    QCOMPARE(dialog.m_selectedLanes, (QStringList{"3"}));
    QCOMPARE(dialog.m_candidateLanes, (QStringList{"1"}));
    QCOMPARE(dialog.m_groupedLanes, (QStringList{"2", "3"}));
  }

  // A sensor on lane index 1 of three opens on item "1"; the empty item makes it a whole-segment
  // sensor; a position text that is no number is refused with the position's range, and the one
  // typed then is stored.
  void sensorLaneAndPosition() {
    platform::ScriptedUserDialogs answers;
    platform::ScopedUserDialogs installed(answers);
    answers.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    SmallNetwork n;
    CSensor sensor;
    sensor.id = 7;
    sensor.segment = n.segment;
    sensor.lane = n.Lane(1);
    sensor.position = 0.5;
    CSensor* stored = n.net.AddSensor(sensor);
    n.segment->sensors.push_back(stored);

    CDlgSensor dialog;
    dialog.LoadFromSensor(*stored);
    dialog.show();
    auto* lane = Control<QComboBox>(&dialog, 1149);
    QCOMPARE(lane->count(), 4);
    QCOMPARE(lane->currentText(), QStringLiteral("1"));
    QCOMPARE(Control<QLineEdit>(&dialog, 1076)->text(), QString::number(n.Lane(1)->id));
    QCOMPARE(Control<QLineEdit>(&dialog, 1078)->text(), QStringLiteral("0.50"));
    lane->setCurrentIndex(3);
    QCOMPARE(Control<QLineEdit>(&dialog, 1076)->text(), QString::number(n.Lane(2)->id));
    lane->setCurrentIndex(0);
    QCOMPARE(Control<QLineEdit>(&dialog, 1076)->text(), QStringLiteral("-1"));
    Control<QLineEdit>(&dialog, 1078)->setText(QStringLiteral("abc"));
    ClickOk(&dialog);
    QCOMPARE(Messages(answers), (std::vector<std::string>{"请填入一个在0和1之间的数字。"}));
    QVERIFY(dialog.isVisible());
    Control<QLineEdit>(&dialog, 1078)->setText(QStringLiteral(".3"));
    ClickOk(&dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    dialog.StoreToSensor(*stored);
    QCOMPARE(stored->GetLaneId(), -1);
    QCOMPARE(stored->position, 0.3);

    // A lane index the segment lacks opens, and stores, as the whole segment.
    stored->lane = n.Lane(2);
    dialog.LoadFromSensor(*stored);
    dialog.m_nLaneIndex = 3;
    dialog.show();
    QCOMPARE(lane->currentIndex(), 0);
    QCOMPARE(Control<QLineEdit>(&dialog, 1076)->text(), QStringLiteral("-1"));
    ClickOk(&dialog);
    dialog.StoreToSensor(*stored);
    QCOMPARE(stored->GetLaneId(), -1);
  }

  // Values that make no sense for the element are refused where they are typed, with the range
  // message, and the dialog stays open, so that the element keeps its value; the ends of each
  // range pass. Positions are fractions of the segment, zones fit on it (180 m here). A segment
  // has lanes and lane groups, no more than 4 m lanes fit the widest segment; its speeds and jam
  // density are positive, only Vmin may be 0.
  void elementValuesOutsideTheirRanges() {
    platform::ScriptedUserDialogs answers;
    platform::ScopedUserDialogs installed(answers);
    SmallNetwork n;
    CSensor sensor;
    sensor.segment = n.segment;
    CControlDevice device;
    device.segment = n.segment;
    CIncident incident;
    incident.EndTime = 3600.0;
    enum Dialog { kSensor, kDevice, kIncident, kLaneGroup, kGeometry, kTraffic };
    const struct {
      Dialog dialog;
      int control;
      const char* typed;
      const char* message;  // none: OK passes
    } cases[] = {
        {kSensor, 1081, "7", "请填入一个在0和1之间的数字。"},
        {kSensor, 1081, "-0.1", "请填入一个在0和1之间的数字。"},
        {kSensor, 1081, "1", nullptr},
        {kSensor, 1079, "-99999999999", "请填入一个在0和180之间的数字。"},
        {kSensor, 1079, "180.5", "请填入一个在0和180之间的数字。"},
        {kSensor, 1079, "180", nullptr},
        {kSensor, 1078, "abc", "请填入一个在0和1之间的数字。"},
        {kSensor, 1078, "", "请填入一个在0和1之间的数字。"},
        {kSensor, 1078, "1.5", "请填入一个在0和1之间的数字。"},
        {kSensor, 1078, "-.1", "请填入一个在0和1之间的数字。"},
        {kSensor, 1078, "1", nullptr},
        {kDevice, 1129, "abc", "请键入一个数。"},
        {kDevice, 1129, "2", "请填入一个在0和1之间的数字。"},
        {kDevice, 1129, "0", nullptr},
        {kDevice, 1128, "-5", "请填入一个在0和10000之间的数字。"},
        {kDevice, 1128, "10000", nullptr},
        {kIncident, 1145, "1.5", "请填入一个在0和1之间的数字。"},
        {kIncident, 1145, "-1", "请填入一个在0和1之间的数字。"},
        {kIncident, 1145, "0", nullptr},
        {kLaneGroup, 1018, "-0.5", "请填入一个在0和10之间的数字。"},
        {kLaneGroup, 1018, "0.6", nullptr},
        {kGeometry, 1031, "-3", "请填入一个在0和1000之间的数字。"},
        {kGeometry, 1026, "-1", "请填入一个在0和1000之间的数字。"},
        {kGeometry, 1027, "1001", "请填入一个在0和1000之间的数字。"},
        {kGeometry, 1031, "12", nullptr},
        {kGeometry, 1029, "0", "请填入一个在1和250之间的整数。"},
        {kGeometry, 1029, "30000", "请填入一个在1和250之间的整数。"},
        {kGeometry, 1029, "251", "请填入一个在1和250之间的整数。"},
        {kGeometry, 1029, "250", nullptr},
        {kGeometry, 1029, "1", nullptr},
        {kGeometry, 1041, "0", "请填入一个在1和250之间的整数。"},
        {kGeometry, 1041, "251", "请填入一个在1和250之间的整数。"},
        {kGeometry, 1041, "1", nullptr},
        {kGeometry, 1028, "40000", "请填入一个在-32768和32767之间的整数。"},
        {kTraffic, 1012, "-10", "请填入一个在0.1和300之间的数字。"},
        {kTraffic, 1012, "0", "请填入一个在0.1和300之间的数字。"},
        {kTraffic, 1010, "-100", "请填入一个在0.1和300之间的数字。"},
        {kTraffic, 1013, "0", "请填入一个在0.1和300之间的数字。"},
        {kTraffic, 1016, "301", "请填入一个在0.1和300之间的数字。"},
        {kTraffic, 1012, "0.1", nullptr},
        {kTraffic, 1018, "-1", "请填入一个在0和300之间的数字。"},
        {kTraffic, 1018, "0", nullptr},
        {kTraffic, 1017, "2", "请填入一个在0.0001和1之间的数字。"},
        {kTraffic, 1017, "0", "请填入一个在0.0001和1之间的数字。"},
        {kTraffic, 1019, "-0.01", "请填入一个在0和1之间的数字。"},
        {kTraffic, 1014, "-0.5", "请填入一个在0和20之间的数字。"},
        {kTraffic, 1013, "120", nullptr},
    };
    for (const auto& c : cases) {
      std::unique_ptr<QDialog> dialog;
      QWidget* page = nullptr;
      switch (c.dialog) {
        case kSensor: {
          auto* d = new CDlgSensor;
          d->LoadFromSensor(sensor);
          dialog.reset(d);
          break;
        }
        case kDevice: {
          auto* d = new CDlgControlDevice;
          d->LoadFromDevice(device);
          dialog.reset(d);
          break;
        }
        case kIncident: {
          auto* d = new CDlgIncident;
          d->LoadFromIncident(incident);
          dialog.reset(d);
          break;
        }
        case kLaneGroup: {
          auto* d = new CDlgLaneGroup(nullptr, n.segment);
          d->LoadFromLaneGroup(n.Group(0));
          dialog.reset(d);
          break;
        }
        case kGeometry:
        case kTraffic: {
          auto* d = new CDlgSegment;
          d->LoadFromSegment(*n.segment);
          page = c.dialog == kGeometry ? static_cast<QWidget*>(&d->GeometryPage()) : &d->TrafficPage();
          dialog.reset(d);
          break;
        }
      }
      dialog->show();
      if (page == nullptr) page = dialog.get();
      if (c.message != nullptr) answers.ReplyMessageBox(platform::IUserDialogs::kIdOk);
      const std::size_t asked = answers.Log().size();
      Control<QLineEdit>(page, c.control)->setText(QString::fromUtf8(c.typed));
      ClickOk(dialog.get());
      const std::vector<std::string> all = Messages(answers);
      QCOMPARE(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(asked), all.end()),
               c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
      QVERIFY2((dialog->result() == QDialog::Accepted) == (c.message == nullptr), c.typed);
    }
  }

  // A control device at 0.5 shows "0.50" and stores 0.5 after OK; Cancel leaves it untouched.
  void controlDevicePosition() {
    SmallNetwork n;
    CControlDevice device;
    device.id = 3;
    device.segment = n.segment;
    device.position = 0.5;
    device.visibility = 40.0;
    CDlgControlDevice dialog;
    dialog.LoadFromDevice(device);
    dialog.show();
    QCOMPARE(Control<QLineEdit>(&dialog, 1129)->text(), QStringLiteral("0.50"));
    QCOMPARE(Control<QLineEdit>(&dialog, 1076)->text(), QStringLiteral("-1"));
    QCOMPARE(Control<QLineEdit>(&dialog, 1032)->text(), QString::number(n.segment->id));
    Control<QComboBox>(&dialog, 1077)->setCurrentIndex(1);
    dialog.reject();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(device.type, 0);

    dialog.LoadFromDevice(device);
    dialog.show();
    Control<QComboBox>(&dialog, 1130)->setCurrentIndex(3);
    ClickOk(&dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    dialog.StoreToDevice(device);
    QCOMPARE(device.position, 0.5);
    QCOMPARE(device.visibility, 40.0);
    QCOMPARE(device.state, 3);
    QCOMPARE(device.type, 0);
  }

  // An incident half a second after 07:30:00 opens at 07:30:00 and stores the whole second; a
  // clearance before the start, or at it (an incident of no length), is refused with a message.
  void incidentTimes() {
    platform::ScriptedUserDialogs answers;
    platform::ScopedUserDialogs installed(answers);
    answers.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    answers.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    CIncident incident;
    incident.SegmentId = 12;
    incident.CapacityFactor = 0.3;
    incident.StartTime = 27000.5;
    incident.EndTime = 30600.0;
    CDlgIncident dialog;
    dialog.LoadFromIncident(incident);
    dialog.show();
    auto* start = Control<QTimeEdit>(&dialog, 1146);
    auto* clear = Control<QTimeEdit>(&dialog, 1111);
    QCOMPARE(start->time(), QTime(7, 30, 0));
    QCOMPARE(clear->time(), QTime(8, 30, 0));
    QCOMPARE(Control<QLineEdit>(&dialog, 1144)->text(), QStringLiteral("12"));
    for (const QTime refused : {QTime(7, 0, 0), QTime(7, 30, 0)}) {
      clear->setTime(refused);
      ClickOk(&dialog);
      QVERIFY(dialog.isVisible());
    }
    QCOMPARE(Messages(answers), (std::vector<std::string>{"预计消除时间须晚于起始时间!", "预计消除时间须晚于起始时间!"}));
    clear->setTime(QTime(8, 30, 0));
    ClickOk(&dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    dialog.StoreToIncident(incident);
    QCOMPARE(incident.StartTime, 27000.0);
    QCOMPARE(incident.EndTime, 30600.0);
    QCOMPARE(incident.CapacityFactor, 0.3);
    QCOMPARE(incident.SegmentId, 12);
  }
};

CORVANE_QT_TEST(PropertyDialogsTest);

#include "test_propertydialogs.moc"
