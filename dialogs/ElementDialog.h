#pragma once

#include <QDialog>

class IPropertyDialogOwner;

// Base of the element property dialogs. A dialog copies an element's values into its members
// (the load step), shows them, and writes them back only when its owner runs the store step
// after OK. OnInitDialog moves the members into the controls each time the window is shown.
//
// Modeless dialogs (node, segment) report to their owner and never close themselves: the owner
// closes them with DestroyWindow. Modal ones end with OK or Cancel as usual.
//
// When the element being edited is deleted while the dialog is open, the owner calls
// DropElement: the dialog forgets every reference to the element and closes without touching it
// and without reporting; a store step asked of a dropped dialog changes nothing.
class CElementDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CElementDialog(IPropertyDialogOwner* owner = nullptr, QWidget* parent = nullptr);

  IPropertyDialogOwner* Owner() const { return owner_; }
  bool IsDropped() const { return dropped_; }

  // The element is gone: forget it and close (a modal run ends with Cancel; a modeless dialog
  // goes as with DestroyWindow).
  void DropElement();
  // Hides the window and deletes the dialog (made with new) once control is back in the event
  // loop, so the owner may call it from inside the dialog's own report.
  void DestroyWindow();

  void setVisible(bool visible) override;
  // OK is refused once the element is dropped.
  void accept() override;

 protected:
  // Members into controls; runs whenever the window is shown.
  virtual void OnInitDialog() = 0;
  // Drops the references the dialog holds to its element.
  virtual void ForgetElement() {}
  // True while the dialog works modelessly for an owner.
  virtual bool IsModeless() const { return false; }
  // Tells the owner (when there is one and the element was not dropped).
  void ReportDone(int result, int dialog);

 private:
  IPropertyDialogOwner* owner_ = nullptr;
  bool dropped_ = false;
};
