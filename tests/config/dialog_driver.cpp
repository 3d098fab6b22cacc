/*
 * Runs a dialog on the calling thread while a second thread finds its window, feeds it input and
 * waits for it to go. RunDialog starts that thread before StartHost; DriveDialog, running on it,
 * polls for the window, hands it to the script and records the outcome in a DialogRun both threads
 * share. The script's clicks all end in ClickAt, which first makes the pointer settle, and
 * PressKey first waits for the foreground. Input is only queued by these calls, so a script has to
 * wait for its effect.
 */
#include "tests/config/dialog_driver.h"

#include "bench/bench.h"

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (condition()) return true;
        // Unsigned subtraction survives the wrap of the tick count: start 0xFFFFFFF0 and now 0x10
        // give 32 ms.
        if (GetTickCount() - start >= timeoutMs) return false;
        Sleep(20);
    }
}

namespace {

struct WindowQuery {
    const wchar_t* caption;
    HWND found;
};

BOOL CALLBACK MatchDialogWindow(HWND window, LPARAM parameter) {
    auto* query = reinterpret_cast<WindowQuery*>(parameter);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    // Other scenarios' windows share the desktop: only this process's count.
    if (process == GetCurrentProcessId() && lstrcmpW(className, L"#32770") == 0 && TextOf(window) == query->caption &&
        IsWindowVisible(window)) {
        query->found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND FindDialogWindow(const wchar_t* caption) {
    WindowQuery query{caption, nullptr};
    // The result is taken from query, because EnumWindows also returns FALSE when the callback
    // stops it at a match.
    EnumWindows(MatchDialogWindow, reinterpret_cast<LPARAM>(&query));
    return query.found;
}

HWND WaitForDialogWindow(const wchar_t* caption, DWORD timeoutMs) {
    HWND found = nullptr;
    WaitUntil([&] { return (found = FindDialogWindow(caption)) != nullptr; }, timeoutMs);
    return found;
}

bool MovePointer(POINT screen) {
    // The X server's own pointer position can reach Wine late and overwrite a
    // fresh one (a new window's enter event, for instance): move until it holds.
    for (int attempt = 0; attempt < 50; ++attempt) {
        SetCursorPos(screen.x, screen.y);
        // Three readings in a row, 30 ms apart, must agree; one stray reading sets the pointer
        // again. Fifty attempts take between 1.5 and 4.5 seconds before giving up.
        int steady = 0;
        for (; steady < 3; ++steady) {
            Sleep(30);
            POINT now;
            GetCursorPos(&now);
            if (now.x != screen.x || now.y != screen.y) break;
        }
        if (steady == 3) return true;
    }
    return false;
}

bool ClickAt(POINT screen) {
    if (!MovePointer(screen)) return false;
    INPUT inputs[2] = {};
    inputs[0].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].type = INPUT_MOUSE;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    return SendInput(2, inputs, sizeof(INPUT)) == 2;
}

bool ClickWindow(HWND window) {
    RECT rect;
    GetWindowRect(window, &rect);
    const POINT centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    // Nothing else may lie over it.
    return WindowFromPoint(centre) == window && ClickAt(centre);
}

bool ClickControl(HWND dialog, int control) { return ClickWindow(GetDlgItem(dialog, control)); }

bool CloseBoxPoint(HWND window, POINT* screen) {
    RECT rect;
    GetWindowRect(window, &rect);
    // Along the middle of the title bar, from the right edge inwards.
    const int y = rect.top + GetSystemMetrics(SM_CYFIXEDFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2;
    for (int x = rect.right - 1; x > rect.left; --x) {
        const LRESULT hit = SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y));
        // The scan comes from the right, so the first hit is the box's rightmost pixel. With a hit
        // at 495 and SM_CXSIZE 18 the point becomes 491, and it is tested again in case the box is
        // narrower than that step.
        if (hit == HTCLOSE) {
            // The middle of the box, not its edge.
            *screen = {x - GetSystemMetrics(SM_CXSIZE) / 4, y};
            return SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(screen->x, y)) == HTCLOSE;
        }
    }
    return false;
}

bool PressKey(HWND window, WORD virtualKey) {
    // Keys go to the foreground window: the one the person is looking at.
    if (GetForegroundWindow() != window) SetForegroundWindow(window);
    // The request for the foreground can be refused or take effect late, so no key is sent until
    // the window really has it.
    if (!WaitUntil([&] { return GetForegroundWindow() == window; }, 2000)) return false;
    INPUT inputs[2] = {};
    for (INPUT& input : inputs) {
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = virtualKey;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
    }
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    return SendInput(2, inputs, sizeof(INPUT)) == 2;
}

bool BoxChecked(HWND dialog, int control) {
    return SendDlgItemMessageW(dialog, control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

HWND FocusOf(DWORD threadId) {
    // GetFocus would only see the calling thread's own focus; this call can ask about another
    // thread, and fails unless cbSize is set.
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(threadId, &info)) return nullptr;
    return info.hwndFocus;
}

std::wstring TextOf(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

namespace {

// Both pointers borrow from RunDialog's caller or stack, which stay alive because RunDialog waits
// for the thread.
struct DriverContext {
    const std::function<void(HWND)>* script;
    DialogRun* run;
};

DWORD WINAPI DriveDialog(void* parameter) {
    auto* context = static_cast<DriverContext*>(parameter);
    HWND dialog = WaitForDialogWindow(kDialogCaption);
    if (dialog == nullptr) return 0;
    context->run->shown = true;
    (*context->script)(dialog);
    context->run->closed = WaitUntil([&] { return !IsWindow(dialog); });
    if (!context->run->closed) {
        // Never leave the main thread stuck in a modal loop: the dialog's, or
        // that of a message box in front of it.
        context->run->forced = true;
        WaitUntil(
            [&] {
                // WaitUntil repeats this every 20 ms until the dialog is gone. The messages are
                // posted, not sent, so this thread never blocks on the other one's modal loop.
                if (HWND box = FindDialogWindow(kSavedCaption)) PostMessageW(box, WM_COMMAND, IDOK, 0);
                PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                return !IsWindow(dialog);
            },
            10000);
    }
    return 0;
}

}  // namespace

DialogRun RunDialog(const std::function<void(HWND)>& script) {
    DialogRun run;
    DriverContext context{&script, &run};
    // The thread must exist before StartHost, which does not return while the modal dialog is
    // open. Waiting for it afterwards makes run complete before it is copied out.
    HANDLE driver = CreateThread(nullptr, 0, DriveDialog, &context, 0, nullptr);
    StartHost();
    WaitForSingleObject(driver, INFINITE);
    CloseHandle(driver);
    return run;
}
