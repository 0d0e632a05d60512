#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The few questions and signals engine code puts to the user, so that the engine never
// includes the GUI toolkit. The application installs its implementation at start-up; until
// then (and in tools and most tests) a silent implementation answers with the default button.
// All text is GBK; the application's implementation converts it for display.
// MessageBox and the choosers run on the GUI thread; Beep and MessageBeep may be called from
// any thread.
namespace platform {

class IUserDialogs {
 public:
  // MessageBox flags: one button set, optionally an icon and a default button (values as the
  // system's message box flags, so stored or documented codes read the same).
  static constexpr unsigned kOk = 0x0;
  static constexpr unsigned kOkCancel = 0x1;
  static constexpr unsigned kAbortRetryIgnore = 0x2;
  static constexpr unsigned kYesNoCancel = 0x3;
  static constexpr unsigned kYesNo = 0x4;
  static constexpr unsigned kRetryCancel = 0x5;
  static constexpr unsigned kButtonsMask = 0xF;
  static constexpr unsigned kIconError = 0x10;
  static constexpr unsigned kIconQuestion = 0x20;
  static constexpr unsigned kIconWarning = 0x30;
  static constexpr unsigned kIconInformation = 0x40;
  static constexpr unsigned kIconMask = 0xF0;
  static constexpr unsigned kDefaultButton2 = 0x100;
  static constexpr unsigned kDefaultButton3 = 0x200;
  static constexpr unsigned kDefaultButtonMask = 0xF00;

  // MessageBox results.
  static constexpr int kIdOk = 1;
  static constexpr int kIdCancel = 2;
  static constexpr int kIdAbort = 3;
  static constexpr int kIdRetry = 4;
  static constexpr int kIdIgnore = 5;
  static constexpr int kIdYes = 6;
  static constexpr int kIdNo = 7;

  // SelectIntersection: the preset that opens the single-candidate mode, and the answers.
  static constexpr int kSingleCandidatePreset = 10;
  static constexpr int kFirstIntersection = 0;
  static constexpr int kSecondIntersection = 1;
  static constexpr int kNoIntersection = 2;

  struct ElementChoice {
    bool ok = false;  // the user confirmed (OK); false when cancelled
    int id = -1;      // the chosen candidate id, -1 when none is selected
    bool operator==(const ElementChoice&) const = default;
  };

  // The statistics time-range dialog ("请选择统计时间范围"): a date, a start and an end time of
  // day and the OD period in minutes, which must lie in [kMinStatPeriod, kMaxStatPeriod].
  // Times are time values (seconds since 1970).
  static constexpr int kMinStatPeriod = 5;
  static constexpr int kMaxStatPeriod = 600;
  struct StatTimeRange {
    bool ok = false;        // the user confirmed (OK); false when cancelled
    std::time_t date = 0;   // the statistics date at 00:00:00 local time
    std::time_t start = 0;  // start time (the time picker's date and clock time)
    std::time_t end = 0;    // end time
    int minutes = 15;       // OD period
    bool operator==(const StatTimeRange&) const = default;
  };

  // The path display dialog ("显示路径"): the OD pair's node ids and whether all of its paths show.
  struct PathDisplayChoice {
    bool ok = false;   // the user confirmed (OK); false when cancelled
    int origin = 0;
    int destination = 0;
    bool showAll = true;  // "显示所有路径", checked at every opening
    bool operator==(const PathDisplayChoice&) const = default;
  };

  // The signal optimisation dialog: the performance index, its factor, and the cycle bounds when
  // every intersection is to keep one cycle (both 0 otherwise).
  struct SignalOptimisation {
    bool ok = false;
    int piChoice = 0;
    double piFactor = 0.1;
    int cycleLowerBound = 0;
    int cycleUpperBound = 0;
    bool operator==(const SignalOptimisation&) const = default;
  };

  // The plan start-time dialog: a time of day (a time value on today's date).
  struct PlanStartTime {
    bool ok = false;
    std::time_t time = 0;
    bool operator==(const PlanStartTime&) const = default;
  };

  // A file dialog: an open dialog, or a save dialog that asks before it lets an existing file be
  // replaced. Texts are GBK; the filter has the form "text|patterns|text|patterns||"; paths are
  // the file system's bytes. The dialog opens in `folder` (when set) on the name `fileName`.
  struct FileRequest {
    bool save = false;
    std::string title;             // empty: the system's own ("打开" / "另存为")
    std::string filter;
    std::string defaultExtension;  // "*.dat" or "dat": added to a name typed without one
    std::string folder;
    std::string fileName;
    // A save: the dialog asks before an existing file is chosen; false when the caller asks
    // itself, after checks of its own that may refuse the name.
    bool askBeforeReplacing = true;
    bool operator==(const FileRequest&) const = default;
  };

  // A folder dialog: the user chooses a folder, and may make a new one in it first (an output
  // folder is often still to be made). The title is GBK; paths are the file system's bytes. The
  // dialog opens in `folder` when set.
  struct FolderRequest {
    std::string title;  // empty: the system's own
    std::string folder;
    bool operator==(const FolderRequest&) const = default;
  };

  virtual ~IUserDialogs() = default;

  // A modal message box; gives the id of the button pressed (kIdOk ...).
  virtual int MessageBox(std::string_view text, std::string_view caption, unsigned flags) = 0;
  // The element chooser: lists the candidate ids ("%d", in the order given) under the caption
  // ElementChooserCaption(kind) and lets the user pick one.
  virtual ElementChoice ChooseElement(std::string_view kind, std::span<const int> candidates) = 0;
  // The intersection chooser. With kSingleCandidatePreset only the first candidate and "no
  // intersection" can be chosen. Gives kFirstIntersection, kSecondIntersection or
  // kNoIntersection; the dialog cannot be ended otherwise.
  virtual int SelectIntersection(int preset) = 0;
  // A tone of the given frequency and duration; the system's notification sound.
  virtual void Beep(int frequencyHz, int durationMs) = 0;
  virtual void MessageBeep(unsigned type) = 0;
  // The statistics time-range dialog, opened showing `initial`; gives what the user confirmed
  // (ok set) or ok clear when cancelled. This default answers as Enter would: OK with the values
  // shown, the period kept within its bounds.
  virtual StatTimeRange RequestStatTimeRange(const StatTimeRange& initial);
  // The path display dialog opened with the pair given; this default answers OK with it, all
  // paths shown.
  virtual PathDisplayChoice RequestPathDisplay(int origin, int destination);
  // The signal optimisation dialog opened with `initial`; this default answers OK with it.
  virtual SignalOptimisation RequestSignalOptimisation(const SignalOptimisation& initial);
  // The plan start-time dialog opened at `initial`; this default answers OK with it.
  virtual PlanStartTime RequestPlanStartTime(std::time_t initial);
  // The file dialog; gives the chosen path, or nothing when cancelled. This default cancels:
  // nobody can choose a file without seeing the dialog.
  virtual std::optional<std::string> RequestFileName(const FileRequest& request);
  // The folder dialog; gives the chosen folder, or nothing when cancelled. This default cancels.
  virtual std::optional<std::string> RequestFolder(const FolderRequest& request);

  // The chooser's caption: "节点选择" for the kind "node", "节段选择" for any other (GBK).
  static const char* ElementChooserCaption(std::string_view kind);
  // The button a message box with these flags has as its default (kIdOk, kIdYes ...).
  static int DefaultButton(unsigned flags);
  // What a new time-range dialog shows at the moment `now`: today at 00:00:00 as the date, today
  // at the current hour (minutes and seconds 0) as start and end, 15 minutes; ok clear.
  static StatTimeRange InitialStatTimeRange(std::time_t now);
  // Why a range cannot be counted (GBK), empty when it can: the statistics run from the start's
  // clock time to the end's, so an end at or before the start, or a range shorter than one OD
  // period, has no period to count; a period out of its bounds cannot be sliced.
  static std::string StatTimeRangeProblem(const StatTimeRange& range);
};

// Answers every question as the user who just presses Enter would: a message box gives its
// default button, the element chooser is cancelled, the intersection chooser takes no
// intersection, the time-range dialog is confirmed as shown; no sound is made.
class SilentUserDialogs : public IUserDialogs {
 public:
  int MessageBox(std::string_view text, std::string_view caption, unsigned flags) override;
  ElementChoice ChooseElement(std::string_view kind, std::span<const int> candidates) override;
  int SelectIntersection(int preset) override;
  void Beep(int frequencyHz, int durationMs) override;
  void MessageBeep(unsigned type) override;
};

// The process-wide implementation. Not owned; null restores the silent one. Install it
// before the engine runs and keep it alive while the engine may ask.
void SetUserDialogs(IUserDialogs* dialogs);
// What every question is asked through: the implementation installed now, each question's wait
// for its answer counted (TimeWaitedForAnswers).
IUserDialogs& UserDialogs();
// The implementation installed now (the silent one when none is).
IUserDialogs& InstalledUserDialogs();
// How long the questions asked through UserDialogs() have waited for their answers so far, on every
// thread together (the sounds aside): a task's time without the user's.
std::chrono::nanoseconds TimeWaitedForAnswers();

// Installs an implementation for a scope (tests) and puts the previous one back.
class ScopedUserDialogs {
 public:
  explicit ScopedUserDialogs(IUserDialogs& dialogs);
  ~ScopedUserDialogs();
  ScopedUserDialogs(const ScopedUserDialogs&) = delete;
  ScopedUserDialogs& operator=(const ScopedUserDialogs&) = delete;

 private:
  IUserDialogs* previous_;
};

}  // namespace platform
