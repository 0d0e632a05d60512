/*
 * Asks for one line of text: exec copies the caller's members into the controls, and only OK
 * copies the edit back, so after Cancel m_strText is unchanged.
 */
#include "dialogs/DlgTextInput.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "dialogs/DialogButtons.h"

CDlgTextInput::CDlgTextInput(QWidget* parent) : QDialog(parent) {
  auto* layout = new QVBoxLayout(this);
  prompt_ = new QLabel(QStringLiteral("请输入信息："), this);
  prompt_->setObjectName(QStringLiteral("1255"));
  edit_ = new QLineEdit(this);
  edit_->setObjectName(QStringLiteral("1101"));
  QDialogButtonBox* buttons = CreateDialogButtons(this);
  layout->addWidget(prompt_);
  layout->addWidget(edit_);
  layout->addWidget(buttons);
  setWindowTitle(m_strCaption);
}

void CDlgTextInput::OnInitDialog() {
  edit_->setText(m_strText);
  setWindowTitle(m_strCaption);
  prompt_->setText(m_strPrompt);
  edit_->setFocus();
}

int CDlgTextInput::exec() {
  // Only exec does this: opened with show(), the edit would lack the caller's text.
  OnInitDialog();
  return QDialog::exec();
}

void CDlgTextInput::accept() {
  m_strText = edit_->text();
  QDialog::accept();
}
