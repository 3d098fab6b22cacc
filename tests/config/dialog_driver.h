// Drives the settings dialog the way a person does, from a second thread,
// while the Installer's modal loop runs on the main thread: pointer clicks and
// key presses go in as real input (SendInput), and what the person would see
// is read back from the windows themselves.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

// The dialog's caption, as the template gives it.
inline constexpr const wchar_t* kDialogCaption =
    L"Tervanix \u74b0\u5883\u30ab\u30b9\u30bf\u30e0\u30c0\u30a4\u30a2\u30ed\u30b0";
// The confirmation message and its caption.
inline constexpr const wchar_t* kSavedMessage = L"\u74b0\u5883\u3092\u66f8\u304d\u63db\u3048\u307e\u3057\u305f";
inline constexpr const wchar_t* kSavedCaption = L"Tervanix";

// The option boxes in the load and save order, with their keys.
struct OptionBox {
    int control;
    const char* key;
};
inline constexpr OptionBox kOptionBoxes[] = {
    {1001, "CustomSpecifiedBMSPlay"}, {1003, "DisableIME"},   {1005, "BGAMovie"},
    {1004, "WindowMemorize"},         {1006, "AutoPriority"}, {1007, "MinimumComboEffect"},
};

// Polls condition until it holds or timeoutMs passes.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 5000);
// A visible top-level window of this process, of the dialog class, with
// exactly this caption.
HWND FindDialogWindow(const wchar_t* caption);
HWND WaitForDialogWindow(const wchar_t* caption, DWORD timeoutMs = 10000);

// Each is false when the click could not be made as asked.
bool MovePointer(POINT screen);
bool ClickAt(POINT screen);
// A click on the middle of the window, which must be the one seen there.
bool ClickWindow(HWND window);
bool ClickControl(HWND dialog, int control);
// The point of the title bar where the window reports its close box.
bool CloseBoxPoint(HWND window, POINT* screen);
// A key pressed and released while window is in the foreground.
bool PressKey(HWND window, WORD virtualKey);

bool BoxChecked(HWND dialog, int control);
// The window that has the keyboard focus in the given thread.
HWND FocusOf(DWORD threadId);
std::wstring TextOf(HWND window);

// What a run of the dialog came to.
struct DialogRun {
    bool shown = false;   // the dialog appeared
    bool closed = false;  // it was gone when the script had finished
    bool forced = false;  // the script left it open and the bench had to cancel it
};

// Starts the host (Pause is down, so the Installer runs the dialog modally on
// this thread) and runs script on a second thread once the dialog shows. The
// script only observes and records; assertions belong after the return.
DialogRun RunDialog(const std::function<void(HWND dialog)>& script);
