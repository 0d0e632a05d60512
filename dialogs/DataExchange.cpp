#include "dialogs/DataExchange.h"

#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTabWidget>

#include <cmath>
#include <limits>
#include <string>

#include "platform/CLocale.h"
#include "platform/TextCodec.h"
#include "platform/UserDialogs.h"

namespace ddx {

namespace {

QPointer<QWidget> refusingWindow;

}  // namespace

QWidget* RefusingWindow() { return refusingWindow.data(); }

void Fail(QWidget* control, const QString& message) {
  const QPointer<QWidget> field(control);
  const QPointer<QWidget> window(control != nullptr ? control->window() : nullptr);
  const QPointer<QWidget> outer = refusingWindow;
  refusingWindow = window;
  // Under the caption of the program's other messages.
  platform::UserDialogs().MessageBox(platform::Utf8ToGbk(message.toStdString()), platform::Utf8ToGbk("提示"),
                                     platform::IUserDialogs::kOk | platform::IUserDialogs::kIconWarning);
  refusingWindow = outer;
  // The field may have gone with its window while the message was up.
  if (field.isNull()) return;
  // A field on a hidden tab page cannot take the focus: show its page first.
  for (QWidget* w = field; w != nullptr && w->parentWidget() != nullptr; w = w->parentWidget()) {
    auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
    auto* tabs = stack != nullptr ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    if (tabs != nullptr) tabs->setCurrentWidget(w);
  }
  // The focus of a window that is not the active one waits there: the dialog that refused is made
  // the active window again, or a modeless dialog's keys would go to the main window (where Delete
  // removes the selection the dialog edits).
  if (!window.isNull() && window->isVisible()) window->activateWindow();
  field->setFocus();
  if (auto* edit = qobject_cast<QLineEdit*>(field.data())) edit->selectAll();
}

QString IntProblem(const QString& text, int low, int high, int& value) {
  bool ok = false;
  const int read = text.trimmed().toInt(&ok);
  if (!ok) return QStringLiteral("请键入一个整数。");
  if (read < low || read > high) return IntRangeMessage(low, high);
  value = read;
  return {};
}

QString DoubleProblem(const QString& text, double low, double high, double& value) {
  const std::string trimmed = text.trimmed().toStdString();
  char* end = nullptr;
  const double read = platform::StrtodC(trimmed.c_str(), &end);
  if (trimmed.empty() || end != trimmed.c_str() + trimmed.size() || !std::isfinite(read)) {
    return QStringLiteral("请键入一个数。");
  }
  if (read < low || read > high) return DoubleRangeMessage(low, high);
  value = read;
  return {};
}

QString DoubleRangeMessage(double low, double high) {
  return QStringLiteral("请填入一个在%1和%2之间的数字。").arg(FormatDouble(low), FormatDouble(high));
}

QString IntRangeMessage(int low, int high) { return QStringLiteral("请填入一个在%1和%2之间的整数。").arg(low).arg(high); }

bool ReadInt(QLineEdit* edit, int& value) {
  return ReadIntInRange(edit, value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

bool ReadUnsigned(QLineEdit* edit, unsigned& value) {
  const QString text = edit->text().trimmed();
  bool ok = !text.startsWith(QLatin1Char('-')) && !text.startsWith(QLatin1Char('+'));
  const unsigned read = ok ? text.toUInt(&ok) : 0;
  if (!ok) {
    Fail(edit, QStringLiteral("请填入一个正整数。"));
    return false;
  }
  value = read;
  return true;
}

bool ReadIntInRange(QLineEdit* edit, int& value, int low, int high) {
  const QString problem = IntProblem(edit->text(), low, high, value);
  if (problem.isEmpty()) return true;
  Fail(edit, problem);
  return false;
}

// ---- decimals and texts ----

namespace {

// The edit's property holding the text ShowDouble put there.
constexpr const char* kShownText = "ddxShownText";

bool StillShown(const QLineEdit* edit) {
  const QVariant shown = edit->property(kShownText);
  return shown.isValid() && shown.toString() == edit->text();
}

}  // namespace

bool ReadDouble(QLineEdit* edit, double& value) {
  if (StillShown(edit)) return true;
  const QString problem = DoubleProblem(edit->text(), -std::numeric_limits<double>::infinity(),
                                        std::numeric_limits<double>::infinity(), value);
  if (problem.isEmpty()) return true;
  Fail(edit, problem);
  return false;
}

bool ReadDoubleInRange(QLineEdit* edit, double& value, double low, double high) {
  // A value kept because its text was left alone is checked too.
  if (StillShown(edit)) {
    if (value >= low && value <= high) return true;
    Fail(edit, DoubleRangeMessage(low, high));
    return false;
  }
  const QString problem = DoubleProblem(edit->text(), low, high, value);
  if (problem.isEmpty()) return true;
  Fail(edit, problem);
  return false;
}

void ShowDouble(QLineEdit* edit, double value, const char* format) {
  const QString text = QString::fromStdString(platform::FormatC(format, value));
  edit->setText(text);
  edit->setProperty(kShownText, text);
}

bool ReadText(QLineEdit* edit, QString& value, int maxChars) {
  const QString text = edit->text();
  if (text.size() > maxChars) {
    Fail(edit, QStringLiteral("请填入不多于%1个的字符。").arg(maxChars));
    return false;
  }
  value = text;
  return true;
}

bool ReadNumberText(QLineEdit* edit, QString& value, int maxChars, double low, double high) {
  QString text;
  if (!ReadText(edit, text, maxChars)) return false;
  double number = 0.0;
  // Only numbers within the range stand in the text: the range says what to type, also instead
  // of a text that is no number.
  if (!DoubleProblem(text, low, high, number).isEmpty()) {
    Fail(edit, DoubleRangeMessage(low, high));
    return false;
  }
  value = text;
  return true;
}

void ShowText(QLineEdit* edit, const QString& value, int maxChars) {
  // A longer text is shown whole (a limit would cut it), and refused by ReadText unless shortened.
  edit->setMaxLength(value.size() > maxChars ? 32767 : maxChars);
  edit->setText(value);
}

QString FormatDouble(double value) { return QString::number(value, 'g', 15); }

// ---- single precision ----

bool ReadFloat(QLineEdit* edit, float& value) {
  double read = value;
  if (!ReadDouble(edit, read)) return false;
  // A number beyond the float range is no number for a float member.
  if (!std::isfinite(static_cast<float>(read))) {
    Fail(edit, QStringLiteral("请键入一个数。"));
    return false;
  }
  value = static_cast<float>(read);
  return true;
}

}  // namespace ddx
