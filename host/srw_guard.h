// A slim reader/writer lock held exclusively for one scope, and let go for
// one: the one guard of the plug-in's lock and of the bench's watches.
#pragma once

#include <windows.h>

class SrwGuard {
public:
    explicit SrwGuard(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    ~SrwGuard() { ReleaseSRWLockExclusive(&lock_); }
    SrwGuard(const SrwGuard&) = delete;
    SrwGuard& operator=(const SrwGuard&) = delete;

    // Lets the lock go until `changed` is woken or `ms` have passed, then holds it again.
    void Wait(CONDITION_VARIABLE& changed, DWORD ms) { SleepConditionVariableSRW(&changed, &lock_, ms, 0); }

private:
    SRWLOCK& lock_;
};

// The lock let go for a while by the scope that holds it.
class SrwRelease {
public:
    explicit SrwRelease(SRWLOCK& lock) : lock_(lock) { ReleaseSRWLockExclusive(&lock_); }
    ~SrwRelease() { AcquireSRWLockExclusive(&lock_); }
    SrwRelease(const SrwRelease&) = delete;
    SrwRelease& operator=(const SrwRelease&) = delete;

private:
    SRWLOCK& lock_;
};
