#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "app/NetworkView.h"
#include "app/ZKTDoc.h"

void CMainFrame::CreateEditCommands() {
  CZKTView& v = *view_;
  // The drawing tools: each switches its mode on, or back to the select tool when it is on.
  const std::pair<int, int> tools[] = {
      {cmd::kAddNode, CEditorView::kNode},
      {cmd::kAddOneWayLink, CEditorView::kOneWayLink},
      {cmd::kAddTwoWayLink, CEditorView::kTwoWayLink},
      {cmd::kAddStraightSegment, CEditorView::kStraightSegment},
      {cmd::kAddArcSegment, CEditorView::kArcSegment},
      {cmd::kAddLaneConnector, CEditorView::kLaneConnector},
      {cmd::kAddTurnProhibitor, CEditorView::kTurnProhibitor},
      {cmd::kAddSensor, CEditorView::kSensor},
      {cmd::kAddControlDevice, CEditorView::kControlDevice},
      {cmd::kAddSignal, CEditorView::kSignal},
      {cmd::kAddZone, CEditorView::kZone}};
  for (const auto& [id, mode] : tools)
    Handle(id, [&v, mode] { v.OnToolCommand(mode); }, {}, [&v, mode] { return v.GetToolMode() == mode; });
  // The commands on the selection and the network.
  // Each says what to select when nothing fit is selected.
  Handle(cmd::kDelete, [&v] { v.OnDeleteCommand(); });
  Handle(cmd::kProperties, [&v] { v.OnProperties(); }, [&v] { return v.CanShowProperties(); });
  Handle(cmd::kNumberLinks, [&v] { v.OnNumberLinks(); });
  Handle(cmd::kCorrectNodeBoundary, [&v] { v.OnCorrectNodeBoundary(); });
  Handle(cmd::kCorrectNetwork, [&v] { v.OnCorrectNetwork(); });
  Handle(cmd::kFind, [&v] { v.OnFindElement(); });
  Handle(cmd::kInsertIncident, [&v] { v.OnInsertIncident(); });
  Handle(cmd::kRemoveIncident, [&v] { v.OnRemoveIncident(); });
  Handle(cmd::kSplitSegment, [&v] { v.OnSplitSegment(); });
  Handle(cmd::kMergeDownstreamSegment, [&v] { v.OnMergeDownstreamSegment(); });
  Handle(cmd::kSetSegmentSensor, [&v] { v.OnSetSegmentSensor(); });
  // The view's context menu shows the frame's commands with their states.
  v.CommandAction = [this](int id) { return Action(id); };
}
