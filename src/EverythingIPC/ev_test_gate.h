#pragma once
// A one-shot signal between test threads.
#include <condition_variable>
#include <mutex>

namespace everything::testing {

// A mutex and a condition variable rather than std::latch, whose wait in
// the MinGW build's libstdc++ 12 was seen to miss its wake-up and hang.
class Gate {
 public:
  void Open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

}  // namespace everything::testing
