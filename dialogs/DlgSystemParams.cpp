#include "dialogs/DlgSystemParams.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "dialogs/DataExchange.h"
#include "dialogs/DialogButtons.h"
#include "dtainput/DtaParamFile.h"
#include "dtainput/DtaParams.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/TextCodec.h"
#include "platform/UserDialogs.h"

namespace {

QLineEdit* Edit(QWidget* parent, const char* id) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(id));
  return edit;
}

QTimeEdit* TimePicker(QWidget* parent, const char* id) {
  auto* picker = new QTimeEdit(parent);
  picker->setObjectName(QString::fromLatin1(id));
  picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  return picker;
}

QCheckBox* Check(QWidget* parent, const char* id, const QString& text) {
  auto* box = new QCheckBox(text, parent);
  box->setObjectName(QString::fromLatin1(id));
  return box;
}

QTime ClockOf(const CSimTime& t) { return QTime(t.GetHour(), t.GetMinute(), t.GetSecond()); }

// The picker's clock time on the day of `day`.
CSimTime OnDay(const CSimTime& day, const QTime& clock) {
  CSimTime t;
  t.SetDateTime(day.GetYear(), day.GetMonth(), day.GetDay(), clock.hour(), clock.minute(), clock.second());
  return t;
}

// A folder a field holds, for `base` (the folder dtaParam.dat lies in), as the field shows it: the
// file system's name (dtaParam.dat's GBK names are converted as it is read), its "." and ".." steps
// resolved (a folder the file gave as "../张三的数据" shows as the folder it is, not as
// "项目/../张三的数据"), what would make the text lie escaped (platform::ShownName).
QString FolderText(const std::string& folder, const std::string& base) {
  std::string shown = folder;
  const auto dotted = [](const std::string& path) {
    std::size_t begin = 0;
    while (begin <= path.size()) {
      std::size_t end = begin;
      while (end < path.size() && !platform::IsPathSeparator(path[end])) ++end;
      const std::string_view step(path.data() + begin, end - begin);
      if (step == "." || step == "..") return true;
      begin = end + 1;
    }
    return false;
  };
  if (dotted(folder)) {
    const std::string path = platform::IsRelativePath(folder) && !base.empty() ? platform::JoinPath(base, folder) : folder;
    if (!platform::IsRelativePath(path)) shown = platform::ShownPath(path);
  }
  return QString::fromStdString(platform::ShownName(shown));
}

// The folder a field holds, given the folder it showed: that folder's own bytes while its text
// stands as shown (a round trip through the text would lose a byte that is no UTF-8), else the text
// typed, as the file system names it.
std::string FolderOfText(const QString& text, const std::string& shown, const std::string& base) {
  if (text == FolderText(shown, base)) return shown;
  return QFile::encodeName(text).toStdString();
}

void ShowInt(QLineEdit* edit, int value) { edit->setText(QString::number(value)); }

// A folder too long for its field shows its head, where the drive and the first folders tell
// which it is; the whole path is in the field's tooltip.
void ShowFolder(QLineEdit* edit, const std::string& folder, const std::string& base) {
  edit->setText(FolderText(folder, base));
  edit->setCursorPosition(0);
}

// The sheet's own bounds of its numeric fields. What it takes is these within the values a run
// can use (dtainput's table, which the reader of dtaParam.dat keeps to as well), so that the
// sheet never writes a value that every run would then refuse.
constexpr double kUnbounded = std::numeric_limits<double>::infinity();
const struct {
  const char* key;
  double low;
  double high;
} kSheetBounds[] = {
    {"AdvanceInterval", 1, 60},       {"Beta1", -kUnbounded, kUnbounded},
    {"Beta2", -kUnbounded, kUnbounded}, {"Beta3", -kUnbounded, kUnbounded},
    {"OdInterval", 1, 900},           {"MaxEstIter", 0, 100},
    {"FrequencyOfInfoUpdate", 1, 3600}, {"LoaderInputCapacity", 0, 10},
    {"LoaderOutputCapacity", 0, 10},  {"MaxLenScalarOfPath", 0, 10},
    {"RandomDisturbanceAmp", 0, 10},  {"RandomIterNum", 0, 1000},
    {"HorizonLength", 0, 7200},       {"MaxPredIter", 0, 100},
    {"MaxSPSAIter", 0, 3000},         {"UpdateInterval", 1, 120},
    {"RandomSeed", 0, kUnbounded},
};

// The values the sheet takes for `key`, one of kSheetBounds.
std::pair<double, double> SheetRange(std::string_view key) {
  const DtaParamRange* run = FindDtaParamRange(key);
  for (const auto& own : kSheetBounds) {
    if (key != own.key) continue;
    if (run == nullptr) return {own.low, own.high};
    return {std::max(own.low, run->lowest), std::min(own.high, run->highest)};
  }
  return {-kUnbounded, kUnbounded};
}

bool ReadInt(QLineEdit* edit, int& value, std::string_view key) {
  const auto [low, high] = SheetRange(key);
  return ddx::ReadIntInRange(edit, value, static_cast<int>(std::ceil(low)), static_cast<int>(std::floor(high)));
}

bool ReadDouble(QLineEdit* edit, double& value, std::string_view key) {
  const auto [low, high] = SheetRange(key);
  return ddx::ReadDoubleInRange(edit, value, low, high);
}

void Tell(const char* text) {
  platform::UserDialogs().MessageBox(platform::Utf8ToGbk(text), platform::Utf8ToGbk("提示"),
                                     platform::IUserDialogs::kOk | platform::IUserDialogs::kIconWarning);
}

}  // namespace

CDlgSystemParams::CDlgSystemParams(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("系统参数设置"));

  advance_ = Edit(this, "1160");
  beta1_ = Edit(this, "1167");
  beta2_ = Edit(this, "1168");
  beta3_ = Edit(this, "1170");
  odInterval_ = Edit(this, "1157");
  maxEst_ = Edit(this, "1164");
  infoUpdate_ = Edit(this, "1161");
  input_ = Edit(this, "1150");
  loaderIn_ = Edit(this, "1162");
  loaderOut_ = Edit(this, "1163");
  maxLen_ = Edit(this, "1174");
  output_ = Edit(this, "1152");
  disturbance_ = Edit(this, "1171");
  randomIter_ = Edit(this, "1172");
  horizon_ = Edit(this, "1158");
  maxPred_ = Edit(this, "1165");
  maxSpsa_ = Edit(this, "1169");
  tmp_ = Edit(this, "1154");
  update_ = Edit(this, "1159");
  seed_ = Edit(this, "1176");
  stop_ = TimePicker(this, "1111");
  start_ = TimePicker(this, "1146");
  ams_ = new QRadioButton(QStringLiteral("各向异性中观模型(AMS)"), this);
  ams_->setObjectName(QStringLiteral("1166"));
  segms_ = new QRadioButton(QStringLiteral("基于节段的中观模型(SegMS)"), this);
  segms_->setObjectName(QStringLiteral("1173"));
  auto* models = new QButtonGroup(this);
  models->addButton(ams_, 0);
  models->addButton(segms_, 1);
  enroute_ = Check(this, "1175", QStringLiteral("车辆途中路径选择"));
  od_ = Check(this, "1200", QStringLiteral("OD"));
  behavior_ = Check(this, "1201", QStringLiteral("行为模型"));
  kv_ = Check(this, "1202", QStringLiteral("速度-密度(k-v)模型"));
  capacity_ = Check(this, "1203", QStringLiteral("容量模型"));

  auto* files = new QGroupBox(QStringLiteral("数据文件"), this);
  auto* filesGrid = new QGridLayout(files);
  const struct {
    const char* label;
    QLineEdit* edit;
    const char* button;
    void (CDlgSystemParams::*browse)();
  } folders[] = {{"输入目录", input_, "1151", &CDlgSystemParams::OnBrowseInputFolder},
                 {"输出目录", output_, "1153", &CDlgSystemParams::OnBrowseOutputFolder},
                 {"临时目录", tmp_, "1155", &CDlgSystemParams::OnBrowseTempFolder}};
  int row = 0;
  for (const auto& f : folders) {
    auto* button = new QPushButton(QStringLiteral("..."), files);
    button->setObjectName(QString::fromLatin1(f.button));
    connect(button, &QPushButton::clicked, this, f.browse);
    // The tooltip follows the text, typed or chosen.
    connect(f.edit, &QLineEdit::textChanged, f.edit, &QLineEdit::setToolTip);
    f.edit->setMinimumWidth(f.edit->fontMetrics().averageCharWidth() * 40);
    filesGrid->addWidget(new QLabel(QString::fromUtf8(f.label), files), row, 0);
    filesGrid->addWidget(f.edit, row, 1);
    filesGrid->addWidget(button, row, 2);
    ++row;
  }

  // What the folders' names in dtaParam.dat are, where they read two ways: under the group, the
  // whole width of the column, as many lines as it takes.
  readings_ = new QLabel(this);
  readings_->setObjectName(QStringLiteral("readings"));
  readings_->setWordWrap(true);
  readings_->setVisible(false);

  auto* times = new QGroupBox(QStringLiteral("时间参数"), this);
  auto* timesForm = new QFormLayout(times);
  timesForm->addRow(QStringLiteral("仿真起始时间"), start_);
  timesForm->addRow(QStringLiteral("仿真结束时间"), stop_);
  timesForm->addRow(QStringLiteral("估计时段(min)"), odInterval_);
  timesForm->addRow(QStringLiteral("预测时段(min)"), horizon_);
  timesForm->addRow(QStringLiteral("更新步长(s)"), update_);
  timesForm->addRow(QStringLiteral("前进步长(s)"), advance_);
  timesForm->addRow(QStringLiteral("诱导更新周期(s)"), infoUpdate_);

  auto* loaders = new QGroupBox(QStringLiteral("OD流加载器容量"), this);
  auto* loadersForm = new QFormLayout(loaders);
  loadersForm->addRow(QStringLiteral("输入(veh/s)"), loaderIn_);
  loadersForm->addRow(QStringLiteral("输出(veh/s)"), loaderOut_);

  auto* iterations = new QGroupBox(QStringLiteral("迭代次数"), this);
  auto* iterationsForm = new QFormLayout(iterations);
  iterationsForm->addRow(QStringLiteral("交通估计"), maxEst_);
  iterationsForm->addRow(QStringLiteral("交通预测"), maxPred_);
  iterationsForm->addRow(QStringLiteral("离线标定"), maxSpsa_);

  auto* model = new QGroupBox(QStringLiteral("中观仿真模型"), this);
  auto* modelBox = new QVBoxLayout(model);
  modelBox->addWidget(ams_);
  modelBox->addWidget(segms_);

  // The same seed and inputs give a run the same outputs; 0 draws a new seed from the clock.
  auto* random = new QGroupBox(QStringLiteral("随机数"), this);
  auto* randomForm = new QFormLayout(random);
  randomForm->addRow(QStringLiteral("随机数种子"), seed_);
  auto* seedNote = new QLabel(QStringLiteral("0: 取自时钟, 每次运行结果不同;\n其他值: 相同输入的运行结果相同"), random);
  randomForm->addRow(seedNote);

  auto* routes = new QGroupBox(QStringLiteral("默认路径选择模型"), this);
  auto* routesForm = new QFormLayout(routes);
  routesForm->addRow(QStringLiteral("Beta1"), beta1_);
  routesForm->addRow(QStringLiteral("Beta2"), beta2_);
  routesForm->addRow(QStringLiteral("Beta3"), beta3_);
  routesForm->addRow(QStringLiteral("阻抗扰动幅度"), disturbance_);
  routesForm->addRow(QStringLiteral("阻抗扰动次数"), randomIter_);
  routesForm->addRow(QStringLiteral("最大长度系数"), maxLen_);
  routesForm->addRow(enroute_);

  auto* spsa = new QGroupBox(QStringLiteral("SPSA标定参数类型"), this);
  auto* spsaBox = new QVBoxLayout(spsa);
  for (QCheckBox* box : {od_, behavior_, kv_, capacity_}) spsaBox->addWidget(box);

  auto* columns = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(files);
  left->addWidget(readings_);
  left->addWidget(times);
  left->addWidget(model);
  left->addWidget(random);
  auto* right = new QVBoxLayout;
  right->addWidget(routes);
  right->addWidget(loaders);
  right->addWidget(iterations);
  right->addWidget(spsa);
  columns->addLayout(left);
  columns->addLayout(right);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns);
  layout->addWidget(CreateDialogButtons(this));
}

void CDlgSystemParams::LoadFromParams(CDtaParams* params) {
  m_pParams = params;
  if (params == nullptr) return;
  // Without an input folder the set's file would be the one beside the program: not this network's.
  if (!params->IsLoaded && !params->InputDirectory.empty() && params->HasParamFile()) params->Read();
  const CDtaParams& p = *params;
  chosenInput_ = p.InputDirectory;
  // How the file's folder names were read, where that is worth a word.
  const std::string readings = DtaParamFolderReadings(p);
  readings_->setText(QString::fromStdString(platform::GbkToUtf8(readings)));
  readings_->setVisible(!readings.empty());
  m_bCalibrateOd = CalibratesGroup(p.SPSACalibrationPurpose, 1);
  m_bCalibrateBehavior = CalibratesGroup(p.SPSACalibrationPurpose, 2);
  m_bCalibrateKv = CalibratesGroup(p.SPSACalibrationPurpose, 3);
  m_bCalibrateCapacity = CalibratesGroup(p.SPSACalibrationPurpose, 4);
  m_nAdvanceInterval = p.AdvanceInterval;
  m_dBeta1 = p.Beta1;
  m_dBeta2 = p.Beta2;
  m_dBeta3 = p.Beta3;
  m_nOdInterval = p.OdInterval;
  m_nMaxEstIter = p.MaxEstIter;
  m_nFrequencyOfInfoUpdate = p.FrequencyOfInfoUpdate;
  m_strInputDirectory = p.InputDirectory;
  m_dLoaderInputCapacity = p.LoaderInputCapacity;
  m_dLoaderOutputCapacity = p.LoaderOutputCapacity;
  m_dMaxLenScalarOfPath = p.MaxLenScalarOfPath;
  m_strOutputDirectory = p.OutputDirectory;
  m_dRandomDisturbanceAmp = p.RandomDisturbanceAmp;
  m_dRandomIterNum = p.RandomIterNum;
  m_nHorizonLength = p.HorizonLength;
  m_nMaxPredIter = p.MaxPredIter;
  m_nMaxSPSAIter = p.MaxSPSAIter;
  m_strTmpDirectory = p.TmpDirectory;
  m_nUpdateInterval = p.UpdateInterval;
  m_nRandomSeed = p.RandomSeed;
  m_tStopSimulation = p.StopSimulation;
  m_tStartSimulation = p.StartSimulation;
  m_bAllowEnrouteChoice = p.AllowEnrouteChoice;
  m_nModel = p.UseAmsModel ? 0 : 1;
}

void CDlgSystemParams::StoreToParams(CDtaParams& p) const {
  std::string purpose;
  if (m_bCalibrateOd) purpose += '1';
  if (m_bCalibrateBehavior) purpose += '2';
  if (m_bCalibrateKv) purpose += '3';
  if (m_bCalibrateCapacity) purpose += '4';
  p.SPSACalibrationPurpose = purpose.empty() ? 0 : std::stoi(purpose);
  p.AdvanceInterval = m_nAdvanceInterval;
  p.Beta1 = m_dBeta1;
  p.Beta2 = m_dBeta2;
  p.Beta3 = m_dBeta3;
  p.OdInterval = m_nOdInterval;
  p.MaxEstIter = m_nMaxEstIter;
  p.FrequencyOfInfoUpdate = m_nFrequencyOfInfoUpdate;
  p.InputDirectory = m_strInputDirectory;
  p.LoaderInputCapacity = m_dLoaderInputCapacity;
  p.LoaderOutputCapacity = m_dLoaderOutputCapacity;
  p.MaxLenScalarOfPath = m_dMaxLenScalarOfPath;
  p.OutputDirectory = m_strOutputDirectory;
  p.RandomDisturbanceAmp = m_dRandomDisturbanceAmp;
  p.RandomIterNum = static_cast<int>(m_dRandomIterNum);  // toward zero; the range keeps it an int
  p.HorizonLength = m_nHorizonLength;
  p.MaxPredIter = m_nMaxPredIter;
  p.MaxSPSAIter = m_nMaxSPSAIter;
  p.TmpDirectory = m_strTmpDirectory;
  p.UpdateInterval = m_nUpdateInterval;
  p.RandomSeed = m_nRandomSeed;
  p.StopSimulation = m_tStopSimulation;
  p.StartSimulation = m_tStartSimulation;
  p.AllowEnrouteChoice = m_bAllowEnrouteChoice;
  p.UseAmsModel = m_nModel == 0;
}

void CDlgSystemParams::OnInitDialog() { DoDataExchange(false); }

int CDlgSystemParams::exec() {
  OnInitDialog();
  return QDialog::exec();
}

std::string CDlgSystemParams::FolderBase() const {
  return m_pParams != nullptr ? m_pParams->GetNetworkFolder() : std::string();
}

void CDlgSystemParams::ShowFolders() {
  ShowFolder(input_, m_strInputDirectory, FolderBase());
  ShowFolder(output_, m_strOutputDirectory, FolderBase());
  ShowFolder(tmp_, m_strTmpDirectory, FolderBase());
}

bool CDlgSystemParams::DoDataExchange(bool save) {
  if (!save) {
    ShowInt(advance_, m_nAdvanceInterval);
    ddx::ShowDouble(beta1_, m_dBeta1);
    ddx::ShowDouble(beta2_, m_dBeta2);
    ddx::ShowDouble(beta3_, m_dBeta3);
    ShowInt(odInterval_, m_nOdInterval);
    ShowInt(maxEst_, m_nMaxEstIter);
    ShowInt(infoUpdate_, m_nFrequencyOfInfoUpdate);
    ddx::ShowDouble(loaderIn_, m_dLoaderInputCapacity);
    ddx::ShowDouble(loaderOut_, m_dLoaderOutputCapacity);
    ddx::ShowDouble(maxLen_, m_dMaxLenScalarOfPath);
    ddx::ShowDouble(disturbance_, m_dRandomDisturbanceAmp);
    ddx::ShowDouble(randomIter_, m_dRandomIterNum);
    ShowInt(horizon_, m_nHorizonLength);
    ShowInt(maxPred_, m_nMaxPredIter);
    ShowInt(maxSpsa_, m_nMaxSPSAIter);
    ShowInt(update_, m_nUpdateInterval);
    ShowInt(seed_, m_nRandomSeed);
    ShowFolders();
    stop_->setTime(ClockOf(m_tStopSimulation));
    start_->setTime(ClockOf(m_tStartSimulation));
    // Neither button checked stands for an index of -1.
    ams_->group()->setExclusive(false);
    ams_->setChecked(m_nModel == 0);
    segms_->setChecked(m_nModel == 1);
    ams_->group()->setExclusive(true);
    enroute_->setChecked(m_bAllowEnrouteChoice);
    behavior_->setChecked(m_bCalibrateBehavior);
    capacity_->setChecked(m_bCalibrateCapacity);
    kv_->setChecked(m_bCalibrateKv);
    od_->setChecked(m_bCalibrateOd);
    return true;
  }

  // Every interval is at least 1: the simulation divides by them and steps by them.
  if (!ReadInt(advance_, m_nAdvanceInterval, "AdvanceInterval") || !ReadDouble(beta1_, m_dBeta1, "Beta1") ||
      !ReadDouble(beta2_, m_dBeta2, "Beta2") || !ReadDouble(beta3_, m_dBeta3, "Beta3") ||
      !ReadInt(odInterval_, m_nOdInterval, "OdInterval") || !ReadInt(maxEst_, m_nMaxEstIter, "MaxEstIter") ||
      !ReadInt(infoUpdate_, m_nFrequencyOfInfoUpdate, "FrequencyOfInfoUpdate")) {
    return false;
  }
  m_strInputDirectory = FolderOfText(input_->text(), m_strInputDirectory, FolderBase());
  if (!ReadDouble(loaderIn_, m_dLoaderInputCapacity, "LoaderInputCapacity") ||
      !ReadDouble(loaderOut_, m_dLoaderOutputCapacity, "LoaderOutputCapacity") ||
      !ReadDouble(maxLen_, m_dMaxLenScalarOfPath, "MaxLenScalarOfPath")) {
    return false;
  }
  m_strOutputDirectory = FolderOfText(output_->text(), m_strOutputDirectory, FolderBase());
  if (!ReadDouble(disturbance_, m_dRandomDisturbanceAmp, "RandomDisturbanceAmp") ||
      !ReadDouble(randomIter_, m_dRandomIterNum, "RandomIterNum") ||
      !ReadInt(horizon_, m_nHorizonLength, "HorizonLength") || !ReadInt(maxPred_, m_nMaxPredIter, "MaxPredIter") ||
      !ReadInt(maxSpsa_, m_nMaxSPSAIter, "MaxSPSAIter")) {
    return false;
  }
  m_strTmpDirectory = FolderOfText(tmp_->text(), m_strTmpDirectory, FolderBase());
  if (!ReadInt(update_, m_nUpdateInterval, "UpdateInterval") || !ReadInt(seed_, m_nRandomSeed, "RandomSeed")) return false;
  m_tStopSimulation = OnDay(m_tStopSimulation, stop_->time());
  m_nModel = ams_->isChecked() ? 0 : segms_->isChecked() ? 1 : -1;
  m_tStartSimulation = OnDay(m_tStartSimulation, start_->time());
  m_bAllowEnrouteChoice = enroute_->isChecked();
  m_bCalibrateBehavior = behavior_->isChecked();
  m_bCalibrateCapacity = capacity_->isChecked();
  m_bCalibrateKv = kv_->isChecked();
  m_bCalibrateOd = od_->isChecked();

  // An update period is a whole number of advance steps; the run must end after it starts.
  if (m_nUpdateInterval % m_nAdvanceInterval != 0) {
    ddx::Fail(update_, QStringLiteral("更新步长必须是前进步长的整数倍。"));
    return false;
  }
  if (m_tStopSimulation.GetSecondsOfDay() <= m_tStartSimulation.GetSecondsOfDay()) {
    ddx::Fail(stop_, QStringLiteral("仿真结束时间必须晚于仿真起始时间。"));
    return false;
  }
  return true;
}

void CDlgSystemParams::OnOK() {
  if (m_pParams != nullptr) {
    if (!DoDataExchange(true)) return;
    // dtaParam.dat lies in the input folder: without one the owner has nowhere to write it.
    if (m_strInputDirectory.empty()) {
      Tell("数据文件输入路径为空!");
      input_->setFocus();
      return;
    }
    // An input folder typed that does not exist would refuse every run: written only at the word.
    if (m_strInputDirectory != chosenInput_ && !AskMissingInputFolder()) {
      input_->setFocus();
      return;
    }
    StoreToParams(*m_pParams);
  }
  QDialog::accept();
}

bool CDlgSystemParams::AskMissingInputFolder() const {
  const std::string base = FolderBase();
  const std::string folder = platform::IsRelativePath(m_strInputDirectory) && !base.empty()
                                 ? platform::JoinPath(base, m_strInputDirectory)
                                 : m_strInputDirectory;
  if (platform::FolderExists(folder)) return true;
  const std::string text = platform::Utf8ToGbk("输入目录 ") + platform::PathText(folder) +
                           platform::Utf8ToGbk(" 不存在: 运行将被拒绝 (数据文件输入路径不存在)。\n\n"
                                               "选“是”: 仍然保存这个输入目录。\n选“否”: 回到对话框修改。");
  return platform::UserDialogs().MessageBox(text, platform::Utf8ToGbk("提示"),
                                            platform::IUserDialogs::kYesNo | platform::IUserDialogs::kIconWarning |
                                                platform::IUserDialogs::kDefaultButton2) == platform::IUserDialogs::kIdYes;
}

std::optional<std::string> CDlgSystemParams::ChooseFolder(const char* titleUtf8, const std::string& start) const {
  platform::IUserDialogs::FolderRequest request;
  request.title = platform::Utf8ToGbk(titleUtf8);
  request.folder = start;
  std::optional<std::string> folder = platform::UserDialogs().RequestFolder(request);
  if (folder && folder->empty()) folder.reset();
  return folder;
}

std::optional<std::string> CDlgSystemParams::ChooseOutputFolder(const char* titleUtf8) const {
  // Outputs go to a folder that may not exist yet, or holds no file to pick: the folder itself is
  // chosen (or made), from the network's folder on, never the folder of whatever was open before.
  const std::string network = m_pParams != nullptr ? m_pParams->GetNetworkFolder() : std::string();
  return ChooseFolder(titleUtf8, !network.empty() ? network : m_strInputDirectory);
}

// The folder buttons change their folders only: what was typed into the other fields stays.
void CDlgSystemParams::OnBrowseInputFolder() {
  // The folder itself is chosen: one still empty (its inputs to come, dtaParam.dat written there
  // after OK) as well as one holding files. It opens in the input folder the dialog shows, else in
  // the network's.
  const std::string network = m_pParams != nullptr ? m_pParams->GetNetworkFolder() : std::string();
  if (const std::optional<std::string> folder =
          ChooseFolder("选择输入目录", !m_strInputDirectory.empty() ? m_strInputDirectory : network)) {
    m_strInputDirectory = m_strOutputDirectory = m_strTmpDirectory = *folder;
    // Chosen in the folder dialog, which shows or makes it: nothing to ask at OK.
    chosenInput_ = *folder;
    ShowFolders();
  }
}

// The temporary folder goes along: left in the input folder, the area signal optimisation would
// write its signal.txt over the network's, and the run check refuses it. The temporary folder's
// own button sets it apart afterwards.
void CDlgSystemParams::OnBrowseOutputFolder() {
  if (const std::optional<std::string> folder = ChooseOutputFolder("选择输出目录")) {
    m_strOutputDirectory = m_strTmpDirectory = *folder;
    ShowFolder(output_, m_strOutputDirectory, FolderBase());
    ShowFolder(tmp_, m_strTmpDirectory, FolderBase());
  }
}

void CDlgSystemParams::OnBrowseTempFolder() {
  if (const std::optional<std::string> folder = ChooseOutputFolder("选择临时目录")) {
    m_strTmpDirectory = *folder;
    ShowFolder(tmp_, m_strTmpDirectory, FolderBase());
  }
}
