#pragma once

#include <QPointer>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/AppProfile.h"
#include "app/EditorDoc.h"
#include "app/Picture.h"
#include "app/AnimationRunner.h"
#include "app/DocumentEdit.h"
#include "app/QtUserDialogs.h"
#include "app/TaskThread.h"
#include "core/RunFeedback.h"
#include "core/SimTime.h"
#include "core/TimeInterval.h"
#include "netfiles/ReadResult.h"
#include "network/DoublePoint.h"
#include "network/ElementRef.h"
#include "network/RoadColours.h"
#include "network/SegmentTrafficAttr.h"
#include "network/SignalController.h"
#include "network/TrafficNetwork.h"
#include "platform/Types.h"
#include "session/DtaSet.h"
#include "session/EstimationTasks.h"
#include "session/FiledPositions.h"
#include "session/ObservedInputs.h"
#include "session/SimulationTasks.h"
#include "session/TaskResult.h"
#include "tollod/TollRecords.h"

class CDlgPrompt;
class QDialog;
class CDlgProgress;
class CNetworkDrawState;
class CPathTable;
class CSupplySimulator;
class CZKTView;
namespace platform {
class IDrawContext;
}

// The document: owns the one road network of the session and its DTA set (session/DtaSet.h),
// keeps copies of the user's display preferences and the selection the view works on, runs the
// long tasks on its worker thread (app/TaskThread.h) with the progress dialog, and answers the
// engine's questions to the user through Qt dialogs while it lives.
//
// The DTA operations are the set's: the document hands each on in one line. What a task needs of
// widgets (messages, the title's modified mark, the time line) the document does on the GUI
// thread once the task has ended. While a task runs it owns the network and the set: editing and
// drawing wait (IsTaskRunning).
//
// Large (the network's id pools are inside it): allocate it.
class CZKTDoc : public CEditorDoc {
 public:
  // Holds the process's settings object (creating it when it is the first holder) and copies the
  // display attributes from it; installs its dialogs as the engine's.
  CZKTDoc();
  // Cancels a running task and waits for it.
  ~CZKTDoc() override;
  CZKTDoc(const CZKTDoc&) = delete;
  CZKTDoc& operator=(const CZKTDoc&) = delete;

  CTrafficNetwork& Network() { return network_; }
  const CTrafficNetwork& Network() const { return network_; }
  QtUserDialogs& Dialogs() { return dialogs_; }

  // ---- files (ZKTDoc.cpp) ----
  // A new document: an empty network, nothing read and so nothing to report. A modified document
  // asks first (SaveModified); false, and the document kept, when the user keeps it.
  bool OnNewDocument() override;
  // Releases the DTA set, empties the network and forgets the last read.
  void DeleteContents() override;
  // Opens a file as the document. A file that cannot be opened is reported and leaves the
  // document as it was (false). A file with the extension ".dat" or ".txt" (any case) is read as
  // a network: what the reader got replaces the network, also after errors (LastRead() tells),
  // unless the read broke off before its first record (no network file): then the open network
  // stays and the problems are shown (false). Any other file is loaded as the background
  // picture, after the network is emptied. A file opened joins the recent-file list.
  bool OnOpenDocument(const std::string& path);
  static bool IsNetworkFile(const std::string& path);
  // Tells the user when the last network read met problems or took ids otherwise than written,
  // listing the first kListedReadProblems of them (the message box scrolls) and how many more
  // there are; every one was also written to standard error by the reader.
  void ReportReadProblems();
  static constexpr std::size_t kListedReadProblems = 200;
  const CReadResult& LastRead() const { return lastRead_; }
  // The message the user gets for a read (GBK): its problems, then its notes (elements given ids
  // of their own); empty when the read was whole without a note.
  static std::string DescribeReadProblems(const CReadResult& result, std::size_t maxListed);
  // What the open says of the positional inputs that do not pair with the network it read (GBK).
  static std::string UnpairedAtOpenText(const std::vector<session::CUnpairedInput>& unpaired);
  // What the open says of the positional inputs that pair by their shape but whose positions the
  // network's ids leave to no element, or that hold no value of some elements (GBK; `why` of each
  // holds session::ShapeNote's text).
  static std::string PositionNotesAtOpenText(const std::vector<session::CUnpairedInput>& notes);
  // Waits for a running task (always, whatever was opened), showing "正在等待各子任务结束, 请稍候..."
  // until it has ended and then "任务结束, 收工!"; then the document is emptied.
  void OnCloseDocument();

  const std::string& NetworkPath() const { return dta_.NetworkPath; }
  bool NetworkLoaded() const { return networkLoaded_; }

  // The editor base's hooks: the network's extent rectangle.
  CDoubleRect GetWorldExtent() const override { return network_.GetExtents(); }
  void UpdateWorldExtent() override { network_.ComputeNetworkExtents(); }

  // The background picture (loaded by opening a file that is not a network file).
  CPicture& BackgroundPicture() { return picture_; }
  const CPicture& BackgroundPicture() const { return picture_; }

  // ---- file commands (ZKTDocFile.cpp) ----
  // The question before unsaved changes would go: "文档已被修改, 是否保存?" with Yes (save; the
  // document goes on only when the save left nothing unsaved), No (discard) and Cancel. True when the caller
  // may go on; true at once when the document is not modified.
  bool SaveModified();
  // 57600: a new document, unless the animation runs.
  void OnFileNew();
  // 57603: saves under the document's path name, or asks for one (Save As). The modified mark is
  // cleared once the network files are written, unless something of the document stays unsaved
  // (typed observations or a PCE edit whose file was left out): true when the network file was
  // written. A save that fails says why.
  bool OnFileSave();
  // 57604: asks for a name and saves there; the document takes the new path and its folder
  // (runs read and write there from now on). False when cancelled or failed.
  bool OnFileSaveAs();
  // Saves the network as `path` (titled `title`) through the owner of the files beside it
  // (session/ProjectFiles.h): the network file and signal.txt, and every file beside them the save
  // changes, in one transaction after every question. A save renumbers the ids: the animation stops
  // first, and when ids changed, the path display goes and the DTA set (which holds the old ids) is
  // released. False (with the reason shown, unless the user said no) when nothing was saved.
  bool SaveNetworkFiles(const std::string& path, const std::string& title);
  // 32883, 32885, 32884.
  void OnImportMitsimNetwork();
  void OnExportMitsimNetwork();
  void OnImportGisNetwork();
  // The folder a file dialog starts in: the document's, else the last one used.
  std::string DialogFolder() const;
  // The recent-file list and the last folder, in the settings file.
  CAppProfile& Profile() { return profile_; }
  // The views show a network that replaced the one before: fitted anew, no run on the time line.
  void ShowNewNetwork();
  // The reason the last OnOpenDocument failed (UTF-8, for standard error); empty after success.
  const std::string& OpenFailure() const { return openFailure_; }

  // ---- the DTA set, handed on to the session ----
  CDtaSet& Dta() { return dta_; }
  const CDtaSet& Dta() const { return dta_; }
  // (Each stops a running animation first: the set it steps is rebuilt.)
  void CreateDtaObjects() { ForgetAnimation(), dta_.CreateDtaObjects(); }
  void ReleaseDtaObjects() { ForgetAnimation(), dta_.ReleaseDtaObjects(); }
  session::CRunCheck LoadDtaInputs(bool tollMode) { return ForgetAnimation(), dta_.LoadDtaInputs(tollMode, &feedback_); }
  session::CRunCheck PrepareDtaSystem(bool tollMode) {
    return ForgetAnimation(), dta_.PrepareDtaSystem(tollMode, &feedback_);
  }
  void ApplyRunParameters() { dta_.ApplyRunParameters(); }
  void SetRunStart(const CSimTime& t) { dta_.SetRunStart(t); }
  void DeleteRunOutputFiles() { dta_.DeleteRunOutputFiles(); }
  CDtaParams* Params() const { return dta_.GetParams(); }
  CSupplySimulator* Simulator() const { return dta_.GetSupplySimulator(); }
  // The simulation the animation, the toll replay and the incident, split and merge commands act
  // on: the set's simulator while it follows the network; null without a set and once an edit it
  // does not follow released it (CDocumentEdit).
  CSupplySimulator* Simulation() const { return dta_.GetSimulation(); }
  CPathTable* PathTable() const { return dta_.GetPathTable(); }
  bool IsDtaPrepared() const { return dta_.DtaPrepared; }
  // Run timing (minutes, the run's start, seconds).
  int EstimationInterval() const { return dta_.EstimationInterval; }
  const CSimTime& RunStart() const { return dta_.RunStart; }
  unsigned int RunLength() const { return dta_.RunLength; }
  // A copy of the interval the view and the time line show as current (the animation's state the
  // view shows, while it runs).
  CTimeInterval GetCurrentOdInterval() const;

  // ---- animation (ZKTDocAnimation.cpp) ----
  // The animation runs: its simulation steps ahead on a thread of its own (app/AnimationRunner.h),
  // which owns the DTA set meanwhile; the view takes and draws its pictures.
  bool IsAnimating() const { return animating_; }
  // The view shows the animation's state: it runs, or it was paused (暂停) before its last state,
  // whose picture stays until the animation goes on (启动), ends or is prepared anew.
  bool ShowsAnimationPicture() const;
  // The view has shown the run's last state: the animation cannot go on, only be prepared anew.
  bool HasAnimationEnded() const;
  // Starts (when a simulator exists and the animation has not ended) or stops the animation;
  // stopping waits for the step under way.
  void SetAnimating(bool animating);
  // Kind 2 (historical OD) on the worker is task 2; kind 3 (internal demand) is prepared on the
  // worker as well, under the progress dialog, with no task code.
  void PrepareAnimation(int kind);
  // One step of the animation (on the animation's thread): one advance of the simulation.
  session::AnimationTick AnimationStep();
  // The view's tick: the next state of the animation in order, null while the simulation has not
  // reached it. The run's last state ends the animation; a step that failed (the system refused
  // memory) ends it too, with its simulation, and says why (null).
  const CSimulationPicture* NextAnimationPicture();
  // The state the view shows (the last one taken), null when none.
  const CSimulationPicture* AnimationPicture() const { return shownState_.get(); }
  // The state shown takes the simulation's incidents in force now: one inserted or cancelled
  // while the animation pauses shows at once, not at the next 启动.
  void ShowIncidentsInForce();
  // Blocks until the next state is ready (false when the animation does not run).
  bool WaitForAnimationPicture() { return animation_.WaitForNext(); }
  // The OD pair whose paths the animation's pictures carry (node ids, the view's path display).
  void RequestAnimationPaths(int origin, int destination, int display);
  // The toll travel-time replay's tick and picture; a tick that failed ends the replay as a failed
  // animation step does.
  void ReplayStep();
  // The replay's picture: the stations' route coloured by the speeds of the current slice's travel
  // times (given to the view's drawing state before the segments are drawn).
  void DrawReplay(platform::IDrawContext& dc, CNetworkDrawState& state);

  // ---- run commands (ZKTDocTasks.cpp) ----
  void OnAnimateHistoricalOd();            // 32904
  void OnAnimateInternalOd();              // 32903
  void OnCalibrateRls();                   // 32907
  void OnCalibrateSpsa();                  // 32906
  void OnRunEstimationPrediction();        // 32905
  void OnOutputSimulationData();           // 32900
  void OnOutputMatlabData();               // 32901
  void OnRunEstimationPredictionOnline();  // 32908
  // ---- signal timing (ZKTDocSignals.cpp) ----
  void OnAreaSignalOptimization();  // 32931: the dialog, then task 9
  void OnWebsterSignalTiming();     // 32930 (GUI thread)
  // `entered`: the plan start the user gave, which the line in the log explains the interval by.
  session::CTaskResult ApplyWebsterTiming(const CTimeInterval& interval,
                                          const std::optional<CSimTime>& entered = std::nullopt);

  // ---- the task (ZKTDocTasks.cpp) ----
  // A run command's whole course: refused with a message on a network without nodes, otherwise
  // the code's task body through RunTask.
  void RunTaskCommand(int code);
  // The one course of every task on the worker: nothing while a task runs; the task's edit (an
  // animation or a replay ends first, and the animation's states go: the task owns the network
  // and the DTA set); `body` on the worker under the progress dialog (caption by `code`, 0 for the
  // preparations that have none) until it has ended; then, on the GUI thread, what the task leaves
  // there (the modified mark, the time line, its message) and the line in the control panel's log
  // and the status bar: `name` (UTF-8), how long it took, and the files it wrote, "任务已取消" with
  // the last interval finished, or the failure and why. Without `logCompleted` a completed task
  // writes no line (its command writes one once it has done the rest). True when the task
  // completed and the window is not waiting to close (a command that goes on after it stops).
  // `edit` is the task's edit: kWhole for a run, which builds the set anew; kLook for a task
  // that only reads and asks before the run (the animation or the replay waits for it and goes on
  // as it was, and the time line stays).
  bool RunTask(int code, const std::string& name, std::function<session::CTaskResult()> body,
               bool logCompleted = true, CDocumentEdit::Kind edit = CDocumentEdit::Kind::kWhole);
  // The pieces of RunTask, for tests that act in between: starts the task (the code's body with
  // no `body`; false while one runs); runs the progress dialog until it has ended; then waits for
  // the worker and completes on the GUI thread.
  bool StartTask(int code);
  bool StartTask(int code, const std::string& name, std::function<session::CTaskResult()> body,
                 bool logCompleted = true, CDocumentEdit::Kind edit = CDocumentEdit::Kind::kWhole);
  void RunProgressDialog();
  void FinishTask();
  // From the body of a task started with a look-only edit, once it has asked everything: its run
  // starts, and the edit becomes one of the whole (CDocumentEdit::StartRun, on the GUI thread).
  void StartRunOfTask();
  bool IsTaskRunning() const { return taskThread_.IsRunning(); }
  // The task-done flag: no task runs.
  bool TaskDone() const { return !taskThread_.IsRunning(); }
  // A task's course is under way: started and not yet completed on the GUI thread.
  bool IsInTask() const { return inTask_; }
  // Blocks until a running task has ended (running what it asks of the GUI thread meanwhile).
  void WaitForTask() { taskThread_.Wait(); }
  // The one progress, cancel and message object of every task; it outlives the DTA set's rebuilds.
  CRunFeedback& Feedback() { return feedback_; }
  const session::CTaskResult& LastTaskResult() const { return lastResult_; }
  // The progress dialog while it is up (null otherwise).
  CDlgProgress* ProgressDialog() const { return progress_; }
  // Makes the progress dialog of every task ahead, over the window its dialogs stand over (the
  // main window makes it as it is made): a dialog made as a task starts, when the system may refuse
  // memory, could be left half made among its parent's children, which Qt does not survive.
  void MakeProgressDialog();
  // The line the last task's course wrote in the log and the status bar (UTF-8).
  const std::string& LastTaskLine() const { return lastTaskLine_; }
  // The window's close asked while a task's course is under way: remembered (the progress dialog
  // says so), the task waited for; taskStateChanged then tells the window, which closes as it
  // would have. Cleared when a close is asked again outside a task.
  void RequestCloseAfterTask();
  bool IsCloseRequested() const { return closeRequested_; }
  void ClearCloseRequest() { closeRequested_ = false; }
  // Told when a task's course starts and when it has ended (the window brings its commands up to
  // date, and closes when that was asked meanwhile).
  std::function<void()> taskStateChanged;
  CDlgPrompt& ClosingPrompt();
  // How the closing prompt is run: modally, closed by its own timers. Tests drive the timers.
  std::function<void(CDlgPrompt&)> RunPrompt;

  // ---- edits ----
  // The window changes the network and the run inputs only inside a CDocumentEdit
  // (app/DocumentEdit.h): it stops the animation's thread first, and once the change is made it
  // alone ends the animation and marks the document modified, when something changed.

  // Says "提示" with `utf8Text` (a command that cannot run says why).
  void Tell(const std::string& utf8Text);

  // Road class of new links and segments, chosen in the main window's default-link-type box.
  int DefaultLinkType = 0;

  // ---- preference copies (from the user settings at construction) ----
  COLORREF ArterialColour = 0;
  COLORREF FreewayColour = 0;
  COLORREF RampColour = 0;
  COLORREF HighwayColour = 0;
  COLORREF HovColour = 0;
  COLORREF ZoneColour = 0;
  // The default segment traffic attributes per segment type, in the settings' record order.
  std::array<CSegmentTrafficAttr, 11> SegmentDefaults{};
  bool DelLinkForPathSet = false;

  // ---- area signal optimisation settings (the signal optimisation dialog's last answer) ----
  int PiChoice = 0;
  double PiFactor = 0.1;
  int CycleLowerBound = 0;
  int CycleUpperBound = 0;

  // ---- task state ----
  // The code of the last task started (the animation step ends an animation after an estimation).
  int TaskType = 0;

  // ---- selection (the view fills it) ----
  int LinkCycleIndex = 0;
  CNodeRef SelectedNode;
  CLinkRef SelectedLink;
  CLinkRef SelectedReverseLink;
  CSegmentRef SelectedSegment;
  CLaneGroupRef SelectedLaneGroup;
  CLaneRef SelectedLane;
  int SelectedIndex = 0;
  CSensorRef SelectedSensor;
  CControlDeviceRef SelectedControlDevice;
  CZoneRef SelectedZone;
  CLaneRef FromLane;
  CLaneRef ToLane;
  CLinkRef FromLink;
  CLinkRef ToLink;
  // The OD pair of the view's path display (node ids, -1 none).
  int PathOrigin = -1;
  int PathDestination = -1;

  // ---- editing services and dropped references (ZKTDocEditing.cpp) ----
  // A node at the point with the first free id, radius cap 12 pixels, both colours `colour`.
  CNode* AddNodeAt(const CDoublePoint& p, COLORREF colour);
  // A link from `from` to `to` with the first free id, DefaultLinkType, the colour, pen width 1,
  // the direction of the line between the nodes and one default segment. Refused (null, nothing
  // changed) without both nodes or from a node to itself.
  CLink* AddLinkBetween(CNodeRef from, CNodeRef to, COLORREF colour);
  // The first segment of a new link: the node-to-node line as left edge, width 12, DefaultLinkType
  // with the user's defaults of that class.
  CSegment* AddDefaultSegment(CLink& link, COLORREF colour);
  // What the segment tools gather: the link, the left edge's points in drawing order (the middle
  // one only for an arc), whether the segment goes to the end of the link, class and colour.
  struct SegmentToolRequest {
    CLinkRef link;
    CDoublePoint start;
    CDoublePoint through;
    CDoublePoint end;
    bool append = true;
    int segmentType = 0;
    COLORREF colour = 0x808080;
  };
  void AddStraightSegment(const SegmentToolRequest& request);
  void AddArcSegment(const SegmentToolRequest& request);
  // The selection's references to what a delete is about to remove (the element and what goes with
  // it) are dropped before the network deletes it, so that nothing outside the network points at
  // freed elements.
  void ForgetNode(const CNode* node);
  void ForgetLink(const CLink* link);
  void ForgetSegment(const CSegment* segment);
  void ForgetSensor(const CSensor* sensor);
  void ForgetControlDevice(const CControlDevice* device);
  void ForgetZone(const CZone* zone);
  // Everything the selection holds.
  void ForgetSelection();
  // The ends of a link being drawn: node ids, -1 while unset.
  std::array<int, 2> ScratchNodeIds{-1, -1};
  // Links whose drawing with the segment tools ended with Ctrl: the reverse link's mirror stops.
  std::set<int> FinishedLinks;

  // ---- toll stations and the travel-time replay ----
  std::string TollFolder;
  CSimTime TollDate;
  CSimTime TollStart;
  CSimTime TollEnd;
  int TollSlice = 15;  // minutes
  int ReplayDuration = 0;  // seconds
  int ReplayStepSeconds = 60;
  int ReplaySteps = 0;
  int ReplayIndex = 0;
  // The view's replay flag: its timer calls ReplayStep while it is set.
  bool Replaying = false;
  std::vector<std::string> StationNames;  // GBK
  std::vector<TollTravelTimeRecord> TravelTimes;

  // ---- signal plan editing (ZKTDocSignalPlans.cpp) ----
  // The working copy of one timing plan that the phase dialog and the view's clicks edit, and the
  // phase (1 to 16) the clicks edit; 0 none.
  CPhaseMap PhaseMap;
  int CurrentPhase = 0;
  static constexpr int kMaxPhase = 16;
  static bool IsPhaseNumber(int phase) { return phase >= 1 && phase <= kMaxPhase; }
  // Toggles (from-link, the node's out-link whose first segment holds `p`) in the current phase.
  void ToggleNodePhaseMovement(CNode* node, CLink* fromLink, const CDoublePoint& p);
  // Toggles (segment, the segment it leads into that holds `p`) in the current phase.
  void ToggleDevicePhaseMovement(CSegment* segment, const CDoublePoint& p);
  // The working plan stored as the plan at `start` of the selected node's controller (created,
  // type 4 with a fresh id, when the node has none) or of the selected segment's signal device.
  void ApplyNodePhasePlan(int start);
  void ApplyDevicePhasePlan(int start);
  // The plan at `start` copied into the working plan (empty when there is none).
  void LoadNodePhasePlan(int start);
  void LoadDevicePhasePlan(int start);
  void GetNodePlanStartTimes(std::vector<int>& starts) const;
  void GetDevicePlanStartTimes(std::vector<int>& starts) const;
  // Removes the plans whose start is not in `keep`.
  void StoreNodePlanStartTimes(const std::vector<int>& keep);
  void StoreDevicePlanStartTimes(const std::vector<int>& keep);
  // The selected node's controller goes.
  void DeleteNodeSignal();
  // The selected device goes, with the selected segment's signal controller; nothing unless the
  // device stands on the selected segment.
  void DeleteDeviceSignal();
  CSignalController* NodeController() const;
  CSignalController* DeviceController() const;

  // ---- sensor data entry (ZKTDocSignalPlans.cpp) ----
  // The run's OD intervals: those of the DTA set of a run, else of the run parameters and the
  // observation files read here on their own (session::CObservedInputs), which writes nothing and
  // generates no path set: the entry may well be cancelled. False (and the user told why) when
  // there is nothing to read them from: a network never saved has no folder.
  bool GetObservationPeriods(std::vector<CTimeInterval>& periods);
  // A sensor's flows and speeds per OD interval of the run: those typed for it, else those of the
  // observation files (NaN: none); the values taken back are typed where they differ, unless one
  // is no value a file can hold (a flow that is no whole count): then nothing is taken, false. Over
  // the set of a run, else over what GetObservationPeriods read last.
  // A file that does not pair with the network (session::CProjectFiles::CheckPairing) holds none.
  void GetSensorObservations(int sensor, std::vector<double>& flows, std::vector<double>& speeds) const {
    const session::CProjectFiles& files = dta_.Files;
    dta_.Observations.GetSensorObservations(Observed(), sensor, files.ShownPositionOf(session::PositionalInput::kSensorFlows, sensor),
                                            files.ShownPositionOf(session::PositionalInput::kSpeeds, sensor), flows, speeds);
  }
  // What the observation files alone hold for the sensor (NaN: none).
  void GetFiledSensorObservations(int sensor, std::vector<double>& flows, std::vector<double>& speeds) const {
    const session::CProjectFiles& files = dta_.Files;
    CObservationTables::GetFiledObservations(Observed(), files.ShownPositionOf(session::PositionalInput::kSensorFlows, sensor),
                                             files.ShownPositionOf(session::PositionalInput::kSpeeds, sensor), flows, speeds);
  }
  bool SetSensorObservations(int sensor, const std::vector<double>& flows, const std::vector<double>& speeds) {
    const session::CProjectFiles& files = dta_.Files;
    return dta_.Observations.SetSensorObservations(Observed(), sensor, files.ShownPositionOf(session::PositionalInput::kSensorFlows, sensor),
                                            files.ShownPositionOf(session::PositionalInput::kSpeeds, sensor), flows, speeds);
  }
  // The sensor-flow and speed files that do not pair with the network, as they are on disk now,
  // each named with why (GBK lines); empty when both pair. 检测数据录入 shows none of their values.
  std::string UnpairedObservationText() const;

  // ---- the sheets (ZKTDocSheets.cpp) ----
  // 32893 "需求数据...": the total and truck demand pages on the demand store of the set of a run,
  // else on one of their own over the run parameters read here (no set is prepared for them); after
  // OK the owner of the files writes what the pages changed.
  void OnDemandData();
  // 32899 "PCE系数设定...": the network's truck-share break points and grade/length PCE tables.
  void OnPceFactors();
  // 32923 "系统参数设置...": dtaParam.dat of the network's folder (a network never saved is saved
  // first, or the dialog is given the input folder); the DTA set is released after an OK that
  // changed a parameter (every later run reads the file again).
  void OnSystemParameters();
  // 32892 "自定义...": this document's colours, default segment attributes per road class, grid
  // spacing and path-set option, and the start-up options of the user settings.
  void OnCustomize();
  // The road class colours the views draw segments in: the document's copies.
  CRoadColours RoadColours() const { return {ArterialColour, FreewayColour, RampColour, HighwayColour}; }
  // Told the default segment type of the preference sheet's first record after its OK (the main
  // window selects it as the road class of new links).
  std::function<void(int type)> defaultLinkTypeChanged;
  // How the sheets and the run-parameter dialog are run: modally (tests answer them).
  std::function<int(QDialog&)> RunModal;

  // ---- toll statistics and replay (ZKTDocToll.cpp) ----
  // 32932: the range, the record file, the statistics, the message, the replay prepared.
  void OnTollStationOd();
  void LoadTollTravelTimes();
  // Prepares the replay of the toll range; false (nothing prepared, told) for a range whose end is
  // not after its start, and without a parameter set or path table.
  bool StartTollTravelTimeReplay();
  // The OD slice the replay clock is in, -1 outside the range or without a simulator.
  int ReplaySlice() const;
  // No replay is prepared any more (the set it replays on is going).
  void ForgetReplay();
  // 暂停: the replay's clock stops, and its last picture (colours, title) stays until 启动 or
  // until the replay goes.
  void PauseReplay();
  // The replay's picture is drawn: it runs, or 暂停 stopped it.
  bool ShowsReplayPicture() const;
  // The record-file chooser: the chosen path, empty for Cancel (tests script it).
  std::function<std::string(const std::string& filterUtf8, const std::string& titleUtf8)> RunOpenFileDialog;

 private:
  // A step of the animation or the replay threw: both end, the simulation goes, the user hears why.
  void EndAnimationOnFailure(const std::exception_ptr& error);
  // The line of a run's last picture at the end of its period: what became of its trips, the
  // vehicles still on the road among them.
  void TellAnimationEnd(const CSimulationPicture& last);
  void StepReplay();
  // The steps of OnOpenDocument: a network file (asked about, locked, recovered, stamped, read,
  // its inputs' pairing told) or a background picture; false, the document as it was, when not.
  bool OpenNetworkFile(const std::string& path);
  bool OpenPicture(const std::string& path);
  // The network file read into the network; false (and said) when nothing of a network came.
  bool ReadNetworkInto(const std::string& path);
  // The positional inputs that do not pair with the network read, or whose positions no element
  // takes, told once.
  void TellInputsNotPairing(const CDtaParams& params, const session::CRecoveryAtOpen& recovered);
  // What writing the folders chosen back into dtaParam.dat did: in the log, or a box where it was
  // not written.
  void TellFolderReadingsWritten(const session::CFolderReadingsWritten& written);
  // The run parameters 系统参数设置 shows: dtaParam.dat as this window reads it (a folder name whose
  // readings both name a folder asked about where not yet, `edit` told of the file written back),
  // or a run's defaults for a folder without one.
  CDtaParams SheetParams(CDocumentEdit& edit);
  // The open's failure told (and kept for standard error): false.
  bool CannotOpen(const std::string& path, const CReadProblem& problem);
  // The network view among the document's views, null when none.
  CZKTView* NetworkView() const;
  friend class CDocumentEdit;
  // The edit's gate: false (nothing may change) while a task's course is under way. Otherwise the
  // animation's thread, which steps the network's simulation, has stopped when this returns, and
  // a toll replay's clock stands still; the picture shown stays.
  bool PauseForEdit();
  // What an edit the simulation does not follow does once it changed something: the animation
  // ends with its pictures and says so, a toll replay goes, and the DTA set's simulation is
  // released (CDtaSet::ReleaseSimulation). Simulation() is null afterwards: the incident commands
  // and 启动 ask for an animation or a replay to be prepared anew, and splits and merges go to the
  // network alone.
  void ReleaseSimulation();
  // After an edit that ended nothing: the animation or the replay that ran before it goes on.
  void GoOnAfterEdit(bool animation, bool replay);
  // What the sensor-data entry reads the observations from (GetObservationPeriods).
  CObservationTables::Observed Observed() const;
  // A task's course, entered and left as one: made, it starts the task (StartTask; false when it
  // did not start, and said why); gone, on every path out of the scope that holds it (an exception
  // too), the task it started has ended (EndTask). One refused (another task's course under way)
  // started nothing and ends nothing: that course is another's to end.
  class CTaskCourse {
   public:
    CTaskCourse(CZKTDoc& doc, int code, const std::string& name, std::function<session::CTaskResult()> body,
                bool logCompleted, CDocumentEdit::Kind edit)
        : doc_(doc), started_(doc.StartTask(code, name, std::move(body), logCompleted, edit)) {}
    ~CTaskCourse() {
      if (started_) doc_.EndTask();
    }
    CTaskCourse(const CTaskCourse&) = delete;
    CTaskCourse& operator=(const CTaskCourse&) = delete;
    explicit operator bool() const { return started_; }

   private:
    CZKTDoc& doc_;
    bool started_;
  };
  // The end of every task's course, whatever happened before: the worker waited for (the task's
  // body reads the document until it has returned), the document out of the task, the task's edit
  // ended, the window told. Lets no exception out: what it cannot do for want of memory is told
  // through the application (CCorvaneApplication::TellFailure). Nothing when no task's course is
  // under way.
  void EndTask() noexcept;
  // Why a task did not start (a task's course under way): said to the user.
  void TellTaskRefused(const std::string& name);
  // What a task leaves to the GUI thread once it has ended.
  void CompleteTask(int code, const session::CTaskResult& result);
  // The task's line in the control panel's log and the status bar.
  void LogTaskEnd(const std::string& name, const session::CTaskResult& result, double seconds);
  // Shows a run's message (GBK) with the caption "提示": the warning icon for what went wrong,
  // the information icon for a run that did what was asked (`success`).
  void ShowRunMessage(const std::string& gbkText, bool success = false);
  // What a worker's report becomes on the GUI thread: a line of the panel's log.
  void LogReport(const CRunFeedback::Message& message);
  // Stops the animation and forgets its states: the DTA set is about to be rebuilt or released.
  void ForgetAnimation();
  // True (and says why) when the animation plays: `command` (UTF-8) would prepare it anew.
  bool RefusedWhileAnimating(const std::string& command);
  // After a save renumbered ids: what holds the old ones lets go of them (ZKTDocFile.cpp).
  void ForgetOldIds();
  // What a run is told of the positional inputs the network's ids ran ahead of, after a save
  // that renumbered them failed or was declined (ZKTDocFile.cpp).
  void ReportMisalignedInputs();
  // After a save: the document stays modified while it holds what no file took yet.
  void MarkSavedUnlessPending();
  int ExecModal(QDialog& dialog);
  // A file dialog's request with the document's start folder; the folder it ended in is kept.
  std::optional<std::string> AskFileName(platform::IUserDialogs::FileRequest request);

  QtUserDialogs dialogs_;
  CTrafficNetwork network_;
  CDtaSet dta_{network_};  // after the network, which it points into
  CRunFeedback feedback_;  // outlives every rebuild of the set
  CPicture picture_;
  CReadResult lastRead_;
  CAppProfile profile_;
  std::string openFailure_;
  // The run parameters the last open read, for the network file it opened: the views show the
  // period of its runs from them, so that the open reads dtaParam.dat once.
  std::string paramsReadFor_;
  std::unique_ptr<CDtaParams> paramsRead_;
  bool networkLoaded_ = false;
  session::CTaskResult lastResult_;
  CDlgProgress* progress_ = nullptr;
  // The dialog every task shows (made ahead: MakeProgressDialog); its parent window owns it, the
  // document one without a parent.
  QPointer<CDlgProgress> progressDialog_;
  // The task's course: its code, name, start, whether a completion writes its line.
  bool inTask_ = false;
  int taskCode_ = 0;
  std::string taskName_;
  bool taskLogsCompletion_ = true;
  CDocumentEdit::Kind taskEditKind_ = CDocumentEdit::Kind::kWhole;
  std::chrono::steady_clock::time_point taskStart_;
  // The time the questions had waited for their answers when the task started: its own waits are
  // not its time.
  std::chrono::nanoseconds answersWaitedAtStart_{};
  double lastTaskSeconds_ = 0.0;
  std::string lastTaskLine_;
  bool closeRequested_ = false;
  bool animating_ = false;
  // An animation is being prepared: the one it replaces ends without a word of its own.
  bool preparingAnimation_ = false;
  // preparingAnimation_ for as long as one lives, however the preparation ends.
  struct PreparingAnimation {
    PreparingAnimation(CZKTDoc& doc, bool preparing) : doc_(doc) { doc.preparingAnimation_ = preparing; }
    ~PreparingAnimation() { doc_.preparingAnimation_ = false; }
    PreparingAnimation(const PreparingAnimation&) = delete;
    PreparingAnimation& operator=(const PreparingAnimation&) = delete;
    CZKTDoc& doc_;
  };
  // What the last ReleaseSimulation told of the animation or the replay it ended (UTF-8), empty
  // when it told nothing: a command that goes on to write a line of its own says both.
  std::string endedNote_;
  // The observations the sensor-data entry read without a set of a run.
  std::unique_ptr<session::CObservedInputs> observedInputs_;
  std::shared_ptr<const CSimulationPicture> shownState_;
  bool replayPaused_ = false;  // 暂停 stopped a replay that ran
  // The path display the animation's pictures carry: origin, destination, display mode.
  std::atomic<int> pathOrigin_{-1};
  std::atomic<int> pathDestination_{-1};
  std::atomic<int> pathDisplay_{0};
  std::unique_ptr<CDlgPrompt> closingPrompt_;
  CAnimationRunner animation_;  // after the set it steps: stops before the set goes
  // The edit a task's course is, from its start until it has ended: the simulation went as it
  // started; a task that changed the network marks the document through it.
  std::optional<CDocumentEdit> taskEdit_;
  CTaskThread taskThread_;  // last: goes first, waiting for its task while everything else exists
};
