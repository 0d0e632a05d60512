/*
 * Checks at OK that each edited page rests on a fully read file, then passes both pages' edits to
 * one callback, whose answer is the sheet's.
 */
#include "dialogs/DemandSheet.h"

#include "netfiles/ReadResult.h"
#include "platform/Folders.h"
#include "platform/TextCodec.h"
#include "platform/UserDialogs.h"

CDemandSheet::CDemandSheet(COdDemand* demand, QWidget* parent) : CPropertySheet(QStringLiteral("需求数据"), parent) {
  total_.m_pDemand = demand;
  truck_.m_pDemand = demand;
  AddPage(&total_);
  AddPage(&truck_);
}

bool CDemandSheet::HasEdits() const { return !total_.Edits().IsEmpty() || !truck_.Edits().IsEmpty(); }

bool CDemandSheet::OnSheetOk() {
  // Never a part of a file: the whole of it, once read.
  total_.WaitForRead();
  truck_.WaitForRead();
  // Taken after both waits, so that edits and load states come from finished reads.
  const CDemandFileEdits total = total_.Edits();
  const CDemandFileEdits truck = truck_.Edits();
  if (total.IsEmpty() && truck.IsEmpty()) return true;
  for (const auto& [page, edits] : {std::pair{&total_, &total}, std::pair{&truck_, &truck}}) {
    // Only a page with edits can block: if the truck file failed but just the total changed, the
    // save goes ahead. A file that does not exist counts as Loaded.
    if (edits->IsEmpty() || page->Table().GetLoadState() == CDemandTable::LoadState::Loaded) continue;
    const std::string why = page->GetLastRead().problems.empty()
                                ? platform::PathText(page->DemandFilePath()) + platform::Utf8ToGbk(": 文件未能完整读入。")
                                : ReadProblemText(page->GetLastRead().problems.front());
    platform::UserDialogs().MessageBox(
        platform::Utf8ToGbk("需求数据未保存, 各文件均保持原样:\n") + why + "\n" +
            platform::Utf8ToGbk((QStringLiteral("“%1”页没有读入该文件的全部数据, 按该页写入会丢失未读入的数据。"
                                                "请改正该行后关闭并重新打开“需求数据”, 再作修改。")
                                     .arg(page->GetTitle()))
                                    .toStdString()),
        platform::Utf8ToGbk("提示"), platform::IUserDialogs::kOk | platform::IUserDialogs::kIconWarning);
    // Returns before saveEdits, so one refused page holds back the other's edits too.
    return false;
  }
  // One of the two sets may be empty here.
  return !saveEdits || saveEdits(total, truck);
}
