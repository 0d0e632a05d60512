#include <QApplication>
#include <QStringList>
#include <QTimer>

#include "app/MainFrame.h"
#include "app/ToolIcons.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Corvane"));
  QApplication::setWindowIcon(ApplicationIcon());

  CMainFrame frame;
  frame.ShowSplash();
  const QStringList args = QApplication::arguments();
  if (args.size() > 1) frame.SetPendingDocument(args.at(1));
  // A file on the command line that cannot be opened ends the application (after the message).
  if (!frame.OpenPendingDocument()) return 1;
  frame.showMaximized();
  frame.ResetDefaultLinkType();
  frame.activateWindow();
  // The problems of the read are told over the window that shows what was read.
  QTimer::singleShot(0, &frame, [&frame] { frame.ReportReadProblems(); });
  return app.exec();
}
