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

void CZKTView::OnSetOriginNode() {
  if (Doc->SelectedNode) {
    Doc->PathOrigin = Doc->SelectedNode->id;
    Doc->SelectedNode.Clear();
  }
  OnUpdate();
}

bool CZKTView::CanSetDestinationNode() const { return BestPathQuery && Doc->PathOrigin >= 0; }

void CZKTView::OnSetDestinationNode() {
  if (Doc->SelectedNode) {
    Doc->PathDestination = Doc->SelectedNode->id;
    if (Doc->PathOrigin >= 0 && Doc->PathDestination >= 0 && Doc->PathOrigin != Doc->PathDestination) {
      Layers.PathDisplay = 1;
      Doc->SelectedNode.Clear();
    }
  } else {
    Layers.PathDisplay = 0;
  }
  OnUpdate();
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
