// Holds the settings dialog open for tests/config/dialog-screenshot.sh, which
// captures it from the X server: the file "dialog-shown" tells the script that
// the dialog is up, "dialog-shot" that the picture is taken.
#include <doctest/doctest.h>

#include <windows.h>

#include "bench/bench.h"
#include "tests/config/dialog_driver.h"

namespace {

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

// A few boxes ticked, so that the picture shows both states.
BENCH_SCENARIO(dialog_screenshot, .ini = "[Tervanix]\r\nDisableIME=1\r\nAutoPriority=1\r\nBGAMovie=1\r\n",
               .pauseDown = true, .startBeforeTests = false);

TEST_SUITE("dialog_screenshot") {
    TEST_CASE("the dialog stays open until its picture is taken") {
        const std::string shown = BenchFolder() + "\\dialog-shown";
        const std::string shot = BenchFolder() + "\\dialog-shot";
        bool pictureTaken = false;
        bool cancelClicked = false;
        const DialogRun run = RunDialog([&](HWND dialog) {
            CloseHandle(CreateFileA(shown.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
            pictureTaken = WaitUntil([&] { return FileExists(shot); }, 60000);
            cancelClicked = ClickControl(dialog, IDCANCEL);
        });
        CHECK(run.shown);
        CHECK(pictureTaken);
        CHECK(cancelClicked);
        CHECK(run.closed);
        CHECK_FALSE(run.forced);
    }
}
