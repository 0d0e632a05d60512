#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;

// Asks for the origin and destination node of the path display and whether all paths of the
// pair are shown (check box 1147 "显示所有路径", checked at every opening). Node ids are edits 1148
// "源节点ID" and 1149 "目标节点ID"; a text that is not a whole number keeps the dialog open.
class CDlgPathDisplay : public QDialog {
  Q_OBJECT
 public:
  explicit CDlgPathDisplay(QWidget* parent = nullptr);

  int m_bShowAll = 0;
  long m_nDestination = 0;
  long m_nOrigin = 0;

  void SetNodes(long origin, long destination) {
    m_nOrigin = origin;
    m_nDestination = destination;
  }
  // Gives both ids back; true when all paths are to be shown.
  bool GetNodes(long& origin, long& destination) const {
    origin = m_nOrigin;
    destination = m_nDestination;
    return m_bShowAll != 0;
  }

  int exec() override;
  void accept() override;

 private:
  void OnInitDialog();

  QCheckBox* showAll_ = nullptr;
  QLineEdit* origin_ = nullptr;
  QLineEdit* destination_ = nullptr;
};
