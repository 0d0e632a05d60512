#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <QTranslator>

#include <iostream>

#include "app/CorvaneApplication.h"
#include "app/MainFrame.h"
#include "app/PaintingThreads.h"
#include "app/QtTranslations.h"
#include "app/ToolIcons.h"

int main(int argc, char* argv[]) {
  CCorvaneApplication::FitToTheAddressSpaceLimit();
  CCorvaneApplication app(argc, argv);
  // Before anything paints: Qt's painting threads are kept from here on, and a window the system
  // gives none could not paint at all.
  painting_threads::Kept painting;
  if (const int code = painting_threads::KeepPoolThreadsForTheWindow(std::cerr, painting); code != 0) {
    if (painting.neverStarted) painting_threads::EndWithoutThePool(code);
    return code;
  }
  int code = 0;
  {
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setWindowIcon(ApplicationIcon());
    // The window speaks Chinese: so do the buttons and file dialogs Qt draws itself.
    QTranslator qtTranslator;
    InstallQtTranslations(qtTranslator);

    CMainFrame frame;
    frame.ShowSplash();
    const QStringList args = QApplication::arguments();
    if (args.size() > 1) frame.SetPendingDocument(args.at(1));
    // A file on the command line that cannot be opened ends the application, saying why.
    if (!frame.OpenCommandLineDocument(std::cerr)) {
      code = 1;
    } else {
      frame.showMaximized();
      frame.ResetDefaultLinkType();
      frame.activateWindow();
      // The problems of the read are told over the window that shows what was read.
      QTimer::singleShot(0, &frame, [&frame] { frame.ReportReadProblems(); });
      code = app.exec();
    }
  }
  if (painting.neverStarted) painting_threads::EndWithoutThePool(code);
  return code;
}
