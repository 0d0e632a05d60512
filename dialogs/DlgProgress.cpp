#include "dialogs/DlgProgress.h"

#include <QAccessible>
#include <QApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <new>

#include "core/RunFeedback.h"
#include "platform/TextCodec.h"

namespace {

constexpr int kPollMs = 100;

const char16_t* const kCaptions[] = {
    nullptr,
    u"网络路径计算",
    u"历史OD矩阵加载",
    u"基于RLS算法的系统参数离线标定",
    u"基于SPSA算法的系统参数离线标定",
    u"实时交通估计与预测",
    u"生成Corvane格式的仿真输出数据",
    u"生成Matlab格式的仿真输出数据",
    u"带在线参数校正的实时交通估计与预测",
    u"区域网络多时段信号配时参数随机优化",
};

bool IsSpsaTask(int code) { return code == 4 || code == 9; }

bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

// While it lives, user input reaches only `open`, modal windows and the popups they open.
class CInputBlock : public QObject {
 public:
  explicit CInputBlock(QWidget* open) : open_(open) { qApp->installEventFilter(this); }
  ~CInputBlock() override { qApp->removeEventFilter(this); }
  CInputBlock(const CInputBlock&) = delete;
  CInputBlock& operator=(const CInputBlock&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!watched->isWidgetType() || !IsUserInput(event->type())) return false;
    const QWidget* window = static_cast<QWidget*>(watched)->window();
    if (window->windowType() == Qt::Popup && window->parentWidget() != nullptr) window = window->parentWidget()->window();
    if (window == open_ || window->isModal()) return false;
    // Taken by the window in focus, so that no shortcut of it fires either.
    if (event->type() == QEvent::ShortcutOverride) event->accept();
    return true;
  }

 private:
  const QWidget* open_;
};

}  // namespace

CDlgProgress::CDlgProgress(CRunFeedback& feedback, int taskCode, std::function<bool()> taskEnded, QWidget* parent)
    : QDialog(parent), feedback_(feedback), taskCode_(taskCode), taskEnded_(std::move(taskEnded)) {
  setWindowTitle(QStringLiteral("进度显示"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  status_ = new QLabel(QStringLiteral("当前进度"), this);
  status_->setObjectName(QStringLiteral("1169"));
  status_->setMinimumWidth(320);
  status_->setWordWrap(true);
  layout->addWidget(status_);
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("1167"));
  bar_->setRange(0, 0);  // busy until a total is known
  layout->addWidget(bar_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  cancel_ = new QPushButton(QStringLiteral("取消"), this);
  cancel_->setObjectName(QStringLiteral("2"));
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);
  connect(cancel_, &QPushButton::clicked, this, &CDlgProgress::OnCancel);
  timer_ = new QTimer(this);
  timer_->setInterval(kPollMs);
  connect(timer_, &QTimer::timeout, this, &CDlgProgress::OnTimer);
  // Made once, with the dialog: a showing makes nothing a refusal of memory could leave half made.
  connect(this, &QDialog::finished, this, &CDlgProgress::OnFinished);
  // What hiding the dialog and its controls tells the accessibility of each is made now, where a
  // refusal passes to whoever opens the dialog: hidden later (as the dialog closes, or goes),
  // each finds its own made.
  QAccessible::queryAccessibleInterface(this);
  for (QWidget* child : findChildren<QWidget*>()) QAccessible::queryAccessibleInterface(child);
}

void CDlgProgress::Begin(int taskCode) {
  taskCode_ = taskCode;
  total_ = 0;
  done_ = 0;
  cancelling_ = false;
  closingNote_.clear();
  initialised_ = false;
  setWindowTitle(QStringLiteral("进度显示"));
  status_->setText(QStringLiteral("当前进度"));
  bar_->setRange(0, 0);
  bar_->reset();
  cancel_->setEnabled(true);
}

void CDlgProgress::EndShowing() {
  timer_->stop();
  if (!isVisible()) return;
  try {
    hide();
    return;
  } catch (const std::bad_alloc&) {
  }
  room_.Release();
  hide();
}

QString CDlgProgress::CaptionOf(int taskCode) {
  if (taskCode >= 1 && taskCode < static_cast<int>(std::size(kCaptions))) return QString::fromUtf16(kCaptions[taskCode]);
  return QStringLiteral("进度显示");
}

void CDlgProgress::Run() {
  // Whole again only once this showing has ended as it should.
  whole_ = false;
  CInputBlock block(this);
  QEventLoop loop;
  // The loop is this showing's, known to the dialog's one connection to its end (OnFinished) only
  // while it runs.
  struct Showing {
    CDlgProgress& dialog;
    ~Showing() { dialog.loop_ = nullptr; }
  } showing{*this};
  closed_ = false;
  loop_ = &loop;
  setWindowModality(Qt::NonModal);
  show();
  raise();
  activateWindow();
  if (!closed_) loop.exec(QEventLoop::DialogExec);
  whole_ = true;
}

void CDlgProgress::OnFinished() {
  closed_ = true;
  if (loop_ != nullptr) loop_->quit();
}

void CDlgProgress::SetClosingNote(const QString& text) {
  closingNote_ = text;
  if (!cancelling_) status_->setText(text);
}

void CDlgProgress::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!initialised_) OnInitDialog();
}

void CDlgProgress::OnInitDialog() {
  initialised_ = true;
  setWindowTitle(CaptionOf(taskCode_));
  timer_->start();
  // A task that ended before the dialog came up closes it at once.
  QTimer::singleShot(0, this, &CDlgProgress::OnTimer);
}

void CDlgProgress::OnTimer() {
  if (IsSpsaTask(taskCode_)) {
    if (total_ == 0 && feedback_.GetSpsaTotal() > 0) total_ = feedback_.GetSpsaTotal();
    if (total_ > 0) {
      done_ = std::clamp(feedback_.GetSpsaCount() - 1, 0, total_);
      if (!cancelling_ && closingNote_.isEmpty())
        status_->setText(QStringLiteral("SPSA算法当前迭代次数: %1/%2").arg(done_).arg(total_));
    }
  } else if (taskCode_ >= 2 && taskCode_ <= 8) {
    if (total_ == 0 && feedback_.GetTotal() > 0) total_ = feedback_.GetTotal();
    if (total_ > 0) done_ = std::clamp(feedback_.GetDone(), 0, total_);
  }
  if (total_ > 0) {
    bar_->setRange(0, total_);
    bar_->setValue(done_);
  }
  if (!cancelling_ && !closingNote_.isEmpty()) {
    status_->setText(closingNote_);
  } else if (!cancelling_ && !IsSpsaTask(taskCode_)) {
    // What the task is doing when it says so (loading, generating paths ...).
    const std::string stage = feedback_.GetStage();
    status_->setText(stage.empty() ? QStringLiteral("当前进度") : QString::fromStdString(platform::GbkToUtf8(stage)));
  }
  if (taskEnded_ && taskEnded_()) {
    if (total_ > 0 && !feedback_.ShouldStop()) bar_->setValue(total_);
    // The poll stops once the dialog has closed: a close the system refused memory is tried again.
    accept();
    timer_->stop();
    return;
  }
  update();
}

void CDlgProgress::OnCancel() {
  if (!cancelling_) {
    cancelling_ = true;
    feedback_.RequestCancel();
    cancel_->setEnabled(false);
    status_->setText(QStringLiteral("正在取消, 请等待当前步骤结束..."));
  }
  // Closed only by the poll, once the worker has ended.
  if (taskEnded_ && taskEnded_()) OnTimer();
}
