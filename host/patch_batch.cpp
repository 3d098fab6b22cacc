/*
 * Opens a host range for writing, lets rows through only while it is open, then restores the
 * protection and flushes.
 */
#include "host/patch_batch.h"

#include <windows.h>

#include <cstdio>

PatchWindow::PatchWindow(const HostProfile::HostWindow& window) : window_(window) {
    open_ = VirtualProtect(HostPtr<void>(window_.base), window_.size, window_.protection, &previousProtection_) != 0;
}

void PatchWindow::Close() {
    if (!open_) return;
    // Cleared first, so the destructor's Close after an explicit one changes nothing.
    open_ = false;
    // VirtualProtect fails without a place for the old protection, so the spent field serves.
    VirtualProtect(HostPtr<void>(window_.base), window_.size, previousProtection_, &previousProtection_);
}

void FlushPatches() { FlushInstructionCache(GetCurrentProcess(), nullptr, 0); }

PatchBatch::PatchBatch(const HostProfile::HostWindow& window) : window_(window) {
    if (window_.IsOpen()) return;
    char text[96];
    std::snprintf(text, sizeof text, "VirtualProtect refused the %s 0x%lx..0x%lx: nothing patched", window.name,
                  static_cast<unsigned long>(window.base), static_cast<unsigned long>(window.base + window.size - 1));
    OutputDebugStringA(text);
}

PatchBatch::~PatchBatch() {
    if (!window_.IsOpen()) return;
    // Closed by hand because members are destroyed after this body, which would put the flush
    // first.
    window_.Close();
    FlushPatches();
}

void PatchBatch::Write(const PatchRow& row) {
    if (window_.IsOpen()) WritePatch(row);
}
