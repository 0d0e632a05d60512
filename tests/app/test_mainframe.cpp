#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

#include <algorithm>
#include <iterator>
#include <memory>
#include <set>

#include "app/CommandIds.h"
#include "app/CoolTabCtrl.h"
#include "app/HelpWindow.h"
#include "app/MainFrame.h"
#include "app/NetworkView.h"
#include "app/ProgressBar.h"
#include "app/QtUserDialogs.h"
#include "app/ZKTDoc.h"
#include "dialogs/DlgFindElement.h"
#include "dialogs/DlgPanel.h"
#include "dialogs/GridCtrl.h"
#include "network/Link.h"
#include "network/NetworkViewObserver.h"
#include "network/Node.h"
#include "network/Segment.h"
#include "network/TrafficNetwork.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "tests/app/AppTestRegistry.h"
#include "tests/app/TaskTestSupport.h"
#include "tests/app/ViewTestSupport.h"
#include "tests/support/NetworkBuilding.h"
#include "tests/support/QtModal.h"

namespace {

QString SamplePath() {
  const QByteArray source = qgetenv("CORVANE_SOURCE_DIR");
  return source.isEmpty() ? QString() : QString::fromLocal8Bit(source) + QStringLiteral("/examples/sample/sample.dat");
}

// The commands that work today; every other command of the menus is there but disabled.
const std::set<int> kAvailable = {
    cmd::kFileOpen,     cmd::kFilePrint,    cmd::kFilePrintPreview, cmd::kFilePrintSetup,  cmd::kAppExit,
    cmd::kViewToolbar,  cmd::kViewStatusBar, cmd::kViewPanelBar,    cmd::kSelect,          cmd::kMeasure,
    cmd::kPan,          cmd::kZoomIn,       cmd::kZoomOut,          cmd::kZoomWholeNetwork, cmd::kShowGrid,
    cmd::kShowNodes,    cmd::kShowLinks,    cmd::kShowSegments,     cmd::kShowLanes,       cmd::kShowTurnProhibitors,
    cmd::kShowLaneConnections, cmd::kShowSensors, cmd::kShowSignals, cmd::kShowZones,     cmd::kShowControlDevices,
    cmd::kShowOdDesireLines, cmd::kShowRoadNames, cmd::kShowBackground, cmd::kHelpTopics, cmd::kAppAbout,
    cmd::kAnimateHistoricalOd, cmd::kAnimateInternalOd, cmd::kStart, cmd::kPause, cmd::kRunEstimationPrediction,
    cmd::kRunEstimationPredictionOnline, cmd::kCalibrateRls, cmd::kCalibrateSpsa, cmd::kOutputSimulationData,
    cmd::kOutputMatlabData, cmd::kViewPaths, cmd::kQueryBestPath, cmd::kCalculator,
    cmd::kTollStationOd,
    // The editing tools and the commands on the selection.
    cmd::kAddNode, cmd::kAddOneWayLink, cmd::kAddTwoWayLink, cmd::kAddStraightSegment, cmd::kAddArcSegment,
    cmd::kAddLaneConnector, cmd::kAddTurnProhibitor, cmd::kAddSensor, cmd::kAddControlDevice, cmd::kAddSignal,
    cmd::kAddZone, cmd::kDelete, cmd::kProperties, cmd::kNumberLinks, cmd::kCorrectNodeBoundary, cmd::kCorrectNetwork,
    cmd::kFind, cmd::kInsertIncident, cmd::kRemoveIncident,
    // The commands that want a selection or a network: they say what is missing.
    cmd::kSplitSegment, cmd::kMergeDownstreamSegment, cmd::kSetSegmentSensor, cmd::kEnterSensorData,
    cmd::kSignalPhases, cmd::kDeleteNodeSignal, cmd::kControlPlan, cmd::kDeleteDevicePlan, cmd::kSetOriginNode,
    cmd::kSetDestinationNode, cmd::kWebsterTiming, cmd::kAreaSignalOptimization,
    // The document's file commands.
    cmd::kFileNew, cmd::kFileSave, cmd::kFileSaveAs, cmd::kImportMitsim, cmd::kImportGis, cmd::kExportMitsim,
    // The sheets on the document's data and preferences.
    cmd::kDemandData, cmd::kPceFactors, cmd::kSystemParameters, cmd::kCustomize};
// Commands that are there but off in an empty window by their own rule: none; a command that
// cannot act says why (everyCommandWithoutWhatItNeedsSaysSo).
const std::set<int> kOffByTheirRule = {};

}  // namespace

class MainFrameTest : public QObject {
  Q_OBJECT
 private slots:
  // The open file's name comes before the program's; the modified mark ends the title.
  void titleNamesTheOpenFile() {
    CMainFrame frame;
    QCOMPARE(frame.windowTitle(), QStringLiteral("Corvane"));
    frame.Document().MarkModified(true);
    QCOMPARE(frame.windowTitle(), QStringLiteral("Corvane *"));
    frame.Document().MarkModified(false);
    QCOMPARE(frame.windowTitle(), QStringLiteral("Corvane"));
    const QString sample = SamplePath();
    if (sample.isEmpty() || !QFile::exists(sample)) QSKIP("no sample network in the source tree");
    QVERIFY(frame.OpenDocument(sample));
    QCOMPARE(frame.windowTitle(), QStringLiteral("sample.dat - Corvane"));
    frame.Document().MarkModified(true);
    QCOMPARE(frame.windowTitle(), QStringLiteral("sample.dat - Corvane *"));
    frame.Document().MarkModified(false);
    frame.Action(cmd::kFileNew)->trigger();
    QCOMPARE(frame.windowTitle(), QStringLiteral("Corvane"));
  }

  void remembersTheDocumentToOpen() {
    CMainFrame frame;
    QVERIFY(frame.PendingDocument().isEmpty());
    frame.SetPendingDocument(QStringLiteral("examples/sample/sample.dat"));
    QCOMPARE(frame.PendingDocument(), QStringLiteral("examples/sample/sample.dat"));
  }

  void opensMaximised() {
    CMainFrame frame;
    frame.showMaximized();
    QVERIFY(frame.windowState() & Qt::WindowMaximized);
  }

  // The two offline calibrations are named alike in the menu (标定, "calibration"), as their
  // run lines name them.
  void calibrationsAreNamedAlike() {
    CMainFrame frame;
    QCOMPARE(frame.Action(cmd::kCalibrateRls)->text(), QStringLiteral("离线参数标定-RLS"));
    QCOMPARE(frame.Action(cmd::kCalibrateSpsa)->text(), QStringLiteral("离线参数标定-SPSA"));
  }

  // Every command of the program is in the menus; those whose work is not there yet are disabled.
  void commandsEnabledAsTheirPartsSay() {
    CMainFrame frame;
    std::set<int> inMenus;
    std::function<void(QMenu*)> walk = [&](QMenu* menu) {
      for (QAction* a : menu->actions()) {
        if (a->menu() != nullptr) walk(a->menu());
        else if (!a->isSeparator()) inMenus.insert(a->data().toInt());
      }
    };
    for (QAction* top : frame.menuBar()->actions()) walk(top->menu());
    for (int id = 32774; id <= 32934; ++id) {
      if (frame.Action(id) != nullptr && id != cmd::kToolbarSpare) QVERIFY2(inMenus.count(id) == 1, qPrintable(QString::number(id)));
    }
    QVERIFY(inMenus.count(cmd::kAppAbout) == 1 && inMenus.count(cmd::kFileOpen) == 1);
    frame.UpdateCommandUI();
    for (int id : inMenus) {
      const QAction* a = frame.Action(id);
      // The recent-file entries hold what the list holds.
      if (id >= cmd::kFileMru && id < cmd::kFileMru + 4) {
        QCOMPARE(a->isEnabled(), std::size_t(id - cmd::kFileMru) < frame.Document().Profile().RecentFiles().size());
        continue;
      }
      QVERIFY2(a->isEnabled() == (kAvailable.count(id) == 1), qPrintable(QStringLiteral("%1 %2").arg(id).arg(a->text())));
      // A command not there yet says so where its prompt shows.
      const bool notYet = !a->isEnabled() && id != cmd::kShowLaneGroups && kOffByTheirRule.count(id) == 0;
      QCOMPARE(a->statusTip().endsWith(QStringLiteral("(尚未提供)")), notYet);
    }
    QVERIFY(!frame.Action(cmd::kToolbarSpare)->isEnabled());
    // The zoom entries follow the scale limits; the tool entries carry a check mark.
    frame.View().Scale = CZKTView::kMinScale;
    frame.UpdateCommandUI();
    QVERIFY(!frame.Action(cmd::kZoomIn)->isEnabled());
    QVERIFY(frame.Action(cmd::kZoomOut)->isEnabled());
    frame.Action(cmd::kMeasure)->trigger();
    QVERIFY(frame.Action(cmd::kMeasure)->isChecked());
    QCOMPARE(frame.View().GetToolMode(), int(CEditorView::kMeasure));
    frame.Action(cmd::kPan)->trigger();
    QVERIFY(!frame.Action(cmd::kMeasure)->isChecked());
    QVERIFY(frame.Action(cmd::kPan)->isChecked());
    frame.Action(cmd::kPan)->trigger();
    QVERIFY(frame.Action(cmd::kSelect)->isChecked());
  }

  // 属性... is on for the selection kinds that have a property dialog, off for zones, lane
  // connections and turn prohibitions, which have none.
  void propertiesOnlyForKindsWithADialog() {
    CMainFrame frame;
    const bool withDialog[] = {true, true, true, true, false, false, true, true, false};
    for (int kind = 0; kind <= 8; ++kind) {
      frame.View().SelectionKind = kind;
      frame.UpdateCommandUI();
      QVERIFY2(frame.Action(cmd::kProperties)->isEnabled() == withDialog[kind], qPrintable(QString::number(kind)));
    }
  }

  // Every command that acts on a selection, a network or a run says what is missing when it
  // cannot act ("请先..."), once, and changes nothing; none is greyed for it. Each row is one
  // command without what it needs, on the sample or on an empty window.
  void everyCommandWithoutWhatItNeedsSaysSo() {
    const QString sample = SamplePath();
    if (sample.isEmpty() || !QFile::exists(sample)) QSKIP("no sample network in the source tree");
    CMainFrame onSample;
    QVERIFY(onSample.OpenDocument(sample));
    CMainFrame empty;
    const CTrafficNetwork& net = onSample.Document().Network();
    const auto link = [&net](int from, int to) {
      for (const CLink& l : net.Links())
        if (l.upstreamNode->id == from && l.downstreamNode->id == to) return &test_net::Writable(l);
      return static_cast<CLink*>(nullptr);
    };
    // The view's selection of one kind: the element, or none.
    const auto select = [](int kind) { return [kind](CMainFrame& f) { f.View().SelectionKind = kind; }; };
    struct Case {
      const char* what;
      int command;
      bool onEmpty;
      std::function<void(CMainFrame&)> setup;
      const char* said;
    };
    const Case cases[] = {
        {"属性 without a node", cmd::kProperties, false, select(0), "请先选择要查看属性的节点: 在控制面板的“选择”栏中选“节点”"},
        {"属性 without a sensor", cmd::kProperties, false, select(6), "请先选择要查看属性的检测器"},
        {"属性 without a device", cmd::kProperties, false, select(7), "选“VMS与控制设备”"},
        {"删除 without a link", cmd::kDelete, false, select(1), "请先选择要删除的节点连接"},
        {"删除 without a zone", cmd::kDelete, false, select(8), "请先选择要删除的交通小区"},
        {"删除 of a segment", cmd::kDelete, false,
         [&](CMainFrame& f) {
           f.View().SelectionKind = 2;
           f.Document().SelectedSegment = link(0, 1)->GetFirstSegment();
         },
         "节段不能单独删除"},
        {"调整节点连接排序号 without a node", cmd::kNumberLinks, false, select(0), "请先选择要调整节点连接排序号的节点"},
        {"更正各边线交点 without a node", cmd::kCorrectNodeBoundary, false, select(0), "请先选择要更正边线交点的节点"},
        {"切分节段 without a segment", cmd::kSplitSegment, false, select(2), "请先选择要切分的节段"},
        {"合并下游节段 without a segment", cmd::kMergeDownstreamSegment, false, select(2), "请先选择要合并的节段"},
        {"合并下游节段 of a link's last segment", cmd::kMergeDownstreamSegment, false,
         [&](CMainFrame& f) {
           f.View().SelectionKind = 2;
           f.Document().SelectedSegment = link(0, 1)->GetLastSegment();
         },
         "没有可合并的下游节段"},
        {"设为节段检测器 without a sensor", cmd::kSetSegmentSensor, false, select(6), "请先选择要设为节段检测器的检测器"},
        {"检测数据录入 without a sensor", cmd::kEnterSensorData, false, select(6), "请先选择要录入检测数据的检测器"},
        {"信号相位设置 without a node", cmd::kSignalPhases, false, select(1), "请先选择要设置信号相位的节点"},
        {"删除信号 without a node", cmd::kDeleteNodeSignal, false, select(0), "请先选择要删除信号的节点"},
        {"删除信号 of a node without a signal", cmd::kDeleteNodeSignal, false,
         [&](CMainFrame& f) {
           f.View().SelectionKind = 0;
           f.Document().SelectedNode = link(0, 1)->upstreamNode;
         },
         "所选节点 0 没有信号控制"},
        {"控制方案设置 on a link without a signal device", cmd::kControlPlan, false,
         [&](CMainFrame& f) {
           f.View().SelectionKind = 1;
           f.Document().SelectedLink = link(0, 1);
         },
         "请先选择带多时段信号控制设备 (如匝道信号灯) 的节点连接、节段或该控制设备"},
        {"控制方案设置 with a node selected", cmd::kControlPlan, false, select(0), "请先选择带多时段信号控制设备"},
        {"删除控制方案 without a device", cmd::kDeleteDevicePlan, false, select(7), "请先选择带多时段信号控制设备"},
        {"插入事件 without a simulation", cmd::kInsertIncident, false, select(2), "请先执行“仿真”菜单中的"},
        {"取消事件 without a simulation", cmd::kRemoveIncident, false, select(2), "请先执行“仿真”菜单中的"},
        {"路径 before a run", cmd::kViewPaths, false, nullptr, "请先执行“仿真”菜单中的"},
        {"OD期望线 before a run", cmd::kShowOdDesireLines, false, nullptr, "请先执行“仿真”菜单中的"},
        {"启动 with nothing prepared", cmd::kStart, false, nullptr, "请先执行“仿真”菜单中的"},
        {"指定起始节点 without a node", cmd::kSetOriginNode, false, select(0), "请先选择作为起点的节点"},
        {"指定目标节点 without an origin", cmd::kSetDestinationNode, false, select(0), "请先选择作为起点的节点"},
        {"查找 an id the network lacks", cmd::kFind, false,
         [](CMainFrame& f) {
           f.View().RunModal = [](QDialog& dialog) {
             auto& find = dynamic_cast<CDlgFindElement&>(dialog);
             find.m_nKind = 0;
             find.m_nId = 999;
             return int(QDialog::Accepted);
           };
         },
         "路网中没有标识为 999 的节点"},
        {"Webster on an empty window", cmd::kWebsterTiming, true, nullptr, "请先打开或绘制路网"},
        {"区域配时 on an empty window", cmd::kAreaSignalOptimization, true, nullptr, "请先打开或绘制路网"},
        {"估计与预测 on an empty window", cmd::kRunEstimationPrediction, true, nullptr, "请先打开或绘制路网"},
        {"保存 an empty window", cmd::kFileSave, true, nullptr, "没有可保存的路网。请先打开或绘制路网"},
        {"另存为 an empty window", cmd::kFileSaveAs, true, nullptr, "没有可保存的路网。请先打开或绘制路网"},
        {"导出 an empty window", cmd::kExportMitsim, true, nullptr, "没有可导出的路网。请先打开或绘制路网"},
        // Last: the empty window has a node from here on.
        {"区域配时 without zones", cmd::kAreaSignalOptimization, true,
         [](CMainFrame& f) { f.Document().AddNodeAt({0, 0}, 0xFF); }, "请先用“绘图”菜单的“创建交通小区”"},
    };
    for (const Case& c : cases) {
      CMainFrame& frame = c.onEmpty ? empty : onSample;
      frame.Document().ForgetSelection();
      frame.View().MousePoint = {kUnsetCoordinate, kUnsetCoordinate};
      frame.View().RunModal = nullptr;
      if (c.setup) c.setup(frame);
      const int nodes = frame.Document().Network().GetNodeCount();
      const std::uint64_t revision = frame.Document().Network().GetRevision();
      // After the window, which installs its own.
      platform::ScriptedUserDialogs dialogs;
      platform::ScopedUserDialogs installed(dialogs);
      dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
      frame.UpdateCommandUI();
      QVERIFY2(frame.Action(c.command)->isEnabled(), c.what);
      frame.Action(c.command)->trigger();
      const std::vector<platform::ScriptedUserDialogs::Entry> log = dialogs.Log();
      QVERIFY2(log.size() == 1 && log[0].kind == platform::ScriptedUserDialogs::Kind::MessageBox, c.what);
      const std::string said = platform::GbkToUtf8(log[0].text);
      QVERIFY2(said.find(c.said) != std::string::npos, qPrintable(QString::fromUtf8(c.what) + ": " + QString::fromStdString(said)));
      QVERIFY2(frame.Document().Network().GetNodeCount() == nodes && frame.Document().Network().GetRevision() == revision, c.what);
    }
  }

  // Delete, the shortcut of 删除, acts on the selection wherever the focus is in the main window:
  // in the view, after a click into the control panel, after 查找. A modal dialog is a window of
  // its own: Delete in its grid goes to the chosen cell (which the observation file holding a value
  // for it keeps, saying so), and the network keeps the selection.
  void deleteKeyActsWhereverTheFocusIsInTheWindow() {
    // A copy: loading the run's data writes beside the network.
    task_test::ScratchSample sample;
    const std::unique_ptr<CMainFrame> shown = task_test::ShownFrame(sample.NetworkPath());
    CMainFrame& frame = *shown;
    frame.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&frame));
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    CZKTDoc& doc = frame.Document();
    CZKTView& view = frame.View();
    const CTrafficNetwork& net = doc.Network();
    QVERIFY(net.GetSensorCount() >= 3);
    const auto sensor = [&net](int k) {
      auto it = net.Sensors().begin();
      std::advance(it, k);
      return it->id;
    };
    const auto pressDelete = [&frame] {
      QWidget* focus = QApplication::focusWidget();
      QVERIFY(focus != nullptr && focus->window() == &frame);
      QTest::keyClick(focus, Qt::Key_Delete);
    };
    const int first = sensor(0), second = sensor(1);
    // The view.
    view.setFocus();
    view.SetSelectionKind(6);
    doc.SelectedSensor = &test_net::Writable(*net.FindSensor(first));
    pressDelete();
    QVERIFY(net.FindSensor(first) == nullptr);
    // A click into the control panel, on the kind to select.
    doc.SelectedSensor = &test_net::Writable(*net.FindSensor(second));
    view.SetSelectionKind(0);
    auto* sensors = frame.Panel().findChild<QAbstractButton*>(QStringLiteral("1066"));
    QTest::mouseClick(sensors, Qt::LeftButton);
    QCOMPARE(view.SelectionKind, 6);
    sensors->setFocus();
    pressDelete();
    QVERIFY(net.FindSensor(second) == nullptr);
    // 查找, the focus still in the panel.
    const int third = sensor(0);
    view.RunModal = [third](QDialog& d) {
      auto& find = dynamic_cast<CDlgFindElement&>(d);
      find.m_nKind = 4;
      find.m_nId = third;
      return int(QDialog::Accepted);
    };
    frame.Action(cmd::kFind)->trigger();
    view.RunModal = nullptr;
    QVERIFY(doc.SelectedSensor && doc.SelectedSensor->id == third);
    pressDelete();
    QVERIFY(net.FindSensor(third) == nullptr);
    QVERIFY(doc.IsModified());
    QCOMPARE(dialogs.Log().size(), std::size_t{0});
    // In the grid of 检测数据录入 (modal).
    const int fourth = sensor(0);
    doc.SelectedSensor = &test_net::Writable(*net.FindSensor(fourth));
    QString emptied = QStringLiteral("not shown");
    dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    WhenModal([&emptied](QWidget* dialog) {
      auto* grid = dialog->findChild<CGridCtrl*>();
      grid->SetItemText(1, 1, QStringLiteral("123"));
      grid->setFocus();
      grid->SetFocusCell(1, 1);
      grid->selectionModel()->select(grid->currentIndex(), QItemSelectionModel::ClearAndSelect);
      QTest::keyClick(grid, Qt::Key_Delete);
      emptied = grid->GetItemText(1, 1);
      qobject_cast<QDialog*>(dialog)->reject();
    });
    frame.Action(cmd::kEnterSensorData)->trigger();
    QCOMPARE(emptied, QStringLiteral("123"));
    QCOMPARE(dialogs.Log().size(), std::size_t{1});
    QVERIFY(platform::GbkToUtf8(dialogs.Log().back().text).find("不能清空") != std::string::npos);
    QVERIFY(net.FindSensor(fourth) != nullptr);
  }

  // The View menu and the control panel switch layers at once, show it in each other and keep
  // it in the settings.
  void displaySwitchesReachTheSettings() {
    DisplaySettingsGuard guard;
    UserDefinedSettings& s = SingletonPtr<UserDefinedSettings>::Instance();
    CMainFrame frame;
    CZKTView& view = frame.View();
    const int nodes = view.Layers.ShowNodes;
    frame.Action(cmd::kShowNodes)->trigger();
    QCOMPARE(view.Layers.ShowNodes, 1 - nodes);
    QCOMPARE(s.ShowNodes.value, 1 - nodes);
    QCOMPARE(frame.Panel().findChild<QCheckBox*>(QStringLiteral("1120"))->isChecked(), nodes == 0);
    QCOMPARE(frame.Action(cmd::kShowNodes)->isChecked(), nodes == 0);

    auto* sensors = frame.Panel().findChild<QCheckBox*>(QStringLiteral("1126"));
    sensors->setChecked(false);
    sensors->click();
    QCOMPARE(view.Layers.ShowSensors, 1);
    QCOMPARE(s.ShowSensors.value, 1);
    frame.UpdateCommandUI();
    QVERIFY(frame.Action(cmd::kShowSensors)->isChecked());
    frame.Action(cmd::kShowSensors)->trigger();
    QCOMPARE(s.ShowSensors.value, 0);
    QVERIFY(!sensors->isChecked());

    const int grid = s.ShowGrid.value;
    frame.Action(cmd::kShowGrid)->trigger();
    QCOMPARE(s.ShowGrid.value, 1 - grid);
    QCOMPARE(view.IsGridShown(), grid == 0);
    // Switches without a setting of their own change the view only.
    frame.Action(cmd::kShowSignals)->trigger();
    QCOMPARE(view.Layers.ShowSignalControllers, 0);
    frame.Action(cmd::kShowRoadNames)->trigger();
    QCOMPARE(view.Layers.ShowRoadNames, 0);
  }

  void framePieces() {
    CMainFrame frame;
    frame.resize(1000, 700);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    // The view over the time line, which keeps 150 pixels; a low window gives it all.
    QSplitter& splitter = frame.Splitter();
    QCOMPARE(splitter.widget(0), static_cast<QWidget*>(&frame.View()));
    QCOMPARE(splitter.widget(1), static_cast<QWidget*>(&frame.TimeLine()));
    QCOMPARE(splitter.sizes().at(1), 150);
    QCOMPARE(frame.View().TimeLine, &frame.TimeLine());
    frame.PanelBar().hide();  // the panel alone is taller than that
    QCoreApplication::processEvents();
    frame.resize(1000, 200);
    QCoreApplication::processEvents();
    QVERIFY(splitter.height() < 150);
    QCOMPARE(splitter.sizes().at(0), 0);
    frame.PanelBar().show();
    frame.resize(1000, 700);
    QCoreApplication::processEvents();
    // The control panel is docked on the left and attached to the view.
    QCOMPARE(frame.dockWidgetArea(&frame.PanelBar()), Qt::LeftDockWidgetArea);
    QCOMPARE(frame.PanelBar().windowTitle(), QStringLiteral("控制面板"));
    QCOMPARE(frame.Panel().View(), static_cast<IPanelView*>(&frame.View()));
    QCOMPARE(frame.TabCtrl().Pages().at(0).title, QStringLiteral("网络特性"));
    frame.Action(cmd::kViewPanelBar)->trigger();
    QVERIFY(frame.PanelBar().isHidden());
    QVERIFY(!frame.Action(cmd::kViewPanelBar)->isChecked());
    frame.Action(cmd::kViewPanelBar)->trigger();
    QVERIFY(!frame.PanelBar().isHidden());
    // The default road class of new links.
    QComboBox& types = frame.DefaultLinkTypeBox();
    QCOMPARE(types.count(), 10);
    QCOMPARE(types.currentText(), QStringLiteral("高速公路主线"));
    types.setCurrentIndex(types.findText(QStringLiteral("入口匝道")));
    QCOMPARE(frame.Document().DefaultLinkType, 1);
    frame.SetDefaultLinkTypeSel(5);
    QCOMPARE(types.currentText(), QStringLiteral("城市快速路"));
    frame.ResetDefaultLinkType();
    QCOMPARE(frame.Document().DefaultLinkType, 0);
    // The scale box: 50% is two metres per pixel.
    QComboBox& scales = frame.ScaleBox();
    const int half = scales.findText(QStringLiteral("50%"));
    emit scales.activated(half);
    QCOMPARE(frame.View().Scale, 2.0);
    // Status panes: the cursor's world position, the view's width.
    frame.View().m_ptCentre = {0.0, 0.0};
    frame.View().OnUpdate();
    Move(frame.View().viewport(), QPoint(frame.View().viewport()->width() / 2, frame.View().viewport()->height() / 2));
    QCOMPARE(frame.StatusPane(1)->text(), QStringLiteral("X: 0, Y: 0"));
    QVERIFY(frame.StatusPane(2)->text().startsWith(QStringLiteral("宽度: ")));
    QVERIFY(frame.StatusPane(2)->text().endsWith(QStringLiteral(" m")));
    // A message of several lines keeps the bar one line high: the lines side by side, the message
    // in the tooltip.
    const int barHeight = frame.statusBar()->sizeHint().height();
    const QString lines = QStringLiteral("统计收费站OD: 未运行:\n/tmp/R/tollOD.dat -> /tmp/P/demand.dat\n未写出任何文件");
    emit frame.View().statusPaneChanged(0, lines, 0);
    QCOMPARE(frame.StatusPane(0)->text(), QString(lines).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    QCOMPARE(frame.StatusPane(0)->toolTip(), lines);
    QCOMPARE(frame.statusBar()->sizeHint().height(), barHeight);
    emit frame.View().statusPaneChanged(0, QStringLiteral("就绪"), 0);
    QCOMPARE(frame.StatusPane(0)->toolTip(), QString());
    // Tool tips only where the frame gives them.
    for (int id : {cmd::kFileNew, cmd::kFileOpen, cmd::kFileSave, cmd::kMeasure, cmd::kPan, cmd::kZoomIn, cmd::kZoomOut,
                   cmd::kZoomWholeNetwork})
      QVERIFY(!frame.HasToolTip(id));
    QVERIFY(frame.HasToolTip(cmd::kAddNode));
    QCOMPARE(frame.Action(cmd::kAddNode)->toolTip(), QStringLiteral("添加节点"));
    QVERIFY(!frame.Action(cmd::kMeasure)->statusTip().isEmpty());
  }

  // The window is what dialogs open over, those without a parent too (the modeless editors).
  void dialogsOpenOverTheWindow() {
    CMainFrame frame;
    frame.setGeometry(40, 30, 640, 480);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QDialog dialog;
    dialog.resize(200, 100);
    dialog.show();
    QVERIFY((dialog.frameGeometry().center() - frame.frameGeometry().center()).manhattanLength() <= 2);
  }

  // 帮助主题 and F1 open the guide beside the window, with its contents list; an entry of the list
  // brings its section to the top.
  void helpOpensFromTheMenuAndF1() {
    for (const bool byKey : {false, true}) {
      CMainFrame frame;
      frame.show();
      QVERIFY(QTest::qWaitForWindowExposed(&frame));
      QVERIFY(frame.HelpWindow() == nullptr);
      if (byKey) {
        frame.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        QTest::keyClick(&frame, Qt::Key_F1);
      } else {
        frame.Action(cmd::kHelpTopics)->trigger();
      }
      CHelpWindow* help = frame.HelpWindow();
      QVERIFY(help != nullptr);
      QVERIFY(help->isVisible());
      QCOMPARE(help->windowTitle(), QStringLiteral("Corvane 帮助"));
      QTreeWidget& contents = help->Contents();
      QStringList chapters;
      for (int i = 0; i < contents.topLevelItemCount(); ++i) chapters << contents.topLevelItem(i)->text(0);
      for (const char* chapter : {"窗口与菜单", "运行文件夹与文件", "进行估计与预测", "播放动画", "收费站OD统计", "日志中的信息"})
        QVERIFY2(chapters.contains(QString::fromUtf8(chapter)), chapter);
      QVERIFY(help->Guide().toPlainText().contains(QStringLiteral("dtaParam.dat")));
      QTreeWidgetItem* last = contents.topLevelItem(contents.topLevelItemCount() - 1);
      help->ShowSection(last);
      QVERIFY(help->Guide().verticalScrollBar()->value() > 0);
    }
  }

  void aboutBox() {
    CMainFrame frame;
    QString title;
    bool versionShown = false;
    WhenModal([&](QWidget* modal) {
      title = modal->windowTitle();
      versionShown = modal->findChild<QPlainTextEdit*>(QStringLiteral("1179"))->toPlainText().contains(QStringLiteral("Corvane"));
      for (QPushButton* b : modal->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("返回")) b->click();
    });
    frame.Action(cmd::kAppAbout)->trigger();
    QCOMPARE(title, QStringLiteral("关于 Corvane"));
    QVERIFY(versionShown);
  }

  // Opened maximised on the sample network, the window shows the whole network, each segment in
  // the screenshot where its coordinates say.
  void screenshotShowsTheSampleNetwork() {
    const QString sample = SamplePath();
    if (sample.isEmpty() || !QFile::exists(sample)) QSKIP("no sample network in the source tree");
    CMainFrame frame;
    frame.SetPendingDocument(sample);
    QVERIFY(frame.OpenPendingDocument());
    frame.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QCoreApplication::processEvents();
    CZKTView& view = frame.View();
    const CDoubleRect e = frame.Document().GetWorldExtent();
    QVERIFY(view.VisibleRect.left <= e.left && view.VisibleRect.right >= e.right);
    QVERIFY(view.VisibleRect.bottom <= e.bottom && view.VisibleRect.top >= e.top);
    // Names are drawn over the roads they name: the check looks at the roads alone.
    frame.Action(cmd::kShowRoadNames)->trigger();
    const QImage shot = frame.grab().toImage();
    shot.save(QDir::current().filePath(QStringLiteral("mainframe_sample.png")));
    const QRgb leftEdge = qRgb(0x37, 0x37, 0x00);
    int found = 0;
    for (const CSegment& s : frame.Document().Network().Segments()) {
      const QPoint at = view.viewport()->mapTo(&frame, view.WorldToWindow((s.leftStart + s.leftEnd) * 0.5));
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy)
        for (int dx = -1; dx <= 1 && !near; ++dx)
          near = shot.rect().contains(at + QPoint(dx, dy)) && shot.pixel(at + QPoint(dx, dy)) == leftEdge;
      found += near ? 1 : 0;
    }
    QCOMPARE(found, frame.Document().Network().GetSegmentCount());
  }

  // A problem list longer than a message box shows scrolls; the document's message lists the
  // first problems and says how many more there are.
  // The node boundary correction's intersection chooser stands beside the node and the candidates
  // it asks about, where the user looks, and covers none of them.
  void intersectionChooserStandsBesideTheNode() {
    const QString sample = SamplePath();
    if (sample.isEmpty() || !QFile::exists(sample)) QSKIP("no sample network in the source tree");
    CMainFrame frame;
    frame.SetPendingDocument(sample);
    QVERIFY(frame.OpenPendingDocument());
    frame.setGeometry(20, 20, 1280, 800);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    CZKTView& view = frame.View();
    CZKTDoc& doc = frame.Document();
    const CDoublePoint at = doc.Network().FindNode(1)->GetPosition();
    doc.SelectedNode = doc.Network().PickNode(at, view.Scale, false);
    QVERIFY(doc.SelectedNode.Get() != nullptr);
    CIntersectionPreview preview;
    preview.point = {at.x + 8.0, at.y - 6.0};
    preview.candidates = {CDoublePoint{at.x + 8.0, at.y - 6.0}, CDoublePoint{at.x - 5.0, at.y + 9.0}};
    view.OnHighlightIntersections(true, &preview);
    const QRect area = view.IntersectionArea();
    const QPoint node = view.viewport()->mapToGlobal(view.LogicalToDevice(view.WorldToLogical(at)));
    QVERIFY(area.contains(node));
    QRect chooser;
    WhenModal([&](QWidget* modal) {
      chooser = modal->frameGeometry();
      for (QPushButton* b : modal->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("不选择交点")) b->click();
    });
    QCOMPARE(doc.Dialogs().SelectIntersection(-1), platform::IUserDialogs::kNoIntersection);
    view.OnHighlightIntersections(false, nullptr);
    QVERIFY(!chooser.isEmpty());
    QVERIFY(!chooser.intersects(area));
    // Beside: a short way from the area, at its height.
    const int gap = std::max(chooser.left() - area.right(), area.left() - chooser.right());
    QVERIFY2(gap > 0 && gap <= 20, qPrintable(QStringLiteral("gap %1").arg(gap)));
    QVERIFY(chooser.top() <= area.center().y() && area.center().y() <= chooser.bottom());
  }

  void longProblemLists() {
    QtUserDialogs dialogs;
    QStringList lines;
    for (int i = 0; i < 60; ++i) lines << QStringLiteral("net.dat:%1:1: unexpected token").arg(i + 1);
    bool scrolls = false;
    WhenModal([&](QWidget* modal) {
      const auto* rest = modal->findChild<QPlainTextEdit*>(QStringLiteral("messageLines"));
      scrolls = rest != nullptr && rest->toPlainText().contains(QStringLiteral("net.dat:60:1"));
      QTest::keyClick(modal, Qt::Key_Return);
    });
    const std::string text = platform::Utf8ToGbk((QStringLiteral("网络文件未能完整读取\n") + lines.join('\n')).toStdString());
    QCOMPARE(dialogs.MessageBox(text, platform::Utf8ToGbk("提示"), platform::IUserDialogs::kOk), platform::IUserDialogs::kIdOk);
    QVERIFY(scrolls);

    CReadResult read;
    read.opened = true;
    read.status = ReadStatus::Recovered;
    for (int i = 0; i < 250; ++i) read.problems.push_back(CReadProblem{"net.dat", i + 1, 1, "unexpected token", CReadProblem::Kind::kSyntax});
    const std::string message = platform::GbkToUtf8(CZKTDoc::DescribeReadProblems(read, 200));
    QVERIFY(message.find("net.dat 第 200 行第 1 列: 内容不符合文件的格式。\n    (unexpected token)") != std::string::npos);
    QVERIFY(message.find("net.dat 第 201 行") == std::string::npos);
    QVERIFY(message.find("另有 50 个问题未列出 (共 250 个, 全部已写到标准错误输出)") != std::string::npos);
  }
};

CORVANE_APP_TEST(MainFrameTest);
#include "test_mainframe.moc"
