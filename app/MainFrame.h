#pragma once

#include <QMainWindow>
#include <QString>

#include <cstddef>
#include <functional>
#include <map>
#include <iosfwd>
#include <memory>

class CCoolTabCtrl;
class CHelpWindow;
class CDlgPanel;
class CProgressBar;
class CZKTDoc;
class CZKTView;
class QAction;
class QComboBox;
class QDockWidget;
class QLabel;
class QMenu;
class QPrinter;
class QSplitter;
class QToolBar;

// The application's main window: owns the document; carries the menus (every command of the
// program), the toolbar with the scale box, the
// default-link-type bar, the status bar with the panes the view fills (cursor position, view
// width, grid step), the docked control panel, and the network view above the time-line pane.
// Its title names the open file before the program ("sample.dat - Corvane"; "Corvane" alone
// without a file), with " *" while the document is modified.
class CMainFrame : public QMainWindow {
  Q_OBJECT
 public:
  explicit CMainFrame(QWidget* parent = nullptr);
  ~CMainFrame() override;

  // The document named on the command line, opened by OpenPendingDocument.
  void SetPendingDocument(const QString& path) { pendingDocument_ = path; }
  const QString& PendingDocument() const { return pendingDocument_; }
  // Opens the pending document, if any; false when it names a file that cannot be opened.
  bool OpenPendingDocument();
  // Opens a file as the document and shows it fitted to the view, after asking about unsaved
  // changes; false (reported) when the file cannot be opened or the user kept the document. Problems of the read are left to ReportReadProblems, so that they can be
  // told once the window shows what was read.
  bool OpenDocument(const QString& path);
  void ReportReadProblems();
  // The document named on the command line; false when it cannot be opened, the reason then on
  // `err`. Without a display (the offscreen and minimal platforms) no message box waits for an
  // answer nobody can give.
  bool OpenCommandLineDocument(std::ostream& err);
  // The splash window, shown over the start for a moment.
  void ShowSplash();

  void UpdateTitle();
  CZKTDoc& Document() { return *doc_; }
  CZKTView& View() { return *view_; }
  CProgressBar& TimeLine() { return *timeLine_; }
  CDlgPanel& Panel() { return *panel_; }
  CCoolTabCtrl& TabCtrl() { return *tabs_; }
  QDockWidget& PanelBar() { return *panelBar_; }
  QSplitter& Splitter() { return *splitter_; }
  QComboBox& DefaultLinkTypeBox() { return *linkTypes_; }
  QComboBox& ScaleBox() { return *scales_; }
  QToolBar& ToolBar() { return *toolBar_; }
  // The action of a command id, null for an unknown id.
  QAction* Action(int id) const;
  // Whether the command's toolbar button shows a tool tip (most show only their prompt).
  bool HasToolTip(int id) const;
  // Status pane 0 (the message area) to 3.
  QLabel* StatusPane(int pane) const;
  // The user guide's window, once 帮助主题 (or F1) has opened it; null before.
  CHelpWindow* HelpWindow() const { return help_; }

  // Brings every command's enabled and checked state up to date.
  void UpdateCommandUI();
  // Selects entry type - 1 of the default-link-type box.
  void SetDefaultLinkTypeSel(int type);
  void ResetDefaultLinkType();
  void OnViewPanelBar();
  // The scale box shows the view's scale.
  void ShowScale();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  struct Command {
    QAction* action = nullptr;
    std::function<void()> run;        // none: not available yet, disabled
    std::function<bool()> enabled;    // none: always enabled when it runs
    std::function<bool()> checked;    // none: not a check item
  };

  void CreateCommands();
  // The editing tools and the commands on the view's selection (MainFrameEditCommands.cpp).
  void CreateEditCommands();
  void CreateMenus();
  void CreateToolBars();
  void CreateStatusBar();
  void CreateControlPanel();
  void CreateClient();
  QAction* AddCommand(int id, const QString& text, const QString& prompt);
  void Handle(int id, std::function<void()> run, std::function<bool()> enabled = {}, std::function<bool()> checked = {});
  QMenu* AddMenu(QMenu* menu, std::initializer_list<int> ids);
  void OnFileOpen();
  // ---- file commands and the recent-file list (MainFrameFile.cpp) ----
  void CreateFileCommands();
  // The entries of the recent-file list in the File menu, as the list now is.
  void UpdateRecentFileMenu();
  void OnOpenRecentFile(std::size_t index);
  void OnPrint();
  // The print dialog over `parent`, then the page printed (to a file: print_to_file::Print); true
  // when printed.
  bool PrintFrom(QWidget* parent);
  void OnPrintPreview();
  void OnPrintSetup();
  void OnHelpTopics();
  void OnAppAbout();
  void LayOutSplitter();
  // A close asked while a task ran, carried out once nothing is open over the window.
  void CloseAsRequested();
  void OnStatusPane(int pane, const QString& text, int width);

  QString pendingDocument_;
  std::unique_ptr<CZKTDoc> doc_;
  std::unique_ptr<QPrinter> printer_;
  CZKTView* view_ = nullptr;
  CProgressBar* timeLine_ = nullptr;
  QSplitter* splitter_ = nullptr;
  bool splitterReady_ = false;
  QToolBar* toolBar_ = nullptr;
  QToolBar* dialogBar_ = nullptr;
  QComboBox* linkTypes_ = nullptr;
  QComboBox* scales_ = nullptr;
  QDockWidget* panelBar_ = nullptr;
  CCoolTabCtrl* tabs_ = nullptr;
  CDlgPanel* panel_ = nullptr;
  CHelpWindow* help_ = nullptr;
  QLabel* panes_[4] = {};
  std::map<int, Command> commands_;
};
