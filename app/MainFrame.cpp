/*
 * Builds the main window around one document and one network view and routes the user's commands
 * to them. Commands live in commands_, keyed by id: AddCommand makes the action, Handle attaches
 * what it runs and how its state is found, and menus and toolbars look the same action up through
 * Action. UpdateCommandUI recomputes the enabled and checked states after a command, before a menu
 * opens and when the view or a task reports a change. While the document is in a task the commands
 * are disabled, and a close is remembered until the task has ended. Opening, printing, help and
 * the status panes are handled here too.
 */
#include "app/MainFrame.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QCloseEvent>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <exception>

#include "app/AboutDialog.h"
#include "app/CommandIds.h"
#include "app/CoolTabCtrl.h"
#include "app/CorvaneApplication.h"
#include "app/HelpWindow.h"
#include "app/NetworkView.h"
#include "app/PrintToFile.h"
#include "app/ProgressBar.h"
#include "app/ToolIcons.h"
#include "app/ZKTDoc.h"
#include "dialogs/DialogPlacement.h"
#include "dialogs/DlgPanel.h"
#include "dialogs/DlgSplash.h"
#include "platform/Folders.h"
#include "platform/Path.h"

namespace {

// Texts of the commands: the menu text and the prompt the message pane shows.
struct CommandText {
  // Key into commands_, and also the action's object name and data.
  int id;
  const char16_t* text;
  const char16_t* prompt;
};

// Each row becomes one action in CreateCommands, and Handle throws for an id that was not
// registered. The part of a text after the tab is just what the menu shows at the right; the keys
// themselves are bound in CreateCommands.
const CommandText kCommandTexts[] = {
    {cmd::kFileNew, u"新建(&N)\tCtrl+N", u"建立新文档"},
    {cmd::kFileOpen, u"打开(&O)...\tCtrl+O", u"打开一个现有文档 (路网文件或背景图片)"},
    {cmd::kFileSave, u"保存(&S)\tCtrl+S", u"保存活动文档"},
    {cmd::kFileSaveAs, u"另存为(&A)...", u"用新名称保存活动文档"},
    {cmd::kImportMitsim, u"MITSIMLab路网文件...", u"导入MITSIMLab格式路网文件"},
    {cmd::kImportGis, u"GIS中间格式路网文件...", u"导入GIS中间格式路网文件"},
    {cmd::kExportMitsim, u"MITSIMLab路网文件...", u"导出为MITSIMLab格式路网文件"},
    {cmd::kFilePrint, u"打印(&P)...\tCtrl+P", u"打印整个网络"},
    {cmd::kFilePrintPreview, u"打印预览(&V)", u"显示整页"},
    {cmd::kFilePrintSetup, u"打印设置(&R)...", u"更改打印机和打印选项"},
    {cmd::kFileMru, u"最近的文件", u"打开最近用过的文档"},
    {cmd::kAppExit, u"退出(&X)", u"退出应用程序"},
    {cmd::kProperties, u"属性...", u"查看和修改所选元素的属性"},
    {cmd::kDelete, u"删除", u"删除所选元素"},
    {cmd::kFind, u"查找...\tCtrl+F", u"按类型和标识查找网络元素"},
    {cmd::kNumberLinks, u"调整节点连接排序号", u"为所选节点的节点连接编排序号"},
    {cmd::kCorrectNodeBoundary, u"更正各边线交点", u"重新计算节点处各边线的交点"},
    {cmd::kCorrectNetwork, u"网络校正", u"校正整个网络的拓扑和几何"},
    {cmd::kSplitSegment, u"切分节段", u"切分所选节段: 从弹出菜单时在单击右键处, 从菜单栏时在节段中点"},
    {cmd::kMergeDownstreamSegment, u"合并下游节段", u"将所选节段与其下游节段合并"},
    {cmd::kSetSegmentSensor, u"设为节段检测器", u"使所选检测器覆盖整个节段"},
    {cmd::kEnterSensorData, u"检测数据录入", u"录入所选检测器的检测数据"},
    {cmd::kViewToolbar, u"工具栏(&T)", u"显示或隐藏工具栏"},
    {cmd::kViewStatusBar, u"状态栏(&S)", u"显示或隐藏状态栏"},
    {cmd::kViewPanelBar, u"面板栏(&P)", u"显示或隐藏控制面板"},
    {cmd::kSelect, u"选择图形对象", u"选择图形对象"},
    {cmd::kToolbarSpare, u"(未用)", u""},
    {cmd::kMeasure, u"测距", u"测量距离: 单击各点, 双击结束"},
    {cmd::kPan, u"平移(&M)", u"平移: 单击的点移到窗口中央"},
    {cmd::kZoomIn, u"放大(&I)", u"放大: 单击放大一倍, 或拖出要放大的区域"},
    {cmd::kZoomOut, u"缩小(&O)", u"缩小: 单击缩小一半"},
    {cmd::kZoomWholeNetwork, u"整个网络(&N)", u"显示整个网络"},
    {cmd::kShowGrid, u"网格", u"显示/隐藏网格线"},
    {cmd::kShowNodes, u"节点", u"显示/隐藏节点"},
    {cmd::kShowLinks, u"节点连接", u"显示/隐藏节点连接"},
    {cmd::kShowSegments, u"节段", u"显示/隐藏节段"},
    {cmd::kShowLaneGroups, u"车道组", u"车道组随节段显示"},
    {cmd::kShowLanes, u"车道", u"显示/隐藏车道"},
    {cmd::kShowTurnProhibitors, u"转弯禁止", u"显示/隐藏转弯禁止"},
    {cmd::kShowLaneConnections, u"车道连接", u"显示/隐藏车道连接"},
    {cmd::kShowSensors, u"检测器", u"显示/隐藏检测器"},
    {cmd::kShowSignals, u"交通信号", u"显示/隐藏交通信号"},
    {cmd::kShowZones, u"交通小区", u"显示/隐藏交通小区"},
    {cmd::kShowControlDevices, u"VMS与控制设备", u"显示/隐藏VMS与控制设备"},
    {cmd::kShowOdDesireLines, u"OD期望线", u"显示/隐藏当前时段的OD期望线"},
    {cmd::kShowRoadNames, u"道路名称", u"显示/隐藏道路和节点名称"},
    {cmd::kShowBackground, u"显示/隐藏背景", u"显示/隐藏背景图片和GIS底图"},
    {cmd::kAddNode, u"添加节点", u"添加节点"},
    {cmd::kAddOneWayLink, u"添加单向节点连接线", u"添加单向节点连接线"},
    {cmd::kAddTwoWayLink, u"添加双向节点连接线", u"添加双向节点连接线"},
    {cmd::kAddStraightSegment, u"添加直线节段", u"添加直线节段"},
    {cmd::kAddArcSegment, u"添加圆弧节段", u"添加圆弧节段"},
    {cmd::kAddLaneConnector, u"添加车道连接线", u"添加车道连接线"},
    {cmd::kAddTurnProhibitor, u"添加转弯禁止线", u"添加转弯禁止线"},
    {cmd::kAddSensor, u"添加交通检测器", u"添加交通检测器"},
    {cmd::kAddControlDevice, u"添加VMS显示板或其他控制设备", u"添加VMS显示板或其他控制设备"},
    {cmd::kAddSignal, u"添加交通信号", u"添加交通信号"},
    {cmd::kAddZone, u"创建交通小区", u"创建交通小区"},
    {cmd::kSignalPhases, u"信号相位设置...", u"设置所选节点的信号相位"},
    {cmd::kDeleteNodeSignal, u"删除信号", u"删除所选节点的信号控制"},
    {cmd::kControlPlan, u"控制方案设置...", u"设置所选控制设备的控制方案"},
    {cmd::kDeleteDevicePlan, u"删除控制方案", u"删除所选控制设备及其信号控制"},
    {cmd::kWebsterTiming, u"Webster单点固定配时", u"按Webster方法计算各信号交叉口的配时"},
    {cmd::kAreaSignalOptimization, u"分时段区域配时参数随机优化...", u"用SPSA优化区域各时段的信号配时"},
    {cmd::kAnimateHistoricalOd, u"动画-历史OD加载", u"准备历史OD加载的仿真动画"},
    {cmd::kAnimateInternalOd, u"动画-内部OD加载", u"准备内部生成需求的仿真动画"},
    {cmd::kStart, u"启动", u"启动"},
    {cmd::kPause, u"暂停", u"暂停"},
    {cmd::kRunEstimationPrediction, u"实时交通估计与预测", u"逐时段进行交通状态估计与预测"},
    {cmd::kRunEstimationPredictionOnline, u"实时交通估计与预测-在线参数校正", u"估计与预测, 并在线校正参数"},
    {cmd::kCalibrateRls, u"离线参数标定-RLS", u"离线标定: 逐时段重复估计"},
    {cmd::kCalibrateSpsa, u"离线参数标定-SPSA", u"用SPSA离线标定模型参数"},
    {cmd::kOutputSimulationData, u"仿真数据输出-Corvane格式", u"仿真整个时段并输出流量、速度和加载OD"},
    {cmd::kOutputMatlabData, u"仿真数据输出-Matlab格式", u"仿真整个时段并以Matlab格式输出"},
    {cmd::kInsertIncident, u"插入事件", u"在所选节段插入事件: 从弹出菜单时在单击右键处, 从菜单栏时在节段中点"},
    {cmd::kRemoveIncident, u"取消事件", u"取消所选节段上的事件"},
    {cmd::kViewPaths, u"路径...", u"显示一对OD之间的路径"},
    {cmd::kQueryBestPath, u"查询最优路径", u"查询最优路径"},
    {cmd::kSetOriginNode, u"指定起始节点", u"指定起始节点"},
    {cmd::kSetDestinationNode, u"指定目标节点", u"指定目标节点"},
    {cmd::kDemandData, u"需求数据...", u"编辑OD需求数据"},
    {cmd::kPceFactors, u"PCE系数设定...", u"设定坡度/坡长PCE系数"},
    {cmd::kSystemParameters, u"系统参数设置...", u"设置运行参数 (dtaParam.dat)"},
    {cmd::kTollStationOd, u"统计收费站OD...", u"由收费站车辆记录统计OD、匝道流量和行程时间"},
    {cmd::kCalculator, u"计算器", u"启动计算器"},
    {cmd::kCustomize, u"自定义...", u"颜色、默认节段参数和启动选项"},
    {cmd::kHelpTopics, u"帮助主题(&H)", u"列出帮助主题"},
    {cmd::kAppAbout, u"关于 Corvane(&A)...", u"显示程序信息和版本号"},
};

// Tool tips of the toolbar; every other button shows none.
const std::pair<int, const char16_t*> kToolTips[] = {
    {cmd::kScaleCombo, u"显示比例"},         {cmd::kAddNode, u"添加节点"},
    {cmd::kAddOneWayLink, u"添加节点间的单向连接关系"}, {cmd::kAddTwoWayLink, u"添加节点间的双向连接关系"},
    {cmd::kAddStraightSegment, u"添加直线节段"}, {cmd::kAddArcSegment, u"添加圆弧节段"},
    {cmd::kSelect, u"选择图形对象"},         {cmd::kShowBackground, u"显示/隐藏背景"},
    {cmd::kAddLaneConnector, u"添加车道连接"}, {cmd::kAddTurnProhibitor, u"添加转弯禁止"},
    {cmd::kAddSensor, u"添加交通检测器"},     {cmd::kAddSignal, u"添加信号控制"},
    {cmd::kAddZone, u"添加交通小区"},         {cmd::kStart, u"启动"},
    {cmd::kPause, u"暂停"},                   {cmd::kShowGrid, u"显示/隐藏网格线"},
    {cmd::kAddControlDevice, u"添加VMS与控制设备"}, {cmd::kQueryBestPath, u"查询最优路径"},
    {cmd::kSetOriginNode, u"指定起始节点"},   {cmd::kSetDestinationNode, u"指定目标节点"},
};

// The order is part of the data: the position is stored as DefaultLinkType, and a record's type is
// the position plus one. 城市快速路 stands at position 4 and answers to record type 5, so new names
// belong at the end.
const char16_t* const kLinkTypes[] = {u"高速公路主线", u"入口匝道", u"出口匝道", u"高速公路交织区", u"城市快速路",
                                      u"城市主干道",   u"城市次干道", u"辅路",     u"支路",           u"公路"};

// The scale box's entries: percent of one metre per logical unit.
const char* const kScales[] = {"1%", "2%", "5%", "10%", "20%", "50%", "100%", "200%", "500%", "1000%"};

// Height in pixels that LayOutSplitter keeps for the time line under the network view.
constexpr int kTimeLineHeight = 150;

}  // namespace

// The order of the Create calls matters. The command handlers refer to the view, so CreateClient
// comes first; menus and toolbars look up actions, so CreateCommands comes before them. The links
// between view, time line, panel and document follow once all of these exist.
CMainFrame::CMainFrame(QWidget* parent)
    : QMainWindow(parent), doc_(std::make_unique<CZKTDoc>()), printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
  doc_->Dialogs().SetParent(this);
  new CDialogPlacement(this);  // every dialog opens centred on this window
  doc_->MakeProgressDialog();
  CreateClient();
  CreateCommands();
  CreateMenus();
  CreateToolBars();
  CreateStatusBar();
  CreateControlPanel();
  doc_->Dialogs().SetViewWindow(view_);
  // The view pointer is copied into the function, so the destructor has to clear it when the view
  // is deleted.
  doc_->Dialogs().SetIntersectionArea([view = view_] { return view->IntersectionArea(); });
  view_->TimeLine = timeLine_;
  // panel_ is filled in by the page factory in CreateControlPanel, so this cannot move above that
  // call.
  view_->SetPanel(panel_);
  doc_->titleChanged = [this](const QString&) { UpdateTitle(); };
  doc_->defaultLinkTypeChanged = [this](int type) { SetDefaultLinkTypeSel(type); };
  // The document calls this when a task begins or ends. A remembered close is posted to the event
  // loop and not run here, so the document's own code returns before the window starts to close.
  doc_->taskStateChanged = [this] {
    UpdateCommandUI();
    if (doc_->IsCloseRequested() && !doc_->IsInTask()) QTimer::singleShot(0, this, &CMainFrame::CloseAsRequested);
  };
  // The slots write to the panes, the scale box and the actions, so the view is connected after
  // those have been made.
  connect(view_, &CEditorView::statusPaneChanged, this, &CMainFrame::OnStatusPane);
  connect(view_, &CEditorView::viewStateChanged, this, &CMainFrame::UpdateCommandUI);
  connect(view_, &CEditorView::viewStateChanged, this, &CMainFrame::ShowScale);
  resize(1280, 800);
  UpdateTitle();
  ResetDefaultLinkType();
  // Gives the actions their first states; until this call they stand as Qt made them.
  UpdateCommandUI();
}

CMainFrame::~CMainFrame() {
  // The bars hide as the window goes and would ask for command states of a frame half gone.
  disconnect(panelBar_, nullptr, this, nullptr);
  // The view refers to the document and the panel: it goes first.
  doc_->titleChanged = nullptr;
  // The callbacks capture this frame, and the document lives on until the members are destroyed.
  // They are emptied so that nothing calls into a frame being torn down.
  doc_->defaultLinkTypeChanged = nullptr;
  doc_->taskStateChanged = nullptr;
  // takeCentralWidget hands the splitter over to the caller, so it has to be deleted here. The
  // view and the time line are its children and go with it, while the document and the control
  // panel still exist.
  delete takeCentralWidget();
  // The document outlives this body, so its dialogs must give up their pointers to the frame and
  // to the view just deleted.
  doc_->Dialogs().SetParent(nullptr);
  doc_->Dialogs().SetViewWindow(nullptr);
  doc_->Dialogs().SetIntersectionArea(nullptr);
}

// ------------------------------------------------------------------------------------------
// Building the window

void CMainFrame::CreateClient() {
  splitter_ = new QSplitter(Qt::Vertical, this);
  // The view works on the frame's document by reference, which is why the document has to outlive
  // it.
  view_ = new CZKTView(*doc_, splitter_);
  timeLine_ = new CProgressBar(splitter_);
  splitter_->addWidget(view_);
  splitter_->addWidget(timeLine_);
  // Allows LayOutSplitter to give the view a height of 0 in a low window; panes that cannot
  // collapse would keep their minimum size.
  splitter_->setChildrenCollapsible(true);
  // Brings the splitter's resize events to eventFilter, which divides the height again each time.
  splitter_->installEventFilter(this);
  setCentralWidget(splitter_);
  view_->setFocus();
  // LayOutSplitter does nothing until this is set, so it does not divide the height before both
  // panes are in place.
  splitterReady_ = true;
}

// Makes the action and its entry in commands_ without saying what it does; Handle adds that later.
// The action belongs to the frame, which deletes it.
QAction* CMainFrame::AddCommand(int id, const QString& text, const QString& prompt) {
  auto* action = new QAction(text, this);
  action->setObjectName(QString::number(id));
  action->setData(id);
  action->setStatusTip(prompt);
  connect(action, &QAction::triggered, this, [this, id] {
    // A command's exception (the system refusing memory) ends here, where it is told: passed on, it
    // would cross Qt's own code, which is built without exceptions and leaves what it held as it was.
    try {
      // Looked up when triggered, not when connected, so a handler attached after AddCommand is
      // found.
      const Command& command = commands_[id];
      if (command.run) command.run();
      // Qt flips a checkable action by itself when it is triggered. Choosing the selection tool
      // while it is already active would leave it unchecked; this refresh sets the mark back to
      // what the view reports.
      UpdateCommandUI();
    } catch (...) {
      CCorvaneApplication::TellFailure(std::current_exception());
    }
  });
  commands_[id].action = action;
  return action;
}

// Attaches behaviour to a command that AddCommand has registered; at() throws for an unknown id.
// An empty enabled function means available whenever no task runs, and an empty checked function
// means the action carries no check mark. A second call for the same id replaces the first.
void CMainFrame::Handle(int id, std::function<void()> run, std::function<bool()> enabled, std::function<bool()> checked) {
  Command& command = commands_.at(id);
  command.run = std::move(run);
  command.enabled = std::move(enabled);
  command.checked = std::move(checked);
  // Follows from whether a checked function was given, so a switch needs no separate setting.
  command.action->setCheckable(static_cast<bool>(command.checked));
}

// Works in three passes: register all the texts, attach the handlers, then mark the commands that
// got none. The handlers keep references to the view and the document themselves, so both must
// exist for as long as a command can run.
void CMainFrame::CreateCommands() {
  for (const CommandText& c : kCommandTexts) AddCommand(c.id, QString::fromUtf16(c.text), QString::fromUtf16(c.prompt));
  for (const auto& [id, tip] : kToolTips) {
    // The tips also name the scale box, which is no command: Action gives null for it and the
    // entry is passed over.
    if (QAction* a = Action(id)) {
      a->setToolTip(QString::fromUtf16(tip));
      // QAction makes up a tool tip from its text when none is set, so its tool tip alone cannot
      // show whether one was given. HasToolTip reads this mark instead.
      a->setProperty("ownToolTip", true);
    }
  }
  // The standard keys follow the platform's conventions, so the key bound here may differ from the
  // Ctrl text in the menu on some systems.
  Action(cmd::kFileNew)->setShortcut(QKeySequence::New);
  Action(cmd::kFileOpen)->setShortcut(QKeySequence::Open);
  Action(cmd::kFileSave)->setShortcut(QKeySequence::Save);
  Action(cmd::kFilePrint)->setShortcut(QKeySequence::Print);
  Action(cmd::kFind)->setShortcut(QKeySequence(QStringLiteral("Ctrl+F")));
  // Delete acts on the selection wherever the focus is in the main window (the view, the control
  // panel, after 查找); a dialog is a window of its own, and an editable grid keeps the key for
  // its cells (CGridCtrl).
  Action(cmd::kDelete)->setShortcut(QKeySequence::Delete);
  // CreateToolBars gives these same actions their icons, which would otherwise appear in the menus
  // as well.
  for (const CommandText& c : kCommandTexts) Action(c.id)->setIconVisibleInMenu(false);

  CZKTView& v = *view_;
  using Layer = IPanelView::Layer;
  // File.
  Handle(cmd::kFileOpen, [this] { OnFileOpen(); });
  CreateFileCommands();
  Handle(cmd::kFilePrint, [this] { OnPrint(); });
  Handle(cmd::kFilePrintPreview, [this] { OnPrintPreview(); });
  Handle(cmd::kFilePrintSetup, [this] { OnPrintSetup(); });
  Handle(cmd::kAppExit, [this] { close(); });
  // The frame's bars.
  Handle(cmd::kViewToolbar, [this] { toolBar_->setVisible(toolBar_->isHidden()); }, {}, [this] { return !toolBar_->isHidden(); });
  // isHidden tells whether the bar itself was hidden. isVisible would also be false while the main
  // window is not on the screen, and the check mark would then be wrong.
  Handle(cmd::kViewStatusBar, [this] { statusBar()->setVisible(statusBar()->isHidden()); }, {},
         [this] { return !statusBar()->isHidden(); });
  Handle(cmd::kViewPanelBar, [this] { OnViewPanelBar(); }, {}, [this] { return !panelBar_->isHidden(); });
  // The editor base's tools.
  Handle(cmd::kSelect, [&v] { v.SetToolMode(CEditorView::kSelect); }, {}, [&v] { return v.GetToolMode() == CEditorView::kSelect; });
  // The tools take their marks from the view's single tool mode, so choosing one clears the others
  // at the next refresh without an action group.
  Handle(cmd::kMeasure, [&v] { v.OnMeasure(); }, {}, [&v] { return v.GetToolMode() == CEditorView::kMeasure; });
  Handle(cmd::kPan, [&v] { v.OnPan(); }, {}, [&v] { return v.GetToolMode() == CEditorView::kPan; });
  // The tool is also greyed out when the view can zoom no further in that direction, as the
  // enabled function is asked at each refresh.
  Handle(cmd::kZoomIn, [&v] { v.OnZoomInTool(); }, [&v] { return v.CanZoomIn(); },
         [&v] { return v.GetToolMode() == CEditorView::kZoomIn; });
  Handle(cmd::kZoomOut, [&v] { v.OnZoomOutTool(); }, [&v] { return v.CanZoomOut(); },
         [&v] { return v.GetToolMode() == CEditorView::kZoomOut; });
  Handle(cmd::kZoomWholeNetwork, [&v] { v.OnZoomWholeNetwork(); });
  Handle(cmd::kShowGrid, [&v] { v.OnShowGrid(); }, {}, [&v] { return v.IsGridShown(); });
  // The display switches.
  const std::pair<int, Layer> layers[] = {{cmd::kShowNodes, Layer::Nodes},
                                          {cmd::kShowLinks, Layer::Links},
                                          {cmd::kShowSegments, Layer::Segments},
                                          {cmd::kShowLanes, Layer::Lanes},
                                          {cmd::kShowTurnProhibitors, Layer::TurnProhibitors},
                                          {cmd::kShowLaneConnections, Layer::LaneConnections},
                                          {cmd::kShowSensors, Layer::Sensors},
                                          {cmd::kShowZones, Layer::Zones},
                                          {cmd::kShowControlDevices, Layer::ControlDevices}};
  // Switches that share the view's layer flags are attached from one table. The layer is copied
  // into both functions, because the table and the loop variable end with this method while the
  // functions stay.
  for (const auto& [id, layer] : layers) {
    Handle(id, [&v, layer] { v.OnToggleLayer(layer); }, {}, [&v, layer] { return v.GetDisplayFlag(layer) != 0; });
  }
  // This switch and the three after it read fields of their own in the view's Layers, not
  // GetDisplayFlag, so they stand outside the table.
  Handle(cmd::kShowSignals, [&v] { v.OnToggleSignalControllers(); }, {}, [&v] { return v.Layers.ShowSignalControllers != 0; });
  Handle(cmd::kShowOdDesireLines, [&v] { v.OnToggleOdDesireLines(); }, {}, [&v] { return v.Layers.ShowOdDesireLines; });
  Handle(cmd::kShowRoadNames, [&v] { v.OnToggleRoadNames(); }, {}, [&v] { return v.Layers.ShowRoadNames != 0; });
  Handle(cmd::kShowBackground, [&v] { v.OnToggleBackground(); }, {}, [&v] { return v.Layers.ShowBackground; });
  // Signal timing.
  CZKTDoc& d = *doc_;
  // Every command below answers when it cannot act: it says what is missing ("请先...").
  Handle(cmd::kWebsterTiming, [&d] { d.OnWebsterSignalTiming(); });
  Handle(cmd::kAreaSignalOptimization, [&d] { d.OnAreaSignalOptimization(); });
  // The runs: each on the worker under the progress dialog.
  Handle(cmd::kAnimateHistoricalOd, [&d] { d.OnAnimateHistoricalOd(); });
  Handle(cmd::kAnimateInternalOd, [&d] { d.OnAnimateInternalOd(); });
  Handle(cmd::kRunEstimationPrediction, [&d] { d.OnRunEstimationPrediction(); });
  Handle(cmd::kRunEstimationPredictionOnline, [&d] { d.OnRunEstimationPredictionOnline(); });
  Handle(cmd::kCalibrateRls, [&d] { d.OnCalibrateRls(); });
  Handle(cmd::kCalibrateSpsa, [&d] { d.OnCalibrateSpsa(); });
  Handle(cmd::kOutputSimulationData, [&d] { d.OnOutputSimulationData(); });
  Handle(cmd::kOutputMatlabData, [&d] { d.OnOutputMatlabData(); });
  // The animation and the paths.
  Handle(cmd::kStart, [&v] { v.OnStartAnimation(); });
  Handle(cmd::kPause, [&v] { v.OnPauseAnimation(); });
  // Checked while PathDisplay is above 0, so the mark follows what the view shows and not how
  // often the command was chosen.
  Handle(cmd::kViewPaths, [&v] { v.OnViewPaths(); }, {}, [&v] { return v.Layers.PathDisplay > 0; });
  Handle(cmd::kQueryBestPath, [&v] { v.OnQueryBestPath(); }, {}, [&v] { return v.BestPathQuery; });
  Handle(cmd::kSetOriginNode, [&v] { v.OnSetOriginNode(); });
  Handle(cmd::kSetDestinationNode, [&v] { v.OnSetDestinationNode(); });
  // Tools.
  Handle(cmd::kCalculator, [&v] { v.OnCalculator(); });
  // Signal plans, sensor data and the toll statistics.
  Handle(cmd::kSignalPhases, [&v] { v.OnSignalPhaseSettings(); });
  Handle(cmd::kDeleteNodeSignal, [&v] { v.OnDeleteSignal(); });
  Handle(cmd::kControlPlan, [&v] { v.OnControlPlanSettings(); });
  Handle(cmd::kDeleteDevicePlan, [&v] { v.OnDeleteDevicePlan(); });
  Handle(cmd::kEnterSensorData, [&v] { v.OnEnterSensorData(); });
  Handle(cmd::kTollStationOd, [&d] { d.OnTollStationOd(); });
  // The sheets on the document's data and preferences.
  Handle(cmd::kDemandData, [&d] { d.OnDemandData(); });
  Handle(cmd::kPceFactors, [&d] { d.OnPceFactors(); });
  Handle(cmd::kSystemParameters, [&d] { d.OnSystemParameters(); });
  Handle(cmd::kCustomize, [&d] { d.OnCustomize(); });
  // Help.
  Handle(cmd::kHelpTopics, [this] { OnHelpTopics(); });
  Action(cmd::kHelpTopics)->setShortcut(QKeySequence::HelpContents);
  Handle(cmd::kAppAbout, [this] { OnAppAbout(); });
  // Comes before the loop below, which takes a command that still has no handler as not provided.
  CreateEditCommands();

  // What is not available yet says so where its prompt shows.
  for (auto& [id, command] : commands_) {
    // The two ids named here have no handler on purpose and keep their plain prompts. The rest
    // without one get the addition, and UpdateCommandUI keeps them disabled.
    if (command.run || id == cmd::kToolbarSpare || id == cmd::kShowLaneGroups) continue;
    command.action->setStatusTip(command.action->statusTip() + QStringLiteral(" (尚未提供)"));
  }
}

// Appends commands to a menu, with 0 standing for a separator. The ids have to be registered
// already, since Action gives null for an unknown one. Handing the menu back lets a caller make
// it, fill it and go on adding to it.
QMenu* CMainFrame::AddMenu(QMenu* menu, std::initializer_list<int> ids) {
  for (int id : ids) {
    if (id == 0) {
      menu->addSeparator();
    } else {
      menu->addAction(Action(id));
    }
  }
  // States can change without a command, for instance through a new selection, so they are
  // computed again just before the menu is seen.
  connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
  return menu;
}

void CMainFrame::CreateMenus() {
  QMenuBar* bar = menuBar();
  // Filled in two steps, so that the import and export submenus stand between the saving and the
  // printing commands.
  QMenu* file = AddMenu(bar->addMenu(QStringLiteral("文件(&F)")), {cmd::kFileNew, cmd::kFileOpen, cmd::kFileSave, cmd::kFileSaveAs, 0});
  AddMenu(file->addMenu(QStringLiteral("导入")), {cmd::kImportMitsim, cmd::kImportGis});
  AddMenu(file->addMenu(QStringLiteral("导出")), {cmd::kExportMitsim});
  AddMenu(file, {0, cmd::kFilePrint, cmd::kFilePrintPreview, cmd::kFilePrintSetup, 0, cmd::kFileMru,
                 cmd::kFileMru + 1, cmd::kFileMru + 2, cmd::kFileMru + 3, 0, cmd::kAppExit});
  AddMenu(bar->addMenu(QStringLiteral("编辑(&E)")),
          {cmd::kProperties, cmd::kDelete, 0, cmd::kFind, 0, cmd::kNumberLinks, cmd::kCorrectNodeBoundary,
           cmd::kCorrectNetwork, 0, cmd::kSplitSegment, cmd::kMergeDownstreamSegment, cmd::kSetSegmentSensor,
           cmd::kEnterSensorData});
  // The closing 0 sets the separator above the display submenu, which is added next.
  QMenu* view = AddMenu(bar->addMenu(QStringLiteral("查看(&V)")),
                        {cmd::kViewToolbar, cmd::kViewStatusBar, cmd::kViewPanelBar, 0, cmd::kSelect, cmd::kMeasure,
                         cmd::kPan, cmd::kZoomIn, cmd::kZoomOut, cmd::kZoomWholeNetwork, cmd::kShowGrid, 0});
  AddMenu(view->addMenu(QStringLiteral("显示")),
          {cmd::kShowNodes, cmd::kShowLinks, cmd::kShowSegments, cmd::kShowLaneGroups, cmd::kShowLanes,
           cmd::kShowTurnProhibitors, cmd::kShowLaneConnections, cmd::kShowSensors, cmd::kShowSignals, cmd::kShowZones,
           cmd::kShowControlDevices, 0, cmd::kShowOdDesireLines, cmd::kShowRoadNames, cmd::kShowBackground});
  AddMenu(bar->addMenu(QStringLiteral("绘图(&D)")),
          {cmd::kAddNode, cmd::kAddOneWayLink, cmd::kAddTwoWayLink, 0, cmd::kAddStraightSegment, cmd::kAddArcSegment, 0,
           cmd::kAddLaneConnector, cmd::kAddTurnProhibitor, 0, cmd::kAddSensor, cmd::kAddControlDevice, cmd::kAddSignal,
           cmd::kAddZone});
  AddMenu(bar->addMenu(QStringLiteral("信号(&G)")),
          {cmd::kSignalPhases, cmd::kDeleteNodeSignal, 0, cmd::kControlPlan, cmd::kDeleteDevicePlan, 0,
           cmd::kWebsterTiming, cmd::kAreaSignalOptimization});
  AddMenu(bar->addMenu(QStringLiteral("仿真(&S)")),
          {cmd::kAnimateHistoricalOd, cmd::kAnimateInternalOd, cmd::kStart, cmd::kPause, 0, cmd::kRunEstimationPrediction,
           cmd::kRunEstimationPredictionOnline, cmd::kCalibrateRls, cmd::kCalibrateSpsa, 0, cmd::kOutputSimulationData,
           cmd::kOutputMatlabData, 0, cmd::kInsertIncident, cmd::kRemoveIncident, 0, cmd::kViewPaths,
           cmd::kQueryBestPath, cmd::kSetOriginNode, cmd::kSetDestinationNode});
  AddMenu(bar->addMenu(QStringLiteral("数据(&A)")), {cmd::kDemandData, cmd::kPceFactors, cmd::kSystemParameters});
  AddMenu(bar->addMenu(QStringLiteral("工具(&T)")), {cmd::kTollStationOd, cmd::kCalculator, 0, cmd::kCustomize});
  AddMenu(bar->addMenu(QStringLiteral("帮助(&H)")), {cmd::kHelpTopics, 0, cmd::kAppAbout});
}

void CMainFrame::CreateToolBars() {
  toolBar_ = addToolBar(QStringLiteral("工具栏"));
  // The object names identify the bars independently of their visible titles.
  toolBar_->setObjectName(QStringLiteral("toolbar128"));
  toolBar_->setIconSize(QSize(16, 16));
  // Each row is one group between separators. Rows shorter than four are filled up with zeros, so
  // {kStart} is read as kStart, 0, 0, 0 and the loop skips the zeros. A group of five needs a
  // wider array.
  const int groups[][4] = {{cmd::kFileNew, cmd::kFileOpen, cmd::kFileSave},
                           {cmd::kSelect, cmd::kToolbarSpare},
                           {cmd::kMeasure},
                           {cmd::kPan, cmd::kZoomIn, cmd::kZoomOut, cmd::kZoomWholeNetwork},
                           {cmd::kShowBackground, cmd::kShowGrid},
                           {cmd::kAddNode, cmd::kAddOneWayLink, cmd::kAddTwoWayLink},
                           {cmd::kAddStraightSegment, cmd::kAddArcSegment},
                           {cmd::kAddLaneConnector, cmd::kAddTurnProhibitor},
                           {cmd::kAddSensor, cmd::kAddControlDevice, cmd::kAddSignal, cmd::kAddZone},
                           {cmd::kQueryBestPath, cmd::kSetOriginNode, cmd::kSetDestinationNode},
                           {cmd::kStart},
                           {cmd::kPause}};
  bool first = true;
  for (const auto& group : groups) {
    if (!first) toolBar_->addSeparator();
    first = false;
    for (int id : group) {
      if (id == 0) continue;
      QAction* action = Action(id);
      action->setIcon(ToolIcon(id));
      toolBar_->addAction(action);
      // Only the commands with a tool tip of their own show one.
      if (QWidget* button = toolBar_->widgetForAction(action)) {
        // eventFilter reads this property to find the command behind a button when a tool tip is
        // about to show.
        button->setProperty("commandId", id);
        button->installEventFilter(this);
      }
    }
  }
  toolBar_->addSeparator();
  scales_ = new QComboBox(toolBar_);
  scales_->setObjectName(QString::number(cmd::kScaleCombo));
  for (const char* s : kScales) scales_->addItem(QString::fromLatin1(s));
  // Leaves the box without a choice until ShowScale writes the view's real scale into it.
  scales_->setCurrentIndex(-1);
  scales_->setToolTip(QStringLiteral("显示比例"));
  scales_->setStatusTip(QStringLiteral("选择显示比例"));
  toolBar_->addWidget(scales_);
  // The box shows the view's scale, however it was reached (wheel, zoom tools, whole network).
  scales_->setEditable(true);
  // An editable box can show a text outside its list, such as a scale reached with the wheel; the
  // read-only line keeps the user from typing one.
  scales_->lineEdit()->setReadOnly(true);
  scales_->setInsertPolicy(QComboBox::NoInsert);
  // activated comes from the user's choice alone, so the changes ShowScale makes to the box do not
  // come back here and set the scale again.
  connect(scales_, &QComboBox::activated, this, [this](int index) {
    QString text = scales_->itemText(index);
    // The percent sign is taken off the copied text before the conversion: "200%" becomes 200.
    view_->SetScalePercent(text.remove(QLatin1Char('%')).toDouble());
    // Shows the scale the view really took, whatever was asked for.
    ShowScale();
    activateWindow();
    // Puts the keyboard back on the map, which the box had taken when it was opened.
    view_->setFocus();
  });

  // The dialog bar beside the toolbar: the road class of new links.
  dialogBar_ = addToolBar(QStringLiteral("默认路段类型"));
  dialogBar_->setObjectName(QStringLiteral("dialogbar128"));
  dialogBar_->addWidget(new QLabel(QStringLiteral(" 默认路段类型: "), dialogBar_));
  linkTypes_ = new QComboBox(dialogBar_);
  linkTypes_->setObjectName(QString::number(cmd::kDefaultLinkTypeCombo));
  for (const char16_t* type : kLinkTypes) linkTypes_->addItem(QString::fromUtf16(type));
  dialogBar_->addWidget(linkTypes_);
  // Connected after the names are in, so filling the box does not write to the document. The
  // signal comes for changes by code as well, which is how SetDefaultLinkTypeSel reaches
  // DefaultLinkType.
  connect(linkTypes_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // An index of -1 means no choice and leaves the document's value alone.
    if (index >= 0) doc_->DefaultLinkType = index;
  });
}

void CMainFrame::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  // The message area is a pane of its own: a command's prompt covers it only while the mouse is
  // on the command, and it comes back after (the vehicle count of a paused animation, a task's
  // last line), which a temporary message of the bar would not.
  panes_[0] = new QLabel(bar);
  panes_[0]->setObjectName(QStringLiteral("pane0"));
  // A long line is cut at the window's edge rather than widening the window.
  panes_[0]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // With stretch 1 the message pane takes the width that the fixed panes at the right leave over.
  bar->addWidget(panes_[0], 1);
  // Minimum widths by pane number. The first entry is a placeholder, as pane 0 is made above and
  // the loop starts at 1.
  const int widths[] = {0, 200, 200, 100};
  for (int pane = 1; pane <= 3; ++pane) {
    panes_[pane] = new QLabel(bar);
    panes_[pane]->setObjectName(QStringLiteral("pane%1").arg(pane));
    panes_[pane]->setMinimumWidth(widths[pane]);
    // Permanent widgets sit at the right and are not covered when a command's prompt is shown.
    bar->addPermanentWidget(panes_[pane]);
  }
}

void CMainFrame::CreateControlPanel() {
  panelBar_ = new QDockWidget(QStringLiteral("控制面板"), this);
  panelBar_->setObjectName(QStringLiteral("panelbar123"));
  panelBar_->setAllowedAreas(Qt::AllDockWidgetAreas);
  panelBar_->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  tabs_ = new CCoolTabCtrl(panelBar_);
  tabs_->setObjectName(QStringLiteral("tabctrl125"));
  // The tab control calls this factory to make the page, and panel_ is set as a side effect. That
  // has to have happened before the constructor passes panel_ to the view.
  tabs_->AddPage([this](QWidget* parent) { return panel_ = new CDlgPanel(parent); }, QStringLiteral("网络特性"));
  tabs_->ActivateFirstPage();
  panelBar_->setWidget(tabs_);
  addDockWidget(Qt::LeftDockWidgetArea, panelBar_);
  resizeDocks({panelBar_}, {220}, Qt::Horizontal);
  // The dock can be closed by its own button, without the command; this keeps the check mark in
  // the menu in step.
  connect(panelBar_, &QDockWidget::visibilityChanged, this, &CMainFrame::UpdateCommandUI);
}

void CMainFrame::ShowSplash() {
  // Shown over the start, never blocking it; gone after a moment.
  auto* splash = new CDlgSplash(this);
  // Closing frees the splash, by the timer or by any other way, so no pointer to it is kept.
  splash->setAttribute(Qt::WA_DeleteOnClose);
  splash->show();
  // With the splash as the timer's context, the call is dropped if the splash has been deleted
  // before the 1.5 seconds are over.
  QTimer::singleShot(1500, splash, &QWidget::close);
}

// ------------------------------------------------------------------------------------------
// State

QAction* CMainFrame::Action(int id) const {
  // find, not the index operator, so asking for an unknown id gives null and adds no empty entry.
  const auto it = commands_.find(id);
  return it == commands_.end() ? nullptr : it->second.action;
}

bool CMainFrame::HasToolTip(int id) const {
  const QAction* action = Action(id);
  return action != nullptr && action->property("ownToolTip").toBool();
}

// Panes run from 0 to 3; another number gives null.
QLabel* CMainFrame::StatusPane(int pane) const { return pane >= 0 && pane <= 3 ? panes_[pane] : nullptr; }

// Sets the state of all the commands from the document and the view, and remembers nothing between
// calls, so it may be called at any time and as often as needed.
void CMainFrame::UpdateCommandUI() {
  UpdateRecentFileMenu();
  // A task owns the document until its course has ended: nothing starts meanwhile.
  const bool idle = !doc_->IsInTask() && !doc_->IsTaskRunning();
  for (auto& [id, command] : commands_) {
    // Evaluated from left to right: during a task, or without a handler, the command is disabled
    // and its own enabled function is not asked.
    const bool enabled = idle && command.run && (!command.enabled || command.enabled());
    command.action->setEnabled(enabled);
    // Marks are refreshed during a task too, so the checked functions must be able to run while
    // the document is busy.
    if (command.checked) command.action->setChecked(command.checked());
  }
}

void CMainFrame::UpdateTitle() {
  // The open file's name before the program's; the document's title carries the modified mark.
  const std::string& path = doc_->GetPathName();
  QString title = QStringLiteral("Corvane");
  // A file net.dat with unsaved changes gives "net.dat - Corvane *"; without a path the title is
  // the program's name alone.
  if (!path.empty()) title.prepend(QFile::decodeName(platform::FileNameOf(path).c_str()) + QStringLiteral(" - "));
  if (doc_->GetTitle().contains(QStringLiteral(" *"))) title += QStringLiteral(" *");
  setWindowTitle(title);
}

void CMainFrame::ShowScale() {
  const QString text = view_->ScalePercentText();
  // Nothing to do when the box already shows the scale, which is common because this also runs for
  // view changes that are not about the scale.
  if (scales_->currentText() == text) return;
  const int entry = scales_->findText(text);
  scales_->setCurrentIndex(entry);  // -1 for a scale between the entries
  // Written after the index, since choosing -1 empties the text line.
  scales_->setEditText(text);
}

// Answers a close in one of three ways: put off while a task runs, refused when SaveModified
// returns false, or carried out. The document is closed only on the last way, after its changes
// have been dealt with.
void CMainFrame::closeEvent(QCloseEvent* event) {
  // A task owns the network and the DTA set until its course has ended: the close is remembered
  // and waited for (taskStateChanged closes the window then), so that its unsaved changes are
  // still asked about.
  if (doc_->IsInTask()) {
    doc_->RequestCloseAfterTask();
    event->ignore();
    return;
  }
  // This close is being answered now, so an earlier request is used up. If the user cancels at the
  // question below, no remembered close comes back later.
  doc_->ClearCloseRequest();
  if (!doc_->SaveModified()) {
    event->ignore();
    return;
  }
  doc_->OnCloseDocument();
  QMainWindow::closeEvent(event);
}

void CMainFrame::CloseAsRequested() {
  // The request may have been answered by another close between the posting of this call and its
  // run.
  if (!doc_->IsCloseRequested()) return;
  // The close asked during a task goes on once the command that ran the task has returned: not
  // from inside a dialog that command (or another) still has open.
  if (QApplication::activeModalWidget() != nullptr || doc_->IsInTask()) {
    // Tries again in 200 ms, and goes on doing so until no modal dialog is open and no task runs.
    QTimer::singleShot(200, this, &CMainFrame::CloseAsRequested);
    return;
  }
  // Goes through closeEvent like a close by the user, with its question about unsaved changes.
  close();
}

// Turns a record's type into a position in the box: type 1 chooses entry 0 and type 10 the last of
// the ten. Types above the list are ignored like 0.
void CMainFrame::SetDefaultLinkTypeSel(int type) {
  // Record types run from 1; a record without one (0) leaves the choice as it is.
  if (type >= 1 && type <= linkTypes_->count()) linkTypes_->setCurrentIndex(type - 1);
}

// Goes back to the first road class. The document hears of it through the box's change signal,
// which comes when the index really changes.
void CMainFrame::ResetDefaultLinkType() { linkTypes_->setCurrentIndex(0); }

void CMainFrame::OnViewPanelBar() { panelBar_->setVisible(panelBar_->isHidden()); }

// Takes the view's text for one pane. A width above 0 becomes the pane's new minimum, while 0 or
// less keeps the present one; pane numbers outside 0 to 3 are ignored.
void CMainFrame::OnStatusPane(int pane, const QString& text, int width) {
  if (pane < 0 || pane > 3) return;
  if (width > 0) panes_[pane]->setMinimumWidth(width);
  // The bar stays one line high, or the map shrinks each time a message of several lines comes:
  // their lines side by side, the message as written in the tooltip (and in the log).
  QString line = text;
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  panes_[pane]->setText(line);
  // Set only when line breaks were replaced; an empty tool tip clears the one left by an earlier
  // message.
  panes_[pane]->setToolTip(line == text ? QString() : text);
}

void CMainFrame::LayOutSplitter() {
  if (!splitterReady_) return;
  // The network view takes all but the time line's strip; a low window gives the strip all.
  const int height = splitter_->height() - splitter_->handleWidth();
  // With 700 pixels to share, the view gets 550 and the strip 150; with 100 the difference would
  // be negative, so the view gets 0 and the strip 100.
  const int top = std::max(0, height - kTimeLineHeight);
  splitter_->setSizes({top, height - top});
}

// Serves two kinds of watched objects: the splitter, for its resizes, and the toolbar buttons, for
// their tool tips.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == splitter_ && event->type() == QEvent::Resize) {
    // The event is not swallowed; it goes on below, so the splitter still handles its own resize.
    LayOutSplitter();
  } else if (event->type() == QEvent::ToolTip) {
    const QVariant id = watched->property("commandId");
    if (id.isValid()) {
      // Returning true stops the event, and with it the tip that Qt would make from the command's
      // text.
      if (!HasToolTip(id.toInt())) return true;  // no tool tip of its own
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// ------------------------------------------------------------------------------------------
// Commands

bool CMainFrame::OpenPendingDocument() {
  // With a file waiting, the result is that of OpenDocument; the empty start below always
  // succeeds.
  if (!pendingDocument_.isEmpty()) return OpenDocument(pendingDocument_);
  // Started without a file: an empty network, shown as any other.
  doc_->OnNewDocument();
  view_->OnInitialUpdate();
  UpdateTitle();
  return true;
}

// Asks about the present document's changes first, since opening replaces it. False means that the
// user held back or that the file could not be opened, and the title and commands are then left as
// they were.
bool CMainFrame::OpenDocument(const QString& path) {
  if (!doc_->SaveModified()) return false;
  // File names reach the engine as the file system's bytes.
  if (!doc_->OnOpenDocument(QFile::encodeName(path).toStdString())) return false;
  // No run is loaded for the new network yet.
  doc_->ShowNewNetwork();
  UpdateTitle();
  UpdateCommandUI();
  return true;
}

void CMainFrame::ReportReadProblems() { doc_->ReportReadProblems(); }

void CMainFrame::OnPrint() { PrintFrom(this); }

// Shared by the print command and the preview; the parent is the window the dialog opens over.
// Returns true after sending pages to a printer or after a file was written, and false when the
// user cancels or the file was not written.
bool CMainFrame::PrintFrom(QWidget* parent) {
  QPrintDialog dialog(printer_.get(), parent);
  // Has to be set up before exec, as it changes how the dialog deals with an output file.
  print_to_file::LeaveTheFileToUs(dialog);
  if (dialog.exec() != QDialog::Accepted) return false;
  // A real printer is painted on directly. Output to a file takes the longer way below, where
  // print_to_file calls the view back with the device to paint on and reports whether it worked.
  if (!print_to_file::ToFile(*printer_)) {
    view_->Print(*printer_);
    return true;
  }
  const std::string file = QFile::encodeName(printer_->outputFileName()).toStdString();
  const bool printed =
      print_to_file::Print(*printer_, [this](QPaintDevice& page) { view_->Print(page); }, doc_->NetworkPath());
  // Both outcomes name the file in the message pane, so a failed print is told without a further
  // dialog.
  view_->SetStatusText(QString::fromStdString((printed ? "已打印到 " : "没有打印, 没有写入: ") + platform::ShownPathText(file)));
  return printed;
}

void CMainFrame::OnPrintPreview() {
  // Shares the frame's printer, so paper and orientation chosen here or in the page setup also
  // hold for the next print.
  QPrintPreviewDialog preview(printer_.get(), this);
  // The preview asks for the pages again whenever its settings change, so the view paints them
  // anew each time.
  connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* printer) { view_->Print(*printer); });
  // Holding the local preview by reference works because exec below does not return until the
  // preview is closed. Its print button then opens the print dialog over the preview and not
  // behind it.
  print_to_file::PrintFromPreview(preview, [this, &preview] { return PrintFrom(&preview); });
  preview.exec();
}

void CMainFrame::OnPrintSetup() {
  // Accepted settings are written into printer_, where the print dialog and the preview find them.
  QPageSetupDialog dialog(printer_.get(), this);
  dialog.exec();
}

void CMainFrame::OnHelpTopics() {
  // One guide window, kept once opened; it stays beside the main window while the user works.
  if (help_ == nullptr) help_ = new CHelpWindow(this);
  // The guide window does not delete itself when closed, so help_ stays valid and the same window
  // comes back where the reader left it. Raising and activating it matter when it is already open
  // behind another window.
  help_->show();
  help_->raise();
  help_->activateWindow();
}

void CMainFrame::OnAppAbout() {
  CDlgAbout about(this);
  about.exec();
}
