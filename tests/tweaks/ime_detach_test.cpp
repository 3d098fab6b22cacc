// The input method editor taken off the main form's window around the host's
// routine, with Wine's real imm32 and a real window of the test's.
#include <doctest/doctest.h>

#include <windows.h>
#include <imm.h>

#include <string>

#include "bench/bench.h"
#include "tests/tweaks/main_form_fake.h"

namespace HP = HostProfile;

namespace {

// The window whose context BenchGuardedRoutine reads. Null where no form is held: the routine then
// only counts and logs its call.
HWND gWatched = nullptr;
// Starts at -1, not null, since null is the very answer the test hopes for: a routine that never
// looked cannot pass for one that found no context.
HIMC gContextInside = reinterpret_cast<HIMC>(-1);
int gGuardedCalls = 0;

std::string Handle(const void* value) { return Hex(Address(value)); }

// The window's context as imm32 knows it now.
HIMC ContextOf(HWND window) {
    // ImmGetContext has to be paired with a release. The handle returned afterwards serves for
    // comparison only.
    HIMC context = ImmGetContext(window);
    if (context) ImmReleaseContext(window, context);
    return context;
}

// Runs in the place of the host's routine, so the context it reads is the one in force between the
// detaching and the restoring.
void __stdcall BenchGuardedRoutine() {
    ++gGuardedCalls;
    if (gWatched) gContextInside = ContextOf(gWatched);
    LogEvent("guarded");
}

// Logs and then forwards, so the context really changes: the events show the order of the calls,
// and ContextOf shows the state they left in imm32.
HIMC WINAPI LoggedAssociateContext(HWND window, HIMC context) {
    LogEvent("ImmAssociateContext " + Handle(window) + " " + Handle(context));
    return ImmAssociateContext(window, context);
}

void Prepare() { InstallJump(HP::hostImeGuardedRoutine, reinterpret_cast<const void*>(&BenchGuardedRoutine)); }

// A plain top-level window of this thread, as the host's main form has.
class TestWindow {
public:
    TestWindow() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TervanixImeTest";
        // From the second window on the class exists already and this call fails. Its result is
        // not needed, because CreateWindowExW finds the class by name.
        RegisterClassW(&wc);
        window_ = CreateWindowExW(0, wc.lpszClassName, L"main form", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                  nullptr, wc.hInstance, nullptr);
    }
    ~TestWindow() { DestroyWindow(window_); }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    HWND get() const { return window_; }

private:
    HWND window_;
};

struct ContextCase {
    const char* what;
    enum { Default, Own, None } before;
};

}  // namespace

BENCH_SCENARIO(tweaks_ime_detach, .ini = "[Tervanix]\r\nDisableIME=1\r\n", .prepare = &Prepare);

TEST_SUITE("tweaks_ime_detach") {
    TEST_CASE("the window has no input context while the host's routine runs and its own one afterwards") {
        const ScopedImport logged("imm32.dll", "ImmAssociateContext", &LoggedAssociateContext);
        const ContextCase cases[] = {
            {"the context the window was made with", ContextCase::Default},
            {"a context of its own", ContextCase::Own},
            {"no context at all", ContextCase::None},
        };
        for (HostAddress site : {HP::hostImeCallA, HP::hostImeCallB}) {
            for (const ContextCase& c : cases) {
                CAPTURE(Hex(site));
                CAPTURE(c.what);
                TestWindow window;
                REQUIRE(window.get() != nullptr);
                HIMC own = nullptr;
                if (c.before == ContextCase::Own) {
                    own = ImmCreateContext();
                    REQUIRE(own != nullptr);
                    ImmAssociateContext(window.get(), own);
                } else if (c.before == ContextCase::None) {
                    ImmAssociateContext(window.get(), nullptr);
                }
                // Asked of imm32 in all three cases, so one comparison after the call covers them:
                // a window that began without a context must end without one too.
                const HIMC before = ContextOf(window.get());
                // These three check the set-up itself. Without them a window that had no default
                // context would turn the first case into a repeat of the third.
                if (c.before == ContextCase::Default) CHECK(before != nullptr);
                if (c.before == ContextCase::Own) CHECK(before == own);
                if (c.before == ContextCase::None) CHECK(before == nullptr);

                FakeMainForm form = MakeFakeMainForm();
                form.window = window.get();
                HoldMainForm(&form);
                gWatched = window.get();
                // Both are set anew for each case, or the null and the count of the case before
                // would still be there to satisfy the checks.
                gContextInside = reinterpret_cast<HIMC>(-1);
                gGuardedCalls = 0;
                // Comes after the test's own ImmAssociateContext calls, so that only what the hook
                // does is compared.
                ClearEvents();
                CallHost({.target = site, .jump = true});

                CHECK(gGuardedCalls == 1);
                CHECK(gContextInside == nullptr);
                CHECK(ContextOf(window.get()) == before);
                // The getter was called once, with the form itself as its object.
                CHECK(form.getterSelves == std::vector<void*>{&form});
                // With no context at all, before is null and both ImmAssociateContext events end
                // in 0x0: the second call is expected even though it changes nothing.
                const std::vector<std::string> expected = {
                    "form window handle",
                    "ImmAssociateContext " + Handle(window.get()) + " 0x0",
                    "guarded",
                    "ImmAssociateContext " + Handle(window.get()) + " " + Handle(before),
                };
                CHECK(Events() == expected);
                // The form is a local of this pass, so the host's cell must let go of it before it
                // is destroyed.
                HoldMainForm(nullptr);
                if (own) {
                    // The window outlives this block, so its context is taken off before being
                    // destroyed.
                    ImmAssociateContext(window.get(), nullptr);
                    ImmDestroyContext(own);
                }
            }
        }
    }

    TEST_CASE("without the main form the host's routine runs and nothing is detached") {
        const ScopedImport logged("imm32.dll", "ImmAssociateContext", &LoggedAssociateContext);
        for (HostAddress site : {HP::hostImeCallA, HP::hostImeCallB}) {
            CAPTURE(Hex(site));
            HoldMainForm(nullptr);
            gWatched = nullptr;
            gGuardedCalls = 0;
            ClearEvents();
            CallHost({.target = site, .jump = true});
            CHECK(gGuardedCalls == 1);
            // The guarded call alone: neither the form's getter nor ImmAssociateContext may
            // appear.
            CHECK(Events() == std::vector<std::string>{"guarded"});
        }
    }
}
