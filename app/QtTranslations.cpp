#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool InstallQtTranslations(QTranslator& translator) {
  // Numbers, dates and sizes that Qt formats itself (the file dialog's columns) follow the default
  // locale, whatever the system's is.
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  if (!translator.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return false;
  return QCoreApplication::installTranslator(&translator);
}
