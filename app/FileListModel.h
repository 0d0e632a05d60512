#pragma once

#include <QIdentityProxyModel>

class QFileDialog;

// The file list of Qt's own file dialog in the window's language: Qt formats the sizes and dates
// of its file model in the system's locale (English on a machine set up without a language) and
// names folders in English; this model shows them as the application's locale has them
// ("845 字节", "2024/3/5 08:30", "文件夹"), under Chinese column headings. It sits between the
// dialog's file model and its views (QFileDialog::setProxyModel); the desktop's own file dialog,
// where there is one, speaks the desktop's language and does not use it.
class CFileListModel : public QIdentityProxyModel {
 public:
  explicit CFileListModel(QObject* parent = nullptr) : QIdentityProxyModel(parent) {}

  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Gives Qt's own file dialog this model, room for its columns and Chinese labels and buttons for
  // its file mode and accept mode (set them first). Does nothing to a dialog that is the desktop's
  // own.
  static void UseIn(QFileDialog& dialog);
};
