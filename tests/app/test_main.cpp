#include <QApplication>
#include <QtTest>

#include "tests/app/AppTestRegistry.h"
#include "tests/support/ScopedUserSettings.h"

std::vector<AppTestFactory>& AppTestFactories() {
  static std::vector<AppTestFactory> factories;
  return factories;
}

int main(int argc, char* argv[]) {
  // Documents and views read the user settings and write them back: never the user's own file.
  const test_settings::ScopedSettingsHome settingsHome;
  QApplication app(argc, argv);
  int failed = 0;
  for (const AppTestFactory& make : AppTestFactories()) {
    std::unique_ptr<QObject> test = make();
    failed += QTest::qExec(test.get(), argc, argv) != 0 ? 1 : 0;
  }
  return failed;
}
