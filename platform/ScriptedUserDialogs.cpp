/*
 * Stands in for interactive dialogs by answering questions from a queue of replies prepared in
 * advance. The Reply methods append typed answers to the queue, and each dialog method builds an
 * Entry describing the question and passes it to Take, which logs it and consumes the front reply.
 * Replies must therefore be queued before the question arrives and in the order the questions will
 * be asked, because Take throws instead of waiting or searching further back. Beeps need no
 * answer, so they are only logged. One mutex guards both the queue and the log.
 */
#include "platform/ScriptedUserDialogs.h"

#include "platform/CLocale.h"
#include "platform/TextCodec.h"

namespace platform {
namespace {

// Builds the question part of the Unscripted messages. Take calls it with the mutex held, so it
// must work from the entry alone and not call locking methods such as Log or PendingReplies.
std::string DescribeQuestion(const ScriptedUserDialogs::Entry& q) {
  switch (q.kind) {
    case ScriptedUserDialogs::Kind::MessageBox:
      return FormatC("message box \"%s\" (caption \"%s\", flags 0x%X)", GbkToUtf8(q.text).c_str(),
                     GbkToUtf8(q.caption).c_str(), q.flags);
    case ScriptedUserDialogs::Kind::ChooseElement: {
      std::string ids;
      // The separator depends on whether ids is still empty, so candidates 3 and 7 give "3 7" and
      // an empty list gives "[]".
      for (int id : q.candidates) AppendFormatC(ids, "%s%d", ids.empty() ? "" : " ", id);
      return "element chooser for \"" + q.elementKind + "\" with candidates [" + ids + "]";
    }
    case ScriptedUserDialogs::Kind::SelectIntersection:
      return FormatC("intersection chooser with preset %d", q.preset);
    case ScriptedUserDialogs::Kind::StatTimeRange:
      // The casts make the arguments match %lld whatever the width of the platform's time type.
      return FormatC("time-range dialog opened at %lld to %lld (%d min)", static_cast<long long>(q.range.start),
                     static_cast<long long>(q.range.end), q.range.minutes);
    case ScriptedUserDialogs::Kind::PathDisplay:
      return FormatC("path display dialog opened with %d to %d", q.path.origin, q.path.destination);
    case ScriptedUserDialogs::Kind::SignalOptimisation:
      return FormatC("signal optimisation dialog opened with index %d", q.signal.piChoice);
    case ScriptedUserDialogs::Kind::PlanStartTime:
      return FormatC("plan start-time dialog opened at %lld", static_cast<long long>(q.time));
    case ScriptedUserDialogs::Kind::FileName:
      return std::string(q.file.save ? "save" : "open") + " file dialog \"" + GbkToUtf8(q.file.title) + "\" in \"" +
             q.file.folder + "\"";
    case ScriptedUserDialogs::Kind::Folder:
      return "folder dialog \"" + GbkToUtf8(q.folder.title) + "\" in \"" + q.folder.folder + "\"";
    // Covers the two beep kinds, which are logged directly and never go through Take.
    default:
      return "sound";
  }
}

// The index is the reply variant's index(), so this table must keep the same order and length as
// the variant's alternatives. Adding or moving an alternative without updating it would give a
// wrong name or read past the end.
const char* ReplyName(size_t index) {
  static const char* const kNames[] = {"a message box reply", "an element choice", "an intersection choice",
                                       "a time range",          "a path display choice", "signal optimisation settings",
                                       "a plan start time", "a file name", "a folder"};
  return kNames[index];
}

}  // namespace

void ScriptedUserDialogs::ReplyMessageBox(int buttonId) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_.push_back(MessageBoxReply{buttonId});
}

void ScriptedUserDialogs::ReplyChooseElement(bool ok, int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_.push_back(ChooseElementReply{{ok, id}});
}

void ScriptedUserDialogs::ReplySelectIntersection(int choice) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_.push_back(SelectIntersectionReply{choice});
}

void ScriptedUserDialogs::ReplyStatTimeRange(const StatTimeRange& answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_.push_back(StatTimeRangeReply{answer});
}

void ScriptedUserDialogs::ReplyPathDisplay(const PathDisplayChoice& answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_.push_back(PathDisplayReply{answer});
}

void ScriptedUserDialogs::ReplySignalOptimisation(const SignalOptimisation& answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_.push_back(SignalOptimisationReply{answer});
}

void ScriptedUserDialogs::ReplyPlanStartTime(const PlanStartTime& answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_.push_back(PlanStartTimeReply{answer});
}

// An empty optional is still a queued reply: it takes up a place in the order and comes back
// unchanged from RequestFileName.
void ScriptedUserDialogs::ReplyFileName(std::optional<std::string> path) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_.push_back(FileNameReply{std::move(path)});
}

void ScriptedUserDialogs::ReplyFolder(std::optional<std::string> path) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_.push_back(FolderReply{std::move(path)});
}

size_t ScriptedUserDialogs::PendingReplies() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return replies_.size();
}

// Returns a copy made under the lock, so the caller can read it while other threads go on adding
// entries.
std::vector<ScriptedUserDialogs::Entry> ScriptedUserDialogs::Log() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

// T is the reply type the calling dialog expects. The lock covers logging, checking and popping
// together, so concurrent questions cannot receive the same reply.
template <typename T>
T ScriptedUserDialogs::Take(const Entry& question) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Logged before the checks, so a question that ends in an exception still appears in the log.
  log_.push_back(question);
  if (replies_.empty()) {
    throw Unscripted("ScriptedUserDialogs: no scripted reply for the " + DescribeQuestion(question));
  }
  // A mismatch leaves the reply in the queue. With only a folder reply queued, a message box
  // question throws, "a folder" is named as scripted next, and PendingReplies still returns 1.
  if (!std::holds_alternative<T>(replies_.front())) {
    throw Unscripted("ScriptedUserDialogs: the " + DescribeQuestion(question) + " arrived while " +
                     ReplyName(replies_.front().index()) + " was scripted next");
  }
  // Copied out before the pop, which destroys the front element.
  T reply = std::get<T>(replies_.front());
  replies_.pop_front();
  return reply;
}

int ScriptedUserDialogs::MessageBox(std::string_view text, std::string_view caption, unsigned flags) {
  Entry q;
  q.kind = Kind::MessageBox;
  q.text = text;
  q.caption = caption;
  q.flags = flags;
  return Take<MessageBoxReply>(q).buttonId;
}

// The candidates serve only the log and error text; the scripted choice is returned without being
// compared with them.
IUserDialogs::ElementChoice ScriptedUserDialogs::ChooseElement(std::string_view kind,
                                                               std::span<const int> candidates) {
  Entry q;
  q.kind = Kind::ChooseElement;
  q.elementKind = kind;
  q.caption = ElementChooserCaption(kind);
  // The span does not own its elements, so they are copied for the log entry, which outlives this
  // call.
  q.candidates.assign(candidates.begin(), candidates.end());
  return Take<ChooseElementReply>(q).choice;
}

int ScriptedUserDialogs::SelectIntersection(int preset) {
  Entry q;
  q.kind = Kind::SelectIntersection;
  q.preset = preset;
  return Take<SelectIntersectionReply>(q).choice;
}

void ScriptedUserDialogs::Beep(int frequencyHz, int durationMs) {
  Entry q;
  q.kind = Kind::Beep;
  q.frequencyHz = frequencyHz;
  q.durationMs = durationMs;
  // Locks here because Take, which does the locking for the answered dialogs, is bypassed.
  std::lock_guard<std::mutex> lock(mutex_);
  log_.push_back(q);
}

void ScriptedUserDialogs::MessageBeep(unsigned type) {
  Entry q;
  q.kind = Kind::MessageBeep;
  // The beep type is stored in flags, the field that message boxes also use, so readers of the log
  // must check kind first.
  q.flags = type;
  std::lock_guard<std::mutex> lock(mutex_);
  log_.push_back(q);
}

IUserDialogs::StatTimeRange ScriptedUserDialogs::RequestStatTimeRange(const StatTimeRange& initial) {
  Entry q;
  q.kind = Kind::StatTimeRange;
  q.range = initial;
  return Take<StatTimeRangeReply>(q).range;
}

IUserDialogs::PathDisplayChoice ScriptedUserDialogs::RequestPathDisplay(int origin, int destination) {
  Entry q;
  q.kind = Kind::PathDisplay;
  // Only the origin and destination come from the caller; the first and last members are fixed
  // values in every logged path question.
  q.path = {false, origin, destination, true};
  return Take<PathDisplayReply>(q).choice;
}

IUserDialogs::SignalOptimisation ScriptedUserDialogs::RequestSignalOptimisation(const SignalOptimisation& initial) {
  Entry q;
  q.kind = Kind::SignalOptimisation;
  q.signal = initial;
  return Take<SignalOptimisationReply>(q).settings;
}

IUserDialogs::PlanStartTime ScriptedUserDialogs::RequestPlanStartTime(std::time_t initial) {
  Entry q;
  q.kind = Kind::PlanStartTime;
  q.time = initial;
  return Take<PlanStartTimeReply>(q).start;
}

std::optional<std::string> ScriptedUserDialogs::RequestFileName(const FileRequest& request) {
  Entry q;
  q.kind = Kind::FileName;
  q.file = request;
  return Take<FileNameReply>(q).path;
}

std::optional<std::string> ScriptedUserDialogs::RequestFolder(const FolderRequest& request) {
  Entry q;
  q.kind = Kind::Folder;
  q.folder = request;
  return Take<FolderReply>(q).path;
}

}  // namespace platform
