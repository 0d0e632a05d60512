#include "app/QtUserDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpacerItem>
#include <QThread>

#include <chrono>
#include <thread>
#include <vector>

#include "app/EditorDoc.h"
#include "app/FileListModel.h"
#include "dialogs/DataExchange.h"
#include "dialogs/DlgElementChoice.h"
#include "dialogs/DlgPathDisplay.h"
#include "dialogs/DlgPlanStartTime.h"
#include "dialogs/DlgSignalOptimization.h"
#include "dialogs/DlgSelectIntersection.h"
#include "dialogs/DlgStatTimeRange.h"
#include "platform/TextCodec.h"

namespace {

QString FromGbk(std::string_view gbk) { return QString::fromStdString(platform::GbkToUtf8(gbk)); }

using Dialogs = platform::IUserDialogs;

// The buttons of a message box flag set, in the order the default-button flags count them.
struct ButtonSpec {
  QMessageBox::StandardButton button;
  int id;
};
std::vector<ButtonSpec> ButtonsFor(unsigned flags) {
  switch (flags & Dialogs::kButtonsMask) {
    case Dialogs::kOkCancel: return {{QMessageBox::Ok, Dialogs::kIdOk}, {QMessageBox::Cancel, Dialogs::kIdCancel}};
    case Dialogs::kAbortRetryIgnore:
      return {{QMessageBox::Abort, Dialogs::kIdAbort},
              {QMessageBox::Retry, Dialogs::kIdRetry},
              {QMessageBox::Ignore, Dialogs::kIdIgnore}};
    case Dialogs::kYesNoCancel:
      return {{QMessageBox::Yes, Dialogs::kIdYes},
              {QMessageBox::No, Dialogs::kIdNo},
              {QMessageBox::Cancel, Dialogs::kIdCancel}};
    case Dialogs::kYesNo: return {{QMessageBox::Yes, Dialogs::kIdYes}, {QMessageBox::No, Dialogs::kIdNo}};
    case Dialogs::kRetryCancel:
      return {{QMessageBox::Retry, Dialogs::kIdRetry}, {QMessageBox::Cancel, Dialogs::kIdCancel}};
    default: return {{QMessageBox::Ok, Dialogs::kIdOk}};
  }
}

QMessageBox::Icon IconFor(unsigned flags) {
  switch (flags & Dialogs::kIconMask) {
    case Dialogs::kIconError: return QMessageBox::Critical;
    case Dialogs::kIconQuestion: return QMessageBox::Question;
    case Dialogs::kIconWarning: return QMessageBox::Warning;
    case Dialogs::kIconInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

// A text of more lines than a message box can show keeps its first line as the box's text and
// shows the rest in a scrolling list above the buttons.
constexpr int kMaxBoxLines = 20;
void MakeScrollable(QMessageBox& box, const QString& text) {
  const QStringList lines = text.split(QLatin1Char('\n'));
  if (lines.size() <= kMaxBoxLines) return;
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  auto* buttons = box.findChild<QDialogButtonBox*>();
  if (grid == nullptr || buttons == nullptr) return;
  box.setText(lines.front());
  auto* rest = new QPlainTextEdit(lines.mid(1).join(QLatin1Char('\n')), &box);
  rest->setObjectName(QStringLiteral("messageLines"));
  rest->setReadOnly(true);
  rest->setLineWrapMode(QPlainTextEdit::NoWrap);
  rest->setMinimumSize(560, 280);
  int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
  grid->getItemPosition(grid->indexOf(buttons), &row, &column, &rowSpan, &columnSpan);
  grid->removeWidget(buttons);
  grid->addWidget(rest, row, 0, 1, grid->columnCount());
  grid->addWidget(buttons, row + 1, column, rowSpan, columnSpan);
}

// Room a title bar takes besides its caption: the window icon and the buttons beside it.
constexpr int kTitleBarRoom = 160;

// A box of a short text is narrow: it is made wide enough to show its whole caption in the title
// bar ("Corvane", not "Cor…ne"). The box takes its size from its layout as it shows, so the
// width goes into the layout.
void KeepCaptionWhole(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (grid == nullptr) return;
  QFont title = box.font();
  title.setBold(true);
  const int width = QFontMetrics(title).horizontalAdvance(box.windowTitle()) + kTitleBarRoom;
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                grid->columnCount());
}

void BeepOnGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  if (QThread::currentThread() == app->thread()) {
    QApplication::beep();
  } else {
    QMetaObject::invokeMethod(app, [] { QApplication::beep(); }, Qt::QueuedConnection);
  }
}

}  // namespace

template <class Result, class Ask>
Result QtUserDialogs::OnGui(Ask ask) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || QThread::currentThread() == app->thread()) return ask();
  // Asked from the worker: shown on the GUI thread, the worker waiting for the answer.
  Result result{};
  if (guiCall_) {
    guiCall_([&] { result = ask(); });
  } else {
    QMetaObject::invokeMethod(app, [&] { result = ask(); }, Qt::BlockingQueuedConnection);
  }
  return result;
}

int QtUserDialogs::MessageBox(std::string_view text, std::string_view caption, unsigned flags) {
  return OnGui<int>([&] { return ShowMessageBox(text, caption, flags); });
}

QWidget* QtUserDialogs::MessageOwner() const {
  // A field that refused what was typed: its dialog, whichever window is active meanwhile.
  if (QWidget* refusing = ddx::RefusingWindow(); refusing != nullptr && refusing->isVisible()) return refusing;
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  // A modeless dialog (the phase dialog, a property dialog) whose button or field led to the
  // message.
  QWidget* active = QApplication::activeWindow();
  if (active != nullptr && active != parent_ && active->isVisible() && qobject_cast<QDialog*>(active) != nullptr)
    return active;
  return parent_;
}

int QtUserDialogs::ShowMessageBox(std::string_view text, std::string_view caption, unsigned flags) {
  const QString shown = FromGbk(text);
  const QPointer<QWidget> owner = MessageOwner();
  // On the heap: a modeless dialog it stands over may be closed and deleted while the box is up (its
  // element removed by a step of the animation), and takes the box along.
  const QPointer<QMessageBox> box =
      new QMessageBox(IconFor(flags), FromGbk(caption), shown, QMessageBox::NoButton, owner);
  const std::vector<ButtonSpec> buttons = ButtonsFor(flags);
  for (const ButtonSpec& spec : buttons) box->addButton(spec.button);
  MakeScrollable(*box, shown);
  KeepCaptionWhole(*box);
  const int defaultId = DefaultButton(flags);
  for (const ButtonSpec& spec : buttons) {
    if (spec.id == defaultId) box->setDefaultButton(spec.button);
  }
  // Escape answers Cancel where there is one, else the only button.
  if (buttons.size() == 1) box->setEscapeButton(buttons.front().button);
  const auto pressed = static_cast<QMessageBox::StandardButton>(box->exec());
  delete box.data();
  // Answered, the box gives the activation back to the dialog it stood over, so that the next
  // keys reach that dialog and not the main window behind it.
  if (!owner.isNull() && owner != parent_ && owner->isVisible()) owner->activateWindow();
  for (const ButtonSpec& spec : buttons) {
    if (spec.button == pressed) return spec.id;
  }
  return buttons.size() == 1 ? buttons.front().id : kIdCancel;
}

platform::IUserDialogs::ElementChoice QtUserDialogs::ChooseElement(std::string_view kind, std::span<const int> candidates) {
  return OnGui<ElementChoice>([&] { return ShowElementChoice(kind, candidates); });
}

platform::IUserDialogs::ElementChoice QtUserDialogs::ShowElementChoice(std::string_view kind,
                                                                      std::span<const int> candidates) {
  CDlgElementChoice dialog(parent_);
  dialog.SetCaption(QString::fromStdString(platform::GbkToUtf8(kind)));
  dialog.SetCandidates(std::vector<int>(candidates.begin(), candidates.end()));
  ElementChoice choice;
  choice.ok = dialog.exec() == QDialog::Accepted;
  choice.id = dialog.GetChoice();
  return choice;
}

int QtUserDialogs::SelectIntersection(int preset) {
  return OnGui<int>([&] {
    CDlgSelectIntersection dialog(parent_, view_);
    dialog.m_nChoice = preset;
    if (intersectionArea_) dialog.SetArea(intersectionArea_());
    dialog.exec();
    return dialog.m_nChoice;
  });
}

platform::IUserDialogs::StatTimeRange QtUserDialogs::RequestStatTimeRange(const StatTimeRange& initial) {
  return OnGui<StatTimeRange>([&] { return ShowStatTimeRange(initial); });
}

platform::IUserDialogs::PathDisplayChoice QtUserDialogs::RequestPathDisplay(int origin, int destination) {
  return OnGui<PathDisplayChoice>([&] {
    CDlgPathDisplay dialog(parent_);
    dialog.SetNodes(origin, destination);
    PathDisplayChoice answer;
    answer.ok = dialog.exec() == QDialog::Accepted;
    long o = origin, d = destination;
    answer.showAll = dialog.GetNodes(o, d);
    answer.origin = static_cast<int>(o);
    answer.destination = static_cast<int>(d);
    return answer;
  });
}

platform::IUserDialogs::SignalOptimisation QtUserDialogs::RequestSignalOptimisation(const SignalOptimisation& initial) {
  return OnGui<SignalOptimisation>([&] {
    CDlgSignalOptimization dialog(parent_);
    dialog.m_nPIChoice = initial.piChoice;
    dialog.m_dPIFactor = initial.piFactor;
    // Bounds of 0 and 0: every plan kept its cycle last time; the dialog's own bounds are proposed.
    if (initial.cycleLowerBound != 0 || initial.cycleUpperBound != 0) {
      dialog.m_bSameCycle = true;
      dialog.m_nCycleLowerBound = initial.cycleLowerBound;
      dialog.m_nCycleUpperBound = initial.cycleUpperBound;
    }
    SignalOptimisation answer = initial;
    answer.ok = dialog.exec() == QDialog::Accepted;
    if (answer.ok)
      dialog.GetSettings(answer.piChoice, answer.piFactor, answer.cycleLowerBound, answer.cycleUpperBound);
    return answer;
  });
}

platform::IUserDialogs::PlanStartTime QtUserDialogs::RequestPlanStartTime(std::time_t initial) {
  return OnGui<PlanStartTime>([&] {
    CDlgPlanStartTime dialog(parent_);
    dialog.SetStartTime(CSimTime(initial));
    PlanStartTime answer{false, initial};
    answer.ok = dialog.exec() == QDialog::Accepted;
    if (answer.ok) answer.time = dialog.GetStartTime().value;
    return answer;
  });
}

std::optional<std::string> QtUserDialogs::RequestFileName(const FileRequest& request) {
  return OnGui<std::optional<std::string>>([&]() -> std::optional<std::string> {
    const QString folder = QFile::decodeName(request.folder.c_str());
    const QString name = QFile::decodeName(request.fileName.c_str());
    const QString start = folder.isEmpty() ? name : name.isEmpty() ? folder : QDir(folder).filePath(name);
    QFileDialog dialog(parent_, FromGbk(request.title), start, CEditorDoc::QtFilter(platform::GbkToUtf8(request.filter)));
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (request.save && !request.askBeforeReplacing) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    QString suffix = QString::fromStdString(request.defaultExtension);
    suffix.remove(QLatin1Char('*')).remove(QLatin1Char('.'));
    if (!suffix.isEmpty()) dialog.setDefaultSuffix(suffix);
    CFileListModel::UseIn(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return QFile::encodeName(dialog.selectedFiles().front()).toStdString();
  });
}

std::optional<std::string> QtUserDialogs::RequestFolder(const FolderRequest& request) {
  return OnGui<std::optional<std::string>>([&]() -> std::optional<std::string> {
    QFileDialog dialog(parent_, FromGbk(request.title), QFile::decodeName(request.folder.c_str()));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The files stay in sight (which folder holds what), but only a folder can be chosen.
    dialog.setFileMode(QFileDialog::Directory);
    CFileListModel::UseIn(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return QFile::encodeName(dialog.selectedFiles().front()).toStdString();
  });
}

platform::IUserDialogs::StatTimeRange QtUserDialogs::ShowStatTimeRange(const StatTimeRange& initial) {
  CDlgStatTimeRange dialog(parent_);
  dialog.m_date = CSimTime(initial.date);
  dialog.m_startTime = CSimTime(initial.start);
  dialog.m_endTime = CSimTime(initial.end);
  dialog.m_nMinutes = initial.minutes;
  StatTimeRange answer = initial;
  answer.ok = dialog.exec() == QDialog::Accepted;
  if (!answer.ok) return answer;
  CSimTime date, start, end;
  dialog.GetRange(date, start, end, answer.minutes);
  answer.date = date.value;
  answer.start = start.value;
  answer.end = end.value;
  return answer;
}

void QtUserDialogs::Beep(int, int durationMs) {
  BeepOnGuiThread();
  if (durationMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(durationMs));
}

void QtUserDialogs::MessageBeep(unsigned) { BeepOnGuiThread(); }
