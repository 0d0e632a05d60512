#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetrics>
#include <QRadioButton>
#include <QScrollBar>
#include <QtTest>

#include <map>

#include "dialogs/DlgPanel.h"
#include "dialogs/HorzExtentListBox.h"
#include "tests/support/QtTestRegistry.h"

namespace {

// A view that keeps what the panel sets.
class FakeView : public IPanelView {
 public:
  int GetDisplayFlag(Layer layer) const override {
    const auto it = flags.find(layer);
    return it == flags.end() ? 0 : it->second;
  }
  void SetDisplayFlag(Layer layer, int value) override { flags[layer] = value; }
  int GetSelectionKind() const override { return kind; }
  void SetSelectionKind(int k) override { kind = k; }
  int GetAnimationQuantity() const override { return quantity; }
  void SetAnimationQuantity(int q) override { quantity = q; }
  int SetToolMode(int mode) override {
    const int old = toolMode;
    toolMode = mode;
    return old;
  }
  void OnUpdate() override { ++redraws; }

  std::map<Layer, int> flags;
  int kind = 1;
  int quantity = 0;
  int toolMode = 7;
  int redraws = 0;
};

template <typename T>
T* Control(QWidget* panel, int id) {
  T* control = panel->findChild<T*>(QString::number(id));
  if (control == nullptr) qFatal("no control %d", id);
  return control;
}

using Layer = IPanelView::Layer;

}  // namespace

class ControlPanelTest : public QObject {
  Q_OBJECT
 private slots:
  // Each display box sets its flag on the view and redraws it.
  void displayBoxesReachTheView() {
    CDlgPanel panel;
    FakeView view;
    panel.SetView(&view);
    const std::pair<int, Layer> boxes[] = {{1120, Layer::Nodes},           {1121, Layer::Links},
                                           {1122, Layer::Segments},        {1123, Layer::Lanes},
                                           {1124, Layer::LaneConnections}, {1125, Layer::TurnProhibitors},
                                           {1126, Layer::Sensors},         {1127, Layer::Zones},
                                           {1128, Layer::ControlDevices}};
    for (const auto& [id, layer] : boxes) {
      auto* box = Control<QCheckBox>(&panel, id);
      box->click();
      QCOMPARE(view.GetDisplayFlag(layer), 1);
      box->click();
      QCOMPARE(view.GetDisplayFlag(layer), 0);
    }
    QCOMPARE(view.redraws, 18);
  }

  // The selection radios: the kind, the matching layer shown, the select tool.
  void selectionRadios() {
    CDlgPanel panel;
    FakeView view;
    panel.SetView(&view);
    // Lane groups check "节段" (there is no lane-group box) and show segments and lane groups.
    Control<QRadioButton>(&panel, 1061)->click();
    QCOMPARE(view.kind, 3);
    QVERIFY(Control<QCheckBox>(&panel, 1122)->isChecked());
    QCOMPARE(view.GetDisplayFlag(Layer::Segments), 1);
    QCOMPARE(view.GetDisplayFlag(Layer::LaneGroups), 1);
    QCOMPARE(view.toolMode, 0);
    const std::tuple<int, int, int, Layer> rows[] = {{1058, 0, 1120, Layer::Nodes},  {1059, 1, 1121, Layer::Links},
                                                     {1060, 2, 1122, Layer::Segments}, {1066, 6, 1126, Layer::Sensors},
                                                     {1068, 7, 1128, Layer::ControlDevices},
                                                     {1067, 8, 1127, Layer::Zones}};
    for (const auto& [radio, kind, box, layer] : rows) {
      view.flags.clear();
      view.toolMode = 6;
      Control<QRadioButton>(&panel, radio)->click();
      QCOMPARE(view.kind, kind);
      QVERIFY(Control<QCheckBox>(&panel, box)->isChecked());
      QCOMPARE(view.GetDisplayFlag(layer), 1);
      QCOMPARE(view.toolMode, 0);
    }
    // The two kinds without a radio are commands of the panel.
    panel.OnSelectLaneConnectors();
    QCOMPARE(view.kind, 4);
    QVERIFY(Control<QCheckBox>(&panel, 1124)->isChecked());
    panel.OnSelectTurnProhibitors();
    QCOMPARE(view.kind, 5);
    QCOMPARE(view.GetDisplayFlag(Layer::TurnProhibitors), 1);
  }

  // Density, speed and queue length are drawn on segments: choosing one shows them again.
  void animationRadios() {
    CDlgPanel panel;
    FakeView view;
    panel.SetView(&view);
    panel.SyncFromView();
    QVERIFY(!Control<QCheckBox>(&panel, 1122)->isChecked());
    Control<QRadioButton>(&panel, 1099)->click();
    QCOMPARE(view.quantity, 1);
    QCOMPARE(view.GetDisplayFlag(Layer::Segments), 1);
    QVERIFY(Control<QCheckBox>(&panel, 1122)->isChecked());
    view.flags.clear();
    Control<QRadioButton>(&panel, 1098)->click();
    QCOMPARE(view.quantity, 0);
    QCOMPARE(view.GetDisplayFlag(Layer::Segments), 0);  // vehicles leave segments as they are
  }

  void syncFromView() {
    CDlgPanel panel;
    FakeView view;
    panel.SetView(&view);
    view.flags[Layer::Zones] = 1;
    view.kind = 6;
    view.quantity = 2;
    panel.SyncFromView();
    QVERIFY(Control<QCheckBox>(&panel, 1127)->isChecked());
    QVERIFY(!Control<QCheckBox>(&panel, 1120)->isChecked());
    QVERIFY(Control<QRadioButton>(&panel, 1066)->isChecked());
    QVERIFY(Control<QRadioButton>(&panel, 1100)->isChecked());
    // A kind without a radio (lane connections) and a quantity out of range check none.
    view.kind = 4;
    view.quantity = 7;
    panel.SyncFromView();
    for (int id : {1058, 1059, 1060, 1061, 1066, 1067, 1068, 1098, 1099, 1100, 1101})
      QVERIFY2(!Control<QRadioButton>(&panel, id)->isChecked(), qPrintable(QString::number(id)));
    QCOMPARE(view.redraws, 0);  // syncing acts on nothing
  }

  // Without a view the switches act on nothing; Enter does not close or hide the panel.
  void withoutAView() {
    CDlgPanel panel;
    panel.show();
    Control<QCheckBox>(&panel, 1120)->click();
    Control<QRadioButton>(&panel, 1099)->click();
    QTest::keyClick(&panel, Qt::Key_Return);
    QTest::keyClick(&panel, Qt::Key_Escape);
    QVERIFY(panel.isVisible());
  }

  // The log opens with the welcome lines; its horizontal extent follows the widest line, and a
  // list box that does not wrap scrolls that far.
  void logExtent() {
    CDlgPanel panel;
    panel.resize(200, 400);
    panel.show();
    CHorzExtentListBox& log = panel.Log();
    QCOMPARE(log.count(), 3);
    QCOMPARE(log.item(1)->text(), QStringLiteral("--> 欢迎使用Corvane ^_^"));
    const int welcome = log.HorizontalExtent();
    QVERIFY(welcome > 0);
    const QString wide = QStringLiteral("网络文件未能完整读取, 显示的是已读入的部分。").repeated(4);
    QCOMPARE(log.AddString(wide), 3);
    QVERIFY(log.HorizontalExtent() > welcome);
    CHorzExtentListBox plain;
    plain.resize(200, 400);
    plain.show();
    plain.AddString(wide);
    QCOMPARE(plain.HorizontalExtent(), log.HorizontalExtent());
    QCoreApplication::processEvents();
    QVERIFY(plain.horizontalScrollBar()->maximum() > 0);
    QCOMPARE(log.DeleteString(3), 3);
    QCOMPARE(log.HorizontalExtent(), welcome);
    QCOMPARE(log.DeleteString(9), -1);
    QCOMPARE(log.InsertString(1, QStringLiteral("x")), 1);
    QCOMPARE(log.InsertString(8, QStringLiteral("x")), -1);
    log.ResetContent();
    QCOMPARE(log.count(), 0);
    QCOMPARE(log.HorizontalExtent(), 0);
  }

  // A log line wider than the panel wraps onto as many lines as the width needs, a sentence at its
  // words and a path anywhere, instead of being cut at the panel's edge; narrower, it wraps again.
  void longLogLinesWrap() {
    const QString cases[] = {
        QStringLiteral("实时交通估计与预测: 完成, 用时 1.6 秒; 写出文件: est_packets.dat, Matlab_est_od.dat, est_flow.dat, "
                       "est_lg_flow.dat, est_speed.dat, est_density.dat, est_queuelen.dat, est_impedance.dat"),
        QStringLiteral("/tmp/a-rather-long-folder-name/with-another-one-inside-it/est_lg_flow.dat:cannot-be-opened"),
    };
    for (const QString& text : cases) {
      CDlgPanel panel;
      panel.resize(200, 400);
      panel.show();
      QVERIFY(QTest::qWaitForWindowExposed(&panel));
      CHorzExtentListBox& log = panel.Log();
      const int row = log.AddString(text);
      QCoreApplication::processEvents();
      const int line = QFontMetrics(log.font()).lineSpacing();
      const QRect shown = log.visualItemRect(log.item(row));
      QVERIFY2(shown.height() >= 3 * line, qPrintable(text));
      QVERIFY(shown.right() <= log.viewport()->width());
      QCOMPARE(log.horizontalScrollBar()->maximum(), 0);
      panel.resize(400, 400);
      QCoreApplication::processEvents();
      QVERIFY(log.visualItemRect(log.item(row)).height() < shown.height());
    }
  }

  // Each new line of the log comes into view as it is added, also once runs have filled the box
  // with lines of one or several rows; after the user scrolled up to read, new lines leave the view
  // where it is, and scrolled back to the end, the box follows them again.
  void newLogLinesComeIntoViewUnlessScrolledUp() {
    CDlgPanel panel;
    panel.resize(240, 400);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    CHorzExtentListBox& log = panel.Log();
    const auto inView = [&log](int row) {
      const QRect r = log.visualItemRect(log.item(row));
      return r.top() >= 0 && r.bottom() < log.viewport()->height();
    };
    const auto add = [&log](int run) {
      const int row = log.AddString(run % 3 == 0 ? QStringLiteral("实时交通估计与预测: 完成, 用时 %1 秒; 写出文件: est_flow.dat, "
                                                                   "est_speed.dat, est_density.dat").arg(run)
                                                 : QStringLiteral("动画-历史OD加载: 完成, 用时 %1 秒").arg(run));
      QCoreApplication::processEvents();
      return row;
    };
    for (int run = 0; run < 40; ++run) {
      const int row = add(run);
      QVERIFY2(inView(row), qPrintable(QString::number(run)));
    }
    QScrollBar* bar = log.verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    QCoreApplication::processEvents();
    QVERIFY(inView(0));
    const int unseen = add(40);
    QVERIFY(!inView(unseen));
    QCOMPARE(bar->value(), 0);
    QVERIFY(inView(0));
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    QCoreApplication::processEvents();
    QVERIFY(inView(add(41)));
  }

  // A message of several lines (a reader's problem with its detail) keeps its line breaks, and the
  // entry is as high as all its lines: the next entry starts below them, not over them.
  void logLinesBreakWhereTheirTextDoes() {
    CDlgPanel panel;
    panel.resize(260, 500);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    CHorzExtentListBox& log = panel.Log();
    log.setMinimumHeight(300);
    const int row = log.AddString(QStringLiteral("dtaParam.dat 第3行:\n参数超出范围\n已改用默认值\n(见用户指南)"));
    log.AddString(QStringLiteral("下一条"));
    QCoreApplication::processEvents();
    const int line = QFontMetrics(log.font()).lineSpacing();
    const QRect entry = log.visualItemRect(log.item(row));
    QVERIFY(entry.height() >= 4 * line);
    QVERIFY(log.visualItemRect(log.item(row + 1)).top() >= entry.top() + 4 * line);
  }
};

CORVANE_QT_TEST(ControlPanelTest);
#include "test_panel.moc"
