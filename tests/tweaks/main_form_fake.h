// The host's main form as the tweaks meet it: an object reached by method
// slot whose window-handle getter and Left and Top setters record what they
// get; every other slot traps.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

struct FakeMainForm {
    void** vtable = nullptr;
    HWND window = nullptr;            // what the getter hands out
    HRESULT setterResult = E_FAIL;    // the setters' answer, which nobody examines
    std::vector<float> lefts, tops;   // values the setters received
    std::vector<void*> getterSelves;  // the object each getter call named
};

FakeMainForm MakeFakeMainForm();
// hostMainForm as the host holds it (null: the form does not exist yet).
void HoldMainForm(FakeMainForm* form);
void* HeldMainForm();
