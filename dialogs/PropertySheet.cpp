/*
 * Runs a dialog of tabs in which one page at a time is active. A move to another page, by click or
 * by call, goes through SetActivePage, which leaves the old page, initialises the new one once and
 * lets either refuse. active_ keeps the last accepted index while Qt may already show another tab,
 * so ShowTab puts the display back after a refusal. quiet_ marks tab changes made by the sheet
 * itself, which OnTabChanged ignores.
 */
#include "dialogs/PropertySheet.h"

#include <QDialogButtonBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "dialogs/DialogButtons.h"

CPropertyPage::CPropertyPage(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {}

bool CPropertyPage::OnInitDialog() { return UpdateData(false); }

bool CPropertyPage::DoDataExchange(bool) { return true; }

CPropertySheet::CPropertySheet(const QString& caption, QWidget* parent) : QDialog(parent) {
  setWindowTitle(caption);
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  layout->addWidget(tabs_);
  layout->addWidget(CreateDialogButtons(this));
  connect(tabs_, &QTabWidget::currentChanged, this, &CPropertySheet::OnTabChanged);
}

CPropertySheet::~CPropertySheet() { ReleasePages(); }

void CPropertySheet::ReleasePages() {
  // The pages are their makers': take them out before the tab control deletes its children.
  quiet_ = true;
  for (const QPointer<CPropertyPage>& page : pages_) {
    if (page.isNull()) continue;
    tabs_->removeTab(tabs_->indexOf(page.data()));
    page->setParent(nullptr);
  }
  // With the list empty, a second call finds nothing to do, as when a derived destructor has
  // called this before the base one.
  pages_.clear();
  active_ = -1;
}

void CPropertySheet::AddPage(CPropertyPage* page) {
  // Qt makes the first tab added current and signals it. Without quiet_ that signal would
  // initialise the page here, before exec or a caller asks for it.
  quiet_ = true;
  tabs_->addTab(page, page->GetTitle());
  quiet_ = false;
  pages_.emplace_back(page);
  if (active_ >= 0) ShowTab(active_);
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
  if (index < 0 || index >= GetPageCount()) return nullptr;
  return pages_[static_cast<std::size_t>(index)].data();
}

void CPropertySheet::ShowTab(int index) {
  quiet_ = true;
  if (CPropertyPage* page = GetPage(index)) tabs_->setCurrentWidget(page);
  quiet_ = false;
}

bool CPropertySheet::LeaveActivePage() {
  // The checks of the page in front may bring their own page forward: no page changes meanwhile.
  quiet_ = true;
  CPropertyPage* current = GetActivePage();
  const bool left = current == nullptr || current->OnKillActive();
  quiet_ = false;
  if (!left) ShowTab(active_);
  return left;
}

bool CPropertySheet::SetActivePage(int index) {
  CPropertyPage* next = GetPage(index);
  if (next == nullptr) return false;
  if (index == active_) return true;
  if (!LeaveActivePage()) return false;
  if (!next->initialised_) {
    // Marked before the call, whose result is ignored, so OnInitDialog runs once even when it
    // returns false.
    next->initialised_ = true;
    next->OnInitDialog();
  }
  if (!next->OnSetActive()) {
    ShowTab(active_);
    return false;
  }
  active_ = index;
  ShowTab(index);
  return true;
}

void CPropertySheet::OnTabChanged(int index) {
  if (quiet_) return;
  // Pages move by index in step with the tabs: the tab control holds only the sheet's pages.
  SetActivePage(index);
}

int CPropertySheet::exec() {
  if (active_ < 0 && GetPageCount() > 0) SetActivePage(0);
  return QDialog::exec();
}

void CPropertySheet::accept() {
  if (!LeaveActivePage()) return;
  for (const QPointer<CPropertyPage>& page : pages_) {
    // OnSheetOk is asked after these calls, so when it refuses, a page's OnOK runs again at the
    // next OK.
    if (!page.isNull() && page->initialised_) page->OnOK();
  }
  if (!OnSheetOk()) return;
  QDialog::accept();
}

void CPropertySheet::reject() {
  for (const QPointer<CPropertyPage>& page : pages_) {
    if (!page.isNull() && page->initialised_) page->OnCancel();
  }
  QDialog::reject();
}
