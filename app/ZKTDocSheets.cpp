// The sheets on what the document owns: the OD demand, the grade/length PCE table, the run
// parameters and the preferences.

#include <QDialog>

#include <utility>
#include <vector>

#include "app/NetworkView.h"
#include "app/ZKTDoc.h"
#include "dialogs/ColorSelectorDialog.h"
#include "dialogs/DemandSheet.h"
#include "dialogs/DlgSegDefaultAttr.h"
#include "dialogs/DlgSystemParams.h"
#include "dialogs/GradeLengthPCEPage.h"
#include "dialogs/MiscPreferencesDlg.h"
#include "dialogs/PropertySheet.h"
#include "dialogs/StartupPreferencesDlg.h"
#include "dtainput/DtaParams.h"
#include "dtainput/InputFileReader.h"
#include "dtainput/OdDemand.h"
#include "network/UserDefinedSettings.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/SingletonPtr.h"
#include "platform/TextCodec.h"
#include "platform/UserDialogs.h"
#include "session/RunChecks.h"
#include "session/TaskResult.h"

namespace {

std::string Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

int Ask(const char* utf8, unsigned flags) {
  return platform::UserDialogs().MessageBox(Gbk(utf8), session::kPromptCaption, flags);
}

}  // namespace

int CZKTDoc::ExecModal(QDialog& dialog) { return RunModal ? RunModal(dialog) : dialog.exec(); }

void CZKTDoc::OnDemandData() {
  if (network_.GetNodeCount() == 0) return;
  // The sheet reads the set's folders and network: a running animation, which steps that set on a
  // thread of its own, waits while the sheet is open. The sheet leaves the set's demand as it is
  // (its OD-pair index and tables, which the OD desire lines draw, are read together by a run).
  CDocumentEdit edit(*this, CDocumentEdit::Kind::kRunInputs);
  if (!edit) return;
  // The pages read their files themselves and the owner writes them: they need the run's folders,
  // its OD interval and the network, not its path sets. Without the set of a run the parameters
  // are read on their own, which writes nothing (a set would be loaded for them, generating the
  // path sets and writing paths.dat, the run folders and dtaParam.dat, OK or Cancel).
  CDtaParams ownParams;
  COdDemand ownDemand;
  COdDemand* demand = IsDtaPrepared() ? dta_.GetOdDemand() : nullptr;
  if (demand == nullptr || demand->GetParams() == nullptr) {
    if (const session::CRunCheck check = session::CheckNetworkFolder(dta_.NetworkPath, false); !check) {
      ShowRunMessage(check.message);
      return;
    }
    ownParams.SetDirectories(dta_.NetworkPath);
    if (ownParams.HasParamFile()) ::ReportReadProblems(&feedback_, ownParams.Read());
    ownDemand.SetParams(&ownParams);
    ownDemand.SetNetwork(&network_);
    demand = &ownDemand;
  }
  CDemandSheet sheet(demand, dialogs_.Parent());
  // Written at OK, before the sheet closes: a file that cannot take the edits keeps it open with
  // every cell as typed.
  session::CFilesWritten written;
  sheet.saveEdits = [&](const CDemandFileEdits& total, const CDemandFileEdits& truck) {
    written = dta_.Files.SaveDemandEdits(*demand->GetParams(), network_.GetSensorCount(), total, truck);
    if (!written.ok)
      platform::UserDialogs().MessageBox(
          Gbk(written.leftMixed ? "需求数据未能完整保存:\n" : "需求数据未保存, 各文件均保持原样:\n") + written.problem,
          Gbk("提示"), platform::IUserDialogs::kOk | platform::IUserDialogs::kIconWarning);
    return written.ok && !written.declined;
  };
  // Nothing changed: no file is written, and the animation goes on.
  if (ExecModal(sheet) != QDialog::Accepted || written.written.empty()) return;
  // The files the runs read changed under the simulation built from them.
  endedNote_.clear();
  edit.Changed();
  edit.Commit();
  // The log and the status bar name each file, so the user knows which file the next run takes
  // the edit from, and where the new pairs went.
  CZKTView* view = NetworkView();
  if (view == nullptr) return;
  // The first few new pairs, and how many there are.
  const std::vector<std::pair<int, int>>& pairs = written.addedPairs;
  constexpr std::size_t kListed = 5;
  std::string added;
  for (std::size_t i = 0; i < pairs.size() && i < kListed; ++i)
    added += (i > 0 ? ", " : "") + std::to_string(pairs[i].first) + " -> " + std::to_string(pairs[i].second);
  if (pairs.size() > kListed) added += " 等共 " + std::to_string(pairs.size()) + " 个";
  std::string first;
  for (const std::string& path : written.written) {
    const std::string name = platform::FileNameOf(path);
    const std::string file = platform::ShownPathText(path);
    std::string line = "需求数据已保存到 " + file + ", 以后的运行读入该文件";
    if (name == "demand.dat" && !added.empty()) line += "; 新的OD对 " + added + " 排在各时段原有的OD对之后";
    if (name == "truck_demand.dat" && !added.empty()) line += "; 新的OD对 " + added + " 的货车需求为0";
    // The model files follow the new pairs only.
    if (name == "varcov.dat")
      line = file + " 随新的OD对 " + added + " 改动: 其方差为1, 排在原有OD对的方差之后, 以后的运行读入该文件";
    if (name == "fmatrix.dat")
      line = file + " 随新的OD对 " + added + " 改动: 其系数为0, 排在各行末尾, 以后的运行读入该文件";
    view->LogLine(line + "。");
    if (first.empty()) first = line + "。";
  }
  // The status bar keeps the end of the animation in view too: the lines above wrote over it.
  if (!endedNote_.empty()) view->SetStatusText(QString::fromStdString(first + " " + endedNote_));
}

void CZKTDoc::OnPceFactors() {
  // The simulation of a running animation reads the table: it waits while the sheet is open, and
  // ends when the sheet's OK changes the table.
  CDocumentEdit edit(*this);
  if (!edit) return;
  CGradeLengthPCEPage page;
  page.SetTruckShareSplits(network_.GetPceColumnKeys());
  page.SetGradeTable(network_.GetGradeLengthPceTable());
  CPropertySheet sheet(QStringLiteral("PCE系数设定"), dialogs_.Parent());
  sheet.AddPage(&page);
  if (ExecModal(sheet) != QDialog::Accepted) return;
  std::vector<int> splits = page.GetTruckShareSplits();
  CGradeLengthPceTable table = page.GetGradeTable();
  if (splits == network_.GetPceColumnKeys() && table == network_.GetGradeLengthPceTable()) return;
  // The next save writes exactly the values changed into GradeLengthPCE.dat.
  dta_.Files.NotePceEdited(network_.GetPceColumnKeys(), network_.GetGradeLengthPceTable(), splits, table);
  network_.SetGradeLengthPceTable(std::move(splits), std::move(table));
}

CDtaParams CZKTDoc::SheetParams(CDocumentEdit& edit) {
  // The dialog shows the file as it is, on a parameter set of its own: a run's set holds the folders
  // as it resolved them, and the network's folder put over them would be written for the folders
  // the file gave.
  CDtaParams params;
  params.SetDirectories(dta_.NetworkPath);
  if (dta_.NetworkPath.empty()) return params;
  // A folder without the file gets the defaults a run writes: outputs in its folder "output",
  // not on the observation inputs, and the name of the network file.
  if (!params.HasParamFile()) {
    params.OutputDirectory = params.TmpDirectory = "output";
    params.NetworkFile = platform::FileNameOf(dta_.NetworkPath);
    return params;
  }
  // The file as this window reads it: a folder name whose two readings both name a folder stands for
  // the one the user says (asked now where not yet, the other reading written back), and the sheet
  // shows which.
  params = RunParamsOf(dta_.NetworkPath, dta_.FolderReadings.Choices());
  if (!dta_.FolderReadings.Ask(params)) return params;
  const session::CFolderReadingsWritten written = dta_.FolderReadings.WriteBack(dta_.Files, dta_.NetworkPath);
  if (!written.written.written.empty()) edit.Changed();
  TellFolderReadingsWritten(written);
  return RunParamsOf(dta_.NetworkPath, dta_.FolderReadings.Choices());
}

void CZKTDoc::OnSystemParameters() {
  if (network_.GetNodeCount() == 0) return;
  // Only an OK that changed a parameter ends the animation and releases the set.
  CDocumentEdit edit(*this, CDocumentEdit::Kind::kRunInputs);
  if (!edit) return;
  // dtaParam.dat lies in the network's folder. A network never saved has none: the user saves it
  // first, or names the input folder in the dialog (which refuses OK without one); never the
  // program's own folder.
  if (dta_.NetworkPath.empty()) {
    const int answer = Ask(
        "路网尚未保存, 运行参数文件dtaParam.dat保存在路网文件所在的文件夹。\n"
        "是: 先保存路网;  否: 在对话框中指定输入目录;  取消: 不设置。",
        platform::IUserDialogs::kYesNoCancel | platform::IUserDialogs::kIconQuestion);
    if (answer == platform::IUserDialogs::kIdCancel) return;
    if (answer == platform::IUserDialogs::kIdYes && !OnFileSaveAs()) return;
  }
  CDtaParams own = SheetParams(edit);
  CDtaParams* params = &own;
  // The file shown is the one edited, also when the dialog names another input folder (which the
  // file then names); a network never saved has none until the dialog names its input folder.
  const std::string shownFile = params->InputDirectory.empty() ? std::string() : params->GetParamFilePath();
  CDlgSystemParams dialog(dialogs_.Parent());
  dialog.LoadFromParams(params);
  const CDtaParams shown = *params;
  if (ExecModal(dialog) == QDialog::Accepted) {
    // Only the keys the dialog changed, where they stand in the file as it is now.
    const std::string file = shownFile.empty() ? params->GetParamFilePath() : shownFile;
    const session::CFilesWritten written = dta_.Files.SaveRunParameters(file, shown, *params);
    if (!written.ok) ShowRunMessage(Gbk("运行参数文件未能保存。\n") + written.problem);
    if (!written.written.empty()) edit.Changed();
    if (CZKTView* view = NetworkView(); view != nullptr && !written.note.empty())
      view->LogLine(platform::ShownPathText(file) + ": " + platform::GbkToUtf8(written.note));
  }
  // Every later run creates the set afresh and reads dtaParam.dat again: the set goes only when
  // the file changed.
  if (edit.HasChanged()) {
    edit.Commit();
    ReleaseDtaObjects();
    // No run is left: the time line shows the period the next one takes.
    if (CZKTView* view = NetworkView()) view->SetupTimeline(*params);
  }
  UpdateAllViews();
}

void CZKTDoc::OnCustomize() {
  UserDefinedSettings& settings = SingletonPtr<UserDefinedSettings>::Instance();
  CColorSelectorDialog colours;
  colours.m_crBackground = m_crBackground;
  colours.m_crArterial = ArterialColour;
  colours.m_crFreeway = FreewayColour;
  colours.m_crRamp = RampColour;
  colours.m_crHighway = HighwayColour;
  colours.m_crHov = HovColour;
  colours.m_crZone = ZoneColour;
  CDlgSegDefaultAttr segments;
  segments.m_records = SegmentDefaults;
  segments.m_bHideDefaultButton = false;
  CMiscPreferencesDlg misc;
  misc.m_nGridPixels = m_nGridPixels;
  misc.m_bDelLinkForPathSet = DelLinkForPathSet ? 1 : 0;
  CStartupPreferencesDlg startup;
  struct StartupValue {
    int CStartupPreferencesDlg::*page;
    UserSetting<int> UserDefinedSettings::*setting;
  };
  static constexpr StartupValue kStartup[] = {
      {&CStartupPreferencesDlg::m_bShowGrid, &UserDefinedSettings::ShowGrid},
      {&CStartupPreferencesDlg::m_bShowNodes, &UserDefinedSettings::ShowNodes},
      {&CStartupPreferencesDlg::m_bShowLinks, &UserDefinedSettings::ShowLinks},
      {&CStartupPreferencesDlg::m_bShowSegments, &UserDefinedSettings::ShowSegments},
      {&CStartupPreferencesDlg::m_bShowLanes, &UserDefinedSettings::ShowLanes},
      {&CStartupPreferencesDlg::m_bShowLaneConnect, &UserDefinedSettings::ShowLaneConnect},
      {&CStartupPreferencesDlg::m_bShowSensors, &UserDefinedSettings::ShowSensors},
      {&CStartupPreferencesDlg::m_bShowTurnProhibits, &UserDefinedSettings::ShowTurnProhibits},
      {&CStartupPreferencesDlg::m_bShowVms, &UserDefinedSettings::ShowVMS},
      {&CStartupPreferencesDlg::m_bShowZones, &UserDefinedSettings::ShowZones},
      {&CStartupPreferencesDlg::m_bShowSplashScreen, &UserDefinedSettings::ShowSplashScreenOnStartup},
      {&CStartupPreferencesDlg::m_bTurnOnSound, &UserDefinedSettings::TurnOnSound},
  };
  for (const StartupValue& v : kStartup) startup.*v.page = (settings.*v.setting).value;

  CPropertySheet sheet(QStringLiteral("自定义"), dialogs_.Parent());
  for (CPropertyPage* page : std::initializer_list<CPropertyPage*>{&colours, &segments, &misc, &startup})
    sheet.AddPage(page);
  // The path-set option reaches the parameters of the set a running animation steps: it waits.
  // Nothing here changes what the simulation has built on (the option counts from the next load),
  // nor what the document's save writes.
  if (ExecModal(sheet) != QDialog::Accepted) return;
  CDocumentEdit edit(*this, CDocumentEdit::Kind::kLook);
  if (!edit) return;

  // The colours and records are this document's; the pages' own buttons make them the defaults.
  m_crBackground = colours.m_crBackground;
  ArterialColour = colours.m_crArterial;
  FreewayColour = colours.m_crFreeway;
  RampColour = colours.m_crRamp;
  HighwayColour = colours.m_crHighway;
  HovColour = colours.m_crHov;
  ZoneColour = colours.m_crZone;
  SegmentDefaults = segments.m_records;
  if (defaultLinkTypeChanged) defaultLinkTypeChanged(SegmentDefaults[0].type);
  m_nGridPixels = misc.m_nGridPixels;
  DelLinkForPathSet = misc.m_bDelLinkForPathSet != 0;
  dta_.DelLinkForPathSet = DelLinkForPathSet;
  for (const StartupValue& v : kStartup) (settings.*v.setting).value = startup.*v.page != 0 ? 1 : 0;
  if (CDtaParams* params = Params()) params->EliminateLinks = DelLinkForPathSet;
  UpdateAllViews();
}
