#include <QDialog>
#include <QMessageBox>
#include <QScreen>
#include <QtTest>

#include <cstdlib>

#include "dialogs/DialogPlacement.h"
#include "dialogs/DlgSelectIntersection.h"
#include "dialogs/DlgSignalPhase.h"
#include "dialogs/SignalPhaseOwner.h"
#include "tests/support/QtModal.h"
#include "tests/support/QtTestRegistry.h"

namespace {

class QuietOwner : public ISignalPhaseOwner {
 public:
  void OnPhaseDialogDone(Report) override {}
  void OnSelectIndex(int) override {}
};

// Centres may differ by the half pixel of an odd size.
bool Near(QPoint a, QPoint b) { return std::abs(a.x() - b.x()) <= 1 && std::abs(a.y() - b.y()) <= 1; }

QRect Screen() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// A main window standing where the test puts it, watched by the placement.
struct MainWindow {
  QWidget window;
  CDialogPlacement placement{&window};
  explicit MainWindow(const QRect& at) {
    window.setGeometry(at);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
  }
};

}  // namespace

class DialogPlacementTest : public QObject {
  Q_OBJECT
 private slots:
  // A frame centred on a rectangle, moved into the screen, cut down when larger than it.
  void geometry() {
    const QRect screen(0, 0, 800, 600);
    struct Row {
      const char* what;
      QSize frame;
      QRect over;
      QRect expected;
    };
    const Row rows[] = {
        {"centred", {200, 100}, {100, 100, 400, 300}, {200, 200, 200, 100}},
        {"past the bottom right", {300, 200}, {600, 500, 400, 300}, {500, 400, 300, 200}},
        {"past the top left", {300, 200}, {-300, -200, 400, 300}, {0, 0, 300, 200}},
        {"wider than the screen", {1200, 200}, {100, 100, 400, 300}, {0, 150, 800, 200}},
        {"larger than the screen", {1000, 900}, {100, 100, 400, 300}, {0, 0, 800, 600}},
    };
    for (const Row& r : rows) QVERIFY2(CDialogPlacement::CentredWithin(r.frame, r.over, screen) == r.expected, r.what);
    QCOMPARE(CDialogPlacement::KeptWithin(QRect(700, 550, 200, 100), screen), QRect(600, 500, 200, 100));
  }

  // Modeless and modal dialogs open centred on the main window, on the screen, whatever size they
  // take as they show: the signal-phase editor (wider than this screen), a message box, a plain
  // dialog of a window at the screen's corner.
  void dialogsOpenCentredOnTheMainWindow() {
    MainWindow main(QRect(100, 80, 500, 400));
    QuietOwner owner;
    CDlgSignalPhase phases(&owner);
    QVERIFY(phases.Create());
    phases.show();
    QVERIFY(Screen().contains(phases.frameGeometry()));
    QCOMPARE(phases.frameGeometry().center().y(), main.window.frameGeometry().center().y());
    phases.hide();

    QMessageBox box(QMessageBox::Warning, QStringLiteral("提示"),
                    QStringLiteral("网络文件未能完整读取, 显示的是已读入的部分。这一行比消息框起初的宽度长得多。"),
                    QMessageBox::Ok, &main.window);
    QRect boxFrame;
    WhenModal([&](QWidget* modal) {
      boxFrame = modal->frameGeometry();
      modal->close();
    });
    box.exec();
    QVERIFY(Near(boxFrame.center(), main.window.frameGeometry().center()));
    QVERIFY(Screen().contains(boxFrame));

    main.window.setGeometry(QRect(Screen().right() - 200, Screen().bottom() - 150, 500, 400));
    QDialog plain(&main.window);
    plain.resize(300, 200);
    plain.show();
    QVERIFY(Screen().contains(plain.frameGeometry()));
    QCOMPARE(plain.frameGeometry().bottomRight(), Screen().bottomRight());
  }

  // The intersection chooser keeps its place in the view's corner, but on the screen.
  void theIntersectionChooserKeepsItsCorner() {
    MainWindow main(QRect(50, 40, 400, 300));
    QPoint corner;
    {
      CDlgSelectIntersection chooser(&main.window);
      WhenModal([&](QWidget* modal) {
        corner = modal->frameGeometry().bottomRight();
        static_cast<QDialog*>(modal)->accept();
      });
      chooser.exec();
    }
    QCOMPARE(corner, main.window.mapToGlobal(QPoint(main.window.width(), main.window.height())) - QPoint(1, 1));
    main.window.move(Screen().right() - 100, Screen().bottom() - 100);
    CDlgSelectIntersection chooser(&main.window);
    QRect frame;
    WhenModal([&](QWidget* modal) {
      frame = modal->frameGeometry();
      static_cast<QDialog*>(modal)->accept();
    });
    chooser.exec();
    QVERIFY(Screen().contains(frame));
  }
};

CORVANE_QT_TEST(DialogPlacementTest);
#include "test_placement.moc"
