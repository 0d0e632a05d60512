#pragma once

// The application's task tests: the sample network with its run inputs in a scratch folder (runs
// write into its folder "output"), a main window on it, and the means to hold a task's worker at a chosen
// count while the test acts on the GUI thread.

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "app/MainFrame.h"
#include "app/ZKTDoc.h"
#include "core/SimTime.h"
#include "dialogs/DlgProgress.h"
#include "platform/ScriptedUserDialogs.h"
#include "tests/support/QtModal.h"
#include "tests/support/TempFiles.h"

namespace task_test {

inline std::filesystem::path SampleFolder() {
  const char* source = std::getenv("CORVANE_SOURCE_DIR");
  return std::filesystem::path(source != nullptr ? source : ".") / "examples" / "sample";
}

// The sample's files copied into a fresh folder (the toll sub-folder is not needed).
struct ScratchSample {
  test_files::TempFolder folder{"appdoc"};
  ScratchSample() {
    for (const auto& e : std::filesystem::directory_iterator(SampleFolder()))
      if (e.is_regular_file()) std::filesystem::copy(e.path(), folder.Root() / e.path().filename());
  }
  std::filesystem::path File(const char* name) const { return folder.Root() / name; }
  QString NetworkPath() const { return QFile::decodeName(File("sample.dat").c_str()); }
};

// The window on the scratch sample, opened as a user opens it.
// The sample's run inputs with a short run period and two SPSA iterations.
inline void ShortenTheRuns(const ScratchSample& sample) {
  std::string params = test_files::ReadBytes(sample.File("dtaParam.dat"));
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"StopSimulation = 09:00:00", "StopSimulation = 07:30:00"},
                                 std::pair<std::string, std::string>{"MaxSPSAIter = 100", "MaxSPSAIter = 2"}}) {
    const std::size_t at = params.find(from);
    if (at == std::string::npos) qFatal("dtaParam.dat has no line %s", from.c_str());
    params.replace(at, from.size(), to);
  }
  test_files::WriteBytes(sample.File("dtaParam.dat"), params);
}

// 统计收费站OD on the sample's toll records: their folder beside the network, the morning of
// 2026-03-02 from 07:00 to 08:00 in quarter hours, the records file chosen.
// The range of that morning, as the user confirms it.
inline platform::IUserDialogs::StatTimeRange TollMorning() {
  CSimTime date, start, end;
  date.SetDateTime(2026, 3, 2, 0, 0, 0);
  start.SetDateTime(2026, 3, 2, 7, 0, 0);
  end.SetDateTime(2026, 3, 2, 8, 0, 0);
  return {true, date.value, start.value, end.value, 15};
}
// The sample's toll records beside the network, and the records file the command will choose.
inline void PutTheTollRecords(const ScratchSample& sample, CZKTDoc& doc) {
  std::filesystem::copy(SampleFolder() / "toll", sample.folder.Root() / "toll");
  const std::string records = (sample.folder.Root() / "toll" / "records.txt").string();
  doc.RunOpenFileDialog = [records](const std::string&, const std::string&) { return records; };
}
inline void ChooseTheTollMorning(const ScratchSample& sample, CZKTDoc& doc, platform::ScriptedUserDialogs& dialogs) {
  PutTheTollRecords(sample, doc);
  dialogs.ReplyStatTimeRange(TollMorning());
}

inline std::unique_ptr<CMainFrame> OpenSample(const ScratchSample& sample) {
  auto frame = std::make_unique<CMainFrame>();
  if (!frame->OpenDocument(sample.NetworkPath())) qFatal("the sample did not open");
  return frame;
}

// A shown main window of 1200 x 900 with the network at `path` open, for tests that click on it.
inline std::unique_ptr<CMainFrame> ShownFrame(const QString& path) {
  auto frame = std::make_unique<CMainFrame>();
  frame->resize(1200, 900);
  frame->show();
  if (!QTest::qWaitForWindowExposed(frame.get()) || !frame->OpenDocument(path)) qFatal("the network did not open");
  return frame;
}

// Answers the progress dialog of the command about to run: `act` gets it while the worker runs.
inline void WhenProgress(std::function<void(CDlgProgress&)> act) {
  WhenShown([](QWidget* window) { return qobject_cast<CDlgProgress*>(window) != nullptr; },
            [act](QWidget* window) { act(*qobject_cast<CDlgProgress*>(window)); });
}

// Lets a task of `doc` that needs no answer run to its end under its dialog, then closes the dialog
// by its poll. A task that ends before its dialog comes up shows none, and the answer stays unused:
// it answers only a dialog over the window `doc` stood in when it was given (which owns the
// document), so a later window of the same test, opened after that one closed, never meets it.
inline void WhenProgressEnds(CZKTDoc& doc) {
  QWidget* const owner = doc.Dialogs().Parent();
  const QPointer<QWidget> alive(owner);
  WhenShown(
      [owner, alive](QWidget* window) {
        if (qobject_cast<CDlgProgress*>(window) == nullptr) return false;
        return owner == nullptr || (!alive.isNull() && window->parentWidget() == owner);
      },
      [&doc](QWidget* window) {
        doc.WaitForTask();
        qobject_cast<CDlgProgress*>(window)->OnTimer();
      });
}

// Runs the GUI thread's events until `done` holds; whoever makes it hold posts an event.
inline void ServeUntil(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Holds the worker when a task's done count reaches `at`, or when the task begins the stage `stage`
// (GBK; a step inside an interval or an iteration), until Release. The worker tells the GUI
// thread it is held by posting an event, so ServeUntil(IsHeld) wakes.
class WorkerHold {
 public:
  WorkerHold(CRunFeedback& feedback, int at) : feedback_(feedback) {
    feedback.SetProgressHook([this, at](int done, int) {
      if (done == at) Hold();
    });
  }
  WorkerHold(CRunFeedback& feedback, std::string stage) : feedback_(feedback) {
    feedback.SetStageHook([this, stage = std::move(stage)](const std::string& now) {
      if (now == stage) Hold();
    });
  }
  ~WorkerHold() {
    Release();
    feedback_.SetProgressHook({});
    feedback_.SetStageHook({});
  }
  bool IsHeld() {
    std::lock_guard lock(mutex_);
    return held_;
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      release_ = true;
    }
    released_.notify_all();
  }

 private:
  void Hold() {
    std::unique_lock lock(mutex_);
    held_ = true;
    QMetaObject::invokeMethod(qApp, [] {}, Qt::QueuedConnection);
    released_.wait(lock, [this] { return release_; });
  }

  CRunFeedback& feedback_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  bool release_ = false;
};

}  // namespace task_test
