/*
 * Builds the whole box in the constructor: the icon stands at the left, and a column at the right
 * holds the version text above the button that accepts the dialog.
 */
#include "app/AboutDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ToolIcons.h"

CDlgAbout::CDlgAbout(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("关于 Corvane"));
  m_strVersion = QStringLiteral(
      "Corvane 1.0\n"
      "路网编辑与基于中观仿真的动态交通分配 (DTA)\n"
      "Qt %1")
                     .arg(QString::fromLatin1(qVersion()));
  auto* layout = new QHBoxLayout(this);
  auto* icon = new QLabel(this);
  icon->setPixmap(ApplicationIcon().pixmap(32, 32));
  layout->addWidget(icon, 0, Qt::AlignTop);
  // Made without a parent; addLayout below hands it to the outer layout, which then owns it.
  auto* column = new QVBoxLayout;
  auto* version = new QPlainTextEdit(m_strVersion, this);
  version->setObjectName(QStringLiteral("1179"));
  version->setReadOnly(true);
  version->setMinimumSize(320, 80);
  column->addWidget(version);
  auto* back = new QPushButton(QStringLiteral("返回"), this);
  // The default button answers Enter in a dialog.
  back->setDefault(true);
  column->addWidget(back, 0, Qt::AlignRight);
  layout->addLayout(column);
  connect(back, &QPushButton::clicked, this, &QDialog::accept);
}
