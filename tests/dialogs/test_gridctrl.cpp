#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/SimTime.h"
#include "core/TimeInterval.h"
#include "dialogs/DemandSheet.h"
#include "dialogs/DlgSensorData.h"
#include "dialogs/DlgSignalPhase.h"
#include "dialogs/GradeLengthPCEPage.h"
#include "dialogs/GridCtrl.h"
#include "dialogs/PropertySheet.h"
#include "dtainput/DtaParams.h"
#include "dtainput/OdDemand.h"
#include "network/TrafficNetwork.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/support/QtModal.h"
#include "tests/support/QtTestRegistry.h"
#include "tests/support/TempFiles.h"

namespace {

// A grid of `rows` x `cols` with one fixed row and column whose cells read "r,c".
void Fill(CGridCtrl& grid, int rows, int cols, int fixedRows = 1, int fixedCols = 1) {
  QVERIFY(grid.SetRowCount(rows));
  QVERIFY(grid.SetColumnCount(cols));
  QVERIFY(grid.SetFixedRowCount(fixedRows));
  QVERIFY(grid.SetFixedColumnCount(fixedCols));
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) QVERIFY(grid.SetItemText(r, c, QStringLiteral("%1,%2").arg(r).arg(c)));
  }
}

// Shows the grid so that clicks reach its cells (keys are sent to it directly).
void Show(CGridCtrl& grid) {
  grid.resize(500, 300);
  grid.show();
}

// The box of the pixels inside `cell` (its grid lines left out) that differ from `background`.
QRect InkBox(const QImage& image, QRect cell, QRgb background) {
  cell.adjust(0, 0, -1, -1);
  QRect box;
  for (int y = cell.top(); y <= cell.bottom(); ++y) {
    for (int x = cell.left(); x <= cell.right(); ++x) {
      if (image.pixel(x, y) != background) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

// A dialog holding a grid that refuses some texts, shown and active.
class RefusingGridWindow {
 public:
  virtual ~RefusingGridWindow() = default;
  virtual QWidget& Window() = 0;
  virtual CGridCtrl& Grid() = 0;
  // Runs `act` while the window is up: at once for a window shown as it is made, from inside the
  // event loop of one that runs modally. A modal window still up afterwards is cancelled.
  virtual void Run(const std::function<void()>& act) { act(); }
  // After OK: what the window hands its owner for `cell`.
  virtual QString Taken(CCellID cell) = 0;
};

class PhaseGridWindow : public RefusingGridWindow {
 public:
  PhaseGridWindow() {
    dialog_.Create();
    dialog_.SetPlanStartTimes({6 * 3600});
    dialog_.SetCellText(2, 2, QStringLiteral("25"));
    dialog_.show();
  }
  QWidget& Window() override { return dialog_; }
  CGridCtrl& Grid() override { return *dialog_.findChild<CGridCtrl*>(QStringLiteral("1109")); }
  // The text of the cell, which the owner reads (the network view stores an empty one as 0).
  QString Taken(CCellID cell) override { return dialog_.GetCellText(cell.col, cell.row); }

 private:
  CDlgSignalPhase dialog_{nullptr};
};

// The demand sheet on a run of three zones, one of its pages in front.
class DemandGridWindow : public RefusingGridWindow {
 public:
  explicit DemandGridWindow(int page) : folder_("gridctrl") {
    params_.SetDirectories(folder_.Folder() + "/network.dat");
    for (int id = 0; id < 3; ++id) {
      CZone zone;
      zone.id = id;
      network_.MarkZoneId(id);
      network_.AddZone(zone);
    }
    demand_.SetParams(&params_);
    demand_.SetNetwork(&network_);
    test_files::WriteBytes(folder_.Folder() + "/demand.dat", "25200 0 1.00 { {0 1 120} }\n");
    test_files::WriteBytes(folder_.Folder() + "/truck_demand.dat", "25200 1 1.00 { {0 1 12} }\n");
    sheet_ = std::make_unique<CDemandSheet>(&demand_);
    sheet_->SetActivePage(page);
    page_ = page == 0 ? &sheet_->TotalPage() : &sheet_->TruckPage();
    grid_ = &page_->Grid();
    sheet_->show();
  }
  QWidget& Window() override { return *sheet_; }
  CGridCtrl& Grid() override { return *grid_; }
  // The demands the page changed in its file: "seconds origin destination demand" each.
  QString Taken(CCellID) override {
    QStringList cells;
    for (const CDemandFileEdits::Cell& c : page_->Edits().cells)
      cells << QStringLiteral("%1 %2 %3 %4").arg(c.seconds).arg(c.pair.first).arg(c.pair.second).arg(c.value);
    return cells.join(QStringLiteral("; "));
  }

 private:
  CDlgDemand* page_ = nullptr;
  test_files::TempFolder folder_;
  CDtaParams params_;
  CTrafficNetwork network_;
  COdDemand demand_;
  std::unique_ptr<CDemandSheet> sheet_;
  CGridCtrl* grid_ = nullptr;
};

// The sensor data of four quarter hours, run modally as its owner runs it.
class SensorDataGridWindow : public RefusingGridWindow {
 public:
  // `emptiable`: the flows of the periods the files hold none for.
  explicit SensorDataGridWindow(const std::vector<bool>& emptiable = {}) {
    std::vector<CTimeInterval> periods;
    const CSimTime seven(7, 0, 0);
    for (int i = 0; i < 4; ++i) periods.emplace_back(seven.value + i * 900, seven.value + (i + 1) * 900);
    dialog_.SetPeriods(periods);
    dialog_.SetData({120, 130, 0, 95}, {10, 12.5, 0, 8.5});
    dialog_.SetEmptiable(emptiable, {});
  }
  // The value of the cell's period, "none" for none.
  QString Taken(CCellID cell) override {
    std::vector<double> flows, speeds;
    dialog_.GetData(flows, speeds);
    const double value = (cell.col == 1 ? flows : speeds).at(static_cast<std::size_t>(cell.row - 1));
    return std::isnan(value) ? QStringLiteral("none") : QString::number(value);
  }
  QWidget& Window() override { return dialog_; }
  CGridCtrl& Grid() override { return *dialog_.findChild<CGridCtrl*>(QStringLiteral("1184")); }
  void Run(const std::function<void()>& act) override {
    WhenModal([this, &act](QWidget*) {
      act();
      if (dialog_.isVisible()) dialog_.reject();
    });
    dialog_.exec();
  }

 private:
  CDlgSensorData dialog_;
};

// The PCE factors of the network's default table, alone in their sheet.
class PceGridWindow : public RefusingGridWindow {
 public:
  PceGridWindow() : sheet_(QStringLiteral("PCE系数设定")) {
    page_.SetTruckShareSplits(CTrafficNetwork::DefaultPceColumnKeys());
    page_.SetGradeTable(CTrafficNetwork::DefaultGradeLengthPceTable());
    sheet_.AddPage(&page_);
    sheet_.SetActivePage(0);
    sheet_.show();
  }
  QWidget& Window() override { return sheet_; }
  CGridCtrl& Grid() override { return page_.Grid(); }
  // The value of the table shown, as the grid shows it.
  QString Taken(CCellID cell) override {
    const auto& table = page_.Tables().at(static_cast<std::size_t>(page_.GetCurrentIndex()));
    return QString::asprintf("%.2f", table.values.Get(cell.row - 1, cell.col));
  }

 private:
  CGradeLengthPCEPage page_;
  CPropertySheet sheet_;
};

// Lets the events of a closed editor and of a refusal's message run.
void Settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Opens the editor on `cell` by typing the first character and types the rest into it.
QLineEdit* TypeInto(CGridCtrl& grid, CCellID cell, const QString& text) {
  grid.setFocus();
  grid.SetFocusCell(cell.row, cell.col);
  QTest::keyClicks(&grid, text.left(1));
  auto* editor = grid.viewport()->findChild<QLineEdit*>();
  if (editor == nullptr || !editor->isVisible()) return nullptr;
  QTest::keyClicks(editor, text.mid(1));
  return editor;
}

}  // namespace

class GridCtrlTest : public QObject {
  Q_OBJECT
 private slots:
  // The grid's own numbering: the fixed row and column are row 0 and column 0; the view's
  // headers show them and the view's cells are the rest.
  void addressing() {
    CGridCtrl grid;
    Fill(grid, 4, 3);
    struct Case {
      int row, col;
      bool valid;
      QString text;
    };
    const std::vector<Case> cases = {
        {0, 0, true, "0,0"}, {3, 2, true, "3,2"},  {4, 0, false, ""},
        {0, 3, false, ""},   {-1, 1, false, ""},   {1, -1, false, ""},
    };
    for (const Case& c : cases) {
      QCOMPARE(grid.IsValid(c.row, c.col), c.valid);
      QCOMPARE(grid.GetItemText(c.row, c.col), c.text);
      QCOMPARE(grid.SetItemText(c.row, c.col, QStringLiteral("x")), c.valid);
      QCOMPARE(grid.SetItemFormat(c.row, c.col, grid_format::kCentred), c.valid);
    }
    QCOMPARE(grid.GetItemText(3, 2), QStringLiteral("x"));
    QCOMPARE(grid.GetItemFormat(3, 2), grid_format::kCentred);
    QCOMPARE(grid.GetItemFormat(2, 2), grid_format::kDefault);

    QAbstractItemModel* model = grid.model();
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->columnCount(), 2);
    QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("1,1"));
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("0,2"));
    QCOMPARE(model->headerData(2, Qt::Vertical).toString(), QStringLiteral("3,0"));
    QCOMPARE(Qt::Alignment(model->index(2, 1).data(Qt::TextAlignmentRole).toInt()),
             Qt::AlignHCenter | Qt::AlignVCenter);

    // A second fixed row scrolls with the cells but stays read only; no fixed column: no row header.
    QVERIFY(grid.SetFixedRowCount(2));
    QVERIFY(grid.SetFixedColumnCount(0));
    grid.SetEditable(true);
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->columnCount(), 3);
    QVERIFY(grid.IsCellFixed(1, 2));
    QVERIFY(!grid.IsCellFixed(2, 0));
    QVERIFY(!(model->flags(model->index(0, 2)) & Qt::ItemIsEditable));
    QVERIFY(!model->setData(model->index(0, 2), QStringLiteral("y")));
    QCOMPARE(grid.GetItemText(1, 2), QStringLiteral("1,2"));
    QVERIFY(model->flags(model->index(1, 0)) & Qt::ItemIsEditable);
    QVERIFY(grid.verticalHeader()->isHidden());
  }

  // Count changes keep the texts and sizes of the cells that remain, also across a change of the
  // fixed counts; the headers are as thick as the fixed row and column.
  void countsKeepCellsAndSizes() {
    CGridCtrl grid;
    Fill(grid, 3, 4);
    QVERIFY(grid.SetColumnWidth(0, 130));
    QVERIFY(grid.SetColumnWidth(2, 90));
    QVERIFY(grid.SetRowHeight(0, 30));
    QVERIFY(grid.SetRowHeight(2, 40));
    QVERIFY(!grid.SetColumnWidth(4, 10));
    QVERIFY(!grid.SetRowHeight(-1, 10));

    QVERIFY(grid.SetColumnCount(6));
    QVERIFY(grid.SetRowCount(2));
    QVERIFY(grid.SetFixedColumnCount(1));
    QCOMPARE(grid.GetItemText(1, 3), QStringLiteral("1,3"));
    QCOMPARE(grid.GetItemText(1, 5), QString());
    QCOMPARE(grid.GetRowHeight(2), 0);
    QVERIFY(grid.SetRowCount(3));
    QCOMPARE(grid.GetItemText(2, 1), QString());
    QCOMPARE(grid.GetRowHeight(2), CGridCtrl::kDefaultRowHeight);
    QCOMPARE(grid.GetColumnWidth(2), 90);
    QCOMPARE(grid.GetColumnWidth(5), CGridCtrl::kDefaultColumnWidth);

    // The fixed row goes and comes back: the sizes follow the cells, not the view's sections.
    QVERIFY(grid.SetFixedRowCount(0));
    QCOMPARE(grid.verticalHeader()->sectionSize(0), 30);
    QVERIFY(grid.SetFixedRowCount(1));
    QCOMPARE(grid.horizontalHeader()->sectionSize(1), 90);
    Show(grid);
    QCOMPARE(grid.horizontalHeader()->height(), 30);
    QCOMPARE(grid.verticalHeader()->width(), 130);

    // A border the user drags is kept in the grid's numbering.
    grid.horizontalHeader()->resizeSection(2, 77);
    QCOMPARE(grid.GetColumnWidth(3), 77);
  }

  // Texts set by the program are announced once per batch, not once per cell; the cells read
  // back at once.
  void settingTextsNotifiesOnce() {
    CGridCtrl grid;
    Fill(grid, 30, 30);
    QCoreApplication::sendPostedEvents();  // the fill's own notice
    QSignalSpy changed(grid.model(), &QAbstractItemModel::dataChanged);
    QSignalSpy headers(grid.model(), &QAbstractItemModel::headerDataChanged);
    for (int r = 0; r < 30; ++r) {
      for (int c = 0; c < 30; ++c) QVERIFY(grid.SetItemTextFmt(r, c, "%.2f", r + c / 100.0));
    }
    QCOMPARE(grid.GetItemText(29, 3), QStringLiteral("29.03"));
    QCOMPARE(grid.GetItemTextUtf8(29, 3), std::string_view("29.03"));
    QCOMPARE(changed.count(), 0);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex(), grid.model()->index(0, 0));
    QCOMPARE(changed.at(0).at(1).toModelIndex(), grid.model()->index(28, 28));
    QCOMPARE(headers.count(), 2);
  }

  // The user types into the focus cell and clears cells with Delete; fixed cells and a grid that
  // is not editable take nothing.
  void editingByKeys() {
    CGridCtrl grid;
    Fill(grid, 4, 4);
    Show(grid);
    grid.SetFocusCell(2, 1);
    QTest::keyClicks(&grid, QStringLiteral("4"));
    QCOMPARE(grid.GetItemText(2, 1), QStringLiteral("2,1"));

    grid.SetEditable(true);
    grid.SetFocusCell(2, 1);
    QTest::keyClick(&grid, Qt::Key_4);
    auto* editor = grid.viewport()->findChild<QLineEdit*>();
    QVERIFY(editor != nullptr);
    QTest::keyClicks(editor, QStringLiteral("2.5"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::sendPostedEvents();  // the editor commits through a queued call
    QCOMPARE(grid.GetItemText(2, 1), QStringLiteral("42.5"));

    // Delete clears the selected cells.
    grid.SetFocusCell(1, 1);
    grid.selectionModel()->select(QItemSelection(grid.model()->index(0, 0), grid.model()->index(1, 2)),
                                  QItemSelectionModel::Select);
    QTest::keyClick(&grid, Qt::Key_Delete);
    QCOMPARE(grid.GetItemText(1, 1), QString());
    QCOMPARE(grid.GetItemText(2, 3), QString());
    QCOMPARE(grid.GetItemText(3, 1), QStringLiteral("3,1"));
    QCOMPARE(grid.GetItemText(0, 1), QStringLiteral("0,1"));
    QCOMPARE(grid.GetItemText(1, 0), QStringLiteral("1,0"));
  }

  // Numbers stand where their format puts them, and a text wider than its cell stays inside it.
  void cellsDrawnByFormat() {
    CGridCtrl grid;
    QVERIFY(grid.SetRowCount(2));
    QVERIFY(grid.SetColumnCount(4));
    for (int c = 0; c < 4; ++c) QVERIFY(grid.SetColumnWidth(c, 90));
    const unsigned formats[] = {grid_format::kLeft | grid_format::kVCenter, grid_format::kCentred,
                                grid_format::kRight | grid_format::kVCenter};
    for (int c = 0; c < 3; ++c) {
      grid.SetItemText(0, c, QStringLiteral("12.50"));
      grid.SetItemFormat(0, c, formats[c]);
    }
    grid.SetItemText(1, 1, QStringLiteral("1234567890123456789"));
    grid.SetItemFormat(1, 1, grid_format::kCentred);
    grid.SetItemText(1, 2, QStringLiteral("long words here"));
    grid.SetItemFormat(1, 2, grid_format::kDefault);
    Show(grid);
    const QImage image = grid.viewport()->grab().toImage();
    QAbstractItemModel* model = grid.model();
    const QRgb background = image.pixel(grid.visualRect(model->index(0, 3)).center());
    QRect cells[3], ink[3];
    for (int c = 0; c < 3; ++c) {
      cells[c] = grid.visualRect(model->index(0, c));
      ink[c] = InkBox(image, cells[c], background);
      QVERIFY(!ink[c].isEmpty());
      QCOMPARE(ink[c].size(), ink[0].size());
      QVERIFY(qAbs((ink[c].center().y() - cells[c].center().y())) <= 2);
    }
    QVERIFY(ink[0].left() - cells[0].left() <= 5);
    QVERIFY(qAbs(ink[1].center().x() - cells[1].center().x()) <= 2);
    QVERIFY(cells[2].right() - ink[2].right() <= 5);
    // Both too-wide texts stay inside their cells.
    QVERIFY(InkBox(image, grid.visualRect(model->index(1, 0)), background).isEmpty());
    QVERIFY(!InkBox(image, grid.visualRect(model->index(1, 1)), background).isEmpty());
    QVERIFY(!InkBox(image, grid.visualRect(model->index(1, 2)), background).isEmpty());
    QVERIFY(InkBox(image, grid.visualRect(model->index(1, 3)), background).isEmpty());
  }

  // The focus cell: set by the program without a signal; moved by the user into another column
  // with FocusColumnChanged in the grid's numbering; cells the grid lacks leave no focus.
  void focusCell() {
    CGridCtrl grid;
    Fill(grid, 4, 5);
    Show(grid);
    QSignalSpy moved(&grid, &CGridCtrl::FocusColumnChanged);
    QCOMPARE(grid.SetFocusCell(1, 1), CCellID{});
    QCOMPARE(grid.GetFocusCell(), (CCellID{1, 1}));
    QCOMPARE(grid.currentIndex(), grid.model()->index(0, 0));
    QTest::keyClick(&grid, Qt::Key_Right);
    QTest::keyClick(&grid, Qt::Key_Down);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(grid.model()->index(0, 3)).center());
    QCOMPARE(grid.GetFocusCell(), (CCellID{1, 4}));
    QCOMPARE(moved.count(), 2);
    QCOMPARE(moved.at(0).at(0).toInt(), 2);
    QCOMPARE(moved.at(1).at(0).toInt(), 4);

    QCOMPARE(grid.SetFocusCell(0, 0), (CCellID{1, 4}));
    QCOMPARE(grid.GetFocusCell(), (CCellID{0, 0}));
    QVERIFY(!grid.currentIndex().isValid());
    grid.SetFocusCell(9, 1);
    QCOMPARE(grid.GetFocusCell(), CCellID{});
    QCOMPARE(moved.count(), 2);
  }

  // A text a grid refuses, however the user ends its typing, is told once, by a message box that is
  // modal as in the window, after its editor has gone: the cell keeps its value, Tab and Enter stay
  // on it, Escape says nothing, and the window takes the next entry. (Qt warns when it is handed an
  // editor that is no longer the view's, which it then reads though it may be deleted.)
  void refusedEntryHowEverItEnds() {
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QAbstractItemView")));
    dialog_test::ModalMessages messages;
    platform::ScopedUserDialogs installed(messages);
    const struct Grid {
      const char* name;
      std::function<std::unique_ptr<RefusingGridWindow>()> open;
      CCellID cell, other;
      const char* refused;
      const char* message;
      const char* kept;
      const char* taken;
    } grids[] = {
        {"signal phases", [] { return std::make_unique<PhaseGridWindow>(); }, {2, 2}, {3, 1}, "-7",
         "请填入一个在0和3600之间的整数。", "25", "40"},
        {"total demand", [] { return std::make_unique<DemandGridWindow>(0); }, {1, 2}, {2, 1}, "-5",
         "请填入一个在0和100000之间的数字。", "120.00", "99"},
        {"truck demand", [] { return std::make_unique<DemandGridWindow>(1); }, {1, 2}, {2, 1}, "abc",
         "请键入一个数。", "12.00", "7"},
        {"PCE factors", [] { return std::make_unique<PceGridWindow>(); }, {4, 1}, {5, 2}, "0",
         "请填入一个在0.01和100000之间的数字。", "2.00", "3.5"},
    };
    enum class Way { Tab, Return, KeypadEnter, Escape, ClickOtherCell, ClickOk };
    const struct {
      const char* name;
      Way way;
    } ways[] = {{"Tab", Way::Tab},           {"Return", Way::Return},
                {"keypad Enter", Way::KeypadEnter}, {"Escape", Way::Escape},
                {"click on another cell", Way::ClickOtherCell}, {"click on OK", Way::ClickOk}};
    for (const Grid& g : grids) {
      for (const auto& w : ways) {
        const QByteArray row = QByteArray(g.name) + " / " + w.name;
        const char* at = row.constData();
        std::unique_ptr<RefusingGridWindow> window = g.open();
        QVERIFY2(QTest::qWaitForWindowActive(&window->Window()), at);
        CGridCtrl& grid = window->Grid();
        QLineEdit* editor = TypeInto(grid, g.cell, QString::fromUtf8(g.refused));
        QVERIFY2(editor != nullptr, at);
        const bool told = w.way != Way::Escape;
        if (told) messages.ReplyMessageBox(platform::IUserDialogs::kIdOk);
        const std::size_t asked = messages.Log().size();
        switch (w.way) {
          case Way::Tab: QTest::keyClick(editor, Qt::Key_Tab); break;
          case Way::Return: QTest::keyClick(editor, Qt::Key_Return); break;
          case Way::KeypadEnter: QTest::keyClick(editor, Qt::Key_Enter, Qt::KeypadModifier); break;
          case Way::Escape: QTest::keyClick(editor, Qt::Key_Escape); break;
          case Way::ClickOtherCell: {
            const QModelIndex other = grid.model()->index(g.other.row - grid.GetFixedRowCount(),
                                                          g.other.col - grid.GetFixedColumnCount());
            QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(other).center());
            break;
          }
          case Way::ClickOk: {
            QPushButton* ok = nullptr;
            for (QPushButton* b : window->Window().findChildren<QPushButton*>()) {
              if (b->text() == QStringLiteral("确定")) ok = b;
            }
            QVERIFY2(ok != nullptr, at);
            QTest::mouseClick(ok, Qt::LeftButton);
            break;
          }
        }
        Settle();
        const std::vector<std::string> all = dialog_test::Messages(messages);
        QVERIFY2(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(asked), all.end()) ==
                     (told ? std::vector<std::string>{g.message} : std::vector<std::string>{}),
                 at);
        QVERIFY2(messages.PendingReplies() == 0, at);
        QVERIFY2(grid.GetItemText(g.cell.row, g.cell.col) == QString::fromUtf8(g.kept), at);
        QVERIFY2(grid.viewport()->findChildren<QLineEdit*>().isEmpty(), at);
        if (w.way == Way::Tab || w.way == Way::Return || w.way == Way::KeypadEnter) {
          QVERIFY2(grid.GetFocusCell() == g.cell, at);
        }
        // OK leaves the window open on the cell to correct.
        QVERIFY2(window->Window().isVisible(), at);
        // The grid goes on taking what is typed.
        editor = TypeInto(grid, g.cell, QString::fromUtf8(g.taken));
        QVERIFY2(editor != nullptr, at);
        QTest::keyClick(editor, Qt::Key_Return);
        Settle();
        QVERIFY2(grid.GetItemText(g.cell.row, g.cell.col) == QString::fromUtf8(g.taken), at);
        QVERIFY2(messages.Log().size() == asked + (told ? 1 : 0), at);
      }
    }
  }

  // A refusal holds up the next OK only until the refused cell holds a value the grid takes,
  // however it got there: the value it kept once the message was told, the old value typed back,
  // Delete on the cell (emptied, or refused in turn and told at once where the cell cannot be
  // empty), a text the dialog sets, an editor on the cell left with Escape. The first OK then
  // closes the window, and nothing more is said than the refusals' messages.
  void refusalPutRightLetsTheFirstOkClose() {
    dialog_test::ModalMessages messages;
    platform::ScopedUserDialogs installed(messages);
    const struct Grid {
      const char* name;
      std::function<std::unique_ptr<RefusingGridWindow>()> open;
      CCellID cell;
      const char* refused;
      const char* old;
      bool keepsAValue;  // an emptied cell is refused
    } grids[] = {
        {"signal phases", [] { return std::make_unique<PhaseGridWindow>(); }, {2, 2}, "-7", "25", false},
        {"total demand", [] { return std::make_unique<DemandGridWindow>(0); }, {1, 2}, "-5", "120.00", false},
        {"truck demand", [] { return std::make_unique<DemandGridWindow>(1); }, {1, 2}, "abc", "12.00", false},
        {"sensor data", [] { return std::make_unique<SensorDataGridWindow>(); }, {2, 1}, "abc", "130", true},
        {"PCE factors", [] { return std::make_unique<PceGridWindow>(); }, {4, 1}, "abc", "2.00", true},
    };
    enum class Way { Kept, OldValueTyped, Delete, SetByDialog, EditorEscaped };
    const struct {
      const char* name;
      Way way;
    } ways[] = {{"the value kept", Way::Kept},
                {"old value typed back", Way::OldValueTyped},
                {"Delete on the cell", Way::Delete},
                {"set by the dialog", Way::SetByDialog},
                {"an editor on the cell left with Escape", Way::EditorEscaped}};
    for (const Grid& g : grids) {
      for (const auto& w : ways) {
        const QByteArray row = QByteArray(g.name) + " / " + w.name;
        std::unique_ptr<RefusingGridWindow> window = g.open();
        QStringList failures;
        bool closed = false;
        const std::size_t told = w.way == Way::Delete && g.keepsAValue ? 2 : 1;
        for (std::size_t i = 0; i < told; ++i) messages.ReplyMessageBox(platform::IUserDialogs::kIdOk);
        const std::size_t asked = messages.Log().size();
        window->Run([&] {
          if (!QTest::qWaitForWindowActive(&window->Window())) failures << QStringLiteral("never active");
          CGridCtrl& grid = window->Grid();
          QLineEdit* editor = TypeInto(grid, g.cell, QString::fromUtf8(g.refused));
          if (editor == nullptr) {
            failures << QStringLiteral("no editor");
            return;
          }
          QTest::keyClick(editor, Qt::Key_Return);
          Settle();
          switch (w.way) {
            case Way::Kept: break;
            case Way::OldValueTyped:
              editor = TypeInto(grid, g.cell, QString::fromUtf8(g.old));
              if (editor != nullptr) QTest::keyClick(editor, Qt::Key_Return);
              break;
            case Way::Delete:
              grid.setFocus();
              grid.SetFocusCell(g.cell.row, g.cell.col);
              QTest::keyClick(&grid, Qt::Key_Delete);
              break;
            case Way::SetByDialog: grid.SetItemText(g.cell.row, g.cell.col, QString::fromUtf8(g.old)); break;
            case Way::EditorEscaped:
              editor = TypeInto(grid, g.cell, QStringLiteral("9"));
              if (editor != nullptr) QTest::keyClick(editor, Qt::Key_Escape);
              break;
          }
          Settle();
          QPushButton* ok = nullptr;
          for (QPushButton* b : window->Window().findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("确定")) ok = b;
          }
          if (ok == nullptr) {
            failures << QStringLiteral("no OK");
            return;
          }
          QTest::mouseClick(ok, Qt::LeftButton);
          Settle();
          closed = !window->Window().isVisible();
        });
        const std::vector<std::string> all = dialog_test::Messages(messages);
        QVERIFY2(failures.isEmpty(), qPrintable(row + ": " + failures.join(QStringLiteral("; ")).toUtf8()));
        QVERIFY2(closed, row.constData());
        QVERIFY2(all.size() == asked + told, row.constData());
        QVERIFY2(messages.PendingReplies() == 0, row.constData());
      }
    }
  }

  // Delete on a cell that holds a value, in every grid: the cell empties where the file it goes
  // to can say "nothing" (a demand of 0 for a pair the demand file lists; no observation where the
  // observation file holds none for the period; a phase time the plan stores as 0), and OK hands
  // that on; where the file has a number in every place (an observation it holds, a PCE) the empty
  // text is refused with the range message, and the cell and what OK hands on keep the value.
  void emptiedCellTakesEffectOrIsRefused() {
    platform::ScriptedUserDialogs messages;
    platform::ScopedUserDialogs installed(messages);
    const char* const kNoneInFile = "\n检测数据文件在该时段有这个检测器的数值, 文件无法表示“没有数据”, 所以不能清空。";
    const struct {
      const char* name;
      std::function<std::unique_ptr<RefusingGridWindow>()> open;
      CCellID cell;
      std::string refusal;  // empty: the cell empties
      const char* taken;
    } grids[] = {
        {"signal phases", [] { return std::make_unique<PhaseGridWindow>(); }, {2, 2}, "", ""},
        {"total demand", [] { return std::make_unique<DemandGridWindow>(0); }, {1, 2}, "", "25200 0 1 0"},
        {"truck demand", [] { return std::make_unique<DemandGridWindow>(1); }, {1, 2}, "", "25200 0 1 0"},
        {"sensor data, a period the file holds a value for",
         [] { return std::make_unique<SensorDataGridWindow>(); }, {2, 1},
         std::string("请填入一个在0和2147483647之间的整数。") + kNoneInFile, "130"},
        {"sensor data, a period the file holds none for",
         [] { return std::make_unique<SensorDataGridWindow>(std::vector<bool>{false, true}); }, {2, 1}, "", "none"},
        {"PCE factors", [] { return std::make_unique<PceGridWindow>(); }, {4, 1}, "请填入一个在0.01和100000之间的数字。",
         "2.00"},
    };
    for (const auto& g : grids) {
      std::unique_ptr<RefusingGridWindow> window = g.open();
      if (!g.refusal.empty()) messages.ReplyMessageBox(platform::IUserDialogs::kIdOk);
      const std::size_t asked = messages.Log().size();
      QString before, after;
      bool closed = false;
      window->Run([&] {
        CGridCtrl& grid = window->Grid();
        before = grid.GetItemText(g.cell.row, g.cell.col);
        grid.setFocus();
        grid.SetFocusCell(g.cell.row, g.cell.col);
        QTest::keyClick(&grid, Qt::Key_Delete);
        Settle();
        after = grid.GetItemText(g.cell.row, g.cell.col);
        dialog_test::ClickOk(&window->Window());
        Settle();
        closed = !window->Window().isVisible();
      });
      const std::vector<std::string> all = dialog_test::Messages(messages);
      const std::vector<std::string> said(all.begin() + static_cast<std::ptrdiff_t>(asked), all.end());
      QVERIFY2(!before.isEmpty(), g.name);
      QVERIFY2(after == (g.refusal.empty() ? QString() : before), g.name);
      QVERIFY2(said == (g.refusal.empty() ? std::vector<std::string>{} : std::vector<std::string>{g.refusal}), g.name);
      QVERIFY2(messages.PendingReplies() == 0, g.name);
      // A refusal told holds nothing up: the cell keeps a value the grid takes.
      QVERIFY2(closed, g.name);
      QVERIFY2(window->Taken(g.cell) == QString::fromUtf8(g.taken), qPrintable(QString::fromUtf8(g.name) + ": " + window->Taken(g.cell)));
    }
  }
};

CORVANE_QT_TEST(GridCtrlTest);
#include "test_gridctrl.moc"
