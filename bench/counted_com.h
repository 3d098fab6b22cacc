// Reference counting for the COM objects the bench and the tests make. Every
// object counts its own references atomically (DirectShow's streaming thread
// takes and drops them too) and, while it exists, one in a tally of its
// kind, by which a test sees that all it handed out came back.
#pragma once

#include <windows.h>

class CountedCom {
public:
    // `live`: the tally of this kind of object, or nullptr for none.
    explicit CountedCom(volatile long* live = nullptr) : live_(live) {
        if (live_) InterlockedIncrement(live_);
    }
    virtual ~CountedCom() {
        if (live_) InterlockedDecrement(live_);
    }
    CountedCom(const CountedCom&) = delete;
    CountedCom& operator=(const CountedCom&) = delete;

    // References held; below zero once released more often than referenced
    // (an object that outlives its last release shows it).
    LONG references() const { return refs_; }

protected:
    ULONG AddRefCounted() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG ReleaseCounted() {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0) LastReleased();
        return static_cast<ULONG>(left);
    }
    // The object goes with its last reference, unless it is kept for a later look.
    virtual void LastReleased() { delete this; }

private:
    volatile LONG refs_ = 1;
    volatile long* live_;
};

// AddRef and Release of an object derived from CountedCom and its interfaces.
#define COUNTED_IUNKNOWN                                                  \
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefCounted(); } \
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseCounted(); }
