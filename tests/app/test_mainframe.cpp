#include <QtTest>

#include "app/MainFrame.h"
#include "tests/app/AppTestRegistry.h"

class MainFrameTest : public QObject {
  Q_OBJECT
 private slots:
  void titleIsCorvane() {
    CMainFrame frame;
    QCOMPARE(frame.windowTitle(), QStringLiteral("Corvane"));
  }
  void remembersTheDocumentToOpen() {
    CMainFrame frame;
    QVERIFY(frame.PendingDocument().isEmpty());
    frame.SetPendingDocument(QStringLiteral("examples/sample/sample.dat"));
    QCOMPARE(frame.PendingDocument(), QStringLiteral("examples/sample/sample.dat"));
  }
  void opensMaximised() {
    CMainFrame frame;
    frame.showMaximized();
    QVERIFY(frame.windowState() & Qt::WindowMaximized);
  }
};

CORVANE_APP_TEST(MainFrameTest);
#include "test_mainframe.moc"
