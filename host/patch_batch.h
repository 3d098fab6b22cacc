// One batch of patch rows as one transaction: the host window opens, the rows
// are written, the window's protection comes back and the instruction cache is
// flushed. The patch window is the host's code 0x401000..0x448fff, while most
// sites lie above it: the host build's pages from 0x449000 on are writable
// already, so their rows are written with no protection change (HostWindow).
#pragma once

#include "host/host_profile.h"
#include "host/patch_writer.h"

// A host range made writable; the previous protection comes back on Close (or
// when the window goes out of scope).
class PatchWindow {
public:
    explicit PatchWindow(const HostProfile::HostWindow& window);
    ~PatchWindow() { Close(); }
    PatchWindow(const PatchWindow&) = delete;
    PatchWindow& operator=(const PatchWindow&) = delete;

    // False: the system refused the protection change.
    bool IsOpen() const { return open_; }
    // False: the window was open and the system refused to set its previous
    // protection back.
    bool Close();
    const HostProfile::HostWindow& Range() const { return window_; }

private:
    const HostProfile::HostWindow& window_;
    unsigned long previousProtection_ = 0;
    bool open_;
};

// The whole instruction cache of this process; false when the system says
// it failed.
bool FlushPatches();

class PatchBatch {
public:
    // Opens the window. When the system refuses, the batch writes nothing, since
    // a store into the host's read-only code would end the player at its start:
    // a debugger text names the window, and the host goes on without the batch.
    explicit PatchBatch(const HostProfile::HostWindow& window);
    // Closes the window, then flushes; neither when it never opened. A close
    // or a flush that fails is told to the debugger, and to the log when it
    // is on: the player goes on, its code then writable, or the cache
    // perhaps holding the host's own instructions.
    ~PatchBatch();
    PatchBatch(const PatchBatch&) = delete;
    PatchBatch& operator=(const PatchBatch&) = delete;

    void Write(const PatchRow& row);
    // False: the window was refused and the batch writes nothing.
    bool IsOpen() const { return window_.IsOpen(); }

private:
    PatchWindow window_;
};
