#pragma once

class QTranslator;

// Loads Qt's own Chinese translations (the standard buttons, the file and colour dialogs) into
// `translator` and installs it in the application, so that what Qt draws itself speaks the
// window's language. False when the translations are not installed on this system.
bool InstallQtTranslations(QTranslator& translator);
