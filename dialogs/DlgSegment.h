#pragma once

#include "dialogs/ElementDialog.h"

class CSegDlgGeometryPage;
class CSegDlgTransportation;
class CSegment;
class QTabWidget;

// "节段属性设置": a segment's geometry and traffic pages in the tab control 1041 ("节段几何参数",
// "节段交通参数"). Modeless for its owner, which loads both pages, shows the dialog and, after OK,
// runs both pages' store steps: OK (Enter) moves both pages' controls into their members and
// reports OK, Cancel (Escape, closing the window) reports Cancel; the owner decides what becomes
// of the window. Without an owner it runs modally.
class CDlgSegment : public CElementDialog {
  Q_OBJECT
 public:
  explicit CDlgSegment(IPropertyDialogOwner* owner = nullptr, QWidget* parent = nullptr);

  // The create operation: shows the window with the pages' members, on the geometry page.
  void Create();

  CSegDlgGeometryPage& GeometryPage() const { return *geometry_; }
  CSegDlgTransportation& TrafficPage() const { return *traffic_; }
  // Both pages' load and store steps (nothing is stored once the segment was dropped).
  void LoadFromSegment(const CSegment& segment);
  void StoreToSegment(CSegment& segment) const;

  void accept() override;
  void reject() override;

 public slots:
  // Tab 0 shows and enables the geometry page and hides and disables the traffic page; tab 1 the
  // other way round.
  void OnSelchangeTab(int tab);
  void OnOK();
  void OnCancel();

 protected:
  void OnInitDialog() override;
  bool IsModeless() const override { return Owner() != nullptr; }

 private:
  QTabWidget* tabs_ = nullptr;
  CSegDlgGeometryPage* geometry_ = nullptr;
  CSegDlgTransportation* traffic_ = nullptr;
};
