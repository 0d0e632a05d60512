#include <QApplication>
#include <QtTest>

#include "tests/app/AppTestRegistry.h"

std::vector<AppTestFactory>& AppTestFactories() {
  static std::vector<AppTestFactory> factories;
  return factories;
}

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  int failed = 0;
  for (const AppTestFactory& make : AppTestFactories()) {
    std::unique_ptr<QObject> test = make();
    failed += QTest::qExec(test.get(), argc, argv) != 0 ? 1 : 0;
  }
  return failed;
}
