/*
 * Shows the candidate ids in a list and keeps the selected one as the choice. Each run goes
 * through exec(), which refills the list first, so the candidates and caption must be set before
 * it.
 */
#include "dialogs/DlgElementChoice.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "dialogs/DialogButtons.h"

CDlgElementChoice::CDlgElementChoice(QWidget* parent) : QDialog(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("请选择ID:"), this));
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("1085"));
  layout->addWidget(list_);
  // The one way out besides the OK button is Escape (or closing the window), which cancels.
  layout->addWidget(CreateDialogButtons(this, false));
  connect(list_, &QListWidget::itemSelectionChanged, this, &CDlgElementChoice::OnSelchangeList);
  connect(list_, &QListWidget::itemDoubleClicked, this, &CDlgElementChoice::OnDblclkList);
}

void CDlgElementChoice::OnInitDialog() {
  setWindowTitle(kind_ == QLatin1String("node") ? QStringLiteral("节点选择") : QStringLiteral("节段选择"));
  // Clearing the list would otherwise run OnSelchangeList while it is refilled; choice_ is reset
  // by hand below.
  const QSignalBlocker block(list_);
  list_->clear();
  for (int id : candidates_) list_->addItem(QString::number(id));
  list_->setCurrentRow(-1);
  list_->clearSelection();
  choice_ = -1;
}

int CDlgElementChoice::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void CDlgElementChoice::OnSelchangeList() {
  const QList<QListWidgetItem*> selected = list_->selectedItems();
  choice_ = selected.isEmpty() ? -1 : selected.front()->text().toInt();
}

void CDlgElementChoice::OnDblclkList() {
  // Takes the selection again so that choice_ is current before the dialog closes.
  OnSelchangeList();
  accept();
}
