#include "dialogs/DlgTextInput.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CDlgTextInput::CDlgTextInput(QWidget* parent) : QDialog(parent) {
  auto* layout = new QVBoxLayout(this);
  prompt_ = new QLabel(QStringLiteral("请输入信息："), this);
  prompt_->setObjectName(QStringLiteral("1255"));
  edit_ = new QLineEdit(this);
  edit_->setObjectName(QStringLiteral("1101"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
  layout->addWidget(prompt_);
  layout->addWidget(edit_);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  setWindowTitle(m_strCaption);
}

void CDlgTextInput::OnInitDialog() {
  edit_->setText(m_strText);
  setWindowTitle(m_strCaption);
  prompt_->setText(m_strPrompt);
  edit_->setFocus();
}

int CDlgTextInput::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void CDlgTextInput::accept() {
  m_strText = edit_->text();
  QDialog::accept();
}
