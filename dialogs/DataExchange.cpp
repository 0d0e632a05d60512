#include "dialogs/DataExchange.h"

#include <QLineEdit>
#include <QStackedWidget>
#include <QTabWidget>

#include <cmath>
#include <string>

#include "platform/CLocale.h"
#include "platform/TextCodec.h"
#include "platform/UserDialogs.h"

namespace ddx {

void Fail(QWidget* control, const QString& message) {
  platform::UserDialogs().MessageBox(platform::Utf8ToGbk(message.toStdString()), "Corvane",
                                     platform::IUserDialogs::kOk | platform::IUserDialogs::kIconWarning);
  if (control == nullptr) return;
  // A field on a hidden tab page cannot take the focus: show its page first.
  for (QWidget* w = control; w != nullptr && w->parentWidget() != nullptr; w = w->parentWidget()) {
    auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
    auto* tabs = stack != nullptr ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    if (tabs != nullptr) tabs->setCurrentWidget(w);
  }
  control->setFocus();
  if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->selectAll();
}

bool ReadInt(QLineEdit* edit, int& value) {
  bool ok = false;
  const int read = edit->text().trimmed().toInt(&ok);
  if (!ok) {
    Fail(edit, QStringLiteral("请键入一个整数。"));
    return false;
  }
  value = read;
  return true;
}

bool ReadUnsigned(QLineEdit* edit, unsigned& value) {
  const QString text = edit->text().trimmed();
  bool ok = !text.startsWith(QLatin1Char('-')) && !text.startsWith(QLatin1Char('+'));
  const unsigned read = ok ? text.toUInt(&ok) : 0;
  if (!ok) {
    Fail(edit, QStringLiteral("“请填入一个正整数。”"));
    return false;
  }
  value = read;
  return true;
}

bool ReadIntInRange(QLineEdit* edit, int& value, int low, int high) {
  int read = 0;
  if (!ReadInt(edit, read)) return false;
  if (read < low || read > high) {
    Fail(edit, QStringLiteral("“请填入一个在%1和%2之间的整数。”").arg(low).arg(high));
    return false;
  }
  value = read;
  return true;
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
  const std::string text = edit->text().trimmed().toStdString();
  char* end = nullptr;
  const double read = platform::StrtodC(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(read)) {
    Fail(edit, QStringLiteral("请键入一个数。"));
    return false;
  }
  value = read;
  return true;
}

bool ReadDoubleInRange(QLineEdit* edit, double& value, double low, double high) {
  double read = value;
  if (!ReadDouble(edit, read)) return false;
  if (read < low || read > high) {
    Fail(edit, QStringLiteral("“请填入一个在%1和%2之间的数字。”").arg(FormatDouble(low), FormatDouble(high)));
    return false;
  }
  value = read;
  return true;
}

void ShowDouble(QLineEdit* edit, double value, const char* format) {
  const QString text = QString::fromStdString(platform::FormatC(format, value));
  edit->setText(text);
  edit->setProperty(kShownText, text);
}

bool ReadText(QLineEdit* edit, QString& value, int maxChars) {
  const QString text = edit->text();
  if (text.size() > maxChars) {
    Fail(edit, QStringLiteral("“请填入不多于%1个的字符。”").arg(maxChars));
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
