/*
 * Passes each question to the dialogs installed at that moment and adds up how long the answers
 * take. Callers ask through UserDialogs(), a wrapper that forwards to the pointer in `current`, or
 * to the silent object while that is null. The base class holds the answers used where an
 * implementation overrides nothing, and the helpers for default buttons and statistics time
 * ranges.
 */
#include "platform/UserDialogs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/TextCodec.h"

namespace platform {
namespace {

SilentUserDialogs silentDialogs;
// A question under way goes on with the dialogs it began with, so replaced ones must outlive the
// questions they are still answering.
std::atomic<IUserDialogs*> current{nullptr};
std::atomic<std::int64_t> waitedNs{0};

IUserDialogs& Installed() {
  IUserDialogs* dialogs = current.load();
  return dialogs != nullptr ? *dialogs : silentDialogs;
}

// A question's wait for its answer, added to the time waited when the answer has come (or the
// question ended otherwise).
class Waiting {
 public:
  Waiting() : start_(std::chrono::steady_clock::now()) {}
  // Runs when the dialog throws as well. Two questions on two threads that overlap for 3 s add 6
  // s.
  ~Waiting() {
    waitedNs.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count());
  }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;

 private:
  std::chrono::steady_clock::time_point start_;
};

// What every caller asks through: the installed dialogs, each question's wait counted.
class TimedDialogs final : public IUserDialogs {
 public:
  int MessageBox(std::string_view text, std::string_view caption, unsigned flags) override {
    const Waiting waiting;
    return Installed().MessageBox(text, caption, flags);
  }
  ElementChoice ChooseElement(std::string_view kind, std::span<const int> candidates) override {
    const Waiting waiting;
    return Installed().ChooseElement(kind, candidates);
  }
  int SelectIntersection(int preset) override {
    const Waiting waiting;
    return Installed().SelectIntersection(preset);
  }
  // A sound waits for nobody.
  void Beep(int frequencyHz, int durationMs) override { Installed().Beep(frequencyHz, durationMs); }
  void MessageBeep(unsigned type) override { Installed().MessageBeep(type); }
  // The base class has an answer of its own for this and the requests below: without an override
  // here a question would get that answer and not reach the installed dialogs.
  StatTimeRange RequestStatTimeRange(const StatTimeRange& initial) override {
    const Waiting waiting;
    return Installed().RequestStatTimeRange(initial);
  }
  PathDisplayChoice RequestPathDisplay(int origin, int destination) override {
    const Waiting waiting;
    return Installed().RequestPathDisplay(origin, destination);
  }
  SignalOptimisation RequestSignalOptimisation(const SignalOptimisation& initial) override {
    const Waiting waiting;
    return Installed().RequestSignalOptimisation(initial);
  }
  PlanStartTime RequestPlanStartTime(std::time_t initial) override {
    const Waiting waiting;
    return Installed().RequestPlanStartTime(initial);
  }
  std::optional<std::string> RequestFileName(const FileRequest& request) override {
    const Waiting waiting;
    return Installed().RequestFileName(request);
  }
  std::optional<std::string> RequestFolder(const FolderRequest& request) override {
    const Waiting waiting;
    return Installed().RequestFolder(request);
  }
};

TimedDialogs timedDialogs;

}  // namespace

const char* IUserDialogs::ElementChooserCaption(std::string_view kind) {
  return kind == "node" ? "\xBD\xDA\xB5\xE3\xD1\xA1\xD4\xF1"   // 节点选择
                        : "\xBD\xDA\xB6\xCE\xD1\xA1\xD4\xF1";  // 节段选择
}

// Takes the button set as row and the default button as column. kYesNo | kIconWarning |
// kDefaultButton2 is 0x134: row 4, column 1, so kIdNo.
int IUserDialogs::DefaultButton(unsigned flags) {
  // Rows follow the values of the set flags. Shorter sets repeat their last button:
  // kDefaultButton3 with kOkCancel gives kIdCancel.
  static const int kButtons[][3] = {
      {kIdOk, kIdOk, kIdOk},                // kOk
      {kIdOk, kIdCancel, kIdCancel},        // kOkCancel
      {kIdAbort, kIdRetry, kIdIgnore},      // kAbortRetryIgnore
      {kIdYes, kIdNo, kIdCancel},           // kYesNoCancel
      {kIdYes, kIdNo, kIdNo},               // kYesNo
      {kIdRetry, kIdCancel, kIdCancel},     // kRetryCancel
  };
  unsigned set = flags & kButtonsMask;
  if (set > kRetryCancel) set = kOk;
  unsigned which = (flags & kDefaultButtonMask) >> 8;
  if (which > 2) which = 0;
  return kButtons[set][which];
}

IUserDialogs::StatTimeRange IUserDialogs::InitialStatTimeRange(std::time_t now) {
  std::tm fields{};
  localtime_r(&now, &fields);
  fields.tm_min = 0;
  fields.tm_sec = 0;
  // Lets mktime work out whether summer time applies at the changed time.
  fields.tm_isdst = -1;
  StatTimeRange range;
  range.start = std::mktime(&fields);
  range.end = range.start;
  // Filled anew, since mktime may have adjusted the fields. At 14:37:20, start and end are
  // 14:00:00 and the date is 00:00:00.
  localtime_r(&now, &fields);
  fields.tm_hour = 0;
  fields.tm_min = 0;
  fields.tm_sec = 0;
  fields.tm_isdst = -1;
  range.date = std::mktime(&fields);
  return range;
}

std::string IUserDialogs::StatTimeRangeProblem(const StatTimeRange& range) {
  // Local clock time only: the dates in start and end play no part, and an end at 00:00:00 counts
  // as 0, so it is refused.
  const auto secondsOfDay = [](std::time_t t) {
    std::tm fields{};
    localtime_r(&t, &fields);
    return fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
  };
  if (range.minutes < kMinStatPeriod || range.minutes > kMaxStatPeriod)
    return Utf8ToGbk("OD时间段长度须在" + std::to_string(kMinStatPeriod) + "和" + std::to_string(kMaxStatPeriod) +
                     "分钟之间。");
  const int start = secondsOfDay(range.start);
  const int end = secondsOfDay(range.end);
  if (end <= start) return Utf8ToGbk("统计时间范围的终止时间须晚于起始时间。");
  // 08:00 to 09:00 is 3600 s: a period of 60 minutes just fits, 61 (3660 s) does not.
  if (end - start < range.minutes * 60)
    return Utf8ToGbk("统计时间范围短于一个OD时间段 (" + std::to_string(range.minutes) + " 分钟), 没有可统计的时段。");
  return {};
}

IUserDialogs::StatTimeRange IUserDialogs::RequestStatTimeRange(const StatTimeRange& initial) {
  StatTimeRange answer = initial;
  answer.ok = true;
  // A period of 3 becomes 5, one of 700 becomes 600; start and end stay as given, for
  // StatTimeRangeProblem to judge.
  answer.minutes = std::clamp(answer.minutes, kMinStatPeriod, kMaxStatPeriod);
  return answer;
}

IUserDialogs::PathDisplayChoice IUserDialogs::RequestPathDisplay(int origin, int destination) {
  return {true, origin, destination, true};
}

IUserDialogs::SignalOptimisation IUserDialogs::RequestSignalOptimisation(const SignalOptimisation& initial) {
  SignalOptimisation answer = initial;
  answer.ok = true;
  return answer;
}

IUserDialogs::PlanStartTime IUserDialogs::RequestPlanStartTime(std::time_t initial) { return {true, initial}; }

std::optional<std::string> IUserDialogs::RequestFileName(const FileRequest&) { return std::nullopt; }

std::optional<std::string> IUserDialogs::RequestFolder(const FolderRequest&) { return std::nullopt; }

int SilentUserDialogs::MessageBox(std::string_view, std::string_view, unsigned flags) {
  return DefaultButton(flags);
}

IUserDialogs::ElementChoice SilentUserDialogs::ChooseElement(std::string_view, std::span<const int>) {
  return {false, -1};
}

int SilentUserDialogs::SelectIntersection(int) { return kNoIntersection; }
void SilentUserDialogs::Beep(int, int) {}
void SilentUserDialogs::MessageBeep(unsigned) {}

// Must not be given UserDialogs() itself, whose calls would then forward to themselves without
// end.
void SetUserDialogs(IUserDialogs* dialogs) { current.store(dialogs); }

IUserDialogs& UserDialogs() { return timedDialogs; }

IUserDialogs& InstalledUserDialogs() { return Installed(); }

// A question still open is not in the sum yet.
std::chrono::nanoseconds TimeWaitedForAnswers() { return std::chrono::nanoseconds(waitedNs.load()); }

ScopedUserDialogs::ScopedUserDialogs(IUserDialogs& dialogs) : previous_(current.exchange(&dialogs)) {}
// Nested scopes must end in reverse order: an inner one ending last would put back the outer one's
// dialogs, which may be gone by then.
ScopedUserDialogs::~ScopedUserDialogs() { current.store(previous_); }

}  // namespace platform
