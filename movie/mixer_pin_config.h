// The Overlay Mixer's input-pin interface (mpconfig.h of the DirectShow SDK,
// which MinGW-w64 does not ship); only SetColorKey is called, the rest keeps
// the method table in its published order.
#pragma once

#include <dshow.h>

enum MixerAspectRatioMode { MixerAspectNone = 0 };

struct IMixerPinConfig : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetRelativePosition(DWORD left, DWORD top, DWORD right, DWORD bottom) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRelativePosition(DWORD* left, DWORD* top, DWORD* right, DWORD* bottom) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetZOrder(DWORD zOrder) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetZOrder(DWORD* zOrder) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetColorKey(COLORKEY* colorKey) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetColorKey(COLORKEY* colorKey, DWORD* color) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBlendingParameter(DWORD blending) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBlendingParameter(DWORD* blending) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAspectRatioMode(MixerAspectRatioMode mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAspectRatioMode(MixerAspectRatioMode* mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetStreamTransparent(BOOL transparent) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamTransparent(BOOL* transparent) = 0;
};

extern "C" const IID IID_IMixerPinConfig;
