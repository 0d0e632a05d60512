/*
 * Builds the QApplication that widgets need, then exits with the registered tests' result.
 */
#include <QApplication>

#include "tests/support/QtTestRegistry.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  return RunRegisteredQtTests(argc, argv);
}
