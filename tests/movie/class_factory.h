// Stand-in COM classes of the test process: a class object that lives as long
// as the process, and its registration, through which the plug-in's own
// CoCreateInstance reaches the stand-in.
#pragma once

#include <windows.h>
#include <unknwn.h>

class ProcessClassFactory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return Make(iid, out);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

protected:
    ~ProcessClassFactory() = default;
    // A new object answering iid into out.
    virtual HRESULT Make(REFIID iid, void** out) = 0;
};

// Registered on this (the host's) thread for the scope of the object.
class ClassRegistration {
public:
    ClassRegistration(REFCLSID clsid, IClassFactory* factory) {
        CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
    }
    ~ClassRegistration() { CoRevokeClassObject(cookie_); }
    ClassRegistration(const ClassRegistration&) = delete;
    ClassRegistration& operator=(const ClassRegistration&) = delete;

private:
    DWORD cookie_ = 0;
};
