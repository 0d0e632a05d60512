#pragma once

#include <mutex>
#include <new>
#include <stdexcept>

// Thrown by the checked access of a SingletonPtr while its object does not exist.
class AccessError : public std::logic_error {
 public:
  AccessError() : std::logic_error("the shared object does not exist") {}
};

// A holder of the one process-wide T (a nifty counter). Every holder of a given T shares one
// instance pointer and one holder count: the first holder to be constructed creates the object
// and the last one to be destroyed destroys it, so a holder placed as a static in each source
// file that uses the object keeps it alive from static initialisation until the end of the
// process. The object is missing before the first holder, after the last one, and when creating
// it failed for want of memory; the checked access then throws AccessError.
//
// The count and the pointer are constant-initialised, so holders may be constructed during the
// static initialisation of any translation unit. Creating and destroying the object is
// serialised (so T's constructor and destructor must not construct holders of T); access is
// not: the object itself decides what its users may do concurrently.
template <class T>
class SingletonPtr {
 public:
  using AccessError = ::AccessError;

  SingletonPtr() { Acquire(); }
  SingletonPtr(const SingletonPtr&) { Acquire(); }
  SingletonPtr& operator=(const SingletonPtr&) { return *this; }
  ~SingletonPtr() { Release(); }

  // The object, or AccessError when it does not exist. Instance() is the same check for code
  // that reaches the object through the holder of another source file (e.g. during static
  // destruction, after that holder is gone).
  static T& Instance() {
    if (instance_ == nullptr) throw AccessError();
    return *instance_;
  }
  T& Get() const { return Instance(); }
  T& operator*() const { return Instance(); }
  T* operator->() const { return &Instance(); }

  // Unchecked: the object or null.
  static T* Peek() { return instance_; }
  static int HolderCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

 private:
  // Creating and destroying happen under the lock, so a holder that starts while the last one
  // is going away finds the object either alive or fully written back and gone.
  static void Acquire() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == 0) instance_ = new (std::nothrow) T();  // a throwing constructor counts no holder
    ++count_;
  }
  static void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--count_ == 0) {
      T* doomed = instance_;
      instance_ = nullptr;
      delete doomed;
    }
  }

  inline static std::mutex mutex_;
  inline static int count_ = 0;
  inline static T* instance_ = nullptr;
};
