/*
 * Joins a geometry page and a traffic page under one tab control and passes loading, storing and
 * validation on to both. The pages hold the data; this class decides the order and how the dialog
 * ends. With an owner, OK and Cancel are only reported and the window stays as it is here; without
 * one they close the dialog.
 */
#include "dialogs/DlgSegment.h"

#include <QTabWidget>
#include <QDialogButtonBox>
#include <QVBoxLayout>

#include "dialogs/DialogButtons.h"
#include "dialogs/PropertyDialogOwner.h"
#include "dialogs/SegDlgGeometryPage.h"
#include "dialogs/SegDlgTransportation.h"

CDlgSegment::CDlgSegment(IPropertyDialogOwner* owner, QWidget* parent) : CElementDialog(owner, parent) {
  setWindowTitle(QStringLiteral("节段属性设置"));
  setModal(owner == nullptr);
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("1041"));
  geometry_ = new CSegDlgGeometryPage;
  traffic_ = new CSegDlgTransportation;
  tabs_->addTab(geometry_, QStringLiteral("节段几何参数"));
  tabs_->addTab(traffic_, QStringLiteral("节段交通参数"));
  layout->addWidget(tabs_);
  layout->addWidget(CreateDialogButtons(this));
  // Connected after the tabs are in, so the change signal of the first addTab() does not reach the
  // slot.
  connect(tabs_, &QTabWidget::currentChanged, this, &CDlgSegment::OnSelchangeTab);
}

void CDlgSegment::Create() {
  if (isVisible()) {
    // Showing a visible window again brings no new show event, so the pages are set up directly.
    OnInitDialog();
  } else {
    show();
  }
  raise();
  activateWindow();
}

void CDlgSegment::LoadFromSegment(const CSegment& segment) {
  geometry_->LoadFromSegment(segment);
  traffic_->LoadFromSegment(segment);
}

void CDlgSegment::StoreToSegment(CSegment& segment) const {
  if (IsDropped()) return;
  geometry_->StoreToSegment(segment);
  traffic_->StoreToSegment(segment);
}

void CDlgSegment::OnInitDialog() {
  geometry_->OnInitDialog();
  traffic_->OnInitDialog();
  tabs_->setCurrentIndex(0);
  // Called outright because setCurrentIndex(0) emits nothing when tab 0 is already current.
  OnSelchangeTab(0);
}

void CDlgSegment::OnSelchangeTab(int tab) {
  geometry_->setEnabled(tab == 0);
  traffic_->setEnabled(tab == 1);
}

void CDlgSegment::OnOK() {
  // A refused field brings its page forward (ddx::Fail) and nothing is reported.
  if (!geometry_->UpdateData(true) || !traffic_->UpdateData(true)) return;
  if (Owner() == nullptr) {
    // The base class's version by name: this class's accept() leads back to OnOK() and would
    // recurse.
    CElementDialog::accept();
    return;
  }
  ReportDone(IPropertyDialogOwner::kOk, IPropertyDialogOwner::kSegmentDialog);
}

void CDlgSegment::OnCancel() {
  if (Owner() == nullptr) {
    CElementDialog::reject();
    return;
  }
  ReportDone(IPropertyDialogOwner::kCancel, IPropertyDialogOwner::kSegmentDialog);
}

void CDlgSegment::accept() { OnOK(); }

void CDlgSegment::reject() { OnCancel(); }
