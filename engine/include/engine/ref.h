#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace engine {

/// Intrusively reference-counted base of every engine object. A new object starts with one
/// reference; factories hand that reference to the autorelease pool. Main thread only.
class Ref {
public:
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  virtual ~Ref() = default;

  void retain() { ++refCount_; }
  /// Drops one reference; the object deletes itself at zero.
  void release();
  /// Hands one reference to the current autorelease pool, released at the end of the frame.
  Ref* autorelease();
  [[nodiscard]] int getReferenceCount() const { return refCount_; }

protected:
  Ref() = default;

private:
  int refCount_ = 1;
};

/// The references handed over by `autorelease`, drained once per frame by the stage.
class AutoreleasePool {
public:
  static AutoreleasePool& instance();
  void add(Ref* object) { objects_.push_back(object); }
  /// Releases every object added so far (objects added while draining wait for the next drain).
  void drain();
  [[nodiscard]] std::size_t size() const { return objects_.size(); }

private:
  std::vector<Ref*> objects_;
};

/// Owning pointer to a `Ref`: retains on copy, releases on destruction.
template <class T> class RefPtr {
public:
  RefPtr() = default;
  RefPtr(T* object) : ptr_(object) { // NOLINT(google-explicit-constructor)
    if (ptr_ != nullptr) ptr_->retain();
  }
  RefPtr(const RefPtr& other) : RefPtr(other.ptr_) {}
  RefPtr(RefPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  template <class U> RefPtr(const RefPtr<U>& other) : RefPtr(other.get()) {} // NOLINT
  ~RefPtr() { reset(); }
  RefPtr& operator=(RefPtr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  void reset() {
    if (ptr_ != nullptr) std::exchange(ptr_, nullptr)->release();
  }
  [[nodiscard]] T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  friend bool operator==(const RefPtr& a, const RefPtr& b) { return a.ptr_ == b.ptr_; }

private:
  T* ptr_ = nullptr;
};

/// Runs the new `object`'s `init(args...)` and autoreleases it; deletes it and gives null when
/// `init` fails. For factories of classes whose constructors are not public.
template <class T, class... Args> T* initAndAutorelease(T* object, Args&&... args) {
  if (!object->init(std::forward<Args>(args)...)) {
    delete object;
    return nullptr;
  }
  object->autorelease();
  return object;
}

/// Constructs `T`, runs its `init(args...)` and autoreleases it; null when `init` fails.
template <class T, class... Args> T* createWithInit(Args&&... args) {
  return initAndAutorelease(new T(), std::forward<Args>(args)...);
}

} // namespace engine
