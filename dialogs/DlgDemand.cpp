#include "dialogs/DlgDemand.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <system_error>
#include <utility>

#include "dialogs/DataExchange.h"
#include "dialogs/DemandTableRead.h"
#include "dialogs/ElementControls.h"
#include "dialogs/GridCtrl.h"
#include "dtainput/DemandFileText.h"
#include "dtainput/DtaParams.h"
#include "dtainput/OdDemand.h"
#include "dtainput/RunPeriod.h"
#include "netfiles/NumberText.h"
#include "netfiles/ReadResult.h"
#include "network/TrafficNetwork.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"
#include "platform/UserDialogs.h"

namespace {

constexpr int kSecondsPerDay = 24 * 3600;
constexpr int kDefaultOdMinutes = 15;
// Files from this size on are read on a worker thread: reading them takes longer than opening a
// page may.
constexpr std::size_t kDefaultBackgroundBytes = std::size_t(8) << 20;
// A first block larger than this is not shown before the whole file is read: reading it would
// hold the page up as long as the file.
constexpr std::size_t kMaxFirstBlockCells = std::size_t(1) << 21;

const char16_t* TitleOf(int kind) {
  switch (kind) {
    case 0:
      return u"OD表";
    case 1:
      return u"其中: 卡车OD表";
    default:
      return u"其中: HOV OD表";
  }
}

void Tell(const char* utf8) {
  platform::UserDialogs().MessageBox(platform::Utf8ToGbk(utf8), platform::Utf8ToGbk("提示"),
                                     platform::IUserDialogs::kOk);
}

}  // namespace

CDlgDemand::CDlgDemand(int kind, QWidget* parent)
    : CPropertyPage(QString::fromUtf16(TitleOf(kind)), parent), table_(kind), backgroundBytes_(kDefaultBackgroundBytes) {
  m_tCurrentStart = table_.GetDay();
  m_tNewStart = table_.GetDay();

  using namespace element_controls;
  totalFactor_ = NewEdit(this, 1138);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("1085"));
  currentStart_ = NewEdit(this, 1188, true);
  currentFactor_ = NewEdit(this, 1187);
  newStart_ = new QTimeEdit(this);
  newStart_->setObjectName(QStringLiteral("1140"));
  newStart_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  grid_ = new CGridCtrl(this);
  grid_->setObjectName(QStringLiteral("1139"));
  zeroAll_ = NewButton(this, 1254, QStringLiteral("OD流量全置为0"));
  addCopy_ = NewButton(this, 1117, QStringLiteral("添加当前拷贝"));
  addEmpty_ = NewButton(this, 1253, QStringLiteral("添加空表"));
  remove_ = NewButton(this, 1118, QStringLiteral("删除"));
  connect(list_, &QListWidget::currentRowChanged, this, &CDlgDemand::OnSelchangeMatrixList);
  connect(zeroAll_, &QPushButton::clicked, this, &CDlgDemand::OnZeroAllFlows);
  connect(addCopy_, &QPushButton::clicked, this, &CDlgDemand::OnAddCopy);
  connect(addEmpty_, &QPushButton::clicked, this, &CDlgDemand::OnAddEmpty);
  connect(remove_, &QPushButton::clicked, this, &CDlgDemand::OnDeleteMatrix);
  connect(newStart_, &QTimeEdit::timeChanged, this, &CDlgDemand::OnDatetimechangeStartTime);
  // A demand typed into a cell is one a run can use once the matrix is written with its factor;
  // an emptied cell is no demand (StoreGridToMatrix).
  grid_->SetCellCheck([this](int, int, const QString& text) {
    if (text.trimmed().isEmpty()) return QString();
    const double scale = static_cast<double>(m_fCurrentFactor) * static_cast<double>(m_fTotalFactor);
    double value = 0.0;
    return ddx::DoubleProblem(text, 0.0, CDemandTable::MaxCellValue(scale), value);
  });

  auto* side = new QVBoxLayout;
  side->addWidget(new QLabel(QStringLiteral("总比例系数"), this));
  side->addWidget(totalFactor_);
  side->addWidget(list_, 1);
  side->addWidget(new QLabel(QStringLiteral("当前OD矩阵起始时间"), this));
  side->addWidget(currentStart_);
  side->addWidget(new QLabel(QStringLiteral("当前OD矩阵比例系数"), this));
  side->addWidget(currentFactor_);
  side->addWidget(new QLabel(QStringLiteral("新增OD矩阵起始时间"), this));
  side->addWidget(newStart_);
  for (QPushButton* b : {zeroAll_, addCopy_, addEmpty_, remove_}) side->addWidget(b);
  outsideRun_ = new QLabel(this);
  outsideRun_->setObjectName(QStringLiteral("outsideRun"));
  outsideRun_->setWordWrap(true);
  outsideRun_->hide();
  auto* main = new QVBoxLayout;
  main->addWidget(new QLabel(QStringLiteral("目的地小区/交通需求"), this));
  main->addWidget(grid_, 1);
  main->addWidget(outsideRun_);
  auto* layout = new QGridLayout(this);
  layout->addLayout(side, 0, 0);
  layout->addLayout(main, 0, 1);
  layout->setColumnStretch(1, 1);
}

CDlgDemand::~CDlgDemand() {
  // Stops the worker before anything it may still report to goes.
  read_.reset();
}

void CDlgDemand::SetBackgroundRead(std::size_t minBytes, std::function<void()> beforeRead) {
  backgroundBytes_ = minBytes;
  beforeBackgroundRead_ = std::move(beforeRead);
}

void CDlgDemand::WaitForRead() { FinishRead(); }

void CDlgDemand::FinishRead() {
  if (!read_) return;
  read_->Wait();
  lastRead_ = read_->Result();
  table_ = read_->TakeTable();
  read_.reset();

  // The grid could not be edited while the first block was shown: nothing typed is lost.
  FillStartTimeList();
  ClearGrid();
  if (m_startTimes.empty()) {
    const QSignalBlocker quiet(list_);
    list_->clear();
    m_strCurrentStart.clear();
    m_tCurrentStart = table_.GetDay();
    m_tNewStart = NextStartTime();
  } else {
    m_tCurrentStart = m_startTimes.front();
    ShowMatrix(m_tCurrentStart);
    m_tNewStart = NextStartTime();
    m_fCurrentFactor = FactorOf(m_tCurrentStart);
  }
  // The total factor keeps what may have been typed meanwhile.
  ShowCurrent();
  EnableEditing(true);
  const bool selected = list_->currentRow() >= 0;
  EnableListButtons(selected, selected);
  if (m_startTimes.empty()) OnAddEmpty();
  StartTracking();
}

void CDlgDemand::EnableEditing(bool on) {
  grid_->SetEditable(on);
  for (QWidget* control : std::initializer_list<QWidget*>{list_, currentFactor_, newStart_, zeroAll_, addEmpty_,
                                                           addCopy_, remove_}) {
    control->setEnabled(on);
  }
}

QString CDlgDemand::StartText(const CSimTime& start) const {
  const long seconds = table_.SecondsOf(start);
  const long magnitude = seconds < 0 ? -seconds : seconds;
  char text[32];
  std::snprintf(text, sizeof text, "%s%02ld:%02ld:%02ld", seconds < 0 ? "-" : "", magnitude / 3600,
                magnitude / 60 % 60, magnitude % 60);
  return QString::fromLatin1(text);
}

int CDlgDemand::ZoneCount() const {
  if (m_pDemand == nullptr || m_pDemand->GetNetwork() == nullptr) return -1;
  return m_pDemand->GetNetwork()->GetZoneCount();
}

CSimTime CDlgDemand::NextStartTime() const {
  const CDtaParams* params = m_pDemand != nullptr ? m_pDemand->GetParams() : nullptr;
  const int minutes = params != nullptr ? params->OdInterval : kDefaultOdMinutes;
  // A first block at the run's start is one the run takes.
  if (m_startTimes.empty()) return params != nullptr ? table_.StartAt(CRunPeriod::Of(*params).start) : table_.GetDay();
  return CSimTime(m_startTimes.back().value + static_cast<std::time_t>(minutes) * 60);
}

void CDlgDemand::ShowRunPeriodNote() {
  const CDtaParams* params = m_pDemand != nullptr ? m_pDemand->GetParams() : nullptr;
  std::vector<long> starts;
  for (const CSimTime& start : m_startTimes) starts.push_back(table_.SecondsOf(start));
  const CRunPeriod period = params != nullptr ? CRunPeriod::Of(*params) : CRunPeriod{};
  // Blocks before or after the period are the file's other hours: said only when the run takes
  // none of them, or when one within the period is not at an interval's start.
  const bool none = params != nullptr && !starts.empty() && !period.TakesAny(starts);
  const std::vector<long> misaligned = none ? starts : params != nullptr ? period.Misaligned(starts) : std::vector<long>();
  if (misaligned.empty()) {
    outsideRun_->clear();
    outsideRun_->hide();
    return;
  }
  // A block of a later day is listed by its hours past 23, as the list shows it.
  QStringList times;
  for (std::size_t i = 0; i < misaligned.size() && i < 5; ++i) times << StartText(table_.StartAt(misaligned[i]));
  if (misaligned.size() > 5) times << QStringLiteral("...");
  const QString where = QStringLiteral("运行时段为 %1, 每 %2 分钟一个OD时段: ")
                            .arg(QString::fromStdString(period.Text()))
                            .arg(params->OdInterval);
  const QString what = none ? QStringLiteral("OD矩阵的起始时间 (%1) 都不在运行时段的OD时段起点上, 运行不会加载任何需求。")
                            : QStringLiteral("起始时间为 %1 的OD矩阵在运行时段内, 但不在OD时段起点上, 运行不会加载其中的需求。");
  outsideRun_->setText(where + what.arg(times.join(QStringLiteral(", "))) +
                       QStringLiteral("请把需求输入到运行时段的OD时段起点 (如 %1), 或在“系统参数设置”中改变运行时段。")
                           .arg(StartText(table_.StartAt(period.start))));
  outsideRun_->show();
}

float CDlgDemand::FactorOf(const CSimTime& start) {
  return table_.ScaleFactors().try_emplace(start, 0.0f).first->second;
}

bool CDlgDemand::DoDataExchange(bool save) {
  if (!save) {
    ddx::ShowDouble(totalFactor_, m_fTotalFactor, "%.6g");
    ShowCurrent();
    return true;
  }
  if (!ddx::ReadFloat(totalFactor_, m_fTotalFactor) || !ddx::ReadFloat(currentFactor_, m_fCurrentFactor)) return false;
  OnDatetimechangeStartTime();
  m_strCurrentStart = currentStart_->text();
  return true;
}

void CDlgDemand::ShowCurrent() {
  currentStart_->setText(m_strCurrentStart);
  ddx::ShowDouble(currentFactor_, m_fCurrentFactor, "%.6g");
  // The picker shows clock times of one day: a later time is shown as the day's last second.
  const long seconds = std::clamp<long>(table_.SecondsOf(m_tNewStart), 0, kSecondsPerDay - 1);
  const QSignalBlocker quiet(newStart_);
  newStart_->setTime(QTime(0, 0).addSecs(static_cast<int>(seconds)));
}

void CDlgDemand::OnDatetimechangeStartTime() {
  m_tNewStart = table_.StartAt(QTime(0, 0).secsTo(newStart_->time()));
}

void CDlgDemand::EnableListButtons(bool copy, bool remove) {
  addCopy_->setEnabled(copy);
  remove_->setEnabled(remove);
}

void CDlgDemand::SelectLine(int line) {
  const QSignalBlocker quiet(list_);
  list_->setCurrentRow(line);
}

std::string CDlgDemand::DemandFilePath() const {
  const CDtaParams* params = m_pDemand != nullptr ? m_pDemand->GetParams() : nullptr;
  // Without an input folder the file would be looked for wherever the program runs.
  if (params == nullptr || params->InputDirectory.empty() || *table_.GetFileName() == '\0') return {};
  return platform::JoinPath(params->InputDirectory, table_.GetFileName());
}

CReadResult CDlgDemand::LoadDemandFile() {
  WaitForRead();
  const std::string path = DemandFilePath();
  if (path.empty()) return {};
  lastRead_ = table_.Load(path);
  return lastRead_;
}

void CDlgDemand::TellUnreadFile() {
  if (toldUnread_ || table_.GetLoadState() != CDemandTable::LoadState::Failed) return;
  toldUnread_ = true;
  const std::string path = DemandFilePath();
  std::string text = platform::PathText(path) + platform::Utf8ToGbk(": “需求数据”不能编辑该文件, 只显示了能读入的部分。");
  if (!lastRead_.problems.empty()) {
    const CReadProblem& problem = lastRead_.problems.front();
    text += "\n" + ReadProblemText(problem);
    // The page's reader takes no byte above 127 (a comment in Chinese, say), which the runs' reader
    // passes over.
    std::string line;
    platform::TextLineReader reader;
    if (problem.line > 0 && reader.Open(path)) {
      for (int n = 0; n < problem.line && reader.ReadLine(line);) ++n;
      const bool wide = std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) > 127; });
      if (wide)
        text += platform::Utf8ToGbk("\n该行有汉字等非ASCII字符(例如注释中的汉字), 需求数据页不读这样的字符。");
    }
  }
  text += platform::Utf8ToGbk("\n运行仍照常读入该文件。要在这里编辑, 请先改正该行(例如把注释改为英文或删去), "
                              "再重新打开“需求数据”。");
  platform::UserDialogs().MessageBox(text, platform::Utf8ToGbk("提示"),
                                     platform::IUserDialogs::kOk | platform::IUserDialogs::kIconWarning);
}

void CDlgDemand::StartTracking() {
  tracking_ = true;
  readStarts_.clear();
  for (const auto& entry : table_.Matrices()) readStarts_.insert(entry.first);
  readFactors_ = table_.ScaleFactors();
  addedStarts_.clear();
  removedStarts_.clear();
  typedFrom_.clear();
}

CDemandFileEdits CDlgDemand::Edits() const {
  CDemandFileEdits edits;
  if (!tracking_) return edits;
  edits.code = GetKind();
  const auto whole = [](double value) { return TruncatedForFile(FiniteForFile(value)); };
  for (const auto& [start, matrix] : table_.Matrices()) {
    const long seconds = table_.SecondsOf(start);
    const auto factor = table_.ScaleFactors().find(start);
    const float own = factor != table_.ScaleFactors().end() ? factor->second : 0.0f;
    std::string text = DemandFactorText(static_cast<float>(FiniteForFile(own * m_fTotalFactor)));
    edits.matrices[seconds] = &matrix;
    if (addedStarts_.count(start) > 0) {
      edits.added.insert(seconds);
    } else {
      // A total factor other than 1 scales every block.
      const auto read = readFactors_.find(start);
      if (read == readFactors_.end() || read->second != own || m_fTotalFactor != 1.0f) edits.factors[seconds] = text;
    }
    edits.factorTexts[seconds] = std::move(text);
  }
  for (const auto& [cell, before] : typedFrom_) {
    const auto& [start, row, column] = cell;
    const auto matrix = table_.Matrices().find(start);
    if (matrix == table_.Matrices().end() || addedStarts_.count(start) > 0) continue;
    const int now = whole(matrix->second.GetEntry(row, column));
    // A value the file writes as before is no change; one typed into an empty cell is.
    if (before && whole(*before) == now) continue;
    edits.cells.push_back({table_.SecondsOf(start), {row, column}, now});
  }
  for (const CSimTime& start : removedStarts_) edits.removed.insert(table_.SecondsOf(start));
  return edits;
}

bool CDlgDemand::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  const int n = ZoneCount();
  if (n < 0) return true;

  // Origins by destinations, with the zone numbers as headers.
  if (!grid_->SetRowCount(n + 1) || !grid_->SetColumnCount(n + 1)) {
    Tell("内存不足, 无法显示OD矩阵。");
    return false;
  }
  grid_->SetFixedRowCount(1);
  grid_->SetFixedColumnCount(1);
  grid_->SetEditable(true);
  grid_->EnableDragAndDrop(false);
  grid_->SetColumnWidth(0, 70);
  for (int c = 1; c <= n; ++c) grid_->SetColumnWidth(c, 65);
  for (int r = 0; r <= n; ++r) {
    grid_->SetRowHeight(r, 20);
    for (int c = 0; c <= n; ++c) grid_->SetItemFormat(r, c, grid_format::kCentred);
  }
  grid_->SetItemText(0, 0, QStringLiteral("出发小区"));
  for (int i = 1; i <= n; ++i) {
    grid_->SetItemTextFmt(i, 0, "%d", i - 1);
    grid_->SetItemTextFmt(0, i, "%d", i - 1);
  }

  // A large file: its first block now, the rest on a worker thread.
  const std::string path = DemandFilePath();
  std::error_code error;
  const auto bytes = path.empty() ? 0 : std::filesystem::file_size(platform::ToLocalPath(path), error);
  if (!path.empty() && !error && bytes >= backgroundBytes_) {
    table_.ReadFirstBlock(path, kMaxFirstBlockCells);
    read_ = std::make_unique<CDemandTableRead>(
        table_.GetKind(), table_.GetDay(), path,
        [this] {
          QMetaObject::invokeMethod(
              this,
              [this] {
                FinishRead();
                TellUnreadFile();
              },
              Qt::QueuedConnection);
        },
        beforeBackgroundRead_);
  } else {
    LoadDemandFile();
    TellUnreadFile();
  }
  FillStartTimeList();
  if (!m_startTimes.empty()) {
    m_tCurrentStart = m_startTimes.front();
    ShowMatrix(m_tCurrentStart);
  }
  grid_->SetFocusCell(1, n < 1 ? 0 : 1);
  if (!m_startTimes.empty()) {
    m_tNewStart = NextStartTime();
    m_fCurrentFactor = FactorOf(m_tCurrentStart);
    UpdateData(false);
  }
  if (read_) {
    // The rest when the read has ended.
    EnableEditing(false);
    return true;
  }
  const bool selected = list_->currentRow() >= 0;
  EnableListButtons(selected, selected);
  // The matrix a page without one opens with is the page's, not a change to its file; it starts
  // where the run does.
  if (m_startTimes.empty()) {
    m_tNewStart = NextStartTime();
    ShowCurrent();
    OnAddEmpty();
  }
  StartTracking();
  return true;
}

void CDlgDemand::FillStartTimeList() {
  m_startTimes.clear();
  for (const auto& entry : table_.Matrices()) m_startTimes.push_back(entry.first);
  ShowRunPeriodNote();
  if (m_startTimes.empty()) return;
  const QSignalBlocker quiet(list_);
  list_->clear();
  for (const CSimTime& start : m_startTimes) list_->addItem(StartText(start));
  list_->setCurrentRow(0);
  m_strCurrentStart = list_->item(0)->text();
}

void CDlgDemand::ShowMatrix(const CSimTime& start) {
  const int n = ZoneCount();
  if (n < 0) return;
  const CSparseMatrix& matrix = table_.Matrices()[start];
  const int rows = grid_->GetRowCount();
  const int cols = grid_->GetColumnCount();
  char text[64];
  for (int r = 0; r + 1 < rows && r < matrix.GetRowSlotCount(); ++r) {
    for (const CSparseMatrix::Entry& e : matrix.RowEntries(r)) {
      if (e.column + 1 >= cols) break;  // stored beyond the zones: kept, not shown
      // "%.2f", without a formatted print per cell.
      const auto end = std::to_chars(text, text + sizeof text, e.value, std::chars_format::fixed, 2).ptr;
      grid_->SetItemTextUtf8(r + 1, e.column + 1, std::string_view(text, static_cast<std::size_t>(end - text)));
    }
  }
  grid_->SetFocusCell(1, n < 1 ? 0 : 1);
}

void CDlgDemand::ClearGrid() {
  grid_->EndEditing();  // what is being typed goes into the cell it belongs to, then is cleared
  const CGridModel& cells = grid_->Model();
  for (int r = 1; r < grid_->GetRowCount(); ++r) {
    for (int c = 1; c < grid_->GetColumnCount(); ++c) {
      if (!cells.Text(r, c).empty()) grid_->SetItemTextUtf8(r, c, {});
    }
  }
  grid_->SetFocusCell(1, 1);
}

void CDlgDemand::StoreGridToMatrix() {
  grid_->EndEditing();
  // No matrix is shown while the list is empty: what was typed there has nowhere to go.
  if (!std::binary_search(m_startTimes.begin(), m_startTimes.end(), m_tCurrentStart)) return;
  const CGridModel& cells = grid_->Model();
  CSparseMatrix& matrix = table_.Matrices()[m_tCurrentStart];
  // Cells of a matrix the user added are written whole: they need no record of their own.
  const bool added = addedStarts_.count(m_tCurrentStart) > 0;
  const bool track = tracking_ && !added;
  struct Change {
    int column;
    double value;
    std::optional<double> before;  // none: not stored
  };
  std::vector<Change> changes;
  // The entries that go, in row order: the matrix is made again without them once every row is
  // read.
  std::vector<std::pair<int, int>> dropped;
  for (int r = 1; r < grid_->GetRowCount(); ++r) {
    const std::span<const CSparseMatrix::Entry> row = matrix.RowEntries(r - 1);
    std::size_t next = 0;
    changes.clear();
    for (int c = 1; c < grid_->GetColumnCount(); ++c) {
      while (next < row.size() && row[next].column < c - 1) ++next;
      const bool stored = next < row.size() && row[next].column == c - 1;
      const std::optional<double> before = stored ? std::optional<double>(row[next].value) : std::nullopt;
      const std::string& text = cells.Text(r, c);
      if (text.empty()) {
        // An emptied cell is no demand: nothing where the matrix holds none. A pair the file lists
        // keeps its place in every block and in the files that follow its position, with 0. A pair
        // only typed here goes again, as does every entry of a matrix written whole (which gives
        // each pair the file lists a 0 of its own).
        if (!stored) continue;
        const auto typed = typedFrom_.find({m_tCurrentStart, r - 1, c - 1});
        const bool typedHere = track && typed != typedFrom_.end() && !typed->second;
        if (added || typedHere) {
          if (typedHere) typedFrom_.erase(typed);
          dropped.emplace_back(r - 1, c - 1);
        } else if (*before != 0.0) {
          changes.push_back({c - 1, 0.0, before});
        }
        continue;
      }
      const double value = NumberTextToDouble(text);
      if (stored && *before == value) continue;
      changes.push_back({c - 1, value, before});
    }
    // The row's entries are read above: they change only once it has been read through.
    for (const Change& change : changes) {
      if (track) typedFrom_.try_emplace({m_tCurrentStart, r - 1, change.column}, change.before);
      matrix.Set(r - 1, change.column, change.value);
    }
  }
  if (dropped.empty()) return;
  // The sparse matrix drops no single entry: it is made again without them.
  CSparseMatrix kept;
  kept.Resize(matrix.GetRows(), matrix.GetCols());
  for (int r = 0; r < matrix.GetRowSlotCount(); ++r) {
    const std::span<const CSparseMatrix::Entry> row = matrix.RowEntries(r);
    if (row.empty()) continue;
    kept.ReserveRow(r, row.size());
    for (const CSparseMatrix::Entry& e : row) {
      if (!std::binary_search(dropped.begin(), dropped.end(), std::make_pair(r, e.column))) kept.Set(r, e.column, e.value);
    }
  }
  matrix = kept;
}

void CDlgDemand::OnSelchangeMatrixList() {
  WaitForRead();
  const int line = list_->currentRow();
  const auto old = std::lower_bound(m_startTimes.begin(), m_startTimes.end(), m_tCurrentStart);
  if (!UpdateData(true)) {
    // The factors typed do not pass: the matrix they belong to stays in front.
    if (old != m_startTimes.end() && *old == m_tCurrentStart) SelectLine(static_cast<int>(old - m_startTimes.begin()));
    return;
  }
  StoreGridToMatrix();
  if (old != m_startTimes.end() && *old == m_tCurrentStart) table_.ScaleFactors()[m_tCurrentStart] = m_fCurrentFactor;
  if (line >= 0 && line < static_cast<int>(m_startTimes.size())) {
    m_tCurrentStart = m_startTimes[static_cast<std::size_t>(line)];
    m_strCurrentStart = StartText(m_tCurrentStart);
    m_fCurrentFactor = FactorOf(m_tCurrentStart);
    ClearGrid();
    ShowMatrix(m_tCurrentStart);
  }
  EnableListButtons(line >= 0, line >= 0);
  UpdateData(false);
}

void CDlgDemand::AddMatrix(bool copy) {
  WaitForRead();
  const int n = ZoneCount();
  if (n < 1) return;
  if (!UpdateData(true)) return;
  const bool shown = std::binary_search(m_startTimes.begin(), m_startTimes.end(), m_tCurrentStart);
  StoreGridToMatrix();
  if (shown) table_.ScaleFactors()[m_tCurrentStart] = m_fCurrentFactor;

  const CSimTime t = m_tNewStart;
  if (std::binary_search(m_startTimes.begin(), m_startTimes.end(), t)) {
    Tell("新增的OD矩阵已存在!");
    return;
  }
  auto& matrices = table_.Matrices();
  float factor = 1.0f;
  if (copy && !m_startTimes.empty()) {
    // A copy of the latest matrix and its factor, whichever one is shown.
    const CSimTime latest = m_startTimes.back();
    matrices[t] = matrices[latest];
    const auto known = table_.ScaleFactors().find(latest);
    if (known != table_.ScaleFactors().end()) factor = known->second;
  } else {
    matrices[t].Resize(n, n);
  }
  const auto at = std::lower_bound(m_startTimes.begin(), m_startTimes.end(), t);
  const int line = static_cast<int>(at - m_startTimes.begin());
  m_startTimes.insert(at, t);
  ShowRunPeriodNote();
  if (tracking_) addedStarts_.insert(t);
  {
    const QSignalBlocker quiet(list_);
    list_->insertItem(line, StartText(t));
  }
  table_.ScaleFactors()[t] = factor;
  m_fCurrentFactor = factor;
  m_strCurrentStart = StartText(t);
  m_tNewStart = NextStartTime();
  SelectLine(line);
  m_tCurrentStart = t;
  ClearGrid();
  ShowMatrix(t);
  remove_->setEnabled(true);
  if (!copy) addCopy_->setEnabled(true);
  UpdateData(false);
}

void CDlgDemand::OnDeleteMatrix() {
  WaitForRead();
  const int line = list_->currentRow();
  if (line < 0 || line >= static_cast<int>(m_startTimes.size())) {
    remove_->setEnabled(false);
    return;
  }
  const CSimTime gone = m_startTimes[static_cast<std::size_t>(line)];
  {
    const QSignalBlocker quiet(list_);
    delete list_->takeItem(line);
  }
  m_startTimes.erase(m_startTimes.begin() + line);
  ShowRunPeriodNote();
  table_.Matrices().erase(gone);
  table_.ScaleFactors().erase(gone);
  if (tracking_) {
    addedStarts_.erase(gone);
    if (readStarts_.count(gone) > 0) removedStarts_.insert(gone);
  }
  if (m_startTimes.empty()) {
    EnableListButtons(false, false);
    m_strCurrentStart.clear();
    m_fCurrentFactor = 0.0f;
    ClearGrid();
    m_tCurrentStart = table_.GetDay();
    m_tNewStart = NextStartTime();
  } else {
    const int next = std::min(line, static_cast<int>(m_startTimes.size()) - 1);
    SelectLine(next);
    m_tCurrentStart = m_startTimes[static_cast<std::size_t>(next)];
    m_strCurrentStart = StartText(m_tCurrentStart);
    m_fCurrentFactor = FactorOf(m_tCurrentStart);
    ClearGrid();
    ShowMatrix(m_tCurrentStart);
    m_tNewStart = NextStartTime();
  }
  // The total factor keeps what was typed: only the current matrix's controls change.
  ShowCurrent();
}

void CDlgDemand::OnZeroAllFlows() {
  WaitForRead();
  grid_->EndEditing();
  for (int r = 1; r < grid_->GetRowCount(); ++r) {
    for (int c = 1; c < grid_->GetColumnCount(); ++c) {
      if (r != c) grid_->SetItemTextUtf8(r, c, "0");
    }
  }
}

bool CDlgDemand::OnKillActive() {
  if (IsInitialised() && !grid_->EndEditing()) return false;
  return CPropertyPage::OnKillActive();
}

void CDlgDemand::OnOK() {
  WaitForRead();
  // The sheet has checked the controls when the page was last left or at OK.
  StoreGridToMatrix();
  if (std::binary_search(m_startTimes.begin(), m_startTimes.end(), m_tCurrentStart)) {
    table_.ScaleFactors()[m_tCurrentStart] = m_fCurrentFactor;
  }
}
