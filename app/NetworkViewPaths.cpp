// The network view's path commands: the paths of an OD pair and the best-path query.

#include "app/NetworkView.h"
#include "app/ZKTDoc.h"
#include "dialogs/DlgPanel.h"
#include "network/Node.h"
#include "platform/UserDialogs.h"

void CZKTView::OnViewPaths() {
  if (!Doc->IsDtaPrepared()) {
    Doc->Tell("尚未载入路径数据, 无法显示路径。请先执行“仿真”菜单中的“动画-历史OD加载”(或其他运行命令)载入路网的DTA数据。");
  } else {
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
  }
  OnUpdate();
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
}
