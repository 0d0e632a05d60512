#include "dialogs/DataExchange.h"

#include <QLineEdit>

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

// ---- Decimal numbers (the signal optimisation dialog) ----

bool ReadDouble(QLineEdit* edit, double& value) {
  const std::string text = edit->text().trimmed().toStdString();
  char* end = nullptr;
  const double read = text.empty() ? 0.0 : platform::StrtodC(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(read)) {
    Fail(edit, QStringLiteral("请键入一个数。"));
    return false;
  }
  value = read;
  return true;
}

bool ReadDoubleInRange(QLineEdit* edit, double& value, double low, double high) {
  double read = 0.0;
  if (!ReadDouble(edit, read)) return false;
  if (read < low || read > high) {
    Fail(edit, QStringLiteral("“请填入一个在%1和%2之间的数字。”").arg(FormatDouble(low), FormatDouble(high)));
    return false;
  }
  value = read;
  return true;
}

QString FormatDouble(double value) { return QString::number(value, 'g', 15); }

}  // namespace ddx
