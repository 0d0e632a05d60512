#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

class CPropertySheet;
class QTabWidget;

// One tab page of a property sheet. The sheet initialises a page (OnInitDialog) the first time it
// brings it to the front, so a page the user never opened has never read anything; a page is
// left (OnKillActive, which checks and takes over its controls) before another comes to the front
// and before the sheet's OK; after OK every page that was shown gets OnOK.
//
// Pages belong to whoever made them, as the dialogs' members do: the sheet shows them and gives
// them back when it goes.
class CPropertyPage : public QWidget {
  Q_OBJECT
 public:
  explicit CPropertyPage(const QString& title, QWidget* parent = nullptr);

  const QString& GetTitle() const { return title_; }
  void SetTitle(const QString& title) { title_ = title; }
  // Whether the page has been initialised (shown by its sheet at least once).
  bool IsInitialised() const { return initialised_; }

  // Members into the controls (false), or controls into members with the checks (true); false
  // when a check failed (the user has been told).
  bool UpdateData(bool saveAndValidate = true) { return DoDataExchange(saveAndValidate); }

  // Run by the sheet. OnInitDialog: once, before the page is first shown (members into controls);
  // false ends nothing but is kept for the caller to see. OnSetActive: each time the page comes to
  // the front; false keeps the previous page. OnKillActive: when the page is left and on OK; false
  // keeps it in front. OnOK and OnCancel: when the sheet ends, for every page that was shown.
  virtual bool OnInitDialog();
  virtual bool OnSetActive() { return true; }
  virtual bool OnKillActive() { return UpdateData(true); }
  virtual void OnOK() {}
  virtual void OnCancel() {}

 protected:
  virtual bool DoDataExchange(bool saveAndValidate);

 private:
  friend class CPropertySheet;
  QString title_;
  bool initialised_ = false;
};

// A modal dialog of tab pages with OK ("确定") and Cancel ("取消"); the caption is the sheet's.
class CPropertySheet : public QDialog {
  Q_OBJECT
 public:
  explicit CPropertySheet(const QString& caption, QWidget* parent = nullptr);
  ~CPropertySheet() override;

  // Adds the page as the last tab; the page stays its maker's.
  void AddPage(CPropertyPage* page);
  int GetPageCount() const { return static_cast<int>(pages_.size()); }
  CPropertyPage* GetPage(int index) const;
  CPropertyPage* GetActivePage() const { return GetPage(active_); }
  int GetActiveIndex() const { return active_; }

  // Brings the page to the front: the page in front is left first, then the page is initialised
  // when it never was and activated. False (the previous page stays) when either refuses.
  bool SetActivePage(int index);

  // The first page comes to the front before the sheet shows.
  int exec() override;
  // OK: the page in front is left (its checks must pass, else the sheet stays open), then every
  // page that was shown gets OnOK, in page order, then the sheet's own OnSheetOk: false keeps the
  // sheet open with everything as it was typed.
  void accept() override;
  // Cancel: every page that was shown gets OnCancel.
  void reject() override;

 protected:
  // Gives every page back to its maker: a sheet whose pages are its own members calls it in its
  // destructor, before they go.
  void ReleasePages();
  // What the sheet does with its pages' values at OK, before it closes (writing them, say); false
  // keeps it open, the user having been told why.
  virtual bool OnSheetOk() { return true; }

 private:
  void OnTabChanged(int index);
  void ShowTab(int index);
  // The page in front is left (its checks run); false when they fail, the page staying in front.
  bool LeaveActivePage();

  QTabWidget* tabs_ = nullptr;
  std::vector<QPointer<CPropertyPage>> pages_;
  int active_ = -1;
  bool quiet_ = false;  // tab changes made here, not by the user
};
