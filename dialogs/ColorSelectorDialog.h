#pragma once

#include <functional>
#include <optional>

#include "dialogs/PropertySheet.h"
#include "platform/Types.h"

class CColorSwatchButton;

// The preference sheet's "颜色" page: the map colours of the background, the road classes and the
// zones, each on a swatch button (1204 "背景", 1247 "主干道", 1246 "高速路", 1248 "匝道", 1251
// "公路", 1252 "HOV/HOT", 1249 "交通小区"). The sheet fills the members from the document and takes
// them back after OK; "设为默认值" (1250) makes them the user's defaults at once, whether or not the
// sheet then ends with OK.
class CColorSelectorDialog : public CPropertyPage {
  Q_OBJECT
 public:
  explicit CColorSelectorDialog(QWidget* parent = nullptr);

  bool OnInitDialog() override;

  // Asks for a colour, starting from the one given; nothing when the user cancels. By default the
  // system's colour dialog.
  std::function<std::optional<COLORREF>(COLORREF)> chooseColor;

  COLORREF m_crBackground = 0;
  COLORREF m_crArterial = 0;
  COLORREF m_crFreeway = 0;
  COLORREF m_crRamp = 0;
  COLORREF m_crHighway = 0;
  COLORREF m_crHov = 0;
  COLORREF m_crZone = 0;

 public slots:
  void OnBackgroundColor() { Choose(m_crBackground, background_); }
  void OnArterialColor() { Choose(m_crArterial, arterial_); }
  void OnFreewayColor() { Choose(m_crFreeway, freeway_); }
  void OnRampColor() { Choose(m_crRamp, ramp_); }
  void OnHighwayColor() { Choose(m_crHighway, highway_); }
  void OnHovColor() { Choose(m_crHov, hov_); }
  void OnZoneColor() { Choose(m_crZone, zone_); }
  // The seven colours into the user's default colours.
  void OnSetAsDefault();

 private:
  void Choose(COLORREF& member, CColorSwatchButton* swatch);

  CColorSwatchButton* background_ = nullptr;
  CColorSwatchButton* arterial_ = nullptr;
  CColorSwatchButton* freeway_ = nullptr;
  CColorSwatchButton* ramp_ = nullptr;
  CColorSwatchButton* highway_ = nullptr;
  CColorSwatchButton* hov_ = nullptr;
  CColorSwatchButton* zone_ = nullptr;
};
