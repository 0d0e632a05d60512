#include "dialogs/DemandSheet.h"

#include "dtainput/DtaParams.h"
#include "dtainput/OdDemand.h"
#include "network/TrafficNetwork.h"
#include "platform/TextCodec.h"
#include "platform/UserDialogs.h"

CDemandSheet::CDemandSheet(COdDemand* demand, QWidget* parent) : CPropertySheet(QStringLiteral("需求数据"), parent) {
  total_.m_pDemand = demand;
  truck_.m_pDemand = demand;
  AddPage(&total_);
  AddPage(&truck_);
}

bool CDemandSheet::HasEdits() const { return !total_.Edits().IsEmpty() || !truck_.Edits().IsEmpty(); }

bool CDemandSheet::SaveDemandFiles() {
  written_.clear();
  addedPairs_.clear();
  // Never a part of a file: the whole of it, once read.
  total_.WaitForRead();
  truck_.WaitForRead();
  const CDemandFileEdits total = total_.Edits();
  const CDemandFileEdits truck = truck_.Edits();
  if (total.IsEmpty() && truck.IsEmpty()) return true;

  QString problem;
  for (const CDlgDemand* page : {&total_, &truck_}) {
    if (page->Edits().IsEmpty() || page->Table().GetLoadState() == CDemandTable::LoadState::Loaded) continue;
    problem = QStringLiteral("%1 (%2): 文件未能完整读入, 为免丢失未读入的数据, 不按该页的修改写入。请改正该文件后再修改。")
                  .arg(QString::fromStdString(platform::GbkToUtf8(page->DemandFilePath())), page->GetTitle());
    break;
  }
  const CDtaParams* params = total_.m_pDemand != nullptr ? total_.m_pDemand->GetParams() : nullptr;
  if (problem.isEmpty() && (params == nullptr || params->InputDirectory.empty()))
    problem = QStringLiteral("运行参数中的输入目录为空, 需求文件无处写入。");
  if (problem.isEmpty()) {
    COdPairFiles files;
    files.demand = params->InputPath("demand.dat");
    files.truck = params->InputPath("truck_demand.dat");
    files.variances = params->InputPath("varcov.dat");
    files.transition = params->InputPath("fmatrix.dat");
    const CTrafficNetwork* network = total_.m_pDemand->GetNetwork();
    files.sensorCount = network != nullptr ? network->GetSensorCount() : 0;
    const CDemandEditsSaved saved = SaveDemandEdits(files, total, truck);
    if (saved.ok) {
      written_ = saved.written;
      addedPairs_ = saved.addedPairs;
      return true;
    }
    problem = QString::fromStdString(platform::GbkToUtf8(saved.problem));
  }
  platform::UserDialogs().MessageBox(
      platform::Utf8ToGbk((QStringLiteral("需求数据未保存, 各文件均保持原样:\n") + problem).toStdString()),
      platform::Utf8ToGbk("提示"), platform::IUserDialogs::kOk | platform::IUserDialogs::kIconWarning);
  return false;
}
