#pragma once

#include <QString>

class QLineEdit;
class QWidget;

// Moving numbers from a dialog's edits into its members, with the standard messages of a failed
// exchange: the user is told (caption "Corvane", through the platform dialogs so that tests can
// answer), the focus goes to the offending edit with its text selected, and the caller keeps the
// dialog open.
namespace ddx {

// The checks behind the reads below, for texts typed elsewhere (a grid's cells): why `text` is
// not a value of the kind, or empty when it is (and `value` then holds it). One place builds the
// messages, so every field and cell says the same.
// A whole int, white space around it allowed: "请键入一个整数。", then "请填入一个在%1和%2之间的整数。".
QString IntProblem(const QString& text, int low, int high, int& value);
// A finite number in the C locale's notation: "请键入一个数。", then "请填入一个在%1和%2之间的数字。"
// (bounds as FormatDouble gives them).
QString DoubleProblem(const QString& text, double low, double high, double& value);
// The range message alone, for a number that was read elsewhere.
QString DoubleRangeMessage(double low, double high);
// The same for a whole number: "请填入一个在%1和%2之间的整数。".
QString IntRangeMessage(int low, int high);

// Whitespace around the number is allowed; anything else that is not a whole int fails with
// "请键入一个整数。".
bool ReadInt(QLineEdit* edit, int& value);
// A whole number from 0 up; otherwise "请填入一个正整数。".
bool ReadUnsigned(QLineEdit* edit, unsigned& value);
// ReadInt, then the range check "请填入一个在%1和%2之间的整数。" with the bounds put in.
bool ReadIntInRange(QLineEdit* edit, int& value, int low, int high);

// Tells the user `message` (UTF-16, under the caption "提示") and puts the focus on `control`,
// bringing forward the tab page that holds it. The message stands over the control's window, and
// once it is answered that window is the active one again: the next keys go to the field, not to
// the main window behind a modeless dialog.
void Fail(QWidget* control, const QString& message);
// The window of the field whose refusal Fail is telling, while its message is up; null otherwise.
// The application's message box stands over it.
QWidget* RefusingWindow();

// ---- decimals and texts (the element property dialogs) ----
// A decimal number, white space around it allowed: the whole text must be a finite number in
// the C locale's notation ("1e3", ".5"); otherwise "请键入一个数。". While the edit still shows
// the text ShowDouble put there, `value` is left as it is: a number shown rounded ("%.4f") and
// left alone keeps its full value when the dialog is confirmed.
bool ReadDouble(QLineEdit* edit, double& value);
// ReadDouble, then the range check "请填入一个在%1和%2之间的数字。" (bounds as "%.15g"); a value
// kept because its text was left alone is checked too.
bool ReadDoubleInRange(QLineEdit* edit, double& value, double low, double high);
// Puts `value` into the edit with the printf `format` (C locale) and remembers the text shown.
void ShowDouble(QLineEdit* edit, double value, const char* format = "%.15g");
// A text of at most `maxChars` characters; otherwise "请填入不多于%1个的字符。".
bool ReadText(QLineEdit* edit, QString& value, int maxChars);
// ReadText, then the text must be a number within [low, high], or the range message is shown
// (for a text that is no number too): a position typed as text.
bool ReadNumberText(QLineEdit* edit, QString& value, int maxChars, double low, double high);
// Puts the text into the edit and keeps what can be typed there to `maxChars` characters (a text
// already longer is shown whole).
void ShowText(QLineEdit* edit, const QString& value, int maxChars);
// The text an edit shows for a decimal: up to 15 significant digits, no trailing zeros ("0.1").
QString FormatDouble(double value);

// ---- single precision (the demand and preference sheets) ----
// ReadDouble into a float member.
bool ReadFloat(QLineEdit* edit, float& value);

}  // namespace ddx
