#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;

// Asks for an element kind and id to find. Kinds index the combo box 1142 "网络元素": 0 node,
// 1 link, 2 segment, 3 lane group, 4 sensor, 5 zone, 6 control device. The id is edit 1143.
class CDlgFindElement : public QDialog {
  Q_OBJECT
 public:
  explicit CDlgFindElement(QWidget* parent = nullptr);

  // Read directly after OK.
  int m_nKind = 0;
  unsigned m_nId = 0;

  // Presets the kind; a negative kind is ignored.
  void SetKind(int kind) {
    if (kind >= 0) m_nKind = kind;
  }
  unsigned GetId() const { return m_nId; }

  int exec() override;
  // Takes the id back; an id that is not a whole number from 0 up keeps the dialog open.
  void accept() override;

 public slots:
  void OnSelchangeElementKind();

 private:
  void OnInitDialog();

  QComboBox* kinds_ = nullptr;
  QLineEdit* id_ = nullptr;
};
