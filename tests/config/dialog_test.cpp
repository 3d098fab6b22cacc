// The settings dialog, run for real by Wine's dialog manager in dialog mode and
// used as a person would: clicks on the boxes and buttons, Enter, Escape, the
// title bar's close box.
#include <doctest/doctest.h>

#include <windows.h>

#include <algorithm>

#include "bench/bench.h"
#include "tests/config/dialog_driver.h"
#include "tests/config/profile_recorder.h"

namespace {

constexpr const char* kIni =
    "[Tervanix]\r\nDisableIME=5\r\nBGAMovie=1\r\nLegacyOption=keep me\r\n[MainForm]\r\nLeft=120\r\nTop=80\r\n";

std::vector<int> BoxStates(HWND dialog) {
    std::vector<int> states;
    for (const OptionBox& box : kOptionBoxes) states.push_back(BoxChecked(dialog, box.control) ? 1 : 0);
    return states;
}

// Clicks the box and waits for the tick to follow; false when it does not.
bool ToggleBox(HWND dialog, int control) {
    const bool before = BoxChecked(dialog, control);
    return ClickControl(dialog, control) && WaitUntil([&] { return BoxChecked(dialog, control) != before; });
}

std::vector<HWND> VisibleButtons(HWND window) {
    std::vector<HWND> buttons;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t className[32] = {};
        GetClassNameW(child, className, 32);
        if (lstrcmpiW(className, L"Button") == 0 && IsWindowVisible(child)) buttons.push_back(child);
    }
    return buttons;
}

// The confirmation as a person sees it, closed the way they would.
struct MessageSeen {
    bool shown = false;
    std::wstring caption, text;
    bool ownedByDialog = false;
    bool dialogDisabled = false;  // modal to the dialog
    std::size_t buttons = 0;
    LONG writesBefore = -1;   // profile writes made when it appeared
    bool dialogOpen = false;  // the dialog was still there behind it
    bool dismissed = false;   // it went away when OK was clicked or Enter pressed
};

enum class Dismiss { ClickOk, Enter };

MessageSeen SeeMessage(HWND dialog, Dismiss dismiss) {
    MessageSeen seen;
    HWND box = WaitForDialogWindow(kSavedCaption);
    if (box == nullptr) return seen;
    seen.shown = true;
    seen.writesBefore = ProfileWriteCount();
    seen.caption = TextOf(box);
    // The message box's text control has the identifier 0xFFFF.
    seen.text = TextOf(GetDlgItem(box, 0xFFFF));
    seen.ownedByDialog = GetWindow(box, GW_OWNER) == dialog;
    seen.dialogDisabled = !IsWindowEnabled(dialog);
    seen.dialogOpen = IsWindowVisible(dialog) != FALSE;
    const std::vector<HWND> buttons = VisibleButtons(box);
    seen.buttons = buttons.size();
    if (dismiss == Dismiss::ClickOk) {
        if (!buttons.empty()) ClickWindow(buttons.front());
    } else {
        PressKey(box, VK_RETURN);
    }
    seen.dismissed = WaitUntil([&] { return !IsWindow(box); });
    return seen;
}

std::string IniValue(const char* section, const char* key) {
    char text[64] = {};
    GetPrivateProfileStringA(section, key, "(missing)", text, sizeof text, IniPath().c_str());
    return text;
}

// Dialog mode writes nothing into the host beyond the start-up binding and
// never starts the player.
void CheckPlayerNotStarted() {
    CHECK(ImageChangesSinceStart().empty());
    CHECK(std::find(Events().begin(), Events().end(), "hostEntry") == Events().end());
}

// Reads and writes alike: the plug-in's section, the six keys in the load and
// save order.
template <typename Call>
void CheckKeyOrder(const std::vector<Call>& calls) {
    REQUIRE(calls.size() == std::size(kOptionBoxes));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        CAPTURE(i);
        CHECK(calls[i].section == "Tervanix");
        CHECK(calls[i].key == kOptionBoxes[i].key);
    }
}

void CheckLoadOrder() { CheckKeyOrder(ProfileReads()); }

// The six keys with the given values, into the ini file.
void CheckSaved(const std::vector<std::string>& values) {
    const auto& writes = ProfileWrites();
    CheckKeyOrder(writes);
    for (std::size_t i = 0; i < writes.size(); ++i) {
        CAPTURE(i);
        CHECK(writes[i].value == values[i]);
        CHECK(lstrcmpiA(writes[i].file.c_str(), IniPath().c_str()) == 0);
    }
}

void CheckConfirmation(const MessageSeen& message) {
    CHECK(message.shown);
    CHECK(message.caption == kSavedCaption);
    CHECK(message.text == kSavedMessage);
    CHECK(message.ownedByDialog);
    CHECK(message.dialogDisabled);
    CHECK(message.buttons == 1);  // MB_OK
    // All six keys are written before the message, and the dialog closes after it.
    CHECK(message.writesBefore == static_cast<LONG>(std::size(kOptionBoxes)));
    CHECK(message.dialogOpen);
    CHECK(message.dismissed);
}

// A run that saved: the dialog showed, confirmed, and closed by itself.
void CheckSavingRun(const DialogRun& run, const MessageSeen& message) {
    CHECK(run.shown);
    CheckConfirmation(message);
    CHECK(run.closed);
    CHECK_FALSE(run.forced);
}

// Ways to leave the dialog without saving.
enum class Leave { CancelButton, Escape, CloseBox };

void CheckLeftWithoutSaving(Leave leave) {
    REQUIRE(RecordProfileCalls());
    const std::string iniBefore = ReadIni();
    std::vector<int> edited;
    bool inputMade = true;
    bool messageSeen = false;
    const DialogRun run = RunDialog([&](HWND dialog) {
        inputMade = ToggleBox(dialog, 1003) && ToggleBox(dialog, 1007);
        edited = BoxStates(dialog);
        switch (leave) {
        case Leave::CancelButton:
            inputMade = ClickControl(dialog, IDCANCEL) && inputMade;
            break;
        case Leave::Escape:
            inputMade = PressKey(dialog, VK_ESCAPE) && inputMade;
            break;
        case Leave::CloseBox: {
            POINT point;
            inputMade = CloseBoxPoint(dialog, &point) && ClickAt(point) && inputMade;
            break;
        }
        }
        WaitUntil([&] { return !IsWindow(dialog) || FindDialogWindow(kSavedCaption) != nullptr; });
        if (HWND box = FindDialogWindow(kSavedCaption)) {
            messageSeen = true;
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
    });
    CHECK(run.shown);
    CHECK(inputMade);
    CHECK(edited == std::vector<int>{0, 0, 1, 0, 0, 1});
    CHECK(run.closed);
    CHECK_FALSE(run.forced);
    CHECK_FALSE(messageSeen);
    CHECK(ProfileWrites().empty());
    CHECK(ReadIni() == iniBefore);
    CheckPlayerNotStarted();
}

}  // namespace

BENCH_SCENARIO(dialog_save_enter, .ini = kIni, .pauseDown = true, .startBeforeTests = false);
BENCH_SCENARIO(dialog_save_click, .pauseDown = true, .startBeforeTests = false);
BENCH_SCENARIO(dialog_cancel_button, .ini = kIni, .pauseDown = true, .startBeforeTests = false);
BENCH_SCENARIO(dialog_escape, .ini = kIni, .pauseDown = true, .startBeforeTests = false);
BENCH_SCENARIO(dialog_close_box, .ini = kIni, .pauseDown = true, .startBeforeTests = false);
BENCH_SCENARIO(dialog_no_folder, .iniFolder = false, .pauseDown = true, .startBeforeTests = false);

TEST_SUITE("dialog_save_enter") {
    TEST_CASE("boxes load from the ini, Enter saves all six keys, confirms, then closes") {
        REQUIRE(RecordProfileCalls());
        const DWORD mainThread = GetCurrentThreadId();
        std::vector<int> loaded, edited;
        bool focusOnSave = false;
        bool inputMade = false;
        LONG writesBeforeEnter = -1;
        MessageSeen message;
        const DialogRun run = RunDialog([&](HWND dialog) {
            loaded = BoxStates(dialog);
            focusOnSave = FocusOf(mainThread) == GetDlgItem(dialog, IDOK);
            inputMade = ToggleBox(dialog, 1001) && ToggleBox(dialog, 1005);
            edited = BoxStates(dialog);
            writesBeforeEnter = ProfileWriteCount();
            // The focus is on the last box clicked; Enter still means the default button.
            inputMade = PressKey(dialog, VK_RETURN) && inputMade;
            message = SeeMessage(dialog, Dismiss::ClickOk);
        });
        CheckSavingRun(run, message);
        CheckLoadOrder();
        // DisableIME=5 and BGAMovie=1 show ticked.
        CHECK(loaded == std::vector<int>{0, 1, 1, 0, 0, 0});
        CHECK(focusOnSave);
        CHECK(inputMade);
        CHECK(edited == std::vector<int>{1, 1, 0, 0, 0, 0});
        CHECK(writesBeforeEnter == 0);
        // 5 is rewritten as 1.
        CheckSaved({"1", "1", "0", "0", "0", "0"});
        CHECK(IniValue("Tervanix", "DisableIME") == "1");
        CHECK(IniValue("Tervanix", "BGAMovie") == "0");
        // Keys the dialog does not know stay.
        CHECK(IniValue("Tervanix", "LegacyOption") == "keep me");
        CHECK(IniValue("MainForm", "Left") == "120");
        CHECK(IniValue("MainForm", "Top") == "80");
        CheckPlayerNotStarted();
    }
}

TEST_SUITE("dialog_save_click") {
    TEST_CASE("with no ini file every box is clear; ticking all and clicking save writes six ones") {
        REQUIRE(RecordProfileCalls());
        std::vector<int> loaded, edited;
        bool inputMade = true;
        MessageSeen message;
        const DialogRun run = RunDialog([&](HWND dialog) {
            loaded = BoxStates(dialog);
            for (const OptionBox& box : kOptionBoxes) inputMade = ToggleBox(dialog, box.control) && inputMade;
            edited = BoxStates(dialog);
            inputMade = ClickControl(dialog, IDOK) && inputMade;
            message = SeeMessage(dialog, Dismiss::Enter);
        });
        CheckSavingRun(run, message);
        CheckLoadOrder();
        CHECK(loaded == std::vector<int>{0, 0, 0, 0, 0, 0});
        CHECK(inputMade);
        CHECK(edited == std::vector<int>{1, 1, 1, 1, 1, 1});
        CheckSaved({"1", "1", "1", "1", "1", "1"});
        for (const OptionBox& box : kOptionBoxes) {
            CAPTURE(box.key);
            CHECK(IniValue("Tervanix", box.key) == "1");
        }
        CheckPlayerNotStarted();
    }
}

TEST_SUITE("dialog_cancel_button") {
    TEST_CASE("the cancel button closes the dialog and writes nothing") { CheckLeftWithoutSaving(Leave::CancelButton); }
}

TEST_SUITE("dialog_escape") {
    TEST_CASE("Escape closes the dialog and writes nothing") { CheckLeftWithoutSaving(Leave::Escape); }
}

TEST_SUITE("dialog_close_box") {
    TEST_CASE("the title bar's close box closes the dialog and writes nothing") {
        CheckLeftWithoutSaving(Leave::CloseBox);
    }
}

TEST_SUITE("dialog_no_folder") {
    TEST_CASE("without the _zqnfiles folder saving fails quietly and the message still shows") {
        REQUIRE(RecordProfileCalls());
        std::vector<int> loaded;
        bool inputMade = false;
        MessageSeen message;
        const DialogRun run = RunDialog([&](HWND dialog) {
            loaded = BoxStates(dialog);
            inputMade = ToggleBox(dialog, 1006) && PressKey(dialog, VK_RETURN);
            message = SeeMessage(dialog, Dismiss::Enter);
        });
        CheckSavingRun(run, message);
        CHECK(loaded == std::vector<int>{0, 0, 0, 0, 0, 0});
        CHECK(inputMade);
        CheckSaved({"0", "0", "0", "0", "1", "0"});
        for (const ProfileWrite& write : ProfileWrites()) CHECK_FALSE(write.result);
        CHECK(GetFileAttributesA((BenchFolder() + "\\_zqnfiles").c_str()) == INVALID_FILE_ATTRIBUTES);
        CheckPlayerNotStarted();
    }
}
