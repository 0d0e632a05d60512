#include "dialogs/DemandSheet.h"

#include "platform/TextCodec.h"
#include "platform/UserDialogs.h"

CDemandSheet::CDemandSheet(COdDemand* demand, QWidget* parent) : CPropertySheet(QStringLiteral("需求数据"), parent) {
  total_.m_pDemand = demand;
  truck_.m_pDemand = demand;
  AddPage(&total_);
  AddPage(&truck_);
}

bool CDemandSheet::SaveDemandFiles() {
  QString unsaved;
  written_.clear();
  for (CDlgDemand* page : {&total_, &truck_}) {
    const CDemandSaveResult result = page->SaveDemandFile();
    if (result.saved) written_.push_back(page->Table().GetFileName());
    if (result.problem.isEmpty()) continue;
    unsaved += QStringLiteral("\n%1 (%2): %3")
                   .arg(QString::fromLatin1(page->Table().GetFileName()), page->GetTitle(), result.problem);
  }
  if (unsaved.isEmpty()) return true;
  platform::UserDialogs().MessageBox(platform::Utf8ToGbk((QStringLiteral("以下需求文件未保存:") + unsaved).toStdString()),
                                     platform::Utf8ToGbk("提示"),
                                     platform::IUserDialogs::kOk | platform::IUserDialogs::kIconWarning);
  return false;
}
