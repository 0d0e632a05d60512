// The network view's path commands: the paths of an OD pair and the best-path query.

#include <string>
#include <vector>

#include "app/NetworkView.h"
#include "app/ZKTDoc.h"
#include "dialogs/DlgPanel.h"
#include "network/Node.h"
#include "paths/PathTable.h"
#include "platform/TextCodec.h"
#include "platform/UserDialogs.h"
#include "supply/SimulationPicture.h"
#include "supply/SupplySimulator.h"

namespace {

void SayNoPath(int origin, int destination) {
  const std::string text = "从节点" + std::to_string(origin) + "到节点" + std::to_string(destination) + "没有路径。";
  platform::UserDialogs().MessageBox(platform::Utf8ToGbk(text), platform::Utf8ToGbk("提示"),
                                     platform::IUserDialogs::kOk | platform::IUserDialogs::kIconInformation);
}

}  // namespace

void CZKTView::OnViewPaths() {
  // Checked while paths are shown: the command then takes them away, as a switch does.
  if (Layers.PathDisplay > 0) {
    Layers.PathDisplay = 0;
    BestPathQuery = false;
    OnUpdate();
    return;
  }
  if (!Doc->IsDtaPrepared()) {
    Doc->Tell("尚未载入路径数据, 无法显示路径。请先执行“仿真”菜单中的“动画-历史OD加载”(或其他运行命令)载入路网的DTA数据。");
    return;
  }
  const int o = Doc->PathOrigin;
  const int d = Doc->PathDestination;
  // The pair is proposed when it is one.
  const bool preset = o >= 0 && d >= 0 && o != d;
  const platform::IUserDialogs::PathDisplayChoice choice =
      platform::UserDialogs().RequestPathDisplay(preset ? o : 0, preset ? d : 0);
  if (choice.ok) {
    Doc->PathOrigin = choice.origin;
    Doc->PathDestination = choice.destination;
    Layers.PathDisplay = choice.showAll ? 2 : 1;
  }
  OnUpdate();
  TellWhenNoPath();
}

void CZKTView::OnQueryBestPath() {
  BestPathQuery = !BestPathQuery;
  if (!BestPathQuery) {
    Layers.PathDisplay = 0;
    OnUpdate();
    return;
  }
  const int o = Doc->PathOrigin;
  const int d = Doc->PathDestination;
  // Without a pair the nodes are shown, to be picked.
  if (o < 0 || d < 0 || o == d) {
    SelectionKind = 0;
    Layers.ShowNodes = 1;
  }
  Layers.PathDisplay = 1;
  SyncPanel();
  OnUpdate();
  TellWhenNoPath();
}

namespace {

const char* const kPickNodeText =
    "请先选择作为%s的节点: 在控制面板的“选择”栏中选“节点”, 再在图中单击它, 然后单击工具栏上的“%s”按钮 (或“仿真”菜单中的“%s”)。";

std::string PickNodeText(const char* role, const char* command) {
  std::string text = kPickNodeText;
  for (const char* part : {role, command, command}) text.replace(text.find("%s"), 2, part);
  return text;
}

}  // namespace

void CZKTView::OnSetOriginNode() {
  if (!Require(static_cast<bool>(Doc->SelectedNode), PickNodeText("起点", "指定起始节点"))) return;
  // The node picked is the query's origin: the query is on from now.
  if (!BestPathQuery) {
    BestPathQuery = true;
    Layers.ShowNodes = 1;
  }
  Doc->PathOrigin = Doc->SelectedNode->id;
  Doc->SelectedNode.Clear();
  OnUpdate();
}

void CZKTView::OnSetDestinationNode() {
  if (!Require(Doc->PathOrigin >= 0, PickNodeText("起点", "指定起始节点"))) return;
  BestPathQuery = true;
  if (Doc->SelectedNode) {
    if (!Require(Doc->SelectedNode->id != Doc->PathOrigin,
                 "所选节点 " + std::to_string(Doc->PathOrigin) + " 已是起点: 请选择另一个节点作为终点。"))
      return;
    Doc->PathDestination = Doc->SelectedNode->id;
    Layers.PathDisplay = 1;
    Doc->SelectedNode.Clear();
  } else {
    // Without a node the paths shown go; with none shown there is nothing to do but say so.
    if (!Require(Layers.PathDisplay > 0, PickNodeText("终点", "指定目标节点"))) return;
    Layers.PathDisplay = 0;
  }
  OnUpdate();
  // The paths come from the path table a run loads: without one only the two nodes are marked.
  if (Layers.PathDisplay > 0 &&
      !Require(Doc->IsDtaPrepared(), "起点和终点已标出, 但尚未载入路径数据, 无法显示最优路径。请先执行“仿真”菜单中的"
                                     "“动画-历史OD加载”(或其他运行命令)载入路网的DTA数据。"))
    return;
  TellWhenNoPath();
}

void CZKTView::TellWhenNoPath() {
  pendingNoPathPair_.reset();
  const int o = Doc->PathOrigin;
  const int d = Doc->PathDestination;
  // Only where the paths are looked for: a pair of two nodes of a prepared DTA set, shown.
  if (Layers.PathDisplay <= 0 || o < 0 || d < 0 || o == d || !ShowsDtaLayers()) return;
  if (Doc->IsAnimating()) {
    pendingNoPathPair_ = std::make_pair(o, d);
    return;
  }
  const CPathTable* paths = Doc->PathTable();
  if (paths == nullptr) return;
  std::vector<std::vector<int>> collected;
  std::vector<double> times;
  paths->CollectPathsForDisplay(o, d, RoundToInt(Doc->Simulator()->CurrentTime), collected, times);
  if (collected.empty()) SayNoPath(o, d);
}

void CZKTView::TellNoPathOf(const CSimulationPicture& picture) {
  if (!pendingNoPathPair_) return;
  const auto [o, d] = *pendingNoPathPair_;
  if (picture.displayOrigin != o || picture.displayDestination != d) return;
  pendingNoPathPair_.reset();
  if (picture.displayPaths.empty() && Layers.PathDisplay > 0) SayNoPath(o, d);
}
