#include <QApplication>

#include "app/CorvaneApplication.h"

#include "tests/support/QtTestRegistry.h"
#include "tests/support/ScopedUserSettings.h"

int main(int argc, char* argv[]) {
  // Documents and views read the user settings and write them back: never the user's own file.
  const test_settings::ScopedSettingsHome settingsHome;
  CCorvaneApplication app(argc, argv);
  return RunRegisteredQtTests(argc, argv);
}
