/*
 * Shows twelve on/off options as check boxes on a property page and exchanges them with int
 * members. A box and its member are tied only by position: kBoxes and Members() must list the
 * options in the same order, and DoDataExchange walks both together.
 */
#include "dialogs/StartupPreferencesDlg.h"

#include <QCheckBox>
#include <QVBoxLayout>

namespace {

constexpr struct {
  int id;
  const char16_t* text;
} kBoxes[12] = {{1156, u"启动后显示网格"}, {1161, u"启动后显示节点"},     {1172, u"显示交通小区"},
                {1164, u"显示启动画面"},   {1162, u"启动后显示节点连接"}, {1169, u"显示车道连接"},
                {1167, u"显示车道"},       {1168, u"显示节段"},           {1171, u"显示检测器"},
                {1170, u"显示转弯禁止"},   {1173, u"显示VMS与控制设备"},  {1165, u"声音提示"}};

}  // namespace

CStartupPreferencesDlg::CStartupPreferencesDlg(QWidget* parent) : CPropertyPage(QStringLiteral("启动选项"), parent) {
  auto* layout = new QVBoxLayout(this);
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    boxes_[i] = new QCheckBox(QString::fromUtf16(kBoxes[i].text), this);
    boxes_[i]->setObjectName(QString::number(kBoxes[i].id));
    layout->addWidget(boxes_[i]);
  }
  layout->addStretch();
}

// Position 3, for example, ties box 1164 to m_bShowSplashScreen. The pointers lead into this page
// and are valid only while it lives.
std::array<int*, 12> CStartupPreferencesDlg::Members() {
  return {&m_bShowGrid,    &m_bShowNodes,    &m_bShowZones,   &m_bShowSplashScreen,
          &m_bShowLinks,   &m_bShowLaneConnect, &m_bShowLanes, &m_bShowSegments,
          &m_bShowSensors, &m_bShowTurnProhibits, &m_bShowVms, &m_bTurnOnSound};
}

// Saving gives exactly 0 or 1. It cannot fail, so this exchange never keeps the page in front.
bool CStartupPreferencesDlg::DoDataExchange(bool save) {
  const std::array<int*, 12> members = Members();
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (save) {
      *members[i] = boxes_[i]->isChecked() ? 1 : 0;
    } else {
      boxes_[i]->setChecked(*members[i] != 0);
    }
  }
  return true;
}
