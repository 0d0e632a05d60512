#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTranslator>
#include <QTreeView>
#include <QtTest>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/AppProfile.h"
#include "app/CommandIds.h"
#include "app/FileListModel.h"
#include "app/MainFrame.h"
#include "app/NetworkView.h"
#include "app/QtTranslations.h"
#include "app/QtUserDialogs.h"
#include "app/ZKTDoc.h"
#include "netfiles/NetworkFileReader.h"
#include "netfiles/NetworkFileWriter.h"
#include "network/Node.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "tests/app/AppTestRegistry.h"
#include "tests/app/TaskTestSupport.h"
#include "tests/app/ViewTestSupport.h"
#include "tests/netfiles/NetworkSave.h"
#include "tests/support/NetworkBuilding.h"
#include "tests/support/QtModal.h"
#include "tests/support/ScopedUserSettings.h"
#include "tests/support/TempFiles.h"

namespace {

using platform::IUserDialogs;
using platform::ScriptedUserDialogs;

std::string Utf8(const std::string& gbk) { return platform::GbkToUtf8(gbk); }

// A chain of nodes 100 m apart, each joined to the next by a link of one segment with the two
// lane groups a segment is drawn with (a group deleted keeps its id until a save); the first node
// gets `firstId` (the others follow), so that ids from 0 are what a save leaves alone.
void DrawChain(CTrafficNetwork& net, int nodes, int firstId = 0) {
  std::vector<CNode*> made;
  for (int i = 0; i < nodes; ++i) {
    CNode node;
    node.id = firstId + i;
    net.MarkNodeId(node.id);
    node.x = 100.0 * i;
    node.y = 0.0;
    made.push_back(net.AddNode(node));
  }
  for (int i = 0; i + 1 < nodes; ++i) {
    CLink* link = test_net::NewLink(net, made[static_cast<std::size_t>(i)], made[static_cast<std::size_t>(i) + 1]);
    test_net::NewSegment(net, link, {100.0 * i + 10, 0.0}, {100.0 * (i + 1) - 10, 0.0}, 2, 2);
  }
  test_net::UpdateLinks(net);
}

// The message boxes the scripted dialogs were asked, as UTF-8.
std::vector<std::string> Messages(const ScriptedUserDialogs& dialogs) {
  std::vector<std::string> texts;
  for (const ScriptedUserDialogs::Entry& e : dialogs.Log())
    if (e.kind == ScriptedUserDialogs::Kind::MessageBox) texts.push_back(Utf8(e.text));
  return texts;
}

const ScriptedUserDialogs::Entry* LastFileDialog(const ScriptedUserDialogs& dialogs, std::vector<ScriptedUserDialogs::Entry>& log) {
  log = dialogs.Log();
  for (auto it = log.rbegin(); it != log.rend(); ++it)
    if (it->kind == ScriptedUserDialogs::Kind::FileName) return &*it;
  return nullptr;
}

// A document drawn and saved once as `path`, so that it has a file and is unmodified.
std::unique_ptr<CZKTDoc> SavedDocument(ScriptedUserDialogs& dialogs, const std::string& path, int nodes = 3) {
  auto doc = std::make_unique<CZKTDoc>();
  platform::SetUserDialogs(&dialogs);  // the document installed its own
  DrawChain(doc->Network(), nodes);
  doc->MarkModified(true);
  dialogs.ReplyFileName(path);
  if (!doc->OnFileSave()) return nullptr;
  return doc;
}

}  // namespace

class DocFileTest : public QObject {
  Q_OBJECT
 private:
  // The recent list and the last folder go to a settings home of the test's own; drawing segments
  // reads the user settings.
  std::optional<test_settings::ScopedUserSettings> settings_;
  std::optional<test_files::TempFolder> dir_;
  ScriptedUserDialogs* dialogs_ = nullptr;

 private slots:
  void init() {
    settings_.emplace();
    dir_.emplace("docfile");
    dialogs_ = new ScriptedUserDialogs;
  }
  void cleanup() {
    platform::SetUserDialogs(nullptr);
    delete dialogs_;
    dir_.reset();
    settings_.reset();
  }

  // Save As to a new path, then Save: the new file gets the later change, the first file keeps
  // what it had; the document, its runs and its dialogs move to the new folder.
  void saveAsAdoptsTheNewPath() {
    std::filesystem::create_directories(dir_->Path("old"));
    std::filesystem::create_directories(dir_->Path("new"));
    const std::string oldPath = dir_->Path("old/net.dat");
    const std::string newPath = dir_->Path("new/copy.dat");
    std::unique_ptr<CZKTDoc> doc = SavedDocument(*dialogs_, oldPath);
    QVERIFY(doc);
    QCOMPARE(doc->GetPathName(), oldPath);
    QVERIFY(!doc->IsModified());
    const std::string oldBytes = test_files::ReadBytes(oldPath);

    DrawChain(doc->Network(), 2, 10);  // two more nodes and a link
    doc->MarkModified(true);
    dialogs_->ReplyFileName(newPath);
    QVERIFY(doc->OnFileSaveAs());
    std::vector<ScriptedUserDialogs::Entry> log;
    const ScriptedUserDialogs::Entry* asked = LastFileDialog(*dialogs_, log);
    QVERIFY(asked != nullptr && asked->file.save);
    QCOMPARE(asked->file.folder, dir_->Path("old"));  // the document's folder
    QCOMPARE(asked->file.fileName, std::string("net.dat"));
    QCOMPARE(asked->file.defaultExtension, std::string("*.dat"));
    QCOMPARE(doc->GetPathName(), newPath);
    QCOMPARE(doc->NetworkPath(), newPath);
    QVERIFY(!doc->IsModified());
    QCOMPARE(doc->DialogFolder(), dir_->Path("new"));
    QVERIFY(std::filesystem::exists(dir_->Path("new/signal.txt")));

    DrawChain(doc->Network(), 2, 20);
    doc->MarkModified(true);
    const std::size_t asks = dialogs_->Log().size();
    QVERIFY(doc->OnFileSave());
    QCOMPARE(dialogs_->Log().size(), asks);  // Save asks nothing once there is a path
    QCOMPARE(test_files::ReadBytes(oldPath), oldBytes);
    auto reread = std::make_unique<CTrafficNetwork>();
    QVERIFY(ReadNetworkFile(*reread, newPath).IsWhole());
    QCOMPARE(reread->GetNodeCount(), 7);
    QCOMPARE(doc->Profile().RecentFiles().front(), newPath);
    QCOMPARE(dialogs_->PendingReplies(), std::size_t{0});
  }

  // A save that did not happen keeps the modified mark, and the user learns why.
  void failedSaveKeepsTheModifiedMark() {
    struct Case {
      const char* name;
      bool hasPath;       // the document has a path name (else Save asks for one)
      bool cancel;        // the Save As dialog is cancelled
      const char* said;   // what the message says, empty for none
    };
    const Case cases[] = {
        {"write fails", true, false, "保存失败"},
        {"save as cancelled", false, true, ""},
        {"save as into a missing folder", false, false, "保存失败"},
    };
    for (const Case& c : cases) {
      ScriptedUserDialogs dialogs;
      auto doc = std::make_unique<CZKTDoc>();
      platform::ScopedUserDialogs installed(dialogs);
      DrawChain(doc->Network(), 3);
      const std::string missing = dir_->Path("no/such/folder/net.dat");
      if (c.hasPath) doc->SetPathName(missing);
      doc->MarkModified(true);
      if (!c.hasPath) dialogs.ReplyFileName(c.cancel ? std::nullopt : std::optional<std::string>(missing));
      if (*c.said != 0) dialogs.ReplyMessageBox(IUserDialogs::kIdOk);
      QVERIFY2(!doc->OnFileSave(), c.name);
      QVERIFY2(doc->IsModified(), c.name);
      QVERIFY2(doc->GetTitle().endsWith(QStringLiteral(" *")), c.name);
      QCOMPARE(doc->GetPathName(), c.hasPath ? missing : std::string());
      const std::vector<std::string> said = Messages(dialogs);
      if (*c.said == 0) {
        QVERIFY2(said.empty(), c.name);
      } else {
        QCOMPARE(said.size(), std::size_t{1});
        QVERIFY2(said[0].find(c.said) != std::string::npos, c.name);
        QVERIFY2(said[0].find(dir_->Path("no/such/folder")) != std::string::npos, c.name);  // which file, and why
      }
      QVERIFY2(doc->Profile().RecentFiles().empty(), c.name);
      QCOMPARE(dialogs.PendingReplies(), std::size_t{0});
    }
  }

  // Read, save, exchange and picture failures are told as Chinese sentences naming the file and
  // why (the system's words after them), and leave the open network as it was.
  void failuresAreToldInChinese() {
    const std::string missing = dir_->Path("no/such/folder/net.dat");
    const std::string repeated = dir_->Write(
        "repeated.dat",
        "[Title] : \"t\"\n[Zones] : 0\n{\n} // end\n[Nodes] : 2\n{\n\t{0\t0\t\"\"\t-1\t0\t0\t0}\n"
        "\t{0\t0\t\"\"\t-1\t9\t0\t0}\n} // end of Nodes\n");
    const std::string notes = dir_->Write("notes.txt", "nothing here\n");
    const std::string notAPicture = dir_->Write("map.png", "not really a picture");
    struct Case {
      const char* what;
      std::optional<std::string> file;  // the file dialog's answer, when the command asks for a file
      std::function<void(CZKTDoc&)> act;
      std::vector<const char*> said;  // in the one message shown
    };
    const Case cases[] = {
        {"network file that is not there", std::nullopt, [&](CZKTDoc& d) { QVERIFY(!d.OnOpenDocument(missing)); },
         {"未能打开文件, 打开的文档保持不变。", "文件无法打开, 文件或文件夹不存在",
          "(cannot open the file: No such file or directory)"}},
        {"picture that is not there", std::nullopt,
         [&](CZKTDoc& d) { QVERIFY(!d.OnOpenDocument(dir_->Path("no/such/folder/map.png"))); },
         {"未能打开文件, 打开的文档保持不变。", "文件无法打开, 文件或文件夹不存在"}},
        {"file that is no picture", std::nullopt, [&](CZKTDoc& d) { QVERIFY(!d.OnOpenDocument(notAPicture)); },
         {"这不是可以读取的图片"}},
        {"save into a missing folder", missing, [&](CZKTDoc& d) { QVERIFY(!d.OnFileSaveAs()); },
         {"保存失败", "未能写入: 文件或文件夹不存在。"}},
        {"MITSIMLab export into a missing folder", dir_->Path("no/such/folder/net.MITSIMDat"),
         [&](CZKTDoc& d) { d.OnExportMitsimNetwork(); }, {"导出失败", "未能写入: 文件或文件夹不存在。"}},
        {"MITSIMLab import of a file that is none", notes, [&](CZKTDoc& d) { d.OnImportMitsimNetwork(); },
         {"未能导入MITSIMLab格式路网文件, 打开的路网保持不变。", " 第 1 行第 1 列: "}},
        {"GIS import of a file that is not there", dir_->Path("no/such/folder/gis.dat"),
         [&](CZKTDoc& d) { d.OnImportGisNetwork(); }, {"未能导入GIS中间格式路网文件", "文件无法打开, 文件或文件夹不存在"}},
        {"GIS import of a text that is no GIS file", notes, [&](CZKTDoc& d) { d.OnImportGisNetwork(); },
         {"未能导入GIS中间格式路网文件, 打开的路网和背景保持不变", "文件中没有GIS中间格式的折线", "{ 0:0 100:0 100:50 }"}},
        {"GIS import of a network file", repeated, [&](CZKTDoc& d) { d.OnImportGisNetwork(); },
         {"文件中没有GIS中间格式的折线", " 第 1 行第 1 列: "}},
        {"GIS import of groups after other text", dir_->Write("late.txt", "} { 1:1 2:2 }\n"),
         [&](CZKTDoc& d) { d.OnImportGisNetwork(); }, {"文件中没有GIS中间格式的折线"}},
    };
    // The background the failures leave as it was.
    const std::vector<std::vector<CDoublePoint>> background = {{{5, 5}, {50, 5}}};
    for (const Case& c : cases) {
      auto doc = std::make_unique<CZKTDoc>();
      platform::ScopedUserDialogs installed(*dialogs_);
      DrawChain(doc->Network(), 3);
      doc->Network().SetGisPolylines(background);
      if (c.file) dialogs_->ReplyFileName(*c.file);
      dialogs_->ReplyMessageBox(IUserDialogs::kIdOk);
      const std::size_t before = Messages(*dialogs_).size();
      c.act(*doc);
      const std::vector<std::string> said = Messages(*dialogs_);
      QVERIFY2(said.size() == before + 1, c.what);
      for (const char* part : c.said)
        QVERIFY2(said.back().find(part) != std::string::npos, qPrintable(QString::fromStdString(said.back())));
      QVERIFY2(doc->Network().GetNodeCount() == 3, c.what);
      QVERIFY2(doc->Network().GisPolylines() == background, c.what);
      QCOMPARE(dialogs_->PendingReplies(), std::size_t{0});
    }
    // A network read with problems lists each with its place and reason.
    auto doc = std::make_unique<CZKTDoc>();
    platform::ScopedUserDialogs installed(*dialogs_);
    QVERIFY(doc->OnOpenDocument(repeated));
    const std::string listed = Utf8(CZKTDoc::DescribeReadProblems(doc->LastRead(), 10));
    QVERIFY2(listed.find(repeated + " 第 8 行第 10 列: 节点 0 的编号与前面的节点重复, 读入后编号为 1; "
                                    "其他记录中的节点 0 指的是前面的那个。") != std::string::npos,
             listed.c_str());
  }

  // The list keeps the four newest, newest first, one entry per file, and reads back from the
  // settings file; a removed entry stays removed.
  void recentListKeepsTheFourNewest() {
    const std::string file = dir_->Path("settings.ini");
    {
      CAppProfile profile(file);
      QVERIFY(profile.RecentFiles().empty());
      for (const char* name : {"a.dat", "b.dat", "c.dat", "d.dat", "b.dat", "e.dat"})
        profile.AddToRecentFileList(dir_->Path(name));
      const std::vector<std::string> expected = {dir_->Path("e.dat"), dir_->Path("b.dat"), dir_->Path("d.dat"),
                                                 dir_->Path("c.dat")};
      QCOMPARE(profile.RecentFiles(), expected);
      QCOMPARE(profile.LastFolder(), dir_->Folder());
    }
    CAppProfile reread(file);
    QCOMPARE(reread.RecentFiles().size(), std::size_t{4});
    QCOMPARE(reread.RecentFiles().front(), dir_->Path("e.dat"));
    reread.RemoveRecentFile(0);
    reread.RemoveRecentFile(7);  // outside the list: nothing
    CAppProfile again(file);
    const std::vector<std::string> left = {dir_->Path("b.dat"), dir_->Path("d.dat"), dir_->Path("c.dat")};
    QCOMPARE(again.RecentFiles(), left);
    // A relative name is kept as the absolute path it names.
    again.AddToRecentFileList("rel/../x.dat");
    QCOMPARE(again.RecentFiles().front(),
             (std::filesystem::current_path() / "x.dat").lexically_normal().string());
  }

  // New, Open and exit with unsaved changes ask "文档已被修改, 是否保存?": Yes saves and goes on
  // (or stays when the save fails), No discards and goes on, Cancel keeps the document.
  void unsavedChangesAreAskedAbout() {
    struct Case {
      const char* name;
      int answer;
      bool saveFails;
      bool goesOn;
      bool written;
    };
    const Case cases[] = {
        {"yes", IUserDialogs::kIdYes, false, true, true},
        {"yes, save fails", IUserDialogs::kIdYes, true, false, false},
        {"no", IUserDialogs::kIdNo, false, true, false},
        {"cancel", IUserDialogs::kIdCancel, false, false, false},
    };
    enum Command { kNew, kOpen, kExit };
    for (const Command command : {kNew, kOpen, kExit}) {
      for (const Case& c : cases) {
        const QString what = QStringLiteral("%1 / %2").arg(int(command)).arg(QString::fromLatin1(c.name));
        const std::string path = dir_->Path("net.dat");
        std::filesystem::remove(path);
        // The plans an earlier case saved would be another network's to this new document.
        std::filesystem::remove(dir_->Path("signal.txt"));
        const std::string other = dir_->Path("other/other.dat");
        std::filesystem::create_directories(dir_->Path("other"));
        {
          // Another network to open: one node pair.
          auto net = std::make_unique<CTrafficNetwork>();
          DrawChain(*net, 2);
          QVERIFY(test_net::SaveNetwork(*net, other, "other").ok);
        }
        ScriptedUserDialogs dialogs;
        CMainFrame frame;
        platform::ScopedUserDialogs installed(dialogs);
        CZKTDoc& doc = frame.Document();
        DrawChain(doc.Network(), 3);
        doc.SetPathName(c.saveFails ? dir_->Path("missing/net.dat") : path);
        doc.MarkModified(true);
        // Open asks for the file first, then about the changes.
        if (command == kOpen) dialogs.ReplyFileName(other);
        dialogs.ReplyMessageBox(c.answer);
        if (c.saveFails) dialogs.ReplyMessageBox(IUserDialogs::kIdOk);  // why the save failed
        bool wentOn = false;
        switch (command) {
          case kNew:
            frame.Action(cmd::kFileNew)->trigger();
            wentOn = doc.Network().GetNodeCount() == 0;
            break;
          case kOpen:
            frame.Action(cmd::kFileOpen)->trigger();
            wentOn = doc.GetPathName() == other;
            QCOMPARE(doc.Network().GetNodeCount(), wentOn ? 2 : 3);
            break;
          case kExit:
            frame.show();
            frame.Action(cmd::kAppExit)->trigger();
            wentOn = !frame.isVisible();
            break;
        }
        std::vector<ScriptedUserDialogs::Entry> log = dialogs.Log();
        if (command == kOpen) log.erase(log.begin());  // the file dialog
        QVERIFY2(!log.empty() && Utf8(log.front().text) == "文档已被修改, 是否保存?", qPrintable(what));
        QCOMPARE(log.front().flags & IUserDialogs::kButtonsMask, IUserDialogs::kYesNoCancel);
        QVERIFY2(wentOn == c.goesOn, qPrintable(what));
        QVERIFY2(std::filesystem::exists(path) == c.written, qPrintable(what));
        if (!c.goesOn) QVERIFY2(doc.IsModified() && doc.Network().GetNodeCount() == 3, qPrintable(what));
        QCOMPARE(dialogs.PendingReplies(), std::size_t{0});
      }
    }
  }

  // A .dat file with nothing of a network before its first problem leaves the open network, its
  // path and its recent list as they were, and says why.
  void nonNetworkDatKeepsTheOpenNetwork() {
    const std::string path = dir_->Path("net.dat");
    std::unique_ptr<CZKTDoc> doc = SavedDocument(*dialogs_, path);
    QVERIFY(doc);
    const std::string notes = dir_->Write("notes.dat", "Meeting notes\n会议记录: 12:00\n");
    const std::string titleOnly = dir_->Write("title.dat", "[Title] : \"t\"\n@@@\n");
    for (const std::string& bad : {notes, titleOnly}) {
      dialogs_->ReplyMessageBox(IUserDialogs::kIdOk);
      QVERIFY(!doc->OnOpenDocument(bad));
      QCOMPARE(doc->Network().GetNodeCount(), 3);
      QCOMPARE(doc->Network().GetLinkCount(), 2);
      QCOMPARE(doc->GetPathName(), path);
      QCOMPARE(doc->NetworkPath(), path);
      const std::vector<std::string> said = Messages(*dialogs_);
      QVERIFY(!said.empty() && said.back().find("没有可读入的路网") != std::string::npos);
      QVERIFY(said.back().find(bad + " 第 ") != std::string::npos);  // where the read broke off
      QVERIFY(doc->OpenFailure().find(bad) == 0);
    }
    QCOMPARE(doc->Profile().RecentFiles().front(), path);
    // A file that is a network, even a broken one, still replaces it.
    const std::string broken = dir_->Write("broken.dat",
                                           "[Title] : \"t\"\n[Zones] : 0\n{\n} // end of Zones\n[Nodes] : 2\n{\n"
                                           "\t{0\t0\t\"\"\t-1\t0\t0\t0}\n\t{1\t0\t\"\"\t-1\t100\t0\t0}\n"
                                           "} // end of Nodes\n@\n");
    QVERIFY(doc->OnOpenDocument(broken));
    QVERIFY(doc->Network().GetNodeCount() >= 1);
    QCOMPARE(doc->GetPathName(), broken);
    QVERIFY(!doc->LastRead().IsWhole());
  }

  // A file on the command line that cannot be opened: the reason goes to standard error and, with
  // no display to show a box on, nothing waits for an answer.
  void commandLineFileThatCannotBeOpened() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    CMainFrame frame;
    platform::ScopedUserDialogs installed(*dialogs_);  // unscripted: any question would throw
    const std::string missing = dir_->Path("nowhere.dat");
    frame.SetPendingDocument(QString::fromStdString(missing));
    std::ostringstream err;
    QVERIFY(!frame.OpenCommandLineDocument(err));
    QVERIFY(err.str().find(missing) != std::string::npos);
    QVERIFY(err.str().find("No such file or directory") != std::string::npos);
    QVERIFY(dialogs_->Log().empty());
  }

  // The open dialog starts in the document's folder, else in the folder last used, which the
  // settings file keeps for the next start.
  void openDialogStartsInTheDocumentsFolderElseTheLastOne() {
    std::filesystem::create_directories(dir_->Path("a"));
    {
      CMainFrame frame;
      platform::ScopedUserDialogs installed(*dialogs_);
      dialogs_->ReplyFileName(std::nullopt);
      frame.Action(cmd::kFileOpen)->trigger();
      std::vector<ScriptedUserDialogs::Entry> log;
      QCOMPARE(LastFileDialog(*dialogs_, log)->file.folder, std::string());
      // A picture is a file all the same: its folder becomes the last one used.
      const std::string picture = dir_->Path("a/map.png");
      QImage(8, 8, QImage::Format_RGB32).save(QString::fromStdString(picture));
      dialogs_->ReplyFileName(picture);
      frame.Action(cmd::kFileOpen)->trigger();
      QCOMPARE(frame.Document().DialogFolder(), dir_->Path("a"));
      frame.Action(cmd::kFileNew)->trigger();
      dialogs_->ReplyFileName(std::nullopt);
      frame.Action(cmd::kFileOpen)->trigger();
      QCOMPARE(LastFileDialog(*dialogs_, log)->file.folder, dir_->Path("a"));
      // The recent file is in the File menu.
      QVERIFY(frame.Action(cmd::kFileMru)->isEnabled());
      QVERIFY(frame.Action(cmd::kFileMru)->text().endsWith(QString::fromStdString(picture)));
      QVERIFY(!frame.Action(cmd::kFileMru + 1)->isVisible());
    }
    CMainFrame next;
    QCOMPARE(next.Document().DialogFolder(), dir_->Path("a"));
  }

  // A save that renumbers ids stops the path display and releases the DTA set that holds the old
  // ids; a save that changes no id leaves them.
  void saveThatRenumbersLetsGoOfOldIds() {
    for (const int firstId : {0, 10}) {
      std::filesystem::remove(dir_->Path("signal.txt"));  // each case is a new network
      ShownView shown(300, 200);
      CZKTDoc& doc = *shown.doc;
      platform::ScopedUserDialogs installed(*dialogs_);
      DrawChain(doc.Network(), 3, firstId);
      doc.CreateDtaObjects();
      doc.PathOrigin = firstId;
      doc.PathDestination = firstId + 2;
      shown.view->Layers.PathDisplay = 2;
      QVERIFY(doc.SaveNetworkFiles(dir_->Path("net.dat"), "net"));
      const bool renumbered = firstId != 0;
      QCOMPARE(doc.Network().Nodes().front().id, 0);
      QCOMPARE(doc.Dta().HasDtaObjects(), !renumbered);
      QCOMPARE(doc.PathOrigin, renumbered ? -1 : firstId);
      QCOMPARE(shown.view->Layers.PathDisplay, renumbered ? 0 : 2);
    }
  }

  // 导出 MITSIMLab writes where the user chose the file in the export's dialog, as 另存为 writes where
  // the user chose: a folder beside the project of the document open, or any other, is the
  // export's own; but not what a link there leads to out of it, which is refused before anything is
  // asked, naming the link, where it leads (into the open network's own folder, or another) and the
  // folder chosen, the file it leads to left as it was.
  void exportWritesWhereTheUserChose() {
    namespace fs = std::filesystem;
    const std::string path = dir_->Path("P/net.dat");
    fs::create_directories(dir_->Path("P"));
    fs::create_directories(dir_->Path("D"));
    fs::create_directories(dir_->Path("U"));
    test_files::WriteBytes(dir_->Path("U/theirs.txt"), "theirs");
    fs::create_symlink(dir_->Path("U/theirs.txt"), dir_->Path("D/link.MITSIMDat"));
    fs::create_symlink("../P/kept.MITSIMDat", dir_->Path("D/into.MITSIMDat"));
    const std::string project = fs::canonical(dir_->Path("P")).string();
    const std::string chosen = fs::canonical(dir_->Path("D")).string();
    const std::string elsewhere = fs::canonical(dir_->Path("U")).string();
    const struct {
      const char* what;
      std::string file;
      std::string leadsTo;  // empty: written
      std::string where;
    } cases[] = {
        {"into the project's folder", dir_->Path("P/net.MITSIMDat"), {}, {}},
        {"into a folder beside the project", dir_->Path("D/net.MITSIMDat"), {}, {}},
        {"into the folder above the project", dir_->Path("net.MITSIMDat"), {}, {}},
        {"through a link out of the folder chosen", dir_->Path("D/link.MITSIMDat"), elsewhere + "/theirs.txt",
         "它指向文件夹 " + elsewhere + " 中的文件"},
        {"through a link into the network's own folder", dir_->Path("D/into.MITSIMDat"), project + "/kept.MITSIMDat",
         "它指向打开的路网的文件夹 " + project + " 中的文件"},
    };
    std::unique_ptr<CZKTDoc> doc = SavedDocument(*dialogs_, path);
    QVERIFY(doc);
    test_files::WriteBytes(dir_->Path("P/kept.MITSIMDat"), "an earlier export");
    for (const auto& c : cases) {
      dialogs_->ReplyFileName(c.file);
      const std::size_t before = Messages(*dialogs_).size();
      if (!c.leadsTo.empty()) dialogs_->ReplyMessageBox(IUserDialogs::kIdOk);
      doc->OnExportMitsimNetwork();
      const std::vector<std::string> said = Messages(*dialogs_);
      if (c.leadsTo.empty()) {
        QVERIFY2(said.size() == before, (std::string(c.what) + ": " + (said.empty() ? std::string() : said.back())).c_str());
        QVERIFY2(fs::is_regular_file(c.file) && test_files::ReadBytes(c.file).find("[Nodes]") != std::string::npos, c.what);
      } else {
        // Nothing to replace is asked about: only what happened is told.
        QVERIFY2(said.size() == before + 1, c.what);
        const std::string told = "导出失败。\n文件 " + c.file + " 是指向 " + c.leadsTo + " 的符号链接, " + c.where +
                                 ", 在导出所选的文件夹 " + chosen + " 以外。导出只写入所选的文件夹, 没有写入任何文件。请另选一个文件名。";
        QVERIFY2(said.back() == told, (said.back() + "\n" + told).c_str());
        QVERIFY2(fs::is_symlink(c.file), c.what);
      }
      QCOMPARE(dialogs_->PendingReplies(), std::size_t{0});
    }
    QCOMPARE(test_files::ReadBytes(dir_->Path("U/theirs.txt")), std::string("theirs"));
    QCOMPARE(test_files::ReadBytes(dir_->Path("P/kept.MITSIMDat")), std::string("an earlier export"));
  }

  // The best-path query's origin and destination are nodes of the network open: a network opened,
  // imported or begun anew takes the query, its markers and its paths away with the network it
  // replaces; a GIS background, which leaves the network, leaves them.
  void thePathQueryGoesWithItsNetwork() {
    const std::string path = dir_->Path("net.dat");
    const std::string mitsim = dir_->Path("net.MITSIMDat");
    {
      std::unique_ptr<CZKTDoc> saved = SavedDocument(*dialogs_, path);
      QVERIFY(saved);
      dialogs_->ReplyFileName(mitsim);
      saved->OnExportMitsimNetwork();
    }
    const std::string gis = dir_->Write("map.txt", "{ 0:0 10:10 }\n");
    struct Case {
      const char* what;
      std::function<void(CZKTDoc&)> act;
      bool kept;
    };
    const Case cases[] = {
        {"open", [&](CZKTDoc& d) { QVERIFY(d.OnOpenDocument(path)); }, false},
        {"new", [](CZKTDoc& d) { d.OnFileNew(); }, false},
        {"MITSIMLab import",
         [&](CZKTDoc& d) {
           dialogs_->ReplyFileName(mitsim);
           d.OnImportMitsimNetwork();
         },
         false},
        {"GIS background",
         [&](CZKTDoc& d) {
           dialogs_->ReplyFileName(gis);
           d.OnImportGisNetwork();
         },
         true},
    };
    for (const Case& c : cases) {
      ShownView shown(300, 200);
      CZKTDoc& doc = *shown.doc;
      CZKTView& view = *shown.view;
      platform::ScopedUserDialogs installed(*dialogs_);
      DrawChain(doc.Network(), 3);
      doc.MarkModified(false);
      view.BestPathQuery = true;
      doc.PathOrigin = 0;
      doc.PathDestination = 2;
      view.Layers.PathDisplay = 1;
      c.act(doc);
      QVERIFY2(doc.Network().GetNodeCount() == 3 || !c.kept, c.what);
      QVERIFY2(view.BestPathQuery == c.kept, c.what);
      QVERIFY2(doc.PathOrigin == (c.kept ? 0 : -1) && doc.PathDestination == (c.kept ? 2 : -1), c.what);
      QVERIFY2(view.Layers.PathDisplay == (c.kept ? 1 : 0), c.what);
      QCOMPARE(dialogs_->PendingReplies(), std::size_t{0});
    }
  }

  // MITSIMLab export and import through the document's commands: the imported network has no
  // file of its own format, so Save asks for one rather than writing over the file open before.
  void mitsimExportAndImport() {
    const std::string path = dir_->Path("net.dat");
    std::unique_ptr<CZKTDoc> doc = SavedDocument(*dialogs_, path);
    QVERIFY(doc);
    const std::string bytes = test_files::ReadBytes(path);
    const std::string exported = dir_->Path("net.MITSIMDat");
    dialogs_->ReplyFileName(exported);
    doc->OnExportMitsimNetwork();
    QVERIFY(std::filesystem::exists(exported));
    DrawChain(doc->Network(), 2, 10);
    doc->MarkModified(true);
    dialogs_->ReplyFileName(exported);
    dialogs_->ReplyMessageBox(IUserDialogs::kIdNo);  // the changes go
    doc->OnImportMitsimNetwork();
    QCOMPARE(doc->Network().GetNodeCount(), 3);
    QCOMPARE(doc->NetworkPath(), exported);
    QVERIFY(doc->GetPathName().empty());
    QVERIFY(doc->IsModified());
    dialogs_->ReplyFileName(std::nullopt);
    QVERIFY(!doc->OnFileSave());
    QCOMPARE(test_files::ReadBytes(path), bytes);
    // A file that is no MITSIMLab network keeps the network.
    const std::string notes = dir_->Write("notes.txt", "nothing here\n");
    dialogs_->ReplyFileName(notes);
    dialogs_->ReplyMessageBox(IUserDialogs::kIdNo);
    dialogs_->ReplyMessageBox(IUserDialogs::kIdOk);
    doc->OnImportMitsimNetwork();
    QCOMPARE(doc->Network().GetNodeCount(), 3);
    QCOMPARE(dialogs_->PendingReplies(), std::size_t{0});
  }

  // The MITSIMLab export proposes the network's name with its own extension, gives a name typed
  // without one that extension, and refuses to write over the open network's file.
  void mitsimExportNeverGoesOverTheNetworkFile() {
    const std::string path = dir_->Path("net.dat");
    std::unique_ptr<CZKTDoc> doc = SavedDocument(*dialogs_, path);
    QVERIFY(doc);
    const std::string bytes = test_files::ReadBytes(path);
    struct Case {
      const char* name;
      std::string reply;
      std::string written;  // empty: refused with a message
      int replace = 0;      // the answer to "replace?" for an export that exists (0: not asked)
    };
    const std::string out = dir_->Path("out.MITSIMDat");
    const Case cases[] = {
        {"the network file", path, {}},
        {"the network file by another way", dir_->Path("./net.dat"), {}},
        {"a name without extension", dir_->Path("plain"), dir_->Path("plain.MITSIMDat")},
        {"a name with the extension", out, out},
        {"an export that exists, kept", out, out, IUserDialogs::kIdNo},
        {"an export that exists, replaced", out, out, IUserDialogs::kIdYes},
    };
    for (const Case& c : cases) {
      if (c.replace != 0) test_files::WriteBytes(out, "older export\n");
      const std::size_t messages = Messages(*dialogs_).size();
      dialogs_->ReplyFileName(c.reply);
      if (c.written.empty()) dialogs_->ReplyMessageBox(IUserDialogs::kIdOk);
      if (c.replace != 0) dialogs_->ReplyMessageBox(c.replace);
      doc->OnExportMitsimNetwork();
      std::vector<ScriptedUserDialogs::Entry> log;
      const ScriptedUserDialogs::Entry* asked = LastFileDialog(*dialogs_, log);
      QVERIFY2(asked != nullptr && asked->file.save, c.name);
      QCOMPARE(asked->file.fileName, std::string("net.MITSIMDat"));
      // The file dialog leaves the question to the export, which refuses the network's file first.
      QVERIFY2(!asked->file.askBeforeReplacing, c.name);
      QCOMPARE(test_files::ReadBytes(path), bytes);
      if (c.written.empty()) {
        QVERIFY2(Messages(*dialogs_).size() == messages + 1, c.name);
        QVERIFY2(Messages(*dialogs_).back().find("不能导出到打开的路网文件") != std::string::npos, c.name);
      } else {
        QVERIFY2(Messages(*dialogs_).size() == messages + (c.replace != 0 ? 1 : 0), c.name);
        QVERIFY2(std::filesystem::exists(c.written), c.name);
        QVERIFY2((test_files::ReadBytes(out) == "older export\n") == (c.replace == IUserDialogs::kIdNo), c.name);
      }
    }
    QVERIFY(!std::filesystem::exists(dir_->Path("plain")));
    QCOMPARE(dialogs_->PendingReplies(), std::size_t{0});
  }

  // A save leaves out the nodes without links and removes them from the network: the user is
  // told how many went and which, and a save without such nodes says nothing.
  void saveTellsWhichIsolatedNodesItRemoved() {
    const std::string path = dir_->Path("net.dat");
    std::unique_ptr<CZKTDoc> doc = SavedDocument(*dialogs_, path);
    QVERIFY(doc);
    QVERIFY(Messages(*dialogs_).empty());
    CNode* lone = test_net::NewNode(doc->Network(), 500.0, 500.0);
    CNode* other = test_net::NewNode(doc->Network(), 600.0, 500.0);
    const std::string ids = std::to_string(lone->id) + ", " + std::to_string(other->id);
    doc->MarkModified(true);
    dialogs_->ReplyMessageBox(IUserDialogs::kIdOk);
    QVERIFY(doc->OnFileSave());
    QCOMPARE(doc->Network().GetNodeCount(), 3);
    QCOMPARE(Messages(*dialogs_).size(), std::size_t{1});
    const std::string told = Messages(*dialogs_).front();
    QVERIFY2(told.find("孤立节点") != std::string::npos && told.find(" 2 个") != std::string::npos &&
                 told.find(ids) != std::string::npos,
             told.c_str());
    QCOMPARE(dialogs_->Log().back().flags & IUserDialogs::kIconMask, IUserDialogs::kIconInformation);
    doc->MarkModified(true);
    QVERIFY(doc->OnFileSave());
    QCOMPARE(Messages(*dialogs_).size(), std::size_t{1});
    QCOMPARE(dialogs_->PendingReplies(), std::size_t{0});
  }

  // The folder dialog (the run parameters' output and temporary folders) opens in the folder asked
  // for, chooses folders only, makes a new folder with its button, and gives the folder chosen,
  // an empty one too.
  void folderDialogMakesAndChoosesAFolder() {
    QtUserDialogs dialogs;
    const std::string start = dir_->Path("network");
    std::filesystem::create_directories(start);
    const std::string empty = dir_->Path("network/out");
    std::filesystem::create_directories(empty);
    const auto folders = [&start] {
      std::size_t n = 0;
      for (const auto& entry : std::filesystem::directory_iterator(start)) n += entry.is_directory() ? 1 : 0;
      return n;
    };
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    QString opened;
    bool made = false;
    WhenModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      if (dialog == nullptr) {
        modal->close();
        return;
      }
      mode = dialog->fileMode();
      opened = dialog->directory().absolutePath();
      if (auto* button = dialog->findChild<QAbstractButton*>(QStringLiteral("newFolderButton"))) {
        const std::size_t before = folders();
        if (button->isEnabled()) button->click();
        made = folders() == before + 1;
      }
      dialog->selectFile(QFile::decodeName(empty.c_str()));
      static_cast<QDialog*>(dialog)->accept();
    });
    platform::IUserDialogs::FolderRequest request;
    request.folder = start;
    const std::optional<std::string> chosen = dialogs.RequestFolder(request);
    QCOMPARE(mode, QFileDialog::Directory);
    QCOMPARE(opened, QFile::decodeName(start.c_str()));
    QVERIFY(made);
    QVERIFY(chosen.has_value());
    QCOMPARE(*chosen, empty);
  }

  // Qt's own buttons and dialogs speak Chinese, and the file dialog's list shows sizes, dates and
  // folders as the Chinese locale has them, however the system's locale is set.
  void qtSpeaksTheWindowsLanguage() {
    const QLocale before;
    QTranslator translator;
    QVERIFY(InstallQtTranslations(translator));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    QCOMPARE(QLocale().language(), QLocale::Chinese);

    const std::string file = dir_->Write("flow.dat", std::string(845, 'x'));
    std::filesystem::create_directories(dir_->Path("toll"));
    QFileSystemModel files;
    CFileListModel list;
    list.setSourceModel(&files);
    const QModelIndex row = list.mapFromSource(files.index(QString::fromStdString(file)));
    const QModelIndex folder = list.mapFromSource(files.index(QString::fromStdString(dir_->Path("toll"))));
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QCOMPARE(list.index(row.row(), 1, row.parent()).data().toString(), QStringLiteral("845 字节"));
    QCOMPARE(list.index(row.row(), 3, row.parent()).data().toString(),
             chinese.toString(QFileInfo(QString::fromStdString(file)).lastModified(), QLocale::ShortFormat));
    QCOMPARE(list.index(folder.row(), 2, folder.parent()).data().toString(), QStringLiteral("文件夹"));
    const QStringList headings = {QStringLiteral("名称"), QStringLiteral("大小"), QStringLiteral("类型"),
                                  QStringLiteral("修改日期")};
    for (int column = 0; column < 4; ++column) QCOMPARE(list.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), headings[column]);

    // The application's file dialog shows the list so, each column wide enough for what it shows.
    QtUserDialogs dialogs;
    bool listed = false;
    int sizeColumn = 0;
    WhenModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      listed = dialog != nullptr && dynamic_cast<CFileListModel*>(dialog->proxyModel()) != nullptr;
      if (auto* details = modal->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        sizeColumn = details->header()->sectionSize(1);
        if (sizeColumn < QFontMetrics(details->font()).horizontalAdvance(chinese.formattedDataSize(1023 * 1024 + 1000)))
          sizeColumn = 0;
      }
      modal->close();
    });
    platform::IUserDialogs::FileRequest request;
    request.folder = dir_->Folder();
    QVERIFY(!dialogs.RequestFileName(request));
    QVERIFY(listed);
    QVERIFY(sizeColumn > 0);
    QLocale::setDefault(before);
    QCoreApplication::removeTranslator(&translator);
  }

  // The file dialog's type column names each file by what it is to the application, never by what
  // the system guesses from its contents: a file the runs know by name by its kind (the behaviour
  // parameters, whose "//" comments look like C source), another by the first filter that takes
  // it, the rest by their extension.
  void fileListNamesEachFileByItsKind() {
    const std::filesystem::path sample = task_test::SampleFolder();
    struct Row {
      const char* name;
      std::string bytes;
      const char* kind;
    };
    const std::vector<Row> rows = {
        {"BehavioralParameters.dat", test_files::ReadBytes(sample / "BehavioralParameters.dat"), "行为参数文件"},
        {"dtaParam.dat", test_files::ReadBytes(sample / "dtaParam.dat"), "运行参数文件"},
        {"SIGNAL.TXT", "", "信号配时文件"},
        {"sample.dat", test_files::ReadBytes(sample / "sample.dat"), "Corvane格式路网文件"},
        {"notes.txt", "int main() { return 0; }\n", "Corvane格式路网文件"},
        {"map.PNG", "", "背景图片"},
        {"records.xyz", "", "XYZ 文件"},
        {"README", "", "文件"},
    };
    // The files lie in a folder the dialog has not listed yet: the test opens it once it listens
    // for its listing, which Qt makes on a thread of its own.
    for (const Row& row : rows) dir_->Write(std::string("listed/") + row.name, row.bytes);
    const QString listed = QDir(QString::fromStdString(dir_->Path("listed"))).canonicalPath();
    QtUserDialogs dialogs;
    std::vector<QString> kinds;
    WhenModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      auto* list = dialog != nullptr ? dynamic_cast<CFileListModel*>(dialog->proxyModel()) : nullptr;
      auto* files = list != nullptr ? qobject_cast<QFileSystemModel*>(list->sourceModel()) : nullptr;
      if (files != nullptr) {
        // Asked for a file before its folder is listed, the model would make it up unfiltered.
        QSignalSpy loaded(files, &QFileSystemModel::directoryLoaded);
        dialog->setDirectory(listed);
        const auto listedNow = [&] {
          for (const QList<QVariant>& signal : loaded)
            if (QDir(signal.at(0).toString()).canonicalPath() == listed) return true;
          return false;
        };
        // Bounded only so that a listing that never comes fails the test instead of hanging it.
        while (!listedNow() && loaded.wait(60000)) {
        }
        if (!listedNow()) {
          modal->close();
          return;
        }
        // The list shows what the first filter takes; the others' kinds are the list's all the same.
        for (const Row& row : rows) {
          const QString name = QString::fromUtf8(row.name);
          const QModelIndex at = list->mapFromSource(files->index(listed + QLatin1Char('/') + name));
          kinds.push_back(at.isValid() ? list->index(at.row(), 2, at.parent()).data().toString() : list->KindOf(name));
          if (at.isValid() != QRegularExpression(QStringLiteral("\\.(dat|txt)$"), QRegularExpression::CaseInsensitiveOption)
                                  .match(name)
                                  .hasMatch())
            kinds.back() = QStringLiteral("shown against the filter: ") + name;
        }
      }
      modal->close();
    });
    platform::IUserDialogs::FileRequest request;
    request.folder = dir_->Folder();
    request.filter = platform::Utf8ToGbk(
        "Corvane格式路网文件(*.dat;*.txt)|*.dat;*.txt|背景图片(*.jpg;*.jpeg;*.bmp;*.png;*.gif;*.ico)|"
        "*.jpg;*.jpeg;*.bmp;*.png;*.gif;*.ico|所有文件(*.*)|*.*||");
    QVERIFY(!dialogs.RequestFileName(request));
    QCOMPARE(kinds.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) QCOMPARE(kinds[i], QString::fromUtf8(rows[i].kind));
  }
};

CORVANE_APP_TEST(DocFileTest);
#include "test_docfile.moc"
