/*
 * Chooses a calculator program and starts it on its own. Find walks the list from Candidates and
 * returns the first path that can be run, Configured reads the user's choice from the settings
 * store, and an empty string stands for "none" from one step to the next.
 */
#include "app/DesktopCalculator.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <string>

#include "network/UserDefinedSettings.h"
#include "platform/SingletonPtr.h"

namespace desktop_calculator {

QStringList Candidates(const QString& configured) {
  QStringList programs;
  if (!configured.trimmed().isEmpty()) programs << configured.trimmed();
  programs << QStringLiteral("gnome-calculator") << QStringLiteral("kcalc") << QStringLiteral("galculator")
           << QStringLiteral("xcalc");
  return programs;
}

QString Find(const QString& configured) {
  for (const QString& program : Candidates(configured)) {
    // A name with a slash is checked as a file and not searched for on the PATH; if it fails, the
    // next candidate is tried.
    if (program.contains(QLatin1Char('/'))) {
      const QFileInfo file(program);
      if (file.isFile() && file.isExecutable()) return file.absoluteFilePath();
      continue;
    }
    const QString found = QStandardPaths::findExecutable(program);
    if (!found.isEmpty()) return found;
  }
  return {};
}

QString Configured() {
  SingletonPtr<UserDefinedSettings> settings;
  const std::string* value = settings->Store().FindValue("Software\\Corvane\\Settings", "Calculator");
  return value != nullptr ? QString::fromStdString(*value) : QString();
}

// The program string is passed whole as one name, so spaces in it do not split off arguments.
bool Start(const QString& program) { return !program.isEmpty() && QProcess::startDetached(program, {}); }

}  // namespace desktop_calculator
