/*
 * Builds the colour page and carries colours between its members, its swatches and the user's
 * defaults. The constructor creates the swatches, and OnInitDialog paints them from the members,
 * so the members must be filled before it runs. A click goes through a slot to Choose, which
 * updates member and swatch together.
 */
#include "dialogs/ColorSelectorDialog.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "dialogs/ColorSwatchButton.h"
#include "dialogs/ElementControls.h"
#include "network/UserDefinedSettings.h"
#include "platform/SingletonPtr.h"

CColorSelectorDialog::CColorSelectorDialog(QWidget* parent) : CPropertyPage(QStringLiteral("颜色"), parent) {
  // Held in a replaceable function so that the choice can be supplied without opening the system
  // dialog.
  chooseColor = [this](COLORREF initial) -> std::optional<COLORREF> {
    const QColor chosen =
        QColorDialog::getColor(QColor(GetRValue(initial), GetGValue(initial), GetBValue(initial)), this);
    if (!chosen.isValid()) return std::nullopt;
    return MakeRgb(chosen.red(), chosen.green(), chosen.blue());
  };

  auto* grid = new QGridLayout;
  // Each row ties a control id and label to the pointer that receives the button and the slot it
  // triggers. OnInitDialog uses all seven pointers unchecked, so a swatch dropped from this table
  // would leave a null pointer there.
  const struct {
    int id;
    const char16_t* label;
    CColorSwatchButton** swatch;
    void (CColorSelectorDialog::*choose)();
  } swatches[] = {{1204, u"背景", &background_, &CColorSelectorDialog::OnBackgroundColor},
                  {1247, u"主干道", &arterial_, &CColorSelectorDialog::OnArterialColor},
                  {1246, u"高速路", &freeway_, &CColorSelectorDialog::OnFreewayColor},
                  {1248, u"匝道", &ramp_, &CColorSelectorDialog::OnRampColor},
                  {1251, u"公路", &highway_, &CColorSelectorDialog::OnHighwayColor},
                  {1252, u"HOV/HOT", &hov_, &CColorSelectorDialog::OnHovColor},
                  {1249, u"交通小区", &zone_, &CColorSelectorDialog::OnZoneColor}};
  int row = 0;
  for (const auto& s : swatches) {
    auto* swatch = new CColorSwatchButton(this);
    // The object name carries the control id, so the button can be found by number.
    swatch->setObjectName(QString::number(s.id));
    swatch->setMinimumSize(48, 20);
    connect(swatch, &QPushButton::clicked, this, s.choose);
    *s.swatch = swatch;
    grid->addWidget(new QLabel(QString::fromUtf16(s.label), this), row, 0);
    grid->addWidget(swatch, row, 1);
    ++row;
  }
  auto* setDefault = element_controls::NewButton(this, 1250, QStringLiteral("设为默认值"));
  connect(setDefault, &QPushButton::clicked, this, &CColorSelectorDialog::OnSetAsDefault);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(setDefault);
  layout->addStretch();
}

bool CColorSelectorDialog::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  background_->SetColor(m_crBackground);
  arterial_->SetColor(m_crArterial);
  freeway_->SetColor(m_crFreeway);
  ramp_->SetColor(m_crRamp);
  highway_->SetColor(m_crHighway);
  hov_->SetColor(m_crHov);
  zone_->SetColor(m_crZone);
  return true;
}

void CColorSelectorDialog::Choose(COLORREF& member, CColorSwatchButton* swatch) {
  // Calling an empty std::function would throw, so without a chooser a click does nothing.
  if (!chooseColor) return;
  // A cancelled choice leaves both member and swatch as they were; otherwise both change, which
  // keeps the display equal to what the sheet reads back.
  if (const std::optional<COLORREF> chosen = chooseColor(member)) {
    member = *chosen;
    swatch->SetColor(member);
  }
}

void CColorSelectorDialog::OnSetAsDefault() {
  // Copies the members as they stand now, including colours picked since the page opened, into the
  // shared settings object.
  UserDefinedSettings& s = SingletonPtr<UserDefinedSettings>::Instance();
  s.DefaultBackgroundColor.value = m_crBackground;
  s.DefaultArterialColor.value = m_crArterial;
  s.DefaultFreewayColor.value = m_crFreeway;
  s.DefaultRampColor.value = m_crRamp;
  s.DefaultHwyColor.value = m_crHighway;
  s.DefaultHOVColor.value = m_crHov;
  s.DefaultZoneColor.value = m_crZone;
}
