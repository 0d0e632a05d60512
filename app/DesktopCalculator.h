#pragma once

#include <QString>
#include <QStringList>

// The desktop's calculator, started as a program of its own (never through a shell): the one the
// user settings name under "Calculator" (a program name or path, no arguments), else the first of
// the usual desktop calculators that is on the PATH.
namespace desktop_calculator {

// The programs tried, in order: the configured one (when set), then gnome-calculator, kcalc,
// galculator and xcalc.
QStringList Candidates(const QString& configured);
// The first candidate that is an executable file (found on the PATH for a bare name); empty when
// there is none.
QString Find(const QString& configured);
// The program the settings name, empty when they name none.
QString Configured();
// Starts the program detached, with no arguments; false when it could not be started.
bool Start(const QString& program);

}  // namespace desktop_calculator
