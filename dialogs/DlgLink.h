#pragma once

#include <QString>

#include "dialogs/ElementDialog.h"

class CLink;
class QComboBox;
class QLineEdit;

// "节点连接属性设置": a link's road class and name, modal; the owner runs StoreToLink after OK.
// Controls: combo 1066 "节点连接类型" (the ten road classes, index = type code); edits 1031
// "上游节点号", 1033 "下游节点号", 1034 "节点连接标识" (read-only) and 1180 "节点连接名称".
class CDlgLink : public CElementDialog {
  Q_OBJECT
 public:
  explicit CDlgLink(QWidget* parent = nullptr);

  void LoadFromLink(const CLink& link);
  // Writes the type and, when it was edited, the name. Whether the link changed is the owner's to
  // see (it compares the link whole).
  void StoreToLink(CLink& link) const;
  bool UpdateData(bool save);

  int m_nLinkType = 0;
  int m_lDownstreamNodeId = -1;
  int m_lLinkId = 0;
  int m_lUpstreamNodeId = -1;
  QString m_strName;

  void accept() override;

 public slots:
  void OnTypeComboSelChange(int index);

 protected:
  void OnInitDialog() override;

 private:
  QComboBox* type_ = nullptr;
  QLineEdit* downstream_ = nullptr;
  QLineEdit* linkId_ = nullptr;
  QLineEdit* upstream_ = nullptr;
  QLineEdit* name_ = nullptr;
  QString loadedName_;
};
