// The patch primitives and the host string conversions, on the bench's host image.
#include <doctest/doctest.h>

#include <windows.h>
#include <oleauto.h>

#include "bench/bench.h"
#include "host/host_string.h"
#include "host/patch_writer.h"

BENCH_SCENARIO(host_primitives);

TEST_SUITE("host_primitives") {
    TEST_CASE("the patch primitives encode their instructions") {
        struct Case {
            const char* name;
            void (*write)();
            HostAddress site;
            std::vector<std::uint8_t> bytes;
        };
        // The backward call shows the wrap: 0x4da590 - (0x4deb8b + 5) = -0x4600, stored as
        // FFFFBA00 and so read back as 00 BA FF FF.
        const Case cases[] = {
            {"jump forward",
             [] { PatchWriter::WriteJump(0x43e21c, 0x43e364); },
             0x43e21c,
             {0xE9, 0x43, 0x01, 0x00, 0x00}},
            {"call backward wraps",
             [] { PatchWriter::WriteCall(0x4deb8b, 0x4da590); },
             0x4deb8b,
             {0xE8, 0x00, 0xBA, 0xFF, 0xFF}},
            {"push", [] { PatchWriter::WritePush(0x4decb1, 0x12345678); }, 0x4decb1, {0x68, 0x78, 0x56, 0x34, 0x12}},
            {"dword", [] { PatchWriter::WriteDword(0x43362b, 0x502ea0); }, 0x43362b, {0xA0, 0x2E, 0x50, 0x00}},
            {"bytes, odd length",
             [] {
                 // Seven bytes go in, but the case expects a NOP (0x90) at the eighth address too.
                 const std::uint8_t b[] = {1, 2, 3, 4, 5, 6, 7};
                 PatchWriter::WriteBytes(0x47b192, b, sizeof b);
             },
             0x47b192,
             {1, 2, 3, 4, 5, 6, 7, 0x90}},
        };
        for (const Case& c : cases) {
            CAPTURE(c.name);
            c.write();
            // Reads the image itself, so the check covers where the bytes landed as well as their
            // encoding.
            CHECK(ReadBytes(c.site, c.bytes.size()) == c.bytes);
        }
    }

    TEST_CASE("FromAnsi hands the runtime a counted string and owns the result") {
        const std::size_t before = LiveRuntimeStrings();
        {
            HostString empty = HostString::FromAnsi("");
            CHECK_FALSE(empty.Borrowed());
            // SysStringLen gives 0 for a null BSTR as well, so this line is what tells an empty
            // string from a null one.
            REQUIRE(empty.Text() != nullptr);
            CHECK(SysStringLen(static_cast<BSTR>(empty.Text())) == 0);
            HostString path = HostString::FromAnsi("C:\\bms\\a.wav");
            CHECK(std::wstring(static_cast<const wchar_t*>(path.Text())) == L"C:\\bms\\a.wav");
            // The empty string counts as a live allocation too, hence two.
            CHECK(LiveRuntimeStrings() == before + 2);
        }
        // Both owners have left the inner scope by now, so their destructors must have brought the
        // count back.
        CHECK(LiveRuntimeStrings() == before);
        CHECK(RuntimeFreeErrors() == 0);
    }

    TEST_CASE("ToAnsi of a borrowed string leaves the host's string alone") {
        void* hostText = MakeHostString(L"chart\\bgm.wav");
        {
            HostString borrowed = HostString::Borrow(hostText);
            HostString ansi = borrowed.ToAnsi();
            CHECK_FALSE(ansi.Borrowed());
            CHECK(std::string(ansi.AnsiText()) == "chart\\bgm.wav");
            // The ANSI text sits in a BSTR as single bytes: 13 characters give a byte length of
            // 13, where SysStringLen would halve it to 6.
            CHECK(SysStringByteLen(static_cast<BSTR>(ansi.Text())) == 13);
        }
        // The borrowed record freed nothing: the string is still the host's.
        CHECK(std::wstring(static_cast<const wchar_t*>(hostText)) == L"chart\\bgm.wav");
        CHECK(RuntimeFreeErrors() == 0);
        // Zero while hostText still exists: this count does not include the host's string, only
        // what the conversion left behind.
        CHECK(LiveRuntimeStrings() == 0);
        // Borrowing never took ownership, so the test frees the string itself, after the last read
        // of it.
        FreeHostString(hostText);
    }

    TEST_CASE("Release of an owned null string calls nothing; the empty host string converts to null") {
        HostString empty = HostString::Borrow(nullptr);
        HostString ansi = empty.ToAnsi();
        CHECK(ansi.Text() == nullptr);
        // Released by hand so that the error count is read after the release but before the
        // destructors run.
        ansi.Release();
        CHECK(RuntimeFreeErrors() == 0);
    }
}
