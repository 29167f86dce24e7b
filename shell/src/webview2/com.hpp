// The little of COM that the WebView2 backend needs, without WRL (which MinGW-w64 lacks): a
// counted pointer, IUnknown for an object of one interface, and a handler object whose one method,
// Invoke, calls a C++ function. MinGW has no __uuidof for these interfaces: each takes its IID.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <cstddef>
#include <utility>

namespace tandrel::shell::webview2 {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Shares the object: adds a reference of its own.
  explicit ComPtr(T* object) : object_(object) {
    if (object_ != nullptr) object_->AddRef();
  }
  // Takes over the reference that the caller holds.
  static ComPtr adopt(T* object) {
    ComPtr taken;
    taken.object_ = object;
    return taken;
  }
  ComPtr(const ComPtr& other) : ComPtr(other.object_) {}
  ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComPtr() {
    if (object_ != nullptr) object_->Release();
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // For a call's out parameter: drops what it held first.
  T** put() {
    *this = nullptr;
    return &object_;
  }
  // The object's interface `iid`, or null when it has none.
  template <class U>
  ComPtr<U> query(const IID& iid) const {
    ComPtr<U> other;
    if (object_ != nullptr) object_->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
    return other;
  }

 private:
  T* object_ = nullptr;
};

// IUnknown of an object that offers `Interface` (under `iid`) and nothing else; made with one
// reference, deleted at its last release.
template <class Interface>
class Unknown : public Interface {
 public:
  explicit Unknown(const IID& iid) : iid_(iid) {}
  virtual ~Unknown() = default;
  Unknown(const Unknown&) = delete;
  Unknown& operator=(const Unknown&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, iid_) || IsEqualIID(riid, IID_IUnknown)) {
      *object = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  const IID iid_;
  std::atomic<ULONG> references_{1};
};

// A handler interface's object: Invoke's arguments are read off the interface.
template <class Interface, class Function, class Invoke = decltype(&Interface::Invoke)>
class Callback;

template <class Interface, class Function, class Owner, class... Args>
class Callback<Interface, Function, HRESULT (STDMETHODCALLTYPE Owner::*)(Args...)> final : public Unknown<Interface> {
 public:
  Callback(const IID& iid, Function function) : Unknown<Interface>(iid), function_(std::move(function)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

 private:
  Function function_;
};

// A handler of `Interface` (whose IID is `iid`) that calls `function` with Invoke's arguments.
template <class Interface, class Function>
ComPtr<Interface> callback(const IID& iid, Function function) {
  return ComPtr<Interface>::adopt(new Callback<Interface, Function>(iid, std::move(function)));
}

}  // namespace tandrel::shell::webview2
