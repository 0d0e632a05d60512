#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

// Several QtTest classes in one program: each file registers its class, main() runs them in turn.
using DialogsTestFactory = std::function<std::unique_ptr<QObject>()>;
std::vector<DialogsTestFactory>& DialogsTestFactories();

#define CORVANE_DIALOGS_TEST(Class)                                                          \
  static const bool corvaneRegistered##Class = [] {                                          \
    DialogsTestFactories().push_back([] { return std::unique_ptr<QObject>(new Class); });    \
    return true;                                                                             \
  }()
