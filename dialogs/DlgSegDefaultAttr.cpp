/*
 * Edits one set of traffic defaults per segment type through a single group of controls. Record 0
 * is the working copy: the exchange moves it to the controls and back, and each successful save
 * also files it under its type. A change of type is therefore a save, a copy of the chosen type's
 * record into record 0, and a new display. Types count from 1 in the records but from 0 in the
 * combo box, so each crossing between them adds or subtracts one.
 */
#include "dialogs/DlgSegDefaultAttr.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/DataExchange.h"
#include "dialogs/ElementControls.h"
#include "dialogs/SegmentFieldRanges.h"
#include "network/UserDefinedSettings.h"
#include "platform/SingletonPtr.h"

using namespace element_controls;

CDlgSegDefaultAttr::CDlgSegDefaultAttr(QWidget* parent) : CPropertyPage(QStringLiteral("节段交通参数"), parent) {
  type_ = NewRoadClassCombo(this, 1024);
  surface_ = NewSurfaceCombo(this, 1023);
  designSpeed_ = NewEdit(this, 1010);
  truckLimit_ = NewEdit(this, 1016);
  speedLimit_ = NewEdit(this, 1013);
  alpha_ = NewEdit(this, 1014);
  beta_ = NewEdit(this, 1015);
  vf_ = NewEdit(this, 1012);
  vmin_ = NewEdit(this, 1018);
  kj_ = NewEdit(this, 1017);
  k0_ = NewEdit(this, 1019);
  sir_ = NewEdit(this, 1020);
  setDefault_ = NewButton(this, 1250, QStringLiteral("设为默认值"));
  connect(type_, &QComboBox::currentIndexChanged, this, &CDlgSegDefaultAttr::OnSelchangeSegmentType);
  connect(setDefault_, &QPushButton::clicked, this, &CDlgSegDefaultAttr::OnSetAsDefault);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("节段类型"), this), 0, 0);
  grid->addWidget(type_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("路面情况"), this), 0, 2);
  grid->addWidget(surface_, 0, 3);
  const struct {
    const char16_t* label;
    QLineEdit* edit;
  } fields[] = {{u"设计速度(km/h)", designSpeed_}, {u"卡车速度限制(km/h)", truckLimit_},
                {u"速度限制(km/h)", speedLimit_},  {u"α", alpha_},
                {u"β", beta_},                     {u"Vf(km/h)", vf_},
                {u"Vmin(km/h)", vmin_},            {u"Kj(pcu/m/ln)", kj_},
                {u"Ko(pcu/m/ln)", k0_},            {u"SIR长度(m)", sir_}};
  int i = 0;
  for (const auto& f : fields) {
    // Two fields share a row below the combo boxes, each a label and its edit. The fourth field
    // (α, i = 3) gets row 1 + 3 / 2 = 2, with its label in column 2 and its edit in column 3.
    grid->addWidget(new QLabel(QString::fromUtf16(f.label), this), 1 + i / 2, (i % 2) * 2);
    grid->addWidget(f.edit, 1 + i / 2, (i % 2) * 2 + 1);
    ++i;
  }
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(setDefault_);
  layout->addStretch();
}

bool CDlgSegDefaultAttr::DoDataExchange(bool save) {
  CSegmentTrafficAttr& shown = m_records[0];
  if (!save) {
    m_fDesignSpeed = static_cast<float>(shown.designSpeed);
    m_dTruckSpeedLimit = shown.truckSpeedLimit;
    m_dSpeedLimit = shown.speedLimit;
    m_dAlpha = shown.alpha;
    m_dBeta = shown.beta;
    m_dFreeSpeed = shown.freeFlowSpeed;
    m_dVmin = shown.minSpeed;
    m_dJamDensity = shown.jamDensity;
    m_dK0 = shown.breakpointDensity;
    m_fSirLength = static_cast<float>(shown.sirLength);
    // Type 3 is combo index 2; a type of 0 gives -1, the index of no selection.
    m_nType = shown.type - 1;
    m_nSurface = shown.surface;
    SelectItem(type_, m_nType);
    SelectItem(surface_, m_nSurface);
    ddx::ShowDouble(designSpeed_, m_fDesignSpeed, "%.1f");
    ddx::ShowDouble(truckLimit_, m_dTruckSpeedLimit, "%.1f");
    ddx::ShowDouble(speedLimit_, m_dSpeedLimit, "%.1f");
    ddx::ShowDouble(alpha_, m_dAlpha, "%.4f");
    ddx::ShowDouble(beta_, m_dBeta, "%.4f");
    ddx::ShowDouble(vf_, m_dFreeSpeed, "%.1f");
    ddx::ShowDouble(vmin_, m_dVmin, "%.3f");
    ddx::ShowDouble(kj_, m_dJamDensity, "%.4f");
    ddx::ShowDouble(k0_, m_dK0, "%.4f");
    ddx::ShowDouble(sir_, m_fSirLength, "%.1f");
    return true;
  }

  // Held in locals until the edits have passed, so a refusal leaves m_nType, m_nSurface and record
  // 0 as they were.
  const int type = type_->currentIndex();
  const int surface = surface_->currentIndex();
  // The defaults are what new segments of the type get: they pass the segment dialog's ranges.
  using namespace segment_ranges;
  // The table below takes pointers to double, so the two float members go through double locals
  // and are narrowed back after the read.
  double designSpeed = m_fDesignSpeed;
  double sir = m_fSirLength;
  // In the order of segment_ranges::Traffic.
  double* members[kTrafficCount] = {&designSpeed, &m_dSpeedLimit, &m_dTruckSpeedLimit, &m_dFreeSpeed, &m_dVmin,
                                    &m_dAlpha,    &m_dBeta,       &m_dJamDensity,      &m_dK0,        &sir};
  QLineEdit* edits[kTrafficCount] = {designSpeed_, speedLimit_, truckLimit_, vf_, vmin_, alpha_, beta_, kj_, k0_, sir_};
  if (!ReadTrafficValues(edits, members)) return false;
  m_fDesignSpeed = static_cast<float>(designSpeed);
  m_fSirLength = static_cast<float>(sir);
  m_nType = type;
  m_nSurface = surface;

  shown.designSpeed = m_fDesignSpeed;
  shown.truckSpeedLimit = m_dTruckSpeedLimit;
  shown.speedLimit = m_dSpeedLimit;
  shown.alpha = m_dAlpha;
  shown.beta = m_dBeta;
  shown.freeFlowSpeed = m_dFreeSpeed;
  shown.minSpeed = m_dVmin;
  shown.jamDensity = m_dJamDensity;
  shown.breakpointDensity = m_dK0;
  shown.sirLength = m_fSirLength;
  // The index is -1 when nothing is selected; the record then keeps the surface it had.
  if (surface >= 0) shown.surface = surface;
  // The values shown belong to the type shown so far; the type chosen becomes record 0's.
  FileUnderItsType();
  // Must follow the filing, which goes by the old type. With type 3 shown and type 5 chosen, the
  // edits go to record 3 first; only then does record 0 say 5, still holding the values of type 3
  // until OnSelchangeSegmentType() loads record 5.
  if (type >= 0) shown.type = type + 1;
  return true;
}

void CDlgSegDefaultAttr::FileUnderItsType() {
  const int type = m_records[0].type;
  // A type outside 1 to 10 files nothing, which keeps the index within the array and off record 0
  // itself.
  if (type >= 1 && type < static_cast<int>(m_records.size())) m_records[static_cast<std::size_t>(type)] = m_records[0];
}

bool CDlgSegDefaultAttr::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  // Record 0 wins over the stored record of its type: without this, leaving the type and coming
  // back would show other values than those at opening.
  FileUnderItsType();
  if (m_bHideDefaultButton) {
    setDefault_->setEnabled(false);
    setDefault_->hide();
  }
  return true;
}

void CDlgSegDefaultAttr::OnSelchangeSegmentType() {
  // Taken before the exchange, since a successful one puts the new type into record 0.
  const int oldIndex = m_records[0].type - 1;
  if (!UpdateData(true)) {
    // The values shown did not pass: they stay, under the type they belong to.
    SelectItem(type_, oldIndex);
    return;
  }
  const int type = m_records[0].type;
  if (type >= 1 && type < static_cast<int>(m_records.size())) {
    m_records[0] = m_records[static_cast<std::size_t>(type)];
    // The copy replaced the type field too. It is set again so that record 0 names the chosen type
    // whatever the stored record carried, as the next filing goes by it.
    m_records[0].type = type;
  }
  UpdateData(false);
}

void CDlgSegDefaultAttr::OnSetAsDefault() {
  UpdateData(true);
  UserDefinedSettings& s = SingletonPtr<UserDefinedSettings>::Instance();
  // Record 0 goes along with the ten types, so the settings also hold which type was shown last.
  for (std::size_t i = 0; i < m_records.size(); ++i) s.SegmentTypeRecords[i] = m_records[i];
}
