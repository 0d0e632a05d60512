#include "app/PaintingThreads.h"

#include <QAccessible>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>

#include "platform/ThreadStart.h"

namespace painting_threads {

namespace {

constexpr int kMostKept = 2;

// The pool's threads wait here until every one has come: a thread free before then would take the
// next part, and the pool would start fewer threads than it is given parts.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  int arrived = 0;
  bool open = false;
};

// Whether the system gives the process a thread now (the thread ends at once).
bool SystemGivesAThread() {
  std::thread probe = platform::StartThread([] {});
  if (!probe.joinable()) return false;
  probe.join();
  return true;
}

}  // namespace

Kept KeepPoolThreads(std::chrono::milliseconds wait) {
  QThreadPool& pool = *QThreadPool::globalInstance();
  pool.setExpiryTimeout(-1);
  // Kept for the whole session: a fill needs little stack, and eight threads of the system's 8 MB
  // would take 64 MB of a process's address space (which a limit on it counts) before any work.
  pool.setStackSize(1u << 20);
  // Two are plenty for the window's fills (a part waits in the queue for a thread that is busy),
  // and under a process limit the threads kept here are threads no run can have.
  const int wanted = std::clamp(pool.maxThreadCount(), 1, kMostKept);
  auto gate = std::make_shared<Gate>();
  Kept kept;
  while (kept.threads < wanted) {
    // A start Qt's pool asks for and the system refuses is never taken back: ask the system first.
    if (!SystemGivesAThread()) break;
    pool.start([gate] {
      std::unique_lock lock(gate->mutex);
      ++gate->arrived;
      gate->changed.notify_all();
      gate->changed.wait(lock, [&gate] { return gate->open; });
    });
    std::unique_lock lock(gate->mutex);
    const int expected = kept.threads + 1;
    if (!gate->changed.wait_for(lock, wait, [&] { return gate->arrived >= expected; })) {
      kept.neverStarted = true;
      break;
    }
    kept.threads = expected;
  }
  // Every thread started counts, the one that never ran too: the pool then queues a part only when
  // every thread that runs is busy, and never starts one.
  pool.setMaxThreadCount(std::max(1, kept.threads + (kept.neverStarted ? 1 : 0)));
  {
    std::lock_guard lock(gate->mutex);
    gate->open = true;
  }
  gate->changed.notify_all();
  return kept;
}

int KeepPoolThreadsForTheWindow(std::ostream& err, Kept& kept) {
  // Qt's D-Bus thread first (the accessibility bridge's, which the first widget asks for, and the
  // desktop's menu bar's): the threads kept below could leave the system no room for it, and Qt
  // waits for it for ever. Only once the system gives a thread at all: none is told below.
  if (SystemGivesAThread()) (void)QAccessible::isActive();
  kept = KeepPoolThreads();
  if (kept.threads > 0) return 0;
  err << "Corvane: 系统未能提供窗口绘图所需的线程 (系统资源不足), 窗口无法显示, 程序已退出, 什么也没有改变。"
         "请关闭一些程序或窗口 (或提高进程数限制 ulimit -u) 后再启动。\n"
         "Corvane: the system gives no thread for painting the window (the process limit is reached); "
         "the program ends without opening anything.\n";
  err.flush();
  return 3;
}

void EndWithoutThePool(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace painting_threads
