#include "host/patch_batch.h"

#include <windows.h>

#include <cstdio>

#include "host/plugin_log.h"

namespace {

// A step of the transaction that the system refused: the debugger, and the
// log when it is on, get the same line.
void ReportFailedStep(const char* text) {
    OutputDebugStringA(text);
    if (PluginLog::On()) PluginLog::Line("%s", text);
}

}  // namespace

PatchWindow::PatchWindow(const HostProfile::HostWindow& window) : window_(window) {
    open_ = VirtualProtect(HostPtr<void>(window_.base), window_.size, window_.protection, &previousProtection_) != 0;
}

bool PatchWindow::Close() {
    if (!open_) return true;
    open_ = false;
    return VirtualProtect(HostPtr<void>(window_.base), window_.size, previousProtection_, &previousProtection_) != 0;
}

bool FlushPatches() { return FlushInstructionCache(GetCurrentProcess(), nullptr, 0) != 0; }

PatchBatch::PatchBatch(const HostProfile::HostWindow& window) : window_(window) {
    if (window_.IsOpen()) return;
    char text[96];
    std::snprintf(text, sizeof text, "VirtualProtect refused the %s 0x%lx..0x%lx: nothing patched", window.name,
                  static_cast<unsigned long>(window.base), static_cast<unsigned long>(window.base + window.size - 1));
    OutputDebugStringA(text);
}

PatchBatch::~PatchBatch() {
    if (!window_.IsOpen()) return;
    const HostProfile::HostWindow& where = window_.Range();
    char text[128];
    if (!window_.Close()) {
        std::snprintf(text, sizeof text,
                      "VirtualProtect did not restore the %s 0x%lx..0x%lx (error %lu): it stays writable", where.name,
                      static_cast<unsigned long>(where.base), static_cast<unsigned long>(where.base + where.size - 1),
                      GetLastError());
        ReportFailedStep(text);
    }
    if (!FlushPatches()) {
        std::snprintf(text, sizeof text, "FlushInstructionCache failed after the %s's patches (error %lu)", where.name,
                      GetLastError());
        ReportFailedStep(text);
    }
}

void PatchBatch::Write(const PatchRow& row) {
    if (window_.IsOpen()) WritePatch(row);
}
