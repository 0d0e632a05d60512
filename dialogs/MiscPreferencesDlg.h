#pragma once

#include "dialogs/PropertySheet.h"

class QCheckBox;
class QLineEdit;

// The preference sheet's "其他设置" page: the grid spacing in pixels (edit 1101 "网格线最小间距(像素)",
// 10 to 500) and the path-set option (check box 1177 "删除每条路段以扩大路径集合"). The sheet fills
// the members from the document and takes them back after OK; "设为默认值" (1250) makes them the
// user's defaults at once when they pass the checks.
class CMiscPreferencesDlg : public CPropertyPage {
  Q_OBJECT
 public:
  explicit CMiscPreferencesDlg(QWidget* parent = nullptr);

  int m_nGridPixels = 0;
  int m_bDelLinkForPathSet = 0;

 public slots:
  void OnSetAsDefault();

 protected:
  bool DoDataExchange(bool saveAndValidate) override;

 private:
  QLineEdit* gridPixels_ = nullptr;
  QCheckBox* delLink_ = nullptr;
};
