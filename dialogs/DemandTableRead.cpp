#include "dialogs/DemandTableRead.h"

#include <exception>
#include <iostream>
#include <utility>

#include "core/ParallelBlocks.h"
#include "platform/ThreadStart.h"

CDemandTableRead::CDemandTableRead(int kind, const CSimTime& day, std::string path, std::function<void()> ended,
                                   std::function<void()> beforeRead)
    : table_(kind, day),
      path_(std::move(path)),
      ended_(std::move(ended)),
      beforeRead_(std::move(beforeRead)),
      worker_(platform::StartThread([this] { Run(); })) {
  // No thread to be had: the file is read here, and the read has ended when the sheet goes on.
  if (!worker_.joinable()) Run();
}

CDemandTableRead::~CDemandTableRead() {
  cancel_.store(true);
  Wait();
}

void CDemandTableRead::Wait() {
  if (worker_.joinable()) worker_.join();
}

CDemandTable CDemandTableRead::TakeTable() {
  table_.SetCancelFlag(nullptr);  // the flag stays here
  return std::move(table_);
}

void CDemandTableRead::Run() {
  if (beforeRead_) beforeRead_();
  table_.SetCancelFlag(&cancel_);
  try {
    // The window keeps a core to answer while the file is read.
    parallel_blocks::LeavingOneCore([this] { result_ = table_.Load(path_); });
  } catch (const CDemandTable::Cancelled&) {
    return;
  } catch (const std::exception& ex) {
    // Out of memory, say: the table is not the file's and stays unsaveable.
    std::cerr << "exception: " << ex.what() << std::endl;
    result_.problems.push_back({path_, 0, 0, ex.what()});
    result_.status = ReadStatus::Stopped;
  }
  if (!cancel_.load() && ended_) ended_();
}
