/*
 * Gives the main window's commands and bar controls fixed integer ids, as compile-time constants
 * that can serve as case labels. The ids fall into three ranges: controls from 1064, the program's
 * commands from 32774 and the standard commands from 57600. Each list ascends, so a number used
 * twice shows at once; a new id has to differ from all the others. The sequences have gaps, so
 * neighbouring names do not imply neighbouring numbers.
 */
#pragma once

// Menu and toolbar command ids of the main window, as the application's resources number them
// (the standard ones beside the program's own 32774..32934), and the ids of the controls the
// frame's bars carry.
namespace cmd {

// Standard commands.
inline constexpr int kFileNew = 57600;
inline constexpr int kFileOpen = 57601;
// 57602 has no name here, nor do 57605 and 57606: the file ids cannot be reached by counting up
// from kFileNew.
inline constexpr int kFileSave = 57603;
inline constexpr int kFileSaveAs = 57604;
inline constexpr int kFilePrint = 57607;
inline constexpr int kFilePrintSetup = 57608;
inline constexpr int kFilePrintPreview = 57609;
// The recent list holds at most four files (CAppProfile::kRecentFileCount). The next id in this
// list is 57664, so 57617 to 57619 are free should the entries be numbered upward from this one.
inline constexpr int kFileMru = 57616;
inline constexpr int kAppAbout = 57664;
inline constexpr int kAppExit = 57665;
inline constexpr int kHelpTopics = 57667;
inline constexpr int kViewToolbar = 59392;
inline constexpr int kViewStatusBar = 59393;

// Tools of the editor base and the network view.
inline constexpr int kAddNode = 32774;
inline constexpr int kAddOneWayLink = 32805;
inline constexpr int kAddTwoWayLink = 32807;
inline constexpr int kAddStraightSegment = 32815;
inline constexpr int kAddArcSegment = 32824;
inline constexpr int kSelect = 32828;
inline constexpr int kCorrectNodeBoundary = 32832;
inline constexpr int kShowBackground = 32835;
inline constexpr int kAddLaneConnector = 32838;
inline constexpr int kAddTurnProhibitor = 32839;
inline constexpr int kAddSensor = 32843;
inline constexpr int kAddSignal = 32851;
inline constexpr int kAddZone = 32852;
inline constexpr int kSignalPhases = 32854;
inline constexpr int kStart = 32855;
inline constexpr int kPause = 32856;
// From here to kShowOdDesireLines the display ids run without a gap, 32857 to 32867.
// kShowBackground, kShowGrid, kShowControlDevices and kShowRoadNames lie outside that run, so a
// range test on it would miss them.
inline constexpr int kShowNodes = 32857;
inline constexpr int kShowLinks = 32858;
inline constexpr int kShowSegments = 32859;
inline constexpr int kShowLaneGroups = 32860;
inline constexpr int kShowLanes = 32861;
inline constexpr int kShowTurnProhibitors = 32862;
inline constexpr int kShowLaneConnections = 32863;
inline constexpr int kShowSensors = 32864;
inline constexpr int kShowSignals = 32865;
inline constexpr int kShowZones = 32866;
inline constexpr int kShowOdDesireLines = 32867;
inline constexpr int kToolbarSpare = 32869;
inline constexpr int kMeasure = 32871;
inline constexpr int kZoomWholeNetwork = 32875;
// Stands between the zoom ids: 32875 and 32877 to 32878 are zooms, 32876 is not.
inline constexpr int kPan = 32876;
inline constexpr int kZoomIn = 32877;
inline constexpr int kZoomOut = 32878;
inline constexpr int kShowGrid = 32879;
inline constexpr int kImportMitsim = 32883;
inline constexpr int kImportGis = 32884;
// MITSIM has an id for each direction; GIS has one for import alone.
inline constexpr int kExportMitsim = 32885;
inline constexpr int kAddControlDevice = 32887;
inline constexpr int kShowControlDevices = 32888;
inline constexpr int kCorrectNetwork = 32890;
inline constexpr int kViewPanelBar = 32891;
inline constexpr int kCustomize = 32892;
inline constexpr int kDemandData = 32893;
inline constexpr int kNumberLinks = 32894;
inline constexpr int kProperties = 32895;
inline constexpr int kDelete = 32896;
inline constexpr int kDeleteNodeSignal = 32897;
inline constexpr int kPceFactors = 32899;
inline constexpr int kOutputSimulationData = 32900;
inline constexpr int kOutputMatlabData = 32901;
inline constexpr int kAnimateInternalOd = 32903;
inline constexpr int kAnimateHistoricalOd = 32904;
inline constexpr int kRunEstimationPrediction = 32905;
inline constexpr int kCalibrateSpsa = 32906;
inline constexpr int kCalibrateRls = 32907;
// Not next to kRunEstimationPrediction (32905): the two calibration commands lie between them.
inline constexpr int kRunEstimationPredictionOnline = 32908;
inline constexpr int kFind = 32909;
inline constexpr int kInsertIncident = 32910;
inline constexpr int kRemoveIncident = 32911;
inline constexpr int kViewPaths = 32912;
inline constexpr int kQueryBestPath = 32913;
inline constexpr int kSetOriginNode = 32914;
inline constexpr int kSetDestinationNode = 32915;
inline constexpr int kCalculator = 32918;
inline constexpr int kSetSegmentSensor = 32920;
inline constexpr int kSystemParameters = 32923;
inline constexpr int kShowRoadNames = 32925;
inline constexpr int kEnterSensorData = 32926;
inline constexpr int kMergeDownstreamSegment = 32927;
inline constexpr int kSplitSegment = 32928;
inline constexpr int kWebsterTiming = 32930;
inline constexpr int kAreaSignalOptimization = 32931;
inline constexpr int kTollStationOd = 32932;
inline constexpr int kControlPlan = 32933;
inline constexpr int kDeleteDevicePlan = 32934;

// Controls of the frame's bars.
inline constexpr int kScaleCombo = 1064;
// Control ids stay far below the first command id, 32774, so a control's number cannot equal a
// command's.
inline constexpr int kDefaultLinkTypeCombo = 1108;

}  // namespace cmd
