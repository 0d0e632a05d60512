#include "app/FileListModel.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QTreeView>

#include <algorithm>

namespace {

// The file model's columns.
enum Column { kName = 0, kSize = 1, kType = 2, kModified = 3 };

// Room the dialog keeps for its four columns, so that none of them is cut short.
constexpr int kDialogWidth = 780;
constexpr int kDialogHeight = 460;

}  // namespace

QVariant CFileListModel::data(const QModelIndex& index, int role) const {
  const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
  if (role != Qt::DisplayRole || files == nullptr || !index.isValid() || index.column() == kName)
    return QIdentityProxyModel::data(index, role);
  const QModelIndex source = mapToSource(index);
  const QLocale locale;
  switch (index.column()) {
    case kSize:
      if (files->isDir(source)) return QString();
      return locale.formattedDataSize(files->size(source));
    case kType:
      if (files->isDir(source)) return QStringLiteral("文件夹");
      break;
    case kModified: {
      const QDateTime modified = files->lastModified(source);
      if (modified.isValid()) return locale.toString(modified, QLocale::ShortFormat);
      break;
    }
    default: break;
  }
  return QIdentityProxyModel::data(index, role);
}

QVariant CFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
    switch (section) {
      case kName: return QStringLiteral("名称");
      case kSize: return QStringLiteral("大小");
      case kType: return QStringLiteral("类型");
      case kModified: return QStringLiteral("修改日期");
      default: break;
    }
  }
  return QIdentityProxyModel::headerData(section, orientation, role);
}

void CFileListModel::UseIn(QFileDialog& dialog) {
  // The rest of what Qt's own dialog says (its title, tool tips, menus) comes from Qt's Chinese
  // translations (InstallQtTranslations); the labels and buttons are Chinese without them too.
  const bool folder = dialog.fileMode() == QFileDialog::Directory;
  dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("查找范围："));
  dialog.setLabelText(QFileDialog::FileName, folder ? QStringLiteral("文件夹：") : QStringLiteral("文件名："));
  dialog.setLabelText(QFileDialog::FileType, QStringLiteral("文件类型："));
  dialog.setLabelText(QFileDialog::Accept, folder                                           ? QStringLiteral("选择")
                                           : dialog.acceptMode() == QFileDialog::AcceptSave ? QStringLiteral("保存")
                                                                                            : QStringLiteral("打开"));
  dialog.setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
  dialog.setProxyModel(new CFileListModel(&dialog));
  dialog.resize(std::max(dialog.width(), kDialogWidth), std::max(dialog.height(), kDialogHeight));
  auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (details == nullptr) return;
  // Each column as wide as what it typically shows; the names take what is left.
  const QFontMetrics metrics(details->font());
  QHeaderView* header = details->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(kName, QHeaderView::Stretch);
  header->resizeSection(kSize, metrics.horizontalAdvance(QStringLiteral("1023.99 KiB")) + 24);
  header->resizeSection(kType, metrics.horizontalAdvance(QStringLiteral("Matlab 源代码文件")) + 24);
  header->resizeSection(kModified, metrics.horizontalAdvance(QStringLiteral("2024/12/31 23:59")) + 24);
}
