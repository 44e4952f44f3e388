#pragma once
// An owning array held as a count and a pointer: the form every record array of a Scene takes.
// Elements are value-initialised unless asked otherwise. A type declared alignas(16) gets a
// 16-byte-aligned block.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

template <class T>
class Array {
 public:
  Array() = default;
  explicit Array(int32_t n) { reset(n); }
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;
  Array(Array&& o) noexcept : count_(o.count_), data_(o.data_) {
    o.count_ = 0;
    o.data_ = nullptr;
  }
  Array& operator=(Array&& o) noexcept {
    if (this != &o) {
      clear();
      std::swap(count_, o.count_);
      std::swap(data_, o.data_);
    }
    return *this;
  }
  ~Array() { clear(); }

  // Replaces the contents with n value-initialised elements; n <= 0 leaves the array empty
  // (count 0 goes with a null pointer).
  void reset(int32_t n) {
    clear();
    if (n > 0) {
      if constexpr (kRaw) {
        data_ = allocateRaw(static_cast<size_t>(n));
        std::memset(static_cast<void*>(data_), 0, sizeof(T) * static_cast<size_t>(n));
      } else {
        data_ = new T[static_cast<size_t>(n)]();
      }
      count_ = n;
    }
  }
  // n elements whose bytes are left as the allocator gives them, for a block that is about to be
  // written whole: clearing it first would only touch every page once more.
  static Array uninitialised(int32_t n) requires(
      std::is_trivially_default_constructible_v<T>&& std::is_trivially_destructible_v<T>) {
    Array a;
    if (n > 0) {
      a.data_ = allocateRaw(static_cast<size_t>(n));
      a.count_ = n;
    }
    return a;
  }
  void clear() {
    if constexpr (kRaw) {
      if (data_) freeRaw(data_);
    } else {
      delete[] data_;
    }
    data_ = nullptr;
    count_ = 0;
  }

  int32_t count() const { return count_; }
  size_t size() const { return static_cast<size_t>(count_); }
  bool empty() const { return count_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + count_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + count_; }

 private:
  // Plain records are allocated as raw blocks, so that one can be handed out untouched.
  static constexpr bool kRaw =
      std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>;
  static constexpr bool kOverAligned = alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__;
  static T* allocateRaw(size_t n) {
    const size_t bytes = sizeof(T) * n;
    void* p = kOverAligned ? ::operator new (bytes, std::align_val_t{alignof(T)}) : ::operator new(bytes);
    return static_cast<T*>(p);
  }
  static void freeRaw(T* p) {
    if (kOverAligned)
      ::operator delete (static_cast<void*>(p), std::align_val_t{alignof(T)});
    else
      ::operator delete(static_cast<void*>(p));
  }

  int32_t count_ = 0;
  T* data_ = nullptr;
};
