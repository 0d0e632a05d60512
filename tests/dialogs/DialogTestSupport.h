#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>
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

// The scripted answers, each message first shown as the application shows it: a modal box over
// the active window, which takes the focus from it and runs its own event loop (deleting there
// what was deleted later) until it is answered, once it has become the active window.
class ModalMessages : public platform::ScriptedUserDialogs {
 public:
  int MessageBox(std::string_view text, std::string_view caption, unsigned flags) override {
    const int answer = ScriptedUserDialogs::MessageBox(text, caption, flags);
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(platform::GbkToUtf8(caption)),
                    QString::fromStdString(platform::GbkToUtf8(text)), QMessageBox::Ok, QApplication::activeWindow());
    int turns = 0;
    std::function<void()> close = [&box, &close, &turns] {
      // Once active, one more turn of its loop for what the change of focus posted.
      if (++turns < 100 && (QApplication::activeWindow() != &box || turns == 1)) {
        QTimer::singleShot(0, &box, close);
        return;
      }
      box.accept();
    };
    QTimer::singleShot(0, &box, close);
    box.exec();
    return answer;
  }
};

}  // namespace dialog_test
