/*
 * Edits a segment's traffic values through members that stand between the controls and the
 * segment. LoadFromSegment and UpdateData(false) bring values to the screen; UpdateData(true) and
 * then StoreToSegment take them back. The two combos work differently from the edits: their slots
 * write the members as soon as the selection changes, so UpdateData(true) does not read them.
 * OnSetDefaultParameters replaces the members from the user's settings and shows them, leaving the
 * segment alone until the next store.
 */
#include "dialogs/SegDlgTransportation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/DataExchange.h"
#include "dialogs/ElementControls.h"
#include "dialogs/SegmentFieldRanges.h"
#include "network/Segment.h"
#include "network/UserDefinedSettings.h"

using namespace element_controls;

CSegDlgTransportation::CSegDlgTransportation(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  surface_ = NewSurfaceCombo(this, 1023);
  type_ = NewRoadClassCombo(this, 1024);
  grid->addWidget(new QLabel(QStringLiteral("节段类型"), this), 0, 0);
  grid->addWidget(type_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("路面情况"), this), 0, 2);
  grid->addWidget(surface_, 0, 3);
  designSpeed_ = NewEdit(this, 1010);
  vf_ = NewEdit(this, 1012);
  speedLimit_ = NewEdit(this, 1013);
  alpha_ = NewEdit(this, 1014);
  beta_ = NewEdit(this, 1015);
  truckSpeedLimit_ = NewEdit(this, 1016);
  kj_ = NewEdit(this, 1017);
  vmin_ = NewEdit(this, 1018);
  ko_ = NewEdit(this, 1019);
  sirLength_ = NewEdit(this, 1020);
  const std::pair<const char16_t*, QLineEdit*> fields[] = {
      {u"设计速度(km/h)", designSpeed_}, {u"Vf(km/h)", vf_},      {u"限速(km/h)", speedLimit_},
      {u"货车限速(km/h)", truckSpeedLimit_}, {u"Vmin(km/h)", vmin_}, {u"α", alpha_},
      {u"β", beta_},                     {u"Kj", kj_},            {u"Ko", ko_},
      {u"SIR长度(m)", sirLength_}};
  // Row 0 holds the combos, so the ten fields fill rows 1 to 5, two to a row: cell 3 goes to row
  // 2, with its label in column 2 and its edit in column 3.
  int cell = 0;
  for (const auto& [label, edit] : fields) {
    grid->addWidget(new QLabel(QString::fromUtf16(label), this), 1 + cell / 2, (cell % 2) * 2);
    grid->addWidget(edit, 1 + cell / 2, (cell % 2) * 2 + 1);
    ++cell;
  }
  layout->addLayout(grid);
  auto* bottom = new QHBoxLayout;
  toll_ = new QCheckBox(QStringLiteral("有收费站"), this);
  toll_->setObjectName(QStringLiteral("1075"));
  QPushButton* defaults = NewButton(this, 1136, QStringLiteral("设置默认参数"));
  bottom->addWidget(toll_);
  bottom->addStretch();
  bottom->addWidget(defaults);
  layout->addLayout(bottom);

  // Connected after both combos are built, so a selection made while they are created does not
  // reach the slots and change the members.
  connect(surface_, &QComboBox::currentIndexChanged, this, &CSegDlgTransportation::OnSelchangePavement);
  connect(type_, &QComboBox::currentIndexChanged, this, &CSegDlgTransportation::OnTypeComboSelChange);
  connect(defaults, &QPushButton::clicked, this, &CSegDlgTransportation::OnSetDefaultParameters);
}

void CSegDlgTransportation::LoadFromSegment(const CSegment& segment) {
  const CSegmentTrafficAttr& a = segment.trafficAttr;
  m_dAlpha = a.alpha;
  m_dBeta = a.beta;
  // The toll flag belongs to the segment itself, while the other values on this page sit in its
  // traffic attributes.
  m_nHasToll = segment.hasToll;
  m_fDesignSpeed = a.designSpeed;
  // Ko is the breakpoint density, Kj the jam density and Vf the free-flow speed; the store and the
  // defaults use the same pairing.
  m_dKo = a.breakpointDensity;
  m_dKj = a.jamDensity;
  m_dVf = a.freeFlowSpeed;
  m_dSpeedLimit = a.speedLimit;
  m_dVmin = a.minSpeed;
  m_dTruckSpeedLimit = a.truckSpeedLimit;
  m_fSirLength = a.sirLength;
  m_nSurface = a.surface;
  m_nSegmentType = a.type;
}

// Copies without checking, so UpdateData(true) must have succeeded first. Surface and road class
// come from the combo slots and are current even without it.
void CSegDlgTransportation::StoreToSegment(CSegment& segment) const {
  CSegmentTrafficAttr& a = segment.trafficAttr;
  a.alpha = m_dAlpha;
  a.beta = m_dBeta;
  segment.hasToll = m_nHasToll;
  a.designSpeed = m_fDesignSpeed;
  a.breakpointDensity = m_dKo;
  a.jamDensity = m_dKj;
  a.freeFlowSpeed = m_dVf;
  a.speedLimit = m_dSpeedLimit;
  a.minSpeed = m_dVmin;
  a.truckSpeedLimit = m_dTruckSpeedLimit;
  a.sirLength = m_fSirLength;
  a.surface = m_nSurface;
  a.type = m_nSegmentType;
}

bool CSegDlgTransportation::UpdateData(bool save) {
  if (save) {
    using namespace segment_ranges;
    // In the order of segment_ranges::Traffic, each field with its range.
    double* members[kTrafficCount] = {&m_fDesignSpeed, &m_dSpeedLimit, &m_dTruckSpeedLimit, &m_dVf, &m_dVmin,
                                      &m_dAlpha,       &m_dBeta,       &m_dKj,              &m_dKo, &m_fSirLength};
    // Both arrays must follow the enum position by position, because the index also picks the
    // range. At index 4 Vmin may be 0, while at index 7 Kj needs at least 0.0001; swapping two
    // entries in one array would put a value into the wrong member or check it against the wrong
    // limits.
    QLineEdit* edits[kTrafficCount] = {designSpeed_, speedLimit_, truckSpeedLimit_, vf_, vmin_,
                                       alpha_,       beta_,       kj_,              ko_, sirLength_};
    // On a refusal no member has changed, and the toll flag below is not taken either.
    if (!ReadTrafficValues(edits, members)) return false;
    m_nHasToll = toll_->isChecked() ? 1 : 0;
    return true;
  }
  // A selection that changes here can signal the slots, which then store the combo's index in the
  // member again.
  SelectItem(surface_, m_nSurface);
  SelectItem(type_, m_nSegmentType);
  // Any non-zero flag shows as ticked, and the next successful save turns it into 1.
  toll_->setChecked(m_nHasToll != 0);
  ddx::ShowDouble(alpha_, m_dAlpha, "%.4f");
  ddx::ShowDouble(beta_, m_dBeta, "%.4f");
  ddx::ShowDouble(designSpeed_, m_fDesignSpeed, "%.1f");
  ddx::ShowDouble(ko_, m_dKo, "%.4f");
  ddx::ShowDouble(kj_, m_dKj, "%.4f");
  ddx::ShowDouble(vf_, m_dVf, "%.1f");
  ddx::ShowDouble(speedLimit_, m_dSpeedLimit, "%.1f");
  ddx::ShowDouble(vmin_, m_dVmin, "%.3f");
  ddx::ShowDouble(truckSpeedLimit_, m_dTruckSpeedLimit, "%.1f");
  ddx::ShowDouble(sirLength_, m_fSirLength, "%.1f");
  return true;
}

void CSegDlgTransportation::OnInitDialog() { UpdateData(false); }

// Qt passes -1 when the combo has no selection, and the member then takes -1.
void CSegDlgTransportation::OnSelchangePavement(int index) { m_nSurface = index; }

void CSegDlgTransportation::OnTypeComboSelChange(int index) { m_nSegmentType = index; }

void CSegDlgTransportation::OnSetDefaultParameters() {
  // Peek can give null; the page then stays as it is.
  const UserDefinedSettings* settings = SingletonPtr<UserDefinedSettings>::Peek();
  if (settings == nullptr) return;
  // The combo's index serves as the key of the road class, so the order of its items has to match
  // the classes in the settings.
  const CSegmentTrafficAttr* record = settings->FindSegmentTypeRecord(type_->currentIndex());
  // Without a road class selected every value becomes 0.
  const CSegmentTrafficAttr values = record != nullptr ? *record : CSegmentTrafficAttr{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // With no record the speeds become 0, which is below their lower limit of 0.1, so the page needs
  // real values typed in before it can be accepted. The surface becomes item 0.
  m_fDesignSpeed = values.designSpeed;
  m_dVf = values.freeFlowSpeed;
  m_dVmin = values.minSpeed;
  m_dAlpha = values.alpha;
  m_dBeta = values.beta;
  m_dSpeedLimit = values.speedLimit;
  m_dTruckSpeedLimit = values.truckSpeedLimit;
  m_dKj = values.jamDensity;
  m_dKo = values.breakpointDensity;
  m_fSirLength = values.sirLength;
  // m_nSegmentType is left out on purpose of the copy: the class picked the record and stays
  // selected.
  m_nSurface = values.surface;
  // The members are shown whole; what was typed into the other fields is replaced.
  UpdateData(false);
}
