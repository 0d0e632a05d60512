/*
 * Gives Qt's own file dialog Chinese headings, sizes, dates and file kinds without touching the
 * file system model underneath. UseIn sets the labels, then hands the dialog's name filters to
 * SetFilters and installs the model as the dialog's proxy. From then on the views ask data and
 * headerData, which answer the display texts of the size, type and date columns themselves and
 * pass other requests to the base class. KindOf supplies the type text from the table below, the
 * stored filters or the extension, in that order. File mode, accept mode and name filters are read
 * once in UseIn, so they have to be set before it.
 */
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

// The files the runs, the toll tool and the network's saves know by name, and what they hold.
struct KnownFile {
  const char* name;
  // UTF-16 text, because KindOf reads it with QString::fromUtf16; the name beside it is plain
  // Latin-1.
  const char16_t* kind;
};
// KindOf searches this table before the dialog's filters, so demand.dat keeps its own kind even
// under a filter with *.dat.
constexpr KnownFile kKnownFiles[] = {
    {"dtaParam.dat", u"运行参数文件"},
    {"signal.txt", u"信号配时文件"},
    {"GradeLengthPCE.dat", u"坡度坡长PCE系数文件"},
    {"demand.dat", u"OD需求文件"},
    {"truck_demand.dat", u"货车OD需求文件"},
    {"BehavioralParameters.dat", u"行为参数文件"},
    {"incident.dat", u"事件文件"},
    {"flow.dat", u"检测器流量文件"},
    {"speed.dat", u"检测器速度文件"},
    {"est_lg_flow.dat", u"车道组流量文件"},
    {"socioeco.dat", u"出行者属性文件"},
    {"linktime.dat", u"路段行程时间文件"},
    {"paths.dat", u"路径集文件"},
    {"fmatrix.dat", u"OD转移矩阵文件"},
    {"varcov.dat", u"方差协方差文件"},
    {"tollName.dat", u"收费站名称文件"},
    {"tollOD.dat", u"收费站OD文件"},
    {"od_for_matlab.dat", u"Matlab格式收费站OD文件"},
    {"onRampFlow.dat", u"入口匝道流量文件"},
    {"offRampFlow.dat", u"出口匝道流量文件"},
    {"tt_between_ramps.dat", u"匝道间行程时间文件"},
    {"avg_tt.dat", u"平均行程时间文件"},
};

}  // namespace

// Replaces the earlier filters and keeps the dialog's order, which matters because KindOf takes
// the first match. Entries without a pattern list in brackets at the end are left out.
void CFileListModel::SetFilters(const QStringList& nameFilters) {
  filters_.clear();
  // Splits at the last pair of brackets: "路网 (新) (*.dat *.txt)" gives the kind "路网 (新)" and the
  // patterns "*.dat *.txt".
  static const QRegularExpression named(QStringLiteral("^(.*)\\(([^()]*)\\)\\s*$"));
  for (const QString& filter : nameFilters) {
    const QRegularExpressionMatch match = named.match(filter);
    if (!match.hasMatch()) continue;
    Filter kind{match.captured(1).trimmed(), {}};
    bool everything = false;
    for (const QString& pattern : match.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      // One catch-all pattern drops the whole filter, even beside narrower ones; otherwise its
      // name would stand for files of any kind.
      everything = everything || pattern == QStringLiteral("*") || pattern == QStringLiteral("*.*");
      // The converted wildcard is anchored at both ends, so *.dat takes A.DAT but not a.dat.bak.
      kind.patterns << QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                                          QRegularExpression::CaseInsensitiveOption);
    }
    if (!everything && !kind.kind.isEmpty()) filters_ << kind;
  }
}

QString CFileListModel::KindOf(const QString& name) const {
  for (const KnownFile& known : kKnownFiles)
    if (name.compare(QLatin1String(known.name), Qt::CaseInsensitive) == 0) return QString::fromUtf16(known.kind);
  for (const Filter& filter : filters_)
    for (const QRegularExpression& pattern : filter.patterns)
      if (pattern.match(name).hasMatch()) return filter.kind;
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  // A name without a dot, with its sole dot in front (".cfg") or with a dot at the end ("data.")
  // has no usable extension and gets the general word.
  if (dot <= 0 || dot + 1 == name.size()) return QStringLiteral("文件");
  return name.mid(dot + 1).toUpper() + QStringLiteral(" 文件");
}

QVariant CFileListModel::data(const QModelIndex& index, int role) const {
  const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
  // The cast gives null until a QFileSystemModel is the source, and then the base class answers.
  // Names pass through unchanged, as do icons, alignment and the other roles.
  if (role != Qt::DisplayRole || files == nullptr || !index.isValid() || index.column() == kName)
    return QIdentityProxyModel::data(index, role);
  // The file model knows only its own indexes, so the proxy's index has to be translated before
  // isDir, size or lastModified is asked.
  const QModelIndex source = mapToSource(index);
  const QLocale locale;
  switch (index.column()) {
    case kSize:
      if (files->isDir(source)) return QString();
      return locale.formattedDataSize(files->size(source));
    case kType:
      return files->isDir(source) ? QStringLiteral("文件夹") : KindOf(files->fileName(source.siblingAtColumn(kName)));
    case kModified: {
      const QDateTime modified = files->lastModified(source);
      // An invalid date leaves the switch and shows what the file model itself would show.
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
  auto* list = new CFileListModel(&dialog);
  list->SetFilters(dialog.nameFilters());
  dialog.setProxyModel(list);
  // Widens a small dialog to 780 by 460 but does not shrink a larger one.
  dialog.resize(std::max(dialog.width(), kDialogWidth), std::max(dialog.height(), kDialogHeight));
  auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  // Without the detail view there are no columns to size; the labels and the model are already set
  // by then.
  if (details == nullptr) return;
  // Each column as wide as what it typically shows; the names take what is left.
  const QFontMetrics metrics(details->font());
  QHeaderView* header = details->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(kName, QHeaderView::Stretch);
  // The sample texts are measured in the view's own font, with 24 pixels added for margins, so the
  // widths follow the font size.
  header->resizeSection(kSize, metrics.horizontalAdvance(QStringLiteral("1023.99 KiB")) + 24);
  header->resizeSection(kType, metrics.horizontalAdvance(QStringLiteral("Matlab格式收费站OD文件")) + 24);
  header->resizeSection(kModified, metrics.horizontalAdvance(QStringLiteral("2024/12/31 23:59")) + 24);
}
