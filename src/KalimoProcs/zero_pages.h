#pragma once
// Tables of many slots that start empty, for the tables made at start-up.
// Start-up runs inside the host's LoadLibrary, under the loader lock, and
// there every page the plugin writes is a page fault the host waits for
// (under Wine each one costs tens of microseconds). So a slot array comes
// straight from the system as committed zero pages: allocating it touches
// none of them, and a page is only faulted in when a slot on it is first used.
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace zeropages {

// `bytes` of zero-filled memory that the allocation itself has not touched;
// null when it cannot be had. Free with the same size.
void* Allocate(size_t bytes);
void Free(void* memory, size_t bytes);

// A fixed array of `count` elements whose bytes are all zero at first: only
// for plain types to which all-zero bytes are the empty value (pointers,
// numbers, structs of them). A pointer element does not own what it points
// at. Throws std::bad_alloc when the memory cannot be had.
template <typename T>
class Array {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>,
                "zero pages hold plain values only");

 public:
  Array() = default;
  explicit Array(size_t count) {
    if (count == 0) return;
    slots_ = static_cast<T*>(Allocate(count * sizeof(T)));
    if (!slots_) throw std::bad_alloc();
    count_ = count;
  }
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;
  Array(Array&& o) noexcept : slots_(std::exchange(o.slots_, nullptr)), count_(std::exchange(o.count_, 0)) {}
  Array& operator=(Array&& o) noexcept {
    if (this != &o) {
      Release();
      slots_ = std::exchange(o.slots_, nullptr);
      count_ = std::exchange(o.count_, 0);
    }
    return *this;
  }
  ~Array() { Release(); }

  size_t size() const { return count_; }
  T& operator[](size_t i) { return slots_[i]; }
  const T& operator[](size_t i) const { return slots_[i]; }

 private:
  void Release() {
    if (slots_) Free(slots_, count_ * sizeof(T));
    slots_ = nullptr;
    count_ = 0;
  }

  T* slots_ = nullptr;
  size_t count_ = 0;
};

}  // namespace zeropages
