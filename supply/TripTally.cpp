/*
 * Sums up what became of a run's trips and words it as one line of text. Loaded and arrived trips
 * accumulate over windows, while the on-road counts are overwritten, so windows must be added in
 * time order for the last end to stand.
 */
#include "supply/TripTally.h"

#include "platform/CLocale.h"
#include "platform/TextCodec.h"

void CTripTally::AddWindow(const CWindowTrips& window) {
  loaded += window.takenIn;
  arrived += window.arrived;
  withoutPath += window.withoutPath;
}

void CTripTally::AddUnserved(std::uint64_t trips) {
  // Raised together with unserved, so the balance that Holds checks is unchanged.
  loaded += trips;
  unserved += trips;
}

void CTripTally::SetEnd(const CTripsLeft& left) {
  inNetwork = left.inNetwork;
  waiting = left.waiting;
  // Added, not set like the two above: a second call for the same end would count these trips
  // twice.
  withoutPath += left.withoutPath;
}

void CTripTally::AddWindowRun(const CTripTally& window) {
  loaded += window.loaded;
  arrived += window.arrived;
  unserved += window.unserved;
  withoutPath += window.withoutPath;
  dropped += window.dropped;
  inNetwork = window.inNetwork;
  waiting = window.waiting;
}

std::string TripTallyText(const CTripTally& tally, int endSecondsOfDay) {
  if (tally.OnRoad() == 0 && tally.Named() == 0) return {};
  const auto count = [](std::uint64_t n) { return static_cast<unsigned long long>(n); };
  // Wraps into one day, negatives too: 90000 gives 3600 (01:00:00), -60 gives 86340 (23:59:00).
  const int t = ((endSecondsOfDay % 86400) + 86400) % 86400;
  std::string text = platform::FormatC("车辆: 共 %llu 辆, 到达终点 %llu 辆", count(tally.loaded), count(tally.arrived));
  if (tally.OnRoad() > 0) {
    platform::AppendFormatC(text, ", 运行结束时 (%02d:%02d:%02d) 仍在路上 %llu 辆", t / 3600, t / 60 % 60, t % 60,
                            count(tally.OnRoad()));
    if (tally.waiting > 0) platform::AppendFormatC(text, " (其中 %llu 辆在起点等待进入路网)", count(tally.waiting));
  }
  if (tally.Named() > 0) {
    std::string why;
    const auto add = [&](std::uint64_t n, const char* reason) {
      if (n > 0) platform::AppendFormatC(why, "%s%llu 辆%s", why.empty() ? "" : ", ", count(n), reason);
    };
    add(tally.unserved, "属于起终点小区之间没有路径的OD对 (加载时已列出)");
    add(tally.withoutPath, "没有找到通往终点的路径");
    add(tally.dropped, "在估计时段结束时仍在起点等待, 未计入该时段");
    platform::AppendFormatC(text, ", 没有出发 %llu 辆: %s", count(tally.Named()), why.c_str());
  }
  return platform::Utf8ToGbk(text);
}
