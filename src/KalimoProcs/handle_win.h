#pragma once
// One move-only owner per Win32 resource kind: the handle, its close
// function and its invalid value. Wrap a handle on the line after it is checked.
#include <windows.h>

#include <utility>

namespace win {

template <typename H, auto Close, auto Invalid>
class Unique {
 public:
  Unique() = default;
  explicit Unique(H h) : h_(h) {}
  Unique(const Unique&) = delete;
  Unique& operator=(const Unique&) = delete;
  Unique(Unique&& o) noexcept : h_(std::exchange(o.h_, H(Invalid))) {}
  Unique& operator=(Unique&& o) noexcept {
    if (this != &o) reset(std::exchange(o.h_, H(Invalid)));
    return *this;
  }
  ~Unique() { reset(); }

  H get() const { return h_; }
  explicit operator bool() const { return h_ != H(Invalid); }
  void reset(H h = H(Invalid)) {
    if (h_ != H(Invalid)) Close(h_);
    h_ = h;
  }
  H release() { return std::exchange(h_, H(Invalid)); }

 private:
  H h_ = H(Invalid);
};

inline void CloseFile(HANDLE h) { ::CloseHandle(h); }
inline void CloseFind(HANDLE h) { ::FindClose(h); }
inline void CloseLibrary(HMODULE h) { ::FreeLibrary(h); }
inline void CloseWindow(HWND h) { ::DestroyWindow(h); }


// INVALID_HANDLE_VALUE is not a constant expression, so its value is spelled out.
using FileHandle = Unique<HANDLE, &CloseFile, intptr_t(-1)>;
using FindHandle = Unique<HANDLE, &CloseFind, intptr_t(-1)>;
using Handle = Unique<HANDLE, &CloseFile, intptr_t(0)>;
using Library = Unique<HMODULE, &CloseLibrary, intptr_t(0)>;
using Window = Unique<HWND, &CloseWindow, intptr_t(0)>;

}  // namespace win
