#pragma once

#include <QDialog>

#include <optional>
#include <string>

#include "core/SimTime.h"

class CDtaParams;
class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTimeEdit;

// "系统参数设置": the part of the run parameters (dtaParam.dat) a user normally changes: the three
// working folders, the supply model, the simulated period and its time steps, the SPSA groups,
// the iteration limits, the default route-choice coefficients and the OD loader capacities. The
// owner fills it from a parameter set, runs it and writes the file after OK; the dialog itself
// writes no file.
//
// The set must name its input folder (where dtaParam.dat lies): a set without one is not read, and
// OK is refused while the input folder is empty, so a network never saved cannot have its
// parameters written beside the program. An input folder typed that does not exist is kept only
// after a question (default 否, back to the dialog): every run would be refused.
//
// The folders show as the folders they are: "." and ".." steps resolved, what would make the text
// lie escaped (platform::ShownName). A note under them says how dtaParam.dat's names of them were
// read where they read two ways (DtaParamFolderReadings): in UTF-8 as an earlier version wrote them
// (written back in GBK at OK), by the GBK bytes of a folder on the disk, or under neither reading.
//
// Controls: edits 1160 "前进步长(s)", 1167/1168/1170 "Beta1..3", 1157 "估计时段(min)", 1164
// "交通估计", 1161 "诱导更新周期(s)", 1150 "输入目录", 1162/1163 loader "输入"/"输出(veh/s)", 1174
// "最大长度系数", 1152 "输出目录", 1171 "阻抗扰动幅度", 1172 "阻抗扰动次数", 1158 "预测时段(min)",
// 1165 "交通预测", 1169 "离线标定", 1154 "临时目录", 1159 "更新步长(s)"; time pickers 1146
// "仿真起始时间" and 1111 "仿真结束时间"; radio buttons 1166 AMS and 1173 SegMS; check boxes 1175
// "车辆途中路径选择" and the SPSA groups 1200 "OD", 1201 "行为模型", 1202 "速度-密度(k-v)模型", 1203
// "容量模型"; folder buttons 1151, 1153, 1155 ("..."); edit 1176 "随机数种子" (0: the clock).
class CDlgSystemParams : public QDialog {
  Q_OBJECT
 public:
  explicit CDlgSystemParams(QWidget* parent = nullptr);

  // Keeps the set and copies it into the members; a set not yet read from its file reads it
  // first, when it names its input folder.
  void LoadFromParams(CDtaParams* params);
  // Copies the members into the set; keys the dialog does not show keep their values.
  void StoreToParams(CDtaParams& params) const;

  // Members into the controls.
  void OnInitDialog();
  int exec() override;
  void accept() override { OnOK(); }

  // The folder buttons ask for a folder (platform::IUserDialogs::RequestFolder, which can make
  // one; an empty folder can be chosen). The input folder's opens in the input folder shown, else
  // in the network's folder, and sets all three folders. The output and temporary folders' open in
  // the network's folder: the output folder's sets the output and the temporary folder, the
  // temporary folder's only its own.

  // Members, in the order of the exchange. Intervals and the horizon in their own units (minutes
  // for OdInterval and HorizonLength, seconds for the others).
  CDtaParams* m_pParams = nullptr;
  int m_nAdvanceInterval = 0;
  double m_dBeta1 = 0.0;
  double m_dBeta2 = 0.0;
  double m_dBeta3 = 0.0;
  int m_nOdInterval = 0;
  int m_nMaxEstIter = 0;
  int m_nFrequencyOfInfoUpdate = 0;
  std::string m_strInputDirectory;
  double m_dLoaderInputCapacity = 0.0;
  double m_dLoaderOutputCapacity = 0.0;
  double m_dMaxLenScalarOfPath = 0.0;
  std::string m_strOutputDirectory;
  double m_dRandomDisturbanceAmp = 0.0;
  double m_dRandomIterNum = 0.0;
  int m_nHorizonLength = 0;
  int m_nMaxPredIter = 0;
  int m_nMaxSPSAIter = 0;
  std::string m_strTmpDirectory;
  int m_nUpdateInterval = 0;
  int m_nRandomSeed = 0;
  CSimTime m_tStopSimulation{std::time_t(0)};
  int m_nModel = -1;  // 0 AMS, 1 SegMS, -1 none checked
  CSimTime m_tStartSimulation{std::time_t(0)};
  bool m_bAllowEnrouteChoice = false;
  bool m_bCalibrateBehavior = false;
  bool m_bCalibrateCapacity = false;
  bool m_bCalibrateKv = false;
  bool m_bCalibrateOd = false;

 public slots:
  // With a set: the controls into the members (every check must pass, else the dialog stays open
  // and the set is untouched), the members into the set, and the dialog closes. Without a set it
  // only closes.
  void OnOK();
  void OnBrowseInputFolder();
  void OnBrowseOutputFolder();
  void OnBrowseTempFolder();

 private:
  bool DoDataExchange(bool saveAndValidate);
  // A folder the user chooses (or makes), from `start` on, or nothing.
  std::optional<std::string> ChooseFolder(const char* titleUtf8, const std::string& start) const;
  // A folder the user chooses (or makes) for outputs, or nothing.
  std::optional<std::string> ChooseOutputFolder(const char* titleUtf8) const;
  void ShowFolders();
  // The folder a relative folder lies in: the network's (where dtaParam.dat lies); empty for none.
  std::string FolderBase() const;
  // The input folder typed is missing: true when the user says to keep it all the same.
  bool AskMissingInputFolder() const;

  QLineEdit* advance_ = nullptr;
  QLineEdit* beta1_ = nullptr;
  QLineEdit* beta2_ = nullptr;
  QLineEdit* beta3_ = nullptr;
  QLineEdit* odInterval_ = nullptr;
  QLineEdit* maxEst_ = nullptr;
  QLineEdit* infoUpdate_ = nullptr;
  QLineEdit* input_ = nullptr;
  QLineEdit* loaderIn_ = nullptr;
  QLineEdit* loaderOut_ = nullptr;
  QLineEdit* maxLen_ = nullptr;
  QLineEdit* output_ = nullptr;
  QLineEdit* disturbance_ = nullptr;
  QLineEdit* randomIter_ = nullptr;
  QLineEdit* horizon_ = nullptr;
  QLineEdit* maxPred_ = nullptr;
  QLineEdit* maxSpsa_ = nullptr;
  QLineEdit* tmp_ = nullptr;
  QLineEdit* update_ = nullptr;
  QLineEdit* seed_ = nullptr;
  QTimeEdit* stop_ = nullptr;
  QRadioButton* ams_ = nullptr;
  QRadioButton* segms_ = nullptr;
  QTimeEdit* start_ = nullptr;
  QCheckBox* enroute_ = nullptr;
  QCheckBox* behavior_ = nullptr;
  QCheckBox* capacity_ = nullptr;
  QCheckBox* kv_ = nullptr;
  QCheckBox* od_ = nullptr;
  QLabel* readings_ = nullptr;
  // The input folder as read or chosen in the folder dialog; one typed otherwise is looked at at OK.
  std::string chosenInput_;
};
