#pragma once
// One owner type for the Windows objects that are closed by a function of their own: a kernel
// HANDLE (CloseHandle), a registry key (RegCloseKey), a GDI object (DeleteObject). The object is
// closed when its owner goes out of scope or is given another; null means none.

#include <windows.h>

#include <utility>

namespace kavu::win32 {

template <typename Kind>
class Unique {
 public:
  using Handle = typename Kind::Handle;

  Unique() = default;
  explicit Unique(Handle handle) : handle_(handle) {}
  ~Unique() { reset(); }
  Unique(const Unique&) = delete;
  Unique& operator=(const Unique&) = delete;
  Unique(Unique&& other) noexcept : handle_(other.release()) {}
  Unique& operator=(Unique&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  [[nodiscard]] Handle get() const { return handle_; }
  [[nodiscard]] explicit operator bool() const { return handle_ != nullptr; }
  [[nodiscard]] Handle release() { return std::exchange(handle_, nullptr); }
  void reset(Handle handle = nullptr) {
    if (handle_ != nullptr) Kind::close(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_ = nullptr;
};

struct KernelObject {
  using Handle = HANDLE;
  static void close(HANDLE handle) { CloseHandle(handle); }
};

struct RegistryKey {
  using Handle = HKEY;
  static void close(HKEY key) { RegCloseKey(key); }
};

template <typename Object>
struct GdiObject {
  using Handle = Object;
  static void close(Object object) { DeleteObject(object); }
};

// CreateFileW reports failure as INVALID_HANDLE_VALUE, not null: check before taking it.
using UniqueHandle = Unique<KernelObject>;
using UniqueKey = Unique<RegistryKey>;
template <typename Object>
using UniqueGdiObject = Unique<GdiObject<Object>>;

}  // namespace kavu::win32
