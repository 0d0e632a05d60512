#pragma once

#include <array>

#include "dialogs/PropertySheet.h"

class QCheckBox;

// The preference sheet's "启动选项" page: which layers the views show at start-up, the splash
// window and the sound switch, as twelve check boxes. The sheet fills the members from the user
// settings and writes them back after OK; the page has no handlers of its own.
class CStartupPreferencesDlg : public CPropertyPage {
  Q_OBJECT
 public:
  explicit CStartupPreferencesDlg(QWidget* parent = nullptr);

  int m_bShowGrid = 0;          // 1156 "启动后显示网格"
  int m_bShowNodes = 0;         // 1161 "启动后显示节点"
  int m_bShowZones = 0;         // 1172 "显示交通小区"
  int m_bShowSplashScreen = 0;  // 1164 "显示启动画面"
  int m_bShowLinks = 0;         // 1162 "启动后显示节点连接"
  int m_bShowLaneConnect = 0;   // 1169 "显示车道连接"
  int m_bShowLanes = 0;         // 1167 "显示车道"
  int m_bShowSegments = 0;      // 1168 "显示节段"
  int m_bShowSensors = 0;       // 1171 "显示检测器"
  int m_bShowTurnProhibits = 0; // 1170 "显示转弯禁止"
  int m_bShowVms = 0;           // 1173 "显示VMS与控制设备"
  int m_bTurnOnSound = 0;       // 1165 "声音提示"

 protected:
  bool DoDataExchange(bool saveAndValidate) override;

 private:
  // The members in the order of the check boxes.
  std::array<int*, 12> Members();

  std::array<QCheckBox*, 12> boxes_{};
};
