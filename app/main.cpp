#include <QApplication>
#include <QStringList>

#include "app/MainFrame.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Corvane"));

  CMainFrame frame;
  const QStringList args = QApplication::arguments();
  if (args.size() > 1) frame.SetPendingDocument(args.at(1));
  frame.showMaximized();
  frame.activateWindow();
  return app.exec();
}
