#pragma once

#include <QPushButton>
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"

// What the dialog tests share: finding a control by its template id, pressing a button by its
// text, and the messages a test's scripted dialogs were asked to show.
namespace dialog_test {

template <typename T>
T* Control(QWidget* dialog, const char* id) {
  T* control = dialog->findChild<T*>(QString::fromLatin1(id));
  if (control == nullptr) qFatal("no control %s", id);
  return control;
}

inline void ClickButton(QWidget* dialog, const QString& text) {
  for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
    if (b->text() == text) {
      b->click();
      return;
    }
  }
  qFatal("no button %s", qPrintable(text));
}

inline void ClickOk(QWidget* dialog) { ClickButton(dialog, QStringLiteral("确定")); }

// As UTF-8.
inline std::vector<std::string> Messages(const platform::ScriptedUserDialogs& dialogs) {
  std::vector<std::string> out;
  for (const auto& entry : dialogs.Log()) out.push_back(platform::GbkToUtf8(entry.text));
  return out;
}

}  // namespace dialog_test
