#pragma once

#include <QString>

class QLineEdit;
class QWidget;

// Moving numbers from a dialog's edits into its members, with the standard messages of a failed
// exchange: the user is told (caption "Corvane", through the platform dialogs so that tests can
// answer), the focus goes to the offending edit with its text selected, and the caller keeps the
// dialog open.
namespace ddx {

// Whitespace around the number is allowed; anything else that is not a whole int fails with
// "请键入一个整数。".
bool ReadInt(QLineEdit* edit, int& value);
// A whole number from 0 up; otherwise "“请填入一个正整数。”".
bool ReadUnsigned(QLineEdit* edit, unsigned& value);
// ReadInt, then the range check "“请填入一个在%1和%2之间的整数。”" with the bounds put in.
bool ReadIntInRange(QLineEdit* edit, int& value, int low, int high);

// Tells the user `message` (UTF-16) and puts the focus on `control`.
void Fail(QWidget* control, const QString& message);

// ---- Decimal numbers (the signal optimisation dialog) ----
// A whole decimal number (white space around it allowed, '.' as the decimal point whatever the
// locale); otherwise "请键入一个数。".
bool ReadDouble(QLineEdit* edit, double& value);
// ReadDouble, then the range check "“请填入一个在%1和%2之间的数字。”" with the bounds put in.
bool ReadDoubleInRange(QLineEdit* edit, double& value, double low, double high);
// The text an edit shows for a decimal: up to 15 significant digits, no trailing zeros ("0.1").
QString FormatDouble(double value);

}  // namespace ddx
