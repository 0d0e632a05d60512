#pragma once

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;

// The settings of the area-wide signal timing optimisation ("区域信号控制参数优化"): the performance
// index to minimise (radios 1185, 1186, 1187, 1189 give choices 0 to 3), its scale factor (edit
// 1188, a decimal from 0 to 100000) and, when "相同信号周期" (1201) is ticked, one cycle length for
// all signals between a lower (1204) and an upper bound (1199), whole seconds from 0 to 500. The
// bounds and their labels (1202, 1203) are enabled only while the box is ticked. Nothing requires
// the lower bound to be below the upper one.
class CDlgSignalOptimization : public QDialog {
  Q_OBJECT
 public:
  // Performance indexes, in the order of the radios.
  enum PiChoice { kLaneGroupFlow = 0, kQueueLength = 1, kSegmentDensity = 2, kLinkDelay = 3 };

  explicit CDlgSignalOptimization(QWidget* parent = nullptr);

  int m_nPIChoice = kLaneGroupFlow;
  double m_dPIFactor = 0.1;
  bool m_bSameCycle = false;
  int m_nCycleUpperBound = 200;
  int m_nCycleLowerBound = 80;

  // The choice and the factor; the bounds when the same-cycle option is on, 0 and 0 otherwise.
  // Gives the same-cycle option.
  bool GetSettings(int& piChoice, double& piFactor, int& lowerBound, int& upperBound) const;

  // The members go into the controls before the dialog shows.
  int exec() override;
  // Controls into members with their range checks; a refused value keeps the dialog open.
  void accept() override;

 public slots:
  void OnSameCycle();

 private:
  void OnInitDialog();
  // Bounds and their labels follow the same-cycle option.
  void EnableCycleBounds();

  QButtonGroup* piChoice_ = nullptr;  // ids are the choices
  QLineEdit* piFactor_ = nullptr;
  QCheckBox* sameCycle_ = nullptr;
  QLabel* lowerLabel_ = nullptr;
  QLabel* upperLabel_ = nullptr;
  QLineEdit* lowerBound_ = nullptr;
  QLineEdit* upperBound_ = nullptr;
};
