#pragma once
// Holds one reference on a Direct3D 9 object and releases it when it goes.

#include <utility>

template <class T>
class DeviceRef {
 public:
  DeviceRef() = default;
  explicit DeviceRef(T* p) : p_(p) {}
  DeviceRef(const DeviceRef&) = delete;
  DeviceRef& operator=(const DeviceRef&) = delete;
  DeviceRef(DeviceRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  DeviceRef& operator=(DeviceRef&& o) noexcept {
    if (this != &o) reset(std::exchange(o.p_, nullptr));
    return *this;
  }
  ~DeviceRef() { reset(); }

  void reset(T* p = nullptr) {
    T* old = std::exchange(p_, p);
    if (old) old->Release();
  }
  // For the out-parameter of a Create call: releases what is held first.
  T** put() {
    reset();
    return &p_;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};
