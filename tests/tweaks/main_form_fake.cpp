#include "tests/tweaks/main_form_fake.h"

#include <cstdio>
#include <string>

#include "bench/bench.h"

namespace {

std::string FloatText(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(value));
    return text;
}

HRESULT __stdcall GetWindowHandle(FakeMainForm* self, HWND* cell) {
    self->getterSelves.push_back(self);
    LogEvent("form window handle");
    *cell = self->window;
    return S_OK;
}

HRESULT __stdcall SetLeft(FakeMainForm* self, float value) {
    self->lefts.push_back(value);
    LogEvent("form Left " + FloatText(value));
    return self->setterResult;
}

HRESULT __stdcall SetTop(FakeMainForm* self, float value) {
    self->tops.push_back(value);
    LogEvent("form Top " + FloatText(value));
    return self->setterResult;
}

// One table serves all forms. Being static, it outlives each form that points to it.
FakeMethods& MainFormMethods() {
    static FakeMethods methods = [] {
        FakeMethods m("main form");
        m.Set(HostProfile::Slot::mainFormGetHwnd, reinterpret_cast<const void*>(&GetWindowHandle));
        m.Set(HostProfile::Slot::mainFormSetLeft, reinterpret_cast<const void*>(&SetLeft));
        m.Set(HostProfile::Slot::mainFormSetTop, reinterpret_cast<const void*>(&SetTop));
        return m;
    }();
    return methods;
}

}  // namespace

FakeMainForm MakeFakeMainForm() {
    FakeMainForm form;
    form.vtable = MainFormMethods().table();
    return form;
}

void HoldMainForm(FakeMainForm* form) { WriteHostDword(HostProfile::hostMainForm, Address(form)); }

void* HeldMainForm() {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(ReadDword(HostProfile::hostMainForm)));
}
