// An owning reference to a COM interface: released once, on every way out.
#pragma once

#include <unknwn.h>

template <typename T>
class ComRef {
public:
    ComRef() = default;
    // Takes over a reference the caller already holds.
    explicit ComRef(T* held) : p_(held) {}
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ComRef(ComRef&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    ComRef& operator=(ComRef&& other) noexcept {
        if (this != &other) {
            Reset();
            p_ = other.p_;
            other.p_ = nullptr;
        }
        return *this;
    }
    ~ComRef() { Reset(); }

    void Reset() {
        if (p_ != nullptr) {
            T* held = p_;
            p_ = nullptr;
            held->Release();
        }
    }
    // The cell an out-parameter call fills; whatever was held is released first.
    T** Put() {
        Reset();
        return &p_;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// Queries `from` for the interface `iid` into `to`; false when none is given.
template <typename T, typename From>
bool Query(From* from, REFIID iid, ComRef<T>& to) {
    return SUCCEEDED(from->QueryInterface(iid, to.PutVoid())) && to;
}
