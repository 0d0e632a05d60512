#pragma once

class QTranslator;

// Makes Chinese (China) the application's locale and loads Qt's own Chinese translations (the
// standard buttons, the file and colour dialogs) into `translator`, installed in the application,
// so that what Qt draws itself speaks the window's language: texts, dates and sizes. False when
// the translations are not installed on this system (the locale is Chinese all the same).
bool InstallQtTranslations(QTranslator& translator);
