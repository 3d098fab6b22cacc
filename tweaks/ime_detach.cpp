#include "tweaks/ime_detach.h"

#include <windows.h>
#include <imm.h>

#include "host/host_call.h"

namespace HP = HostProfile;

namespace {

// The window's input context taken away for one scope; the one it had (none
// included) comes back on every way out.
class DetachedInputContext {
public:
    explicit DetachedInputContext(HWND window) : window_(window), previous_(ImmAssociateContext(window, nullptr)) {}
    ~DetachedInputContext() { ImmAssociateContext(window_, previous_); }
    DetachedInputContext(const DetachedInputContext&) = delete;
    DetachedInputContext& operator=(const DetachedInputContext&) = delete;

private:
    HWND window_;
    HIMC previous_;
};

void CallGuardedRoutine() { HostRoutine<void(__stdcall*)()>(HP::hostImeGuardedRoutine)(); }

}  // namespace

void __stdcall ImeDetachHook() {
    void* form = HostObject(HP::hostMainForm);
    // Without the form there is no window to detach; the host's routine still runs.
    if (form == nullptr) {
        CallGuardedRoutine();
        return;
    }
    // The getter fills a 32-bit cell; its HRESULT is not the hook's concern.
    HWND window = nullptr;
    CallSlot(form, HP::Slot::mainFormGetHwnd, &window);
    const DetachedInputContext detached(window);
    CallGuardedRoutine();
}
