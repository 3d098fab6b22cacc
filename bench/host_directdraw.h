// The host's DirectDraw objects (DirectX for Visual Basic) as the plug-in
// reaches them by method slot: mDDraw, which makes surfaces and yields its raw
// interface; mPrimSurf, which yields its raw interface; and the surface mDDraw
// makes, which takes colour fills. Every other slot traps.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <vector>

// The surface CreateSurface makes, with the fills it received.
struct FakeSurface {
    void** vtable;
    int fills = 0;
    RECT rect = {-1, -1, -1, -1};
    std::int32_t colour = -1;
};

// A host object whose InternalGetObject yields a raw interface, a new one
// per call, answering its own IID only (IID_IDirectDraw, IID_IDirectDrawSurface).
struct FakeInternalObject {
    void** vtable;
    HRESULT internalResult = S_OK;  // on failure nothing is yielded
    bool rawAnswers = true;         // false: the raw interface answers no IID
};

struct FakeDDraw : FakeInternalObject {
    std::int32_t createResult = S_OK;
    bool storeSurface = true;                          // false: the create call leaves the variable alone
    std::vector<std::array<std::uint8_t, 232>> descs;  // as each create call got it
    std::vector<void**> surfaceVariables;
    FakeSurface made;  // what every create call stores
};

struct FakePrimSurf : FakeInternalObject {};

// What the host's objects are asked for: placeholder surfaces only (as the
// BGA picture loads ask), where InternalGetObject traps; or also the raw
// interfaces a Movie is built on.
enum class DDrawUse { Placeholders, Movies };

// mDDraw and mPrimSurf hold fresh fakes for the scope's life, and null after it.
class DDrawScope {
public:
    explicit DDrawScope(DDrawUse use = DDrawUse::Placeholders);
    ~DDrawScope();
    DDrawScope(const DDrawScope&) = delete;
    DDrawScope& operator=(const DDrawScope&) = delete;

    FakeDDraw& ddraw() { return ddraw_; }
    FakePrimSurf& primary() { return primary_; }
    // mDDraw and mPrimSurf as the host holds them: the fakes (true) or null.
    void Hold(bool ddraw, bool primary);
    // Fresh fakes, both held.
    void Reset();

private:
    DDrawUse use_;
    FakeDDraw ddraw_;
    FakePrimSurf primary_;
};

// Raw interfaces yielded and not released as often as referenced (or
// released more often).
long LiveRawInterfaces();
