// Move-only owners for GLib memory and GObject references, so no code path has to remember an unref.
#pragma once

#include <glib-object.h>

#include <string>
#include <utility>

// Owns one reference to a GObject, or to a boxed type with its own Ref and Unref functions.
template <class T, T* (*Ref)(T*) = nullptr, void (*Unref)(T*) = nullptr>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns (a "transfer full" return value).
  explicit GObjectPtr(T* owned) : ptr_(owned) {}
  GObjectPtr(GObjectPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    if (this != &other) reset(std::exchange(other.ptr_, nullptr));
    return *this;
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  ~GObjectPtr() { reset(); }

  // Adds a reference of our own to an object we were lent ("transfer none").
  static GObjectPtr ref(T* borrowed) {
    if (borrowed) {
      if constexpr (Ref == nullptr) {
        g_object_ref(borrowed);
      } else {
        Ref(borrowed);
      }
    }
    return GObjectPtr(borrowed);
  }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  // Hands the reference on to a callee that takes ownership.
  [[nodiscard]] T* release() { return std::exchange(ptr_, nullptr); }

  void reset(T* owned = nullptr) {
    T* old = std::exchange(ptr_, owned);
    if (!old) return;
    if constexpr (Unref == nullptr) {
      g_object_unref(old);
    } else {
      Unref(old);
    }
  }

 private:
  T* ptr_ = nullptr;
};

// A string GLib allocated and the caller must g_free, turned into std::string at the boundary.
inline std::string take_gstring(gchar* owned) {
  if (!owned) return {};
  std::string text(owned);
  g_free(owned);
  return text;
}

// Owns a GError until its message has been read.
class GErrorPtr {
 public:
  GErrorPtr() = default;
  GErrorPtr(const GErrorPtr&) = delete;
  GErrorPtr& operator=(const GErrorPtr&) = delete;
  ~GErrorPtr() {
    if (error_) g_error_free(error_);
  }
  GError** out() { return &error_; }
  explicit operator bool() const { return error_ != nullptr; }
  std::string message() const { return error_ ? error_->message : "unknown error"; }

 private:
  GError* error_ = nullptr;
};
