#include <QApplication>
#include <QtTest>

#include "tests/dialogs/DialogsTestRegistry.h"

std::vector<DialogsTestFactory>& DialogsTestFactories() {
  static std::vector<DialogsTestFactory> factories;
  return factories;
}

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  int failed = 0;
  for (const DialogsTestFactory& make : DialogsTestFactories()) {
    std::unique_ptr<QObject> test = make();
    failed += QTest::qExec(test.get(), argc, argv) != 0 ? 1 : 0;
  }
  return failed;
}
