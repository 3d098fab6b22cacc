// The main window's position restored from the host's MainForm section before
// the host's routine runs, entered at the host's patched call.
#include <doctest/doctest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "tests/tweaks/main_form_fake.h"

namespace HP = HostProfile;

namespace {

// Three values unlike each other, so that swapped arguments or a lost result show in the
// comparison.
constexpr std::uint32_t kTailResult = 0x7A110042;
constexpr std::uint32_t kFirstArgument = 0x1111AAAA;
constexpr std::uint32_t kSecondArgument = 0x2222BBBB;

// What hostNewObject stores: the form the test chose, or nothing.
FakeMainForm* gCreatedForm = nullptr;

// Stands in for the host's routine with two arguments of its caller.
std::uint32_t __stdcall BenchTail(std::uint32_t first, std::uint32_t second) {
    const auto from = Address(__builtin_return_address(0));
    LogEvent("tail " + Hex(first) + " " + Hex(second) + " returns to " + Hex(from));
    return kTailResult;
}

void __stdcall BenchNewObject(const void* classRecord, void** object) {
    LogEvent("hostNewObject " + Hex(Address(classRecord)) + " " + Hex(Address(object)));
    // Without a chosen form the cell is left as it was, which is how a failed creation looks to
    // the hook.
    if (gCreatedForm) *object = gCreatedForm;
}

// The plug-in's file accesses, logged on their way to the real functions.
DWORD WINAPI LoggedGetModuleFileName(HMODULE module, LPSTR path, DWORD size) {
    LogEvent("GetModuleFileNameA");
    return GetModuleFileNameA(module, path, size);
}
UINT WINAPI LoggedGetPrivateProfileInt(LPCSTR section, LPCSTR key, INT fallback, LPCSTR path) {
    LogEvent(std::string("GetPrivateProfileIntA ") + section + " " + key);
    return GetPrivateProfileIntA(section, key, fallback, path);
}

void Prepare() {
    InstallJump(HP::hostWindowRestoreTail, reinterpret_cast<const void*>(&BenchTail));
    SetRuntimeCell(HP::hostNewObject, reinterpret_cast<const void*>(&BenchNewObject));
}

void SetGate(std::int16_t value) { *HostPtr<std::int16_t>(HP::hostWindowRestoreGate) = value; }

// The host's section as the host left it; nullptr: no such key.
void StorePosition(const char* left, const char* top) {
    WritePrivateProfileStringA("MainForm", "Left", left, IniPath().c_str());
    WritePrivateProfileStringA("MainForm", "Top", top, IniPath().c_str());
}

// The host's call with its two arguments; checks that the tail's answer comes back.
void EnterHook() {
    const ScopedImport moduleName("kernel32.dll", "GetModuleFileNameA", &LoggedGetModuleFileName);
    const ScopedImport profileInt("kernel32.dll", "GetPrivateProfileIntA", &LoggedGetPrivateProfileInt);
    ClearEvents();
    const BoundaryResult r =
        CallHost({.target = HP::hostWindowRestoreCall, .jump = true, .args = {kFirstArgument, kSecondArgument}});
    CHECK(r.eax == kTailResult);
}

// The host's call takes five bytes, one of opcode and four of displacement, so a routine that was
// jumped to returns to the site + 5. Had the hook called it, the address would lie in the hook.
std::string TailEvent() {
    return "tail " + Hex(kFirstArgument) + " " + Hex(kSecondArgument) + " returns to " +
           Hex(HP::hostWindowRestoreCall + 5);
}

// Left is read and set before Top is read, and the host's routine comes last. The arguments are
// the floats as the fake form prints them, with one decimal.
std::vector<std::string> RestoreEvents(const char* left, const char* top) {
    return {"GetModuleFileNameA",
            "GetPrivateProfileIntA MainForm Left",
            std::string("form Left ") + left,
            "GetPrivateProfileIntA MainForm Top",
            std::string("form Top ") + top,
            TailEvent()};
}

}  // namespace

// 1500 and 900 are what later tests expect to find, so a test that stores another position puts
// these back.
BENCH_SCENARIO(tweaks_window_restore, .ini = "[Tervanix]\r\nWindowMemorize=1\r\n[MainForm]\r\nLeft=1500\r\nTop=900\r\n",
               .prepare = &Prepare);

TEST_SUITE("tweaks_window_restore") {
    TEST_CASE("with the gate zero only the jump to the host's routine happens") {
        SetGate(0);
        FakeMainForm form = MakeFakeMainForm();
        // A form is ready to be created in both passes, yet with the gate zero an empty cell must
        // stay empty and a held form must get no position.
        for (FakeMainForm* held : {static_cast<FakeMainForm*>(nullptr), &form}) {
            CAPTURE(held != nullptr);
            HoldMainForm(held);
            gCreatedForm = &form;
            EnterHook();
            CHECK(Events() == std::vector<std::string>{TailEvent()});
            CHECK(HeldMainForm() == held);
        }
        CHECK(form.lefts.empty());
        CHECK(form.tops.empty());
        HoldMainForm(nullptr);
    }

    TEST_CASE("the stored position reaches the Left and Top setters as signed numbers") {
        struct PositionCase {
            const char* what;
            std::int16_t gate;
            const char* left;
            const char* top;
            float expectedLeft, expectedTop;
            const char* leftText;
            const char* topText;
        };
        // GetPrivateProfileIntA returns an unsigned number: -100 arrives as 4294967196 and must be
        // taken as signed to reach the setter as -100.0. A float holds 24 significant bits, so
        // 2147483647 becomes 2147483648.0, while -2147483648 is exact. Text is read up to its
        // first character that is no digit: "12px" gives 12 and "left" gives 0.
        const PositionCase cases[] = {
            {"on the primary monitor", -1, "1500", "900", 1500.0f, 900.0f, "1500.0", "900.0"},
            {"left of and above it", -1, "-100", "-20", -100.0f, -20.0f, "-100.0", "-20.0"},
            {"any non-zero gate", 1, "0", "-1", 0.0f, -1.0f, "0.0", "-1.0"},
            {"the far ends of 32 bits", -1, "2147483647", "-2147483648", 2147483648.0f, -2147483648.0f, "2147483648.0",
             "-2147483648.0"},
            {"no leading digits", -1, "left", "12px", 0.0f, 12.0f, "0.0", "12.0"},
        };
        for (const PositionCase& c : cases) {
            CAPTURE(c.what);
            StorePosition(c.left, c.top);
            SetGate(c.gate);
            // A new form for each case, so each vector must hold exactly one value.
            FakeMainForm form = MakeFakeMainForm();
            HoldMainForm(&form);
            EnterHook();
            CHECK(form.lefts == std::vector<float>{c.expectedLeft});
            CHECK(form.tops == std::vector<float>{c.expectedTop});
            CHECK(Events() == RestoreEvents(c.leftText, c.topText));
            HoldMainForm(nullptr);
        }
        StorePosition("1500", "900");
    }

    TEST_CASE("a missing MainForm section places the form at 0.0, 0.0") {
        // A null key removes the whole section, not just one entry.
        WritePrivateProfileStringA("MainForm", nullptr, nullptr, IniPath().c_str());
        SetGate(-1);
        FakeMainForm form = MakeFakeMainForm();
        HoldMainForm(&form);
        EnterHook();
        CHECK(form.lefts == std::vector<float>{0.0f});
        CHECK(form.tops == std::vector<float>{0.0f});
        // The setters are still called: a missing position counts as 0, and does not leave the
        // form where it is.
        CHECK(Events() == RestoreEvents("0.0", "0.0"));
        HoldMainForm(nullptr);
        // Writing the keys creates the section again for the tests that follow.
        StorePosition("1500", "900");
    }

    TEST_CASE("without the main form it is created first, through hostNewObject into hostMainForm") {
        SetGate(-1);
        FakeMainForm form = MakeFakeMainForm();
        HoldMainForm(nullptr);
        // BenchNewObject stores this form through the pointer the hook passes, so HeldMainForm()
        // finds it only if that pointer is the host's own cell.
        gCreatedForm = &form;
        EnterHook();
        CHECK(HeldMainForm() == &form);
        CHECK(form.lefts == std::vector<float>{1500.0f});
        CHECK(form.tops == std::vector<float>{900.0f});
        std::vector<std::string> expected = {"hostNewObject " + Hex(HP::hostMainFormClass) + " " +
                                             Hex(HP::hostMainForm)};
        // The creation comes before the first file access, and from there on the events are those
        // of a form that existed already.
        for (const std::string& e : RestoreEvents("1500.0", "900.0")) expected.push_back(e);
        CHECK(Events() == expected);
        HoldMainForm(nullptr);
    }

    TEST_CASE("a creation that leaves no form skips the setters and still reaches the host's routine") {
        SetGate(-1);
        HoldMainForm(nullptr);
        gCreatedForm = nullptr;
        EnterHook();
        CHECK(HeldMainForm() == nullptr);
        // The position is not even looked up: no file access stands between the creation and the
        // host's routine, which still gets both its arguments.
        CHECK(Events() ==
              std::vector<std::string>{"hostNewObject " + Hex(HP::hostMainFormClass) + " " + Hex(HP::hostMainForm),
                                       TailEvent()});
    }
}
