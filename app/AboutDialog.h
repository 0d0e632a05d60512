#pragma once

#include <QDialog>
#include <QString>

// The About box: the program's icon, its version text in a read-only box (control 1179) and the
// button "返回".
class CDlgAbout : public QDialog {
  Q_OBJECT
 public:
  explicit CDlgAbout(QWidget* parent = nullptr);

  QString m_strVersion;
};
