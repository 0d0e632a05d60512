#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

// The app tests are several QtTest classes in one program; each file registers its class here
// and the program's main() runs them in turn.
using AppTestFactory = std::function<std::unique_ptr<QObject>()>;
std::vector<AppTestFactory>& AppTestFactories();

#define CORVANE_APP_TEST(Class)                                                              \
  static const bool corvaneRegistered##Class = [] {                                          \
    AppTestFactories().push_back([] { return std::unique_ptr<QObject>(new Class); });        \
    return true;                                                                             \
  }()
