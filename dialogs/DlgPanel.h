#pragma once

#include <QWidget>

#include <array>

#include "dialogs/PanelView.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QRadioButton;
class CHorzExtentListBox;

// The control panel in the main window's docked bar: which element layers the network view
// draws, what a click selects and what the animation colours, and a log list that opens with a
// welcome line. Every switch writes straight into the view (IPanelView); the view calls
// SyncFromView whenever its state changes elsewhere. Before a view is attached the switches act
// on nothing. Controls carry their template ids as object names (check boxes 1120..1128, radios
// 1058..1068 and 1098..1101, log 1085).
class CDlgPanel : public QWidget {
  Q_OBJECT
 public:
  explicit CDlgPanel(QWidget* parent = nullptr);

  void SetView(IPanelView* view) { view_ = view; }
  IPanelView* View() const { return view_; }
  CHorzExtentListBox& Log() { return *log_; }

  // Sets every check box and radio from the view.
  void SyncFromView();

 public slots:
  void OnShowNodes();
  void OnShowLinks();
  void OnShowSegments();
  void OnShowLanes();
  void OnShowLaneConnections();
  void OnShowTurnProhibitors();
  void OnShowSensors();
  void OnShowZones();
  void OnShowControlDevices();
  void OnSelectNodes();
  void OnSelectLinks();
  void OnSelectSegments();
  void OnSelectLaneGroups();
  void OnSelectLaneConnectors();
  void OnSelectTurnProhibitors();
  void OnSelectSensors();
  void OnSelectControlDevices();
  void OnSelectZones();
  void OnAnimateVehicles();
  void OnAnimateDensity();
  void OnAnimateSpeed();
  void OnAnimateQueueLength();

 protected:
  // Enter (and Escape) never close or leave the panel.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  using Layer = IPanelView::Layer;
  enum Check { kNodes, kLinks, kSegments, kLanes, kLaneConnect, kTurnProhibits, kSensors, kZones, kVms, kCheckCount };

  void OnShowCheck(Check check, Layer layer);
  // The selection radios' common step: the matching display box and flag on, the kind set, the
  // select tool, a redraw.
  void Select(int kind, Check check, Layer layer);
  void Animate(int quantity);
  static void SetExclusiveChecked(QButtonGroup* group, int id);

  IPanelView* view_ = nullptr;
  std::array<QCheckBox*, kCheckCount> checks_{};
  QButtonGroup* selection_ = nullptr;  // ids are the selection kinds
  QButtonGroup* animation_ = nullptr;  // ids are the quantities
  CHorzExtentListBox* log_ = nullptr;
};
