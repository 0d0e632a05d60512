#pragma once

#include "platform/UserDialogs.h"

#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

// IUserDialogs for tests: answers from a queue of scripted replies, in order, and logs every
// question and sound. A question that arrives with no reply left, or whose next reply is for
// another kind of question, throws ScriptedUserDialogs::Unscripted describing the question,
// so the test fails at the question rather than with a guessed answer.
//
//   platform::ScriptedUserDialogs dialogs;
//   platform::ScopedUserDialogs installed(dialogs);
//   dialogs.ReplyChooseElement(true, 7);
//   ... engine code asks ...
//   EXPECT_EQ(dialogs.Log().at(0).candidates, (std::vector<int>{3, 7}));
//   EXPECT_EQ(dialogs.PendingReplies(), 0u);
namespace platform {

class ScriptedUserDialogs : public IUserDialogs {
 public:
  struct Unscripted : std::logic_error {
    using std::logic_error::logic_error;
  };

  enum class Kind {
    MessageBox, ChooseElement, SelectIntersection, Beep, MessageBeep, StatTimeRange, PathDisplay,
    SignalOptimisation, PlanStartTime, FileName, Folder
  };

  // One question or sound as it was asked; fields that do not apply keep their defaults.
  struct Entry {
    Kind kind = Kind::MessageBox;
    std::string text;     // MessageBox text (GBK)
    std::string caption;  // MessageBox caption; ChooseElement: the caption the chooser shows
    std::string elementKind;          // ChooseElement
    std::vector<int> candidates;      // ChooseElement
    unsigned flags = 0;               // MessageBox flags; MessageBeep type
    int preset = 0;                   // SelectIntersection
    int frequencyHz = 0;              // Beep
    int durationMs = 0;               // Beep
    StatTimeRange range;              // StatTimeRange: the values the dialog opened with
    PathDisplayChoice path;           // PathDisplay: the pair the dialog opened with
    SignalOptimisation signal;        // SignalOptimisation: the settings it opened with
    std::time_t time = 0;             // PlanStartTime: the time it opened with
    FileRequest file;                 // FileName: what the file dialog was asked to show
    FolderRequest folder;             // Folder: what the folder dialog was asked to show
    bool operator==(const Entry&) const = default;
  };

  // Scripted replies, consumed in the order they were queued.
  void ReplyMessageBox(int buttonId);
  void ReplyChooseElement(bool ok, int id);
  void ReplySelectIntersection(int choice);
  // The time-range dialog's answer as given (ok clear for Cancel).
  void ReplyStatTimeRange(const StatTimeRange& answer);
  void ReplyPathDisplay(const PathDisplayChoice& answer);
  void ReplySignalOptimisation(const SignalOptimisation& answer);
  void ReplyPlanStartTime(const PlanStartTime& answer);
  // The file dialog's answer: a path, or nothing for Cancel.
  void ReplyFileName(std::optional<std::string> path);
  // The folder dialog's answer: a folder, or nothing for Cancel.
  void ReplyFolder(std::optional<std::string> path);

  size_t PendingReplies() const;
  std::vector<Entry> Log() const;

  int MessageBox(std::string_view text, std::string_view caption, unsigned flags) override;
  ElementChoice ChooseElement(std::string_view kind, std::span<const int> candidates) override;
  int SelectIntersection(int preset) override;
  void Beep(int frequencyHz, int durationMs) override;
  void MessageBeep(unsigned type) override;
  StatTimeRange RequestStatTimeRange(const StatTimeRange& initial) override;
  PathDisplayChoice RequestPathDisplay(int origin, int destination) override;
  SignalOptimisation RequestSignalOptimisation(const SignalOptimisation& initial) override;
  PlanStartTime RequestPlanStartTime(std::time_t initial) override;
  std::optional<std::string> RequestFileName(const FileRequest& request) override;
  std::optional<std::string> RequestFolder(const FolderRequest& request) override;

 private:
  struct MessageBoxReply { int buttonId; };
  struct ChooseElementReply { ElementChoice choice; };
  struct SelectIntersectionReply { int choice; };
  struct StatTimeRangeReply { StatTimeRange range; };
  struct PathDisplayReply { PathDisplayChoice choice; };
  struct SignalOptimisationReply { SignalOptimisation settings; };
  struct PlanStartTimeReply { PlanStartTime start; };
  struct FileNameReply { std::optional<std::string> path; };
  struct FolderReply { std::optional<std::string> path; };
  using Reply = std::variant<MessageBoxReply, ChooseElementReply, SelectIntersectionReply, StatTimeRangeReply,
                             PathDisplayReply, SignalOptimisationReply, PlanStartTimeReply, FileNameReply, FolderReply>;

  template <typename T>
  T Take(const Entry& question);

  mutable std::mutex mutex_;
  std::deque<Reply> replies_;
  std::vector<Entry> log_;
};

}  // namespace platform
