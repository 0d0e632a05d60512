#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QtTest>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/ColorSelectorDialog.h"
#include "dialogs/ColorSwatchButton.h"
#include "dialogs/DlgSegDefaultAttr.h"
#include "dialogs/DlgSystemParams.h"
#include "dialogs/GradeLengthPCEPage.h"
#include "dialogs/GridCtrl.h"
#include "dialogs/MiscPreferencesDlg.h"
#include "dialogs/PropertySheet.h"
#include "dialogs/StartupPreferencesDlg.h"
#include "dtainput/DtaParamFile.h"
#include "dtainput/DtaParams.h"
#include "network/TrafficNetwork.h"
#include "platform/CLocale.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "tests/dtainput/DtaParamWrite.h"
#include "tests/support/QtTestRegistry.h"
#include "tests/support/ScopedUserSettings.h"
#include "tests/support/TempFiles.h"

namespace {

template <typename T>
T* Control(QWidget* dialog, const char* id) {
  T* control = dialog->findChild<T*>(QString::fromLatin1(id));
  if (control == nullptr) qFatal("no control %s", id);
  return control;
}

void SetText(QWidget* dialog, const char* id, const char* text) {
  Control<QLineEdit>(dialog, id)->setText(QString::fromUtf8(text));
}

// The texts of the message boxes shown so far, as UTF-8.
std::vector<std::string> Messages(const platform::ScriptedUserDialogs& dialogs) {
  std::vector<std::string> out;
  for (const auto& entry : dialogs.Log()) {
    if (entry.kind == platform::ScriptedUserDialogs::Kind::MessageBox) out.push_back(platform::GbkToUtf8(entry.text));
  }
  return out;
}

using Strings = std::vector<std::string>;

// Types `text` into cell (row, col) of the grid as the user does and ends it with Enter; the
// cell takes it (or refuses it) through a queued call, which runs here.
void TypeIntoCell(CGridCtrl& grid, int row, int col, const QString& text) {
  grid.setFocus();
  grid.SetFocusCell(row, col);
  QTest::keyClick(&grid, Qt::Key_1);
  auto* editor = grid.viewport()->findChild<QLineEdit*>();
  if (editor == nullptr) qFatal("no editor");
  editor->setText(text);
  QTest::keyClick(editor, Qt::Key_Return);
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QStringList Lines(QWidget* page, const char* id) {
  QStringList lines;
  auto* list = Control<QListWidget>(page, id);
  for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
  return lines;
}


// A run-parameter set that names its folder and counts as read.
CDtaParams LoadedParams(const std::string& folder) {
  CDtaParams p;
  p.SetDirectories(folder + "/network.dat");
  p.IsLoaded = true;
  return p;
}

}  // namespace

class SheetsTest : public QObject {
  Q_OBJECT
 private slots:
  void systemParamsRoundTrip() {
    test_files::TempFolder folder("params");
    CDtaParams params = LoadedParams(folder.Folder());
    params.SPSACalibrationPurpose = 24;
    params.SupplyEpsilon = 0.25;
    params.DLimOfOD = 0.75;
    params.NetworkFile = "net.dat";
    params.UseAmsModel = true;
    CDlgSystemParams dialog;
    dialog.LoadFromParams(&params);
    dialog.OnInitDialog();
    QVERIFY(!Control<QCheckBox>(&dialog, "1200")->isChecked());
    QVERIFY(Control<QCheckBox>(&dialog, "1201")->isChecked());
    QVERIFY(!Control<QCheckBox>(&dialog, "1202")->isChecked());
    QVERIFY(Control<QCheckBox>(&dialog, "1203")->isChecked());
    QVERIFY(Control<QRadioButton>(&dialog, "1166")->isChecked());

    // OD and k-v give 13; 2.9 perturbation rounds give 2; no model checked stores the SegMS step.
    Control<QCheckBox>(&dialog, "1200")->setChecked(true);
    Control<QCheckBox>(&dialog, "1201")->setChecked(false);
    Control<QCheckBox>(&dialog, "1202")->setChecked(true);
    Control<QCheckBox>(&dialog, "1203")->setChecked(false);
    SetText(&dialog, "1172", "2.9");
    SetText(&dialog, "1157", "900");
    QCOMPARE(Control<QLineEdit>(&dialog, "1176")->text(), QStringLiteral("0"));
    SetText(&dialog, "1176", "20240607");
    auto* ams = Control<QRadioButton>(&dialog, "1166");
    ams->group()->setExclusive(false);
    ams->setChecked(false);
    Control<QTimeEdit>(&dialog, "1146")->setTime(QTime(6, 30, 0));
    dialog.OnOK();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(params.SPSACalibrationPurpose, 13);
    QCOMPARE(params.RandomIterNum, 2);
    QCOMPARE(params.OdInterval, 900);
    QCOMPARE(params.RandomSeed, 20240607);
    QVERIFY(!params.UseAmsModel);
    QCOMPARE(params.StartSimulation.Format(1), std::string("06:30:00"));
    // Keys the dialog does not show are untouched.
    QCOMPARE(params.SupplyEpsilon, 0.25);
    QCOMPARE(params.DLimOfOD, 0.75);
    QCOMPARE(params.NetworkFile, std::string("net.dat"));

    // Nothing checked stores 0.
    CDlgSystemParams none;
    none.LoadFromParams(&params);
    none.OnInitDialog();
    for (const char* id : {"1200", "1201", "1202", "1203"}) Control<QCheckBox>(&none, id)->setChecked(false);
    none.OnOK();
    QCOMPARE(params.SPSACalibrationPurpose, 0);
  }

  // Every numeric key of dtaParam.dat has one range of values a run can use. The reader takes
  // its ends and keeps the field for a value beyond either; the sheet refuses such a value with
  // the range message, and whatever it takes for a key it shows, the next read takes as it is.
  void runParameterRangesAreOneTable() {
    test_files::TempFolder folder("params");
    // The sheet's edit of each key it shows.
    const std::map<std::string_view, const char*> edits = {
        {"AdvanceInterval", "1160"}, {"Beta1", "1167"}, {"Beta2", "1168"}, {"Beta3", "1170"},
        {"OdInterval", "1157"}, {"MaxEstIter", "1164"}, {"FrequencyOfInfoUpdate", "1161"},
        {"LoaderInputCapacity", "1162"}, {"LoaderOutputCapacity", "1163"}, {"MaxLenScalarOfPath", "1174"},
        {"RandomDisturbanceAmp", "1171"}, {"RandomIterNum", "1172"}, {"HorizonLength", "1158"},
        {"MaxPredIter", "1165"}, {"MaxSPSAIter", "1169"}, {"UpdateInterval", "1159"}, {"RandomSeed", "1176"}};
    std::size_t walked = 0;
    for (const DtaParamRange& range : DtaParamRanges()) {
      const std::string key(range.key);
      if (std::isinf(range.lowest)) continue;  // a flag: every value means on or off
      const double step = range.integral ? 1.0 : 0.001;
      const struct {
        double value;
        bool runs;
      } probes[] = {{range.lowest - step, false}, {range.lowest, true}, {range.highest, true},
                    {range.highest + step, false}};
      for (const auto& probe : probes) {
        const std::string text = platform::FormatC("%.15g", probe.value);
        const std::string what = key + " = " + text;
        CDtaParams read;
        const double before = GetDtaParamNumber(read, key);
        const std::string problem = SetDtaParamNumberKey(read, range.section, key, text);
        QVERIFY2(problem.empty() == probe.runs, what.c_str());
        QCOMPARE(GetDtaParamNumber(read, key), probe.runs ? probe.value : before);

        const auto edit = edits.find(range.key);
        if (edit == edits.end()) continue;
        CDtaParams params = LoadedParams(folder.Folder());
        platform::ScriptedUserDialogs answers;
        platform::ScopedUserDialogs installed(answers);
        answers.ReplyMessageBox(platform::IUserDialogs::kIdOk);
        CDlgSystemParams dialog;
        dialog.LoadFromParams(&params);
        dialog.OnInitDialog();
        SetText(&dialog, "1160", "1");
        SetText(&dialog, "1159", "120");
        SetText(&dialog, edit->second, text.c_str());
        dialog.OnOK();
        if (dialog.result() != QDialog::Accepted) {
          QVERIFY2(Messages(answers).at(0).rfind("请填入一个在", 0) == 0, what.c_str());
          continue;
        }
        QVERIFY2(probe.runs, what.c_str());
        QVERIFY(test_params::WriteWholeDtaParamFile(params));
        CDtaParams back = LoadedParams(folder.Folder());
        back.IsLoaded = false;
        const CReadResult result = back.Read();
        QVERIFY2(result.problems.empty(), what.c_str());
        QCOMPARE(GetDtaParamNumber(back, key), probe.value);
        ++walked;
      }
    }
    // Each key the sheet shows took at least one of its values.
    QVERIFY(walked >= edits.size());
  }

  void systemParamsRefusesBadValues() {
    test_files::TempFolder folder("params");
    struct Case {
      const char* id;
      const char* text;
      const char* message;
    };
    // Intervals of 0 would divide by zero or never end a run.
    const Case cases[] = {
        {"1157", "901", "请填入一个在1和900之间的整数。"},
        {"1157", "0", "请填入一个在1和900之间的整数。"},
        {"1160", "61", "请填入一个在1和60之间的整数。"},
        {"1160", "0", "请填入一个在1和60之间的整数。"},
        {"1159", "0", "请填入一个在1和120之间的整数。"},
        {"1161", "0", "请填入一个在1和3600之间的整数。"},
        {"1159", "25", "更新步长必须是前进步长的整数倍。"},
        {"1162", "10.5", "请填入一个在0.001和10之间的数字。"},
        {"1172", "100.5", "请填入一个在0和100之间的数字。"},
        {"1167", "abc", "请键入一个数。"},
        {"1169", "3001", "请填入一个在0和3000之间的整数。"},
        {"1176", "-1", "请填入一个在0和2147483646之间的整数。"},
        {"1150", "", "数据文件输入路径为空!"},
    };
    for (const Case& c : cases) {
      CDtaParams params = LoadedParams(folder.Folder());
      const CDtaParams before = params;
      platform::ScriptedUserDialogs answers;
      platform::ScopedUserDialogs installed(answers);
      answers.ReplyMessageBox(platform::IUserDialogs::kIdOk);
      CDlgSystemParams dialog;
      dialog.LoadFromParams(&params);
      dialog.OnInitDialog();
      SetText(&dialog, "1160", "10");
      SetText(&dialog, "1159", "20");
      SetText(&dialog, c.id, c.text);
      dialog.OnOK();
      QVERIFY2(dialog.result() != QDialog::Accepted, c.text);
      QCOMPARE(Messages(answers), Strings{c.message});
      QCOMPARE(params.OdInterval, before.OdInterval);
      QCOMPARE(params.AdvanceInterval, before.AdvanceInterval);
      QCOMPARE(params.InputDirectory, before.InputDirectory);
    }

    // The run must stop after it starts.
    CDtaParams params = LoadedParams(folder.Folder());
    platform::ScriptedUserDialogs answers;
    platform::ScopedUserDialogs installed(answers);
    answers.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    CDlgSystemParams dialog;
    dialog.LoadFromParams(&params);
    dialog.OnInitDialog();
    Control<QTimeEdit>(&dialog, "1111")->setTime(QTime(7, 0, 0));
    Control<QTimeEdit>(&dialog, "1146")->setTime(QTime(7, 0, 0));
    dialog.OnOK();
    QVERIFY(dialog.result() != QDialog::Accepted);
    QCOMPARE(Messages(answers), Strings{"仿真结束时间必须晚于仿真起始时间。"});
  }

  void systemParamsFolders() {
    test_files::TempFolder folder("params");
    // A set not yet read reads the file of its input folder first.
    CDtaParams written = LoadedParams(folder.Folder());
    written.OdInterval = 30;
    QVERIFY(test_params::WriteWholeDtaParamFile(written));
    CDtaParams fresh;
    fresh.SetDirectories(folder.Folder() + "/network.dat");
    CDlgSystemParams dialog;
    dialog.LoadFromParams(&fresh);
    QCOMPARE(dialog.m_nOdInterval, 30);
    QVERIFY(fresh.IsLoaded);

    // A set without an input folder is not read (its file would be the program's).
    CDtaParams drawn;
    CDlgSystemParams unsaved;
    unsaved.LoadFromParams(&drawn);
    QVERIFY(!drawn.IsLoaded);
    QCOMPARE(unsaved.m_nOdInterval, 15);

    // The input-folder button sets all three folders; the output-folder button the output and the
    // temporary folder (left with the inputs, the signal optimisation's signal.txt would land on
    // the network's); the temporary-folder button only its own. Every folder is chosen as a folder
    // (an empty one, or one made in the dialog), in a chooser that opens in the input folder shown
    // (the input folder's) or in the network's folder.
    platform::ScriptedUserDialogs folders;
    platform::ScopedUserDialogs installed(folders);
    dialog.OnInitDialog();
    SetText(&dialog, "1157", "45");
    folders.ReplyFolder("D:\\runs\\case1");
    dialog.OnBrowseInputFolder();
    folders.ReplyFolder("D:\\runs\\out");
    dialog.OnBrowseOutputFolder();
    QCOMPARE(Control<QLineEdit>(&dialog, "1154")->text(), QStringLiteral("D:\\runs\\out"));
    folders.ReplyFolder("D:\\runs\\tmp");
    dialog.OnBrowseTempFolder();
    folders.ReplyFolder(std::nullopt);
    dialog.OnBrowseOutputFolder();
    folders.ReplyFolder(std::nullopt);
    dialog.OnBrowseTempFolder();
    QCOMPARE(folders.PendingReplies(), std::size_t{0});
    for (const platform::ScriptedUserDialogs::Entry& asked : folders.Log()) {
      QVERIFY(asked.kind == platform::ScriptedUserDialogs::Kind::Folder);
      QCOMPARE(asked.folder.folder, folder.Folder());
    }
    QCOMPARE(folders.Log().size(), std::size_t{5});
    QCOMPARE(platform::GbkToUtf8(folders.Log()[0].folder.title), std::string("选择输入目录"));
    QCOMPARE(platform::GbkToUtf8(folders.Log()[1].folder.title), std::string("选择输出目录"));
    QCOMPARE(platform::GbkToUtf8(folders.Log()[2].folder.title), std::string("选择临时目录"));
    dialog.OnOK();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(fresh.InputDirectory, std::string("D:\\runs\\case1"));
    QCOMPARE(fresh.OutputDirectory, std::string("D:\\runs\\out"));
    QCOMPARE(fresh.TmpDirectory, std::string("D:\\runs\\tmp"));
    QCOMPARE(fresh.OdInterval, 45);  // typed before the buttons, kept

    // A folder longer than its field shows its head, with the whole path in the tooltip, whether
    // it was read or chosen.
    const std::string deep = "/srv/traffic/city/" + std::string(120, 'x') + "/run";
    CDtaParams far = LoadedParams(deep);
    CDlgSystemParams shown;
    shown.LoadFromParams(&far);
    shown.OnInitDialog();
    folders.ReplyFolder(deep + "/out");
    shown.OnBrowseOutputFolder();
    const struct {
      const char* id;
      std::string folder;
    } fields[] = {{"1150", deep}, {"1152", deep + "/out"}, {"1154", deep + "/out"}};
    for (const auto& field : fields) {
      auto* edit = Control<QLineEdit>(&shown, field.id);
      QCOMPARE(edit->text(), QString::fromStdString(field.folder));
      QCOMPARE(edit->cursorPosition(), 0);
      QCOMPARE(edit->toolTip(), QString::fromStdString(field.folder));
    }
  }

  // The folders are the file system's names: a Chinese name shows as its text, and so does a folder
  // whose name is no UTF-8 (as the file dialogs show it), which keeps its bytes through OK while its
  // text stands; a folder typed in its place is taken as the file system names it.
  void systemParamsKeepTheBytesOfTheirFolders() {
    const std::string odd = "\xB3\xF6";  // bytes that are no UTF-8
    const std::string base = "/srv/traffic/";
    CDtaParams params;
    params.IsLoaded = true;
    params.InputDirectory = base + "输入";
    params.OutputDirectory = params.TmpDirectory = base + "输入/" + odd;
    const CDtaParams before = params;
    CDlgSystemParams dialog;
    dialog.LoadFromParams(&params);
    dialog.OnInitDialog();
    QCOMPARE(Control<QLineEdit>(&dialog, "1150")->text(), QStringLiteral("/srv/traffic/输入"));
    QCOMPARE(Control<QLineEdit>(&dialog, "1154")->text(), QStringLiteral("/srv/traffic/输入/\uFFFD\uFFFD"));
    dialog.OnOK();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(params.InputDirectory, before.InputDirectory);
    QCOMPARE(params.OutputDirectory, before.OutputDirectory);
    QCOMPARE(params.TmpDirectory, before.TmpDirectory);

    params.TmpDirectory = "/srv/traffic/tmp";
    CDlgSystemParams typed;
    typed.LoadFromParams(&params);
    typed.OnInitDialog();
    SetText(&typed, "1152", "/srv/traffic/输入/结果");
    SetText(&typed, "1154", "/srv/traffic/临时");
    typed.OnOK();
    QCOMPARE(typed.result(), int(QDialog::Accepted));
    QCOMPARE(params.InputDirectory, before.InputDirectory);
    QCOMPARE(params.OutputDirectory, std::string("/srv/traffic/输入/结果"));
    QCOMPARE(params.TmpDirectory, std::string("/srv/traffic/临时"));
  }

  // The folders show as the folders they are, whatever dtaParam.dat's text: "../张三的数据" beside the
  // project shows as that folder, not as "项目/../张三的数据"; "../输入" an editor saved in UTF-8 shows as
  // 输入 (not as "杈撳叆", its bytes read as GBK), with a note that OK writes it back in GBK; where
  // neither reading names a folder, the note names both. A name that would make the text lie shows
  // escaped. OK with the folders as shown keeps them as read; an input folder typed that does not
  // exist is kept only after a question (否: back to the dialog, nothing stored).
  void systemParamsShowFoldersAsTheyAre() {
    test_files::TempFolder base("folders");
    const std::string project = base.Folder() + "/项目";
    const std::string misread = base.Folder() + "/杈撳叆";
    const struct {
      const char* name;
      std::string input;   // InputDirectory's bytes in dtaParam.dat
      std::string made;    // the folder beside the project; empty: none
      std::string shown;   // the input field
      const char* note;    // UTF-8, $ for the folder above the project; empty: hidden
      std::string also{};  // another folder beside the project; empty: none
      bool chosenAsWritten = false;  // the user took the name as written where both readings name one
    } rows[] = {
        {"a folder above the project", "../张三的数据", "张三的数据", base.Folder() + "/张三的数据", ""},
        {"UTF-8 an editor saved", "../输入", "输入", base.Folder() + "/输入",
         "输入目录 (InputDirectory): dtaParam.dat 中的名字是 UTF-8 编码, 已按 UTF-8 读出; 确定后按 GBK 写回 (所指的文件夹不变)。"},
        {"UTF-8 naming no folder", "../输入", "", misread,
         "输入目录 (InputDirectory) $/杈撳叆 不存在 (dtaParam.dat 中的这个名字按 UTF-8 读是 $/输入, 也不存在)。"},
        // Both readings name a folder: the one taken, and the other, are named.
        {"both readings naming a folder", "../输入", "输入", misread,
         "输入目录 (InputDirectory): dtaParam.dat 中的名字有两种读法, 两个文件夹都存在, 用的是按 GBK 读的 $/杈撳叆, "
         "不是按 UTF-8 读的 $/输入; 另一个文件夹保持原样。",
         "杈撳叆"},
        {"both readings naming a folder, the UTF-8 one chosen", "../输入", "输入", base.Folder() + "/输入",
         "输入目录 (InputDirectory): dtaParam.dat 中的名字有两种读法, 两个文件夹都存在, 用的是按 UTF-8 读的 $/输入, "
         "不是按 GBK 读的 $/杈撳叆; 确定后把名字按 GBK 写回 dtaParam.dat, 以后只指它。",
         "杈撳叆", true},
        // Its UTF-8 bytes read as GBK too, and GBK cannot hold U+202E: kept as the file has it.
        {"a tab and U+202E in the name", "../a\t\u202Eb", "a\t\u202Eb", base.Folder() + "/a<U+0009><U+202E>b",
         "输入目录 (InputDirectory): dtaParam.dat 中的名字是 UTF-8 编码, 已按 UTF-8 读出; 其中有 GBK 不能表示的字符, 文件中保持原样。"},
    };
    for (const auto& row : rows) {
      std::filesystem::create_directories(project);
      for (const std::string& folder : {row.made, row.also})
        if (!folder.empty()) std::filesystem::create_directories(base.Folder() + "/" + folder);
      test_files::WriteBytes(project + "/dtaParam.dat", "[Files]\r\nInputDirectory = \"" + row.input + "\"\r\n");
      CDtaParams params;
      params.SetDirectories(project + "/net.dat");
      if (row.chosenAsWritten) params.ChooseReadings({{&CDtaParams::InputDirectory, row.input, true}});
      const CDtaParams read = [&] {
        CDtaParams p = params;
        p.Read();
        return p;
      }();
      CDlgSystemParams dialog;
      dialog.LoadFromParams(&params);
      dialog.OnInitDialog();
      QCOMPARE(Control<QLineEdit>(&dialog, "1150")->text(), QString::fromStdString(row.shown));
      std::string note = row.note;
      for (std::size_t at; (at = note.find('$')) != std::string::npos;) note.replace(at, 1, base.Folder());
      auto* label = Control<QLabel>(&dialog, "readings");
      QCOMPARE(label->text(), QString::fromStdString(note));
      QCOMPARE(label->isHidden(), note.empty());
      platform::ScriptedUserDialogs answers;  // nothing to ask
      platform::ScopedUserDialogs installed(answers);
      dialog.OnOK();
      QCOMPARE(dialog.result(), int(QDialog::Accepted));
      QCOMPARE(params.InputDirectory, read.InputDirectory);
      QCOMPARE(params.GetFileKeyText(&CDtaParams::InputDirectory), read.GetFileKeyText(&CDtaParams::InputDirectory));
      std::filesystem::remove_all(project);
      for (const std::string& folder : {row.made, row.also})
        if (!folder.empty()) std::filesystem::remove_all(base.Folder() + "/" + folder);
    }

    // A folder typed that does not exist: asked about, 否 the default.
    for (const int answer : {platform::IUserDialogs::kIdNo, platform::IUserDialogs::kIdYes}) {
      CDtaParams params = LoadedParams(base.Folder());
      const CDtaParams before = params;
      platform::ScriptedUserDialogs answers;
      platform::ScopedUserDialogs installed(answers);
      answers.ReplyMessageBox(answer);
      CDlgSystemParams dialog;
      dialog.LoadFromParams(&params);
      dialog.OnInitDialog();
      SetText(&dialog, "1150", (base.Folder() + "/没有/../输入").c_str());
      dialog.OnOK();
      QCOMPARE(Messages(answers), Strings{"输入目录 " + base.Folder() + "/输入 不存在: 运行将被拒绝 (数据文件输入路径不存在)。\n\n"
                                          "选“是”: 仍然保存这个输入目录。\n选“否”: 回到对话框修改。"});
      QCOMPARE(answers.Log()[0].flags & platform::IUserDialogs::kDefaultButton2, platform::IUserDialogs::kDefaultButton2);
      QCOMPARE(dialog.result() == QDialog::Accepted, answer == platform::IUserDialogs::kIdYes);
      QCOMPARE(params.InputDirectory, answer == platform::IUserDialogs::kIdYes ? base.Folder() + "/没有/../输入" : before.InputDirectory);
    }
  }

  void colourPage() {
    test_settings::ScopedUserSettings settings;
    settings->DefaultZoneColor.value = 0x32582C;
    CColorSelectorDialog colours;
    colours.m_crZone = 0x112233;
    colours.m_crBackground = 0x000001;
    colours.chooseColor = [](COLORREF) -> std::optional<COLORREF> { return MakeRgb(10, 20, 30); };
    CPropertySheet sheet(QStringLiteral("自定义"));
    sheet.AddPage(&colours);
    QVERIFY(sheet.SetActivePage(0));
    auto* zone = Control<CColorSwatchButton>(&colours, "1249");
    QCOMPARE(zone->GetColor(), COLORREF(0x112233));
    Control<CColorSwatchButton>(&colours, "1204")->click();
    QCOMPARE(colours.m_crBackground, MakeRgb(10, 20, 30));
    colours.chooseColor = [](COLORREF) -> std::optional<COLORREF> { return std::nullopt; };
    zone->click();
    QCOMPARE(colours.m_crZone, COLORREF(0x112233));

    // "设为默认值" reaches the settings at once; cancelling the sheet does not take it back.
    Control<QPushButton>(&colours, "1250")->click();
    sheet.reject();
    QCOMPARE(settings->DefaultZoneColor.value, COLORREF(0x112233));
    QCOMPARE(settings->DefaultBackgroundColor.value, MakeRgb(10, 20, 30));

    // A swatch held down is drawn sunken, otherwise raised.
    CColorSwatchButton swatch;
    swatch.resize(40, 20);
    swatch.SetColor(MakeRgb(0, 255, 0));
    QCOMPARE(swatch.grab().toImage().pixelColor(0, 0), QColor(250, 250, 250));
    QCOMPARE(swatch.grab().toImage().pixelColor(20, 10), QColor(0, 255, 0));
    swatch.setDown(true);
    QCOMPARE(swatch.grab().toImage().pixelColor(0, 0), QColor(20, 20, 20));
  }

  void segmentDefaultsPage() {
    test_settings::ScopedUserSettings settings;
    CDlgSegDefaultAttr page;
    page.m_bHideDefaultButton = false;
    for (int i = 1; i <= 10; ++i) {
      page.m_records[i].type = i;
      page.m_records[i].alpha = 0.1 * i;
    }
    page.m_records[0] = page.m_records[3];
    page.m_records[0].type = 5;
    page.m_records[0].alpha = 0.777;
    CPropertySheet sheet(QStringLiteral("自定义"));
    sheet.AddPage(&page);
    QVERIFY(sheet.SetActivePage(0));
    auto* type = Control<QComboBox>(&page, "1024");
    // The default record of type 5 is shown, and files itself under type 5.
    QCOMPARE(type->currentText(), QStringLiteral("城市快速路"));
    QCOMPARE(Control<QLineEdit>(&page, "1014")->text(), QStringLiteral("0.7770"));
    QCOMPARE(page.m_records[5].alpha, 0.777);

    // Alpha edited under type 1 is there again after type 2 was shown.
    type->setCurrentIndex(0);
    QCOMPARE(Control<QLineEdit>(&page, "1014")->text(), QStringLiteral("0.1000"));
    SetText(&page, "1014", "0.55");
    type->setCurrentIndex(1);
    QCOMPARE(Control<QLineEdit>(&page, "1014")->text(), QStringLiteral("0.2000"));
    type->setCurrentIndex(0);
    QCOMPARE(Control<QLineEdit>(&page, "1014")->text(), QStringLiteral("0.5500"));

    // SIR length: 3000 passes, 3001 gets the range message and keeps type 1 in front.
    platform::ScriptedUserDialogs answers;
    platform::ScopedUserDialogs installed(answers);
    answers.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    SetText(&page, "1020", "3001");
    type->setCurrentIndex(2);
    QCOMPARE(Messages(answers), Strings{"请填入一个在0和3000之间的数字。"});
    QCOMPARE(type->currentIndex(), 0);
    SetText(&page, "1020", "3000");
    Control<QPushButton>(&page, "1250")->click();
    QCOMPARE(settings->SegmentTypeRecords[1].alpha, 0.55);
    QCOMPARE(settings->SegmentTypeRecords[1].sirLength, 3000.0);
    QCOMPARE(settings->SegmentTypeRecords[0].type, 1);

    // After OK record 0 holds the type last shown.
    sheet.accept();
    QCOMPARE(page.m_records[0].type, 1);
    QCOMPARE(page.m_records[0].alpha, 0.55);
  }

  // The defaults are what new segments of a type get: a value the segment dialog would refuse is
  // refused here too, with the same range message, and OK keeps the sheet open and the record as
  // it was; the ends of each range pass.
  void segmentDefaultsRefuseWhatNoSegmentCanUse() {
    test_settings::ScopedUserSettings settings;
    const struct {
      const char* id;
      const char* typed;
      const char* message;  // none: OK passes
    } cases[] = {
        {"1010", "-100", "请填入一个在0.1和300之间的数字。"}, {"1010", "0", "请填入一个在0.1和300之间的数字。"},
        {"1012", "0", "请填入一个在0.1和300之间的数字。"},    {"1013", "-5", "请填入一个在0.1和300之间的数字。"},
        {"1016", "1000", "请填入一个在0.1和300之间的数字。"}, {"1018", "-1", "请填入一个在0和300之间的数字。"},
        {"1017", "0", "请填入一个在0.0001和1之间的数字。"},   {"1019", "2", "请填入一个在0和1之间的数字。"},
        {"1014", "-1", "请填入一个在0和20之间的数字。"},      {"1015", "21", "请填入一个在0和20之间的数字。"},
        {"1020", "-1", "请填入一个在0和3000之间的数字。"},    {"1012", "abc", "请键入一个数。"},
        {"1010", "0.1", nullptr},                             {"1018", "0", nullptr},
        {"1017", "0.0001", nullptr},                          {"1016", "300", nullptr},
    };
    for (const auto& c : cases) {
      CDlgSegDefaultAttr page;
      for (int i = 0; i <= 10; ++i) page.m_records[i].type = i == 0 ? 2 : i;
      CPropertySheet sheet(QStringLiteral("自定义"));
      sheet.AddPage(&page);
      QVERIFY(sheet.SetActivePage(0));
      platform::ScriptedUserDialogs answers;
      platform::ScopedUserDialogs installed(answers);
      if (c.message != nullptr) answers.ReplyMessageBox(platform::IUserDialogs::kIdOk);
      SetText(&page, c.id, c.typed);
      sheet.accept();
      const QByteArray row = QByteArray(c.id) + " " + c.typed;
      QVERIFY2(Messages(answers) == (c.message != nullptr ? Strings{c.message} : Strings{}), row.constData());
      QVERIFY2((sheet.result() == QDialog::Accepted) == (c.message == nullptr), row.constData());
      if (c.message != nullptr) QVERIFY2(page.m_records[2] == CSegmentTrafficAttr{.type = 2}, row.constData());
    }
  }

  void miscAndStartupPages() {
    test_settings::ScopedUserSettings settings;
    settings->GridPixels.value = 50;
    CMiscPreferencesDlg misc;
    misc.m_nGridPixels = 40;
    CStartupPreferencesDlg startup;
    startup.m_bTurnOnSound = 1;
    CPropertySheet sheet(QStringLiteral("自定义"));
    sheet.AddPage(&misc);
    sheet.AddPage(&startup);
    QVERIFY(sheet.SetActivePage(0));
    QVERIFY(!startup.IsInitialised());

    // A grid spacing of 9: the range message, no default changed, and the page stays in front.
    platform::ScriptedUserDialogs answers;
    platform::ScopedUserDialogs installed(answers);
    for (int i = 0; i < 3; ++i) answers.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    SetText(&misc, "1101", "9");
    Control<QPushButton>(&misc, "1250")->click();
    QCOMPARE(settings->GridPixels.value, 50);
    QVERIFY(!sheet.SetActivePage(1));
    sheet.accept();
    QVERIFY(sheet.result() != QDialog::Accepted);
    QCOMPARE(Messages(answers), Strings(3, "请填入一个在10和500之间的整数。"));

    SetText(&misc, "1101", "80");
    Control<QCheckBox>(&misc, "1177")->setChecked(true);
    Control<QPushButton>(&misc, "1250")->click();
    QCOMPARE(settings->GridPixels.value, 80);
    QCOMPARE(settings->DelLinkForPathSet.value, 1);

    QVERIFY(sheet.SetActivePage(1));
    QVERIFY(Control<QCheckBox>(&startup, "1165")->isChecked());
    Control<QCheckBox>(&startup, "1165")->setChecked(false);
    Control<QCheckBox>(&startup, "1172")->setChecked(true);
    sheet.accept();
    QCOMPARE(sheet.result(), int(QDialog::Accepted));
    QCOMPARE(startup.m_bTurnOnSound, 0);
    QCOMPARE(startup.m_bShowZones, 1);
  }

  void pcePageListsAndAddsGrades() {
    CGradeLengthPCEPage page;
    page.SetTruckShareSplits(CTrafficNetwork::DefaultPceColumnKeys());
    page.SetGradeTable(CTrafficNetwork::DefaultGradeLengthPceTable());
    CPropertySheet sheet(QStringLiteral("PCE系数设定"));
    sheet.AddPage(&page);
    QVERIFY(sheet.SetActivePage(0));
    QCOMPARE(Lines(&page, "1257"), (QStringList{"  2", "  3", "  4", "  5", "  6"}));
    QCOMPARE(page.Grid().GetRowCount(), 7);
    QCOMPARE(page.Grid().GetColumnCount(), 10);
    QCOMPARE(page.Grid().GetItemText(0, 0), QStringLiteral("长度(mi)"));
    QCOMPARE(page.Grid().GetItemText(0, 9), QStringLiteral("PCE 9"));
    QCOMPARE(page.Grid().GetItemText(4, 1), QStringLiteral("2.00"));
    QCOMPARE(Control<QLineEdit>(&page, "1028")->text(), QStringLiteral("2"));
    QCOMPARE(Control<QLineEdit>(&page, "1094")->text(), QStringLiteral("25"));

    // A grade that exists: a warning beep and the question, until the answer is new or cancelled.
    platform::ScriptedUserDialogs answers;
    platform::ScopedUserDialogs installed(answers);
    std::vector<QString> asked;
    std::vector<std::optional<QString>> replies{QStringLiteral("4"), QStringLiteral("10")};
    page.askText = [&](const QString& caption, const QString& prompt, const QString& text) {
      asked.push_back(caption + "|" + prompt + "|" + text);
      std::optional<QString> reply = replies.front();
      replies.erase(replies.begin());
      return reply;
    };
    SetText(&page, "1028", "3");
    Control<QPushButton>(&page, "1258")->click();
    QCOMPARE(asked, (std::vector<QString>{"坡度存在|输入的坡度已存在.\n请输入新的数据.|  3", "坡度存在|输入的坡度已存在.\n请输入新的数据.|  4"}));
    QCOMPARE(answers.Log().size(), std::size_t(2));
    QVERIFY(answers.Log()[0].kind == platform::ScriptedUserDialogs::Kind::MessageBeep);
    // Grade 10, a copy of grade 2, comes after grade 6 and is shown.
    QCOMPARE(Lines(&page, "1257").back(), QStringLiteral(" 10"));
    QCOMPARE(page.GetCurrentIndex(), 5);
    QCOMPARE(page.Grid().GetItemText(4, 1), QStringLiteral("2.00"));
    // Cancelling leaves the page as it was.
    replies = {std::nullopt};
    SetText(&page, "1028", "5");
    Control<QPushButton>(&page, "1253")->click();
    QCOMPARE(Lines(&page, "1257").size(), 6);
    QCOMPARE(page.GetCurrentIndex(), 5);
  }

  void pcePageRegradesWithoutLosingATable() {
    CGradeLengthPCEPage page;
    CGradeLengthPceTable table = CTrafficNetwork::DefaultGradeLengthPceTable();
    // A grade with more rows than the first keeps them; one with a short row gets zeros.
    table[4].push_back({2.0, {9, 9, 9}});
    table[3].resize(2);
    page.SetGradeTable(table);
    CPropertySheet sheet(QStringLiteral("PCE系数设定"));
    sheet.AddPage(&page);
    QVERIFY(sheet.SetActivePage(0));
    auto* list = Control<QListWidget>(&page, "1257");

    // Grade 2 shown, 7 typed, grade 4 chosen: the grade-2 table becomes grade 7 and moves last.
    SetText(&page, "1028", "7");
    list->setCurrentRow(2);
    QCOMPARE(Lines(&page, "1257"), (QStringList{"  3", "  4", "  5", "  6", "  7"}));
    QCOMPARE(page.GetCurrentIndex(), 1);
    QCOMPARE(page.Grid().GetRowCount(), 8);  // grade 4's seven rows
    QCOMPARE(page.Grid().GetItemText(7, 0), QStringLiteral("2.00"));

    // Grade 4 shown, 5 typed: taken, so the user is asked; cancelling keeps grade 4.
    platform::ScriptedUserDialogs answers;
    platform::ScopedUserDialogs installed(answers);
    int asked = 0;
    page.askText = [&](const QString&, const QString&, const QString&) -> std::optional<QString> {
      ++asked;
      return std::nullopt;
    };
    SetText(&page, "1028", "5");
    list->setCurrentRow(0);
    QCOMPARE(asked, 1);
    QCOMPARE(Lines(&page, "1257"), (QStringList{"  3", "  4", "  5", "  6", "  7"}));
    QCOMPARE(page.GetCurrentIndex(), 0);
    QCOMPARE(page.Grid().GetRowCount(), 3);

    // Lengths typed out of order come back sorted; every table keeps its own rows.
    page.Grid().SetItemText(1, 0, "0.8");
    page.Grid().SetItemText(1, 1, "4.5");
    SetText(&page, "1086", "3");
    sheet.accept();
    QCOMPARE(sheet.result(), int(QDialog::Accepted));
    const CGradeLengthPceTable result = page.GetGradeTable();
    QCOMPARE(result.size(), std::size_t(5));
    QCOMPARE(result.at(3).size(), std::size_t(2));
    QCOMPARE(result.at(3)[0].lengthKey, 0.25);
    QCOMPARE(result.at(3)[1].lengthKey, 0.8);
    QCOMPARE(result.at(3)[1].values[0], 4.5);
    QCOMPARE(result.at(4).size(), std::size_t(7));
    QCOMPARE(result.at(4)[6].values, (std::vector<double>{9, 9, 9, 0, 0, 0, 0, 0, 0}));
    QCOMPARE(result.at(7), CTrafficNetwork::DefaultGradeLengthPceTable().at(2));
    QCOMPARE(page.GetTruckShareSplits(), (std::vector<int>{3, 0, 0, 0, 0, 0, 0, 0, 0}));
  }

  // A cell takes only what GradeLengthPCE.dat holds and a run can use: a PCE from 0.01 up to the
  // most vehicles an OD cell may stand for, a length from 0 to 1000 miles. Anything else, the
  // emptied cell too (the file has a number in every place), is refused where it is typed, with the
  // column's range message, once; the cell keeps what it held, and OK hands the network the values
  // taken.
  void pcePageRefusesWhatNoRunUses() {
    const struct {
      int col;
      const char* typed;
      bool taken;
    } cases[] = {
        {1, "abc", false},    {1, "--", false},   {1, "-3", false},      {1, "0", false},
        {1, "0.001", false},  {1, "inf", false},  {1, "nan", false},     {1, "1e400", false},
        {1, "12,5", false},   {1, "100001", false}, {1, "0.01", true},   {1, "100000", true},
        {1, "", false},       {1, "2.5", true},   {0, "-1", false},      {0, "abc", false},
        {0, "1000.5", false}, {0, "", false},     {0, "0.8", true},
    };
    const Strings ranges = {"请填入一个在0和1000之间的数字。", "请填入一个在0.01和100000之间的数字。"};
    CGradeLengthPCEPage page;
    page.SetTruckShareSplits(CTrafficNetwork::DefaultPceColumnKeys());
    page.SetGradeTable(CTrafficNetwork::DefaultGradeLengthPceTable());
    CPropertySheet sheet(QStringLiteral("PCE系数设定"));
    sheet.AddPage(&page);
    QVERIFY(sheet.SetActivePage(0));
    sheet.show();
    QVERIFY(QTest::qWaitForWindowActive(&sheet));
    platform::ScriptedUserDialogs answers;
    platform::ScopedUserDialogs installed(answers);
    CGridCtrl& grid = page.Grid();
    QStringList shown{grid.GetItemText(3, 0), grid.GetItemText(3, 1)};
    QStringList failures;
    for (const auto& c : cases) {
      if (!c.taken) answers.ReplyMessageBox(platform::IUserDialogs::kIdOk);
      const Strings before = Messages(answers);
      TypeIntoCell(grid, 3, c.col, QString::fromUtf8(c.typed));
      QCoreApplication::processEvents();
      if (c.taken) shown[c.col] = QString::fromUtf8(c.typed);
      const Strings after = Messages(answers);
      const Strings told(after.begin() + static_cast<std::ptrdiff_t>(before.size()), after.end());
      if (told != (c.taken ? Strings{} : Strings{ranges[static_cast<std::size_t>(c.col)]}) ||
          grid.GetItemText(3, c.col) != shown[c.col])
        failures << QStringLiteral("%1 in column %2: the cell shows \"%3\", %4 message(s)")
                        .arg(QString::fromUtf8(c.typed))
                        .arg(c.col)
                        .arg(grid.GetItemText(3, c.col))
                        .arg(told.size());
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
    QCOMPARE(answers.PendingReplies(), std::size_t{0});
    sheet.accept();
    QCOMPARE(sheet.result(), int(QDialog::Accepted));
    const CGradeLengthPceTable result = page.GetGradeTable();
    const CPceTableRow& row = result.at(2)[3];  // the row of 0.5 made 0.8 sorts after 0.75
    QCOMPARE(row.lengthKey, 0.8);
    QCOMPARE(row.values[0], 2.5);
  }

  void pcePageChecksAndDeletes() {
    CGradeLengthPCEPage page;
    page.SetGradeTable(CTrafficNetwork::DefaultGradeLengthPceTable());
    CPropertySheet sheet(QStringLiteral("PCE系数设定"));
    sheet.AddPage(&page);
    QVERIFY(sheet.SetActivePage(0));
    platform::ScriptedUserDialogs answers;
    platform::ScopedUserDialogs installed(answers);
    answers.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    answers.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    SetText(&page, "1028", "101");
    Control<QListWidget>(&page, "1257")->setCurrentRow(3);
    QCOMPARE(page.GetCurrentIndex(), 0);
    QCOMPARE(page.Tables().front().grade, 2);
    SetText(&page, "1028", "2");
    SetText(&page, "1090", "-1");
    sheet.accept();
    QVERIFY(sheet.result() != QDialog::Accepted);
    QCOMPARE(Messages(answers), (Strings{"请填入一个在0和100之间的整数。", "请填入一个在0和100之间的整数。"}));

    // Deleting every table hands back an empty table; the grid keeps no rows to type into.
    SetText(&page, "1090", "0");
    for (int i = 0; i < 5; ++i) Control<QPushButton>(&page, "1118")->click();
    QVERIFY(!Control<QPushButton>(&page, "1118")->isEnabled());
    QVERIFY(!Control<QPushButton>(&page, "1258")->isEnabled());
    QCOMPARE(page.Grid().GetRowCount(), 1);
    sheet.accept();
    QCOMPARE(sheet.result(), int(QDialog::Accepted));
    QVERIFY(page.GetGradeTable().empty());
  }
};

CORVANE_QT_TEST(SheetsTest);
#include "test_sheets.moc"
