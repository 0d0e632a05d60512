#pragma once

#include <QIdentityProxyModel>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

class QFileDialog;

// The file list of Qt's own file dialog in the window's language: Qt formats the sizes and dates
// of its file model in the system's locale (English on a machine set up without a language) and
// names folders in English; this model shows them as the application's locale has them
// ("845 字节", "2024/3/5 08:30", "文件夹"), under Chinese column headings. It sits between the
// dialog's file model and its views (QFileDialog::setProxyModel); the desktop's own file dialog,
// where there is one, speaks the desktop's language and does not use it.
//
// Its type column names each file by what it is to the application, never by what the system
// guesses from its contents (a parameter file with "//" comments is no C source): a file the
// runs know by name (dtaParam.dat, BehavioralParameters.dat ...) by its kind, another by the
// first of the dialog's filters that takes it ("Corvane格式路网文件"), the rest by their extension
// ("DAT 文件").
class CFileListModel : public QIdentityProxyModel {
 public:
  explicit CFileListModel(QObject* parent = nullptr) : QIdentityProxyModel(parent) {}

  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The dialog's filters, as Qt has them ("Corvane格式路网文件 (*.dat *.txt)"); a filter that
  // takes every file names none.
  void SetFilters(const QStringList& nameFilters);
  // What the type column says of a file called `name`.
  QString KindOf(const QString& name) const;

  // Gives Qt's own file dialog this model, room for its columns and Chinese labels and buttons for
  // its file mode and accept mode (set them first). Does nothing to a dialog that is the desktop's
  // own.
  static void UseIn(QFileDialog& dialog);

 private:
  struct Filter {
    QString kind;
    QList<QRegularExpression> patterns;
  };
  QList<Filter> filters_;
};
