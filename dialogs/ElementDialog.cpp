/*
 * Carries a property dialog from showing to closing; once dropped_ is set, OK ends as Cancel and
 * the owner hears nothing.
 */
#include "dialogs/ElementDialog.h"

#include "dialogs/PropertyDialogOwner.h"

CElementDialog::CElementDialog(IPropertyDialogOwner* owner, QWidget* parent) : QDialog(parent), owner_(owner) {}

void CElementDialog::setVisible(bool visible) {
  // A repeated show of a visible window must not overwrite what the user has typed.
  if (visible && !isVisible()) OnInitDialog();
  QDialog::setVisible(visible);
}

void CElementDialog::accept() {
  if (dropped_) {
    QDialog::reject();
    return;
  }
  QDialog::accept();
}

void CElementDialog::DropElement() {
  dropped_ = true;
  ForgetElement();
  if (IsModeless()) {
    DestroyWindow();
  } else {
    QDialog::done(QDialog::Rejected);
  }
}

void CElementDialog::DestroyWindow() {
  hide();
  deleteLater();
}

void CElementDialog::ReportDone(int result, int dialog) {
  if (owner_ != nullptr && !dropped_) owner_->OnPropertyDialogDone(result, dialog);
}
