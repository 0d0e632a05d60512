/*
 * Builds a preference page and carries two settings between its widgets and its public int
 * members. DoDataExchange works in both directions, and the button's handler first has UpdateData
 * take in the widgets, then copies the members to the shared UserDefinedSettings.
 */
#include "dialogs/MiscPreferencesDlg.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/DataExchange.h"
#include "dialogs/ElementControls.h"
#include "network/UserDefinedSettings.h"
#include "platform/SingletonPtr.h"

CMiscPreferencesDlg::CMiscPreferencesDlg(QWidget* parent) : CPropertyPage(QStringLiteral("其他设置"), parent) {
  gridPixels_ = element_controls::NewEdit(this, 1101);
  delLink_ = new QCheckBox(QStringLiteral("删除每条路段以扩大路径集合"), this);
  delLink_->setObjectName(QStringLiteral("1177"));
  auto* setDefault = element_controls::NewButton(this, 1250, QStringLiteral("设为默认值"));
  connect(setDefault, &QPushButton::clicked, this, &CMiscPreferencesDlg::OnSetAsDefault);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("网格线最小间距(像素)"), gridPixels_);
  form->addRow(delLink_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(setDefault);
  layout->addStretch();
}

// The number is checked first, so when it is refused the check box's member keeps its earlier
// value.
bool CMiscPreferencesDlg::DoDataExchange(bool save) {
  if (!save) {
    gridPixels_->setText(QString::number(m_nGridPixels));
    delLink_->setChecked(m_bDelLinkForPathSet != 0);
    return true;
  }
  if (!ddx::ReadIntInRange(gridPixels_, m_nGridPixels, 10, 500)) return false;
  m_bDelLinkForPathSet = delLink_->isChecked() ? 1 : 0;
  return true;
}

void CMiscPreferencesDlg::OnSetAsDefault() {
  // A failed exchange ends here, before either default is touched, so the two are replaced
  // together or not at all.
  if (!UpdateData(true)) return;
  UserDefinedSettings& s = SingletonPtr<UserDefinedSettings>::Instance();
  s.GridPixels.value = m_nGridPixels;
  s.DelLinkForPathSet.value = m_bDelLinkForPathSet;
}
