// The ini accessor on a real private-profile file beside the bench.
#include <doctest/doctest.h>

#include <windows.h>

#include "bench/bench.h"
#include "config/config_file.h"

// Seeds the ini text that the cases below depend on: a plain number, a value with no digits, a
// negative one, and a key that must survive writes to its section. The reading case needs
// DisableIME at 5, and the SetInt case overwrites it with 0.
BENCH_SCENARIO(config_file, .ini = "[Tervanix]\r\nCustomSpecifiedBMSPlay=2\r\nDisableIME=5\r\nAutoPriority=abc\r\n"
                                   "Unknown=keep me\r\n[MainForm]\r\nLeft=-100\r\nTop=900\r\n");

TEST_SUITE("config_file") {
    TEST_CASE("the path is the executable's folder joined with _zqnfiles\\zqn_conf.ini") {
        const ConfigFile config;
        // Compared without regard to case, as Windows file names are.
        CHECK(lstrcmpiA(config.Path(), IniPath().c_str()) == 0);
    }

    TEST_CASE("GetInt reads keys as the profile reader does") {
        const ConfigFile config;
        struct Case {
            const char* section;
            const char* key;
            std::uint32_t value;
        };
        // The result is unsigned, so a negative value comes back as its 32-bit two's complement:
        // -100 is 0x100000000 - 0x64 = 0xFFFFFF9C. A missing key, a missing section and text
        // without digits all read as 0.
        const Case cases[] = {
            {"Tervanix", "CustomSpecifiedBMSPlay", 2},
            {"Tervanix", "DisableIME", 5},
            {"Tervanix", "AutoPriority", 0},  // no leading digits
            {"Tervanix", "Missing", 0},
            {"MainForm", "Left", 0xFFFFFF9Cu},
            {"MainForm", "Top", 900},
            {"Nowhere", "Left", 0},
        };
        for (const Case& c : cases) {
            CAPTURE(c.key);
            CHECK(config.GetInt(c.section, c.key) == c.value);
        }
    }

    TEST_CASE("SetInt writes signed decimal text in the plug-in's section and leaves other keys") {
        const ConfigFile config;
        // BGAMovie is not in the seeded text, so this adds a key, while the next line replaces
        // one.
        CHECK(config.SetInt("Tervanix", "BGAMovie", 1) != 0);
        CHECK(config.SetInt("Tervanix", "DisableIME", 0) != 0);
        CHECK(config.SetInt("Tervanix", "Signed", -42) != 0);
        char text[32];
        GetPrivateProfileStringA("Tervanix", "BGAMovie", "", text, sizeof text, config.Path());
        CHECK(std::string(text) == "1");
        GetPrivateProfileStringA("Tervanix", "DisableIME", "", text, sizeof text, config.Path());
        CHECK(std::string(text) == "0");
        // Read back as raw text, since GetInt could not tell "-42" from "4294967254".
        GetPrivateProfileStringA("Tervanix", "Signed", "", text, sizeof text, config.Path());
        CHECK(std::string(text) == "-42");
        GetPrivateProfileStringA("Tervanix", "Unknown", "", text, sizeof text, config.Path());
        CHECK(std::string(text) == "keep me");
    }
}
