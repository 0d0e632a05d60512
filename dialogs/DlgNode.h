#pragma once

#include <QString>

#include "dialogs/ElementDialog.h"

class CNode;
class QComboBox;
class QLineEdit;
class QPushButton;

// "节点属性设置": a node's type, control type, name and position. Modeless for its owner (the
// network view keeps one and reloads it each time it opens it): "确定" moves the controls into
// the members and reports OK, "取消" reports Cancel, and the owner decides what becomes of the
// window. Without an owner it runs modally. Enter and Escape do nothing; closing the window is
// "取消".
//
// Controls (template ids as object names): combos 1048 "节点类型" and 1054 "控制类型"; edits 1055
// "控制器标识", 1030 "节点标识", 1047 "所在小区标识" (read-only), 1011 "节点名称", 1049 "X坐标",
// 1050 "Y坐标"; buttons 1051 "确定" and 1057 "取消".
class CDlgNode : public CElementDialog {
  Q_OBJECT
 public:
  explicit CDlgNode(IPropertyDialogOwner* owner = nullptr, QWidget* parent = nullptr);

  // The create operation: shows the window with the members (it is reused while it exists).
  void Create();

  // Coordinates are shown as whole metres, truncated toward zero; the zone id is -1 without zone.
  void LoadFromNode(const CNode& node);
  // Writes the name, the node and control types and the coordinates; the node id, zone and
  // signal controller are not the dialog's to change. A coordinate is written (as its whole
  // metres) only when its value differs from the one loaded, so an unchanged OK leaves the node
  // where it was. Whether the node changed is the owner's to see (it compares the node whole).
  void StoreToNode(CNode& node) const;

  // Controls into members (`save`, false with the standard message on a bad field) or back.
  bool UpdateData(bool save);

  int m_nNodeType = 0;              // index into 1048 = the node type code
  int m_nControlType = 0;           // index into 1054 = the control type code
  int m_lSignalControllerId = -1;
  int m_lNodeId = 0;
  QString m_strName;
  int m_lX = 0;                     // whole metres
  int m_lY = 0;
  int m_lZoneId = -1;

 public slots:
  void OnOkButton();
  void OnCancelButton();
  void OnSelchangeNodeType(int index);
  void OnSelchangeControlType(int index);

 protected:
  void OnInitDialog() override;
  bool IsModeless() const override { return Owner() != nullptr; }
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;

 private:
  QComboBox* nodeType_ = nullptr;
  QComboBox* controlType_ = nullptr;
  QLineEdit* controllerId_ = nullptr;
  QLineEdit* nodeId_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLineEdit* x_ = nullptr;
  QLineEdit* y_ = nullptr;
  QLineEdit* zoneId_ = nullptr;
  // What the load step gave, to tell a change from a value left alone.
  QString loadedName_;
  int loadedX_ = 0;
  int loadedY_ = 0;
};
