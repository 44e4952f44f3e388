#pragma once
// An owning array held as a count and a pointer: the form every record array of a Scene takes.
// Elements are value-initialised. A type declared alignas(16) gets a 16-byte-aligned block, because
// array new picks the aligned allocation for over-aligned types.

#include <cstddef>
#include <cstdint>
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
      data_ = new T[static_cast<size_t>(n)]();
      count_ = n;
    }
  }
  // n elements whose bytes are left as the allocator gives them, for a block that is about to be
  // written whole: clearing it first would only touch every page once more.
  static Array uninitialised(int32_t n) requires std::is_trivially_default_constructible_v<T> {
    Array a;
    if (n > 0) {
      a.data_ = new T[static_cast<size_t>(n)];
      a.count_ = n;
    }
    return a;
  }
  void clear() {
    delete[] data_;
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
  int32_t count_ = 0;
  T* data_ = nullptr;
};
