/*
 * Stands in for the host's DirectDraw objects with plain structs that begin with a method table
 * pointer. A DDrawScope writes their addresses into mDDraw and mPrimSurf; calls through the table
 * then arrive here with the struct as self, which records the arguments and supplies the results.
 * Raw interfaces live in a process-wide list instead of the scope, so their reference counts can
 * still be examined after it ends.
 */
#include "bench/host_directdraw.h"

#include <ddraw.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "bench/bench.h"
#include "bench/counted_com.h"

namespace HP = HostProfile;

namespace {

// Kept after its last release, so that one release too many shows as a
// negative count instead of a freed object.
class RawInterface final : public CountedCom, public IUnknown {
public:
    RawInterface(const IID& iid, bool answers) : iid_(iid), answers_(answers) {}
    COUNTED_IUNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (answers_ && IsEqualIID(iid, iid_)) {
            // An interface is made with one reference, so after one answered query it takes two
            // releases to bring the count to zero.
            AddRef();
            *out = static_cast<IUnknown*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

private:
    // The list's unique_ptr owns the object; the inherited delete would free it a second time.
    void LastReleased() override {}

    IID iid_;
    bool answers_;
};

std::vector<std::unique_ptr<RawInterface>>& RawInterfaces() {
    static std::vector<std::unique_ptr<RawInterface>> made;
    return made;
}

HRESULT YieldRaw(FakeInternalObject* self, const IID& iid, IUnknown** out) {
    if (FAILED(self->internalResult)) return self->internalResult;
    // The list holds pointers, so its growth leaves interfaces already handed out at their
    // addresses.
    RawInterfaces().push_back(std::make_unique<RawInterface>(iid, self->rawAnswers));
    *out = RawInterfaces().back().get();
    return S_OK;
}

HRESULT __stdcall DDrawInternalGetObject(FakeDDraw* self, IUnknown** out) {
    return YieldRaw(self, IID_IDirectDraw, out);
}
HRESULT __stdcall PrimInternalGetObject(FakePrimSurf* self, IUnknown** out) {
    return YieldRaw(self, IID_IDirectDrawSurface, out);
}

std::int32_t __stdcall CreateSurface(FakeDDraw* self, void* desc, void** surface) {
    std::array<std::uint8_t, 232> seen;
    std::memcpy(seen.data(), desc, seen.size());
    self->descs.push_back(seen);
    self->surfaceVariables.push_back(surface);
    // Storing and the result are set independently: a test can have a failing call store a
    // surface, or a successful one store none. Each store yields the same surface, so its fills
    // add up over several creations.
    if (self->storeSurface) *surface = &self->made;
    return self->createResult;
}

std::int32_t __stdcall BltColorFill(FakeSurface* self, RECT* rect, std::int32_t colour, std::int32_t* result) {
    ++self->fills;
    self->rect = *rect;
    self->colour = colour;
    *result = 0;
    return S_OK;
}

void** DDrawMethods(DDrawUse use) {
    // Set returns a reference to the temporary, which is copied into the static. The table pointer
    // handed out is the static's own and stays valid for the process.
    static FakeMethods placeholders =
        FakeMethods("mDDraw").Set(HP::Slot::ddrawCreateSurface, reinterpret_cast<const void*>(&CreateSurface));
    static FakeMethods movies =
        FakeMethods("mDDraw")
            .Set(HP::Slot::ddrawCreateSurface, reinterpret_cast<const void*>(&CreateSurface))
            .Set(HP::Slot::internalGetObject, reinterpret_cast<const void*>(&DDrawInternalGetObject));
    return (use == DDrawUse::Movies ? movies : placeholders).table();
}
void** PrimSurfMethods(DDrawUse use) {
    static FakeMethods placeholders("mPrimSurf");
    static FakeMethods movies =
        FakeMethods("mPrimSurf")
            .Set(HP::Slot::internalGetObject, reinterpret_cast<const void*>(&PrimInternalGetObject));
    return (use == DDrawUse::Movies ? movies : placeholders).table();
}
void** SurfaceMethods() {
    static FakeMethods methods = FakeMethods("placeholder surface")
                                     .Set(HP::Slot::surfaceBltColorFill, reinterpret_cast<const void*>(&BltColorFill));
    return methods.table();
}

}  // namespace

DDrawScope::DDrawScope(DDrawUse use) : use_(use) { Reset(); }

DDrawScope::~DDrawScope() {
    Hold(false, false);
    // What the plug-in still holds stays; the rest goes.
    auto& made = RawInterfaces();
    // Only a count of exactly zero is dropped. An interface released twice from one reference
    // stands at -1 and stays for LiveRawInterfaces to report.
    std::erase_if(made, [](const std::unique_ptr<RawInterface>& raw) { return raw->references() == 0; });
}

void DDrawScope::Hold(bool ddraw, bool primary) {
    WriteHostDword(HP::mDDraw, ddraw ? Address(&ddraw_) : 0);
    WriteHostDword(HP::mPrimSurf, primary ? Address(&primary_) : 0);
}

// The fresh structs carry no method tables, so these are set again before the host cells offer the
// objects. Raw interfaces yielded earlier stay in the list.
void DDrawScope::Reset() {
    ddraw_ = FakeDDraw{};
    ddraw_.vtable = DDrawMethods(use_);
    ddraw_.made.vtable = SurfaceMethods();
    primary_ = FakePrimSurf{};
    primary_.vtable = PrimSurfMethods(use_);
    Hold(true, true);
}

long LiveRawInterfaces() {
    long live = 0;
    for (const auto& raw : RawInterfaces()) live += raw->references() != 0 ? 1 : 0;
    return live;
}
