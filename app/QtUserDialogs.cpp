#include "app/QtUserDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/TextCodec.h"

namespace {

QString FromGbk(std::string_view gbk) { return QString::fromStdString(platform::GbkToUtf8(gbk)); }

using Dialogs = platform::IUserDialogs;

// The buttons of a message box flag set, in the order the default-button flags count them.
struct ButtonSpec {
  QMessageBox::StandardButton button;
  int id;
};
std::vector<ButtonSpec> ButtonsFor(unsigned flags) {
  switch (flags & Dialogs::kButtonsMask) {
    case Dialogs::kOkCancel: return {{QMessageBox::Ok, Dialogs::kIdOk}, {QMessageBox::Cancel, Dialogs::kIdCancel}};
    case Dialogs::kAbortRetryIgnore:
      return {{QMessageBox::Abort, Dialogs::kIdAbort},
              {QMessageBox::Retry, Dialogs::kIdRetry},
              {QMessageBox::Ignore, Dialogs::kIdIgnore}};
    case Dialogs::kYesNoCancel:
      return {{QMessageBox::Yes, Dialogs::kIdYes},
              {QMessageBox::No, Dialogs::kIdNo},
              {QMessageBox::Cancel, Dialogs::kIdCancel}};
    case Dialogs::kYesNo: return {{QMessageBox::Yes, Dialogs::kIdYes}, {QMessageBox::No, Dialogs::kIdNo}};
    case Dialogs::kRetryCancel:
      return {{QMessageBox::Retry, Dialogs::kIdRetry}, {QMessageBox::Cancel, Dialogs::kIdCancel}};
    default: return {{QMessageBox::Ok, Dialogs::kIdOk}};
  }
}

QMessageBox::Icon IconFor(unsigned flags) {
  switch (flags & Dialogs::kIconMask) {
    case Dialogs::kIconError: return QMessageBox::Critical;
    case Dialogs::kIconQuestion: return QMessageBox::Question;
    case Dialogs::kIconWarning: return QMessageBox::Warning;
    case Dialogs::kIconInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

// The intersection chooser can only be left through its three buttons.
class IntersectionDialog : public QDialog {
 public:
  using QDialog::QDialog;
  void reject() override {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
    QDialog::keyPressEvent(event);
  }
};

void BeepOnGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  if (QThread::currentThread() == app->thread()) {
    QApplication::beep();
  } else {
    QMetaObject::invokeMethod(app, [] { QApplication::beep(); }, Qt::QueuedConnection);
  }
}

}  // namespace

int QtUserDialogs::MessageBox(std::string_view text, std::string_view caption, unsigned flags) {
  QMessageBox box(IconFor(flags), FromGbk(caption), FromGbk(text), QMessageBox::NoButton, parent_);
  const std::vector<ButtonSpec> buttons = ButtonsFor(flags);
  for (const ButtonSpec& spec : buttons) box.addButton(spec.button);
  const int defaultId = DefaultButton(flags);
  for (const ButtonSpec& spec : buttons) {
    if (spec.id == defaultId) box.setDefaultButton(spec.button);
  }
  // Escape answers Cancel where there is one, else the only button.
  if (buttons.size() == 1) box.setEscapeButton(buttons.front().button);
  const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
  for (const ButtonSpec& spec : buttons) {
    if (spec.button == pressed) return spec.id;
  }
  return buttons.size() == 1 ? buttons.front().id : kIdCancel;
}

platform::IUserDialogs::ElementChoice QtUserDialogs::ChooseElement(std::string_view kind, std::span<const int> candidates) {
  QDialog dialog(parent_);
  dialog.setWindowTitle(FromGbk(ElementChooserCaption(kind)));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(QStringLiteral("请选择ID:"), &dialog));
  auto* list = new QListWidget(&dialog);
  for (int id : candidates) list->addItem(QString::number(id));
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);

  ElementChoice choice;
  choice.ok = dialog.exec() == QDialog::Accepted;
  const QListWidgetItem* item = list->currentItem();
  if (item != nullptr && item->isSelected()) choice.id = item->text().toInt();
  return choice;
}

int QtUserDialogs::SelectIntersection(int preset) {
  IntersectionDialog dialog(parent_);
  dialog.setWindowTitle(QStringLiteral("请选择交点"));
  dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowCloseButtonHint);
  const bool single = preset == kSingleCandidatePreset;
  auto* layout = new QHBoxLayout(&dialog);
  auto* first = new QPushButton(single ? QStringLiteral("选择交点") : QStringLiteral("选择交点1"), &dialog);
  auto* second = new QPushButton(QStringLiteral("选择交点2"), &dialog);
  auto* none = new QPushButton(QStringLiteral("不选择交点"), &dialog);
  second->setEnabled(!single);
  for (QPushButton* b : {first, second, none}) {
    b->setAutoDefault(false);
    layout->addWidget(b);
  }
  int answer = kNoIntersection;
  QObject::connect(first, &QPushButton::clicked, &dialog, [&] { answer = kFirstIntersection; dialog.done(QDialog::Accepted); });
  QObject::connect(second, &QPushButton::clicked, &dialog, [&] { answer = kSecondIntersection; dialog.done(QDialog::Accepted); });
  QObject::connect(none, &QPushButton::clicked, &dialog, [&] { answer = kNoIntersection; dialog.done(QDialog::Accepted); });
  dialog.exec();
  return answer;
}

void QtUserDialogs::Beep(int, int durationMs) {
  BeepOnGuiThread();
  if (durationMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(durationMs));
}

void QtUserDialogs::MessageBeep(unsigned) { BeepOnGuiThread(); }
