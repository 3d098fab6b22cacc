/*
 * Plays the receiving end of a DirectShow graph: a filter with one input pin that accepts or
 * refuses a connection as the script says, and holds each timed sample until it is due before
 * dropping it. The streaming thread delivers samples to the pin, which passes them to its filter,
 * where two events and a start tick decide how long the thread waits. Seeking goes the other way,
 * from the filter through its pin to whatever feeds it. One global script carries the test's
 * choices in and the observations out, so it has to be reset before the choices are set.
 */
#include "tests/movie/stand_in_filter.h"

#include <windows.h>

#include <cstring>

#include "bench/counted_com.h"

namespace {

StandInScript gScript;
long gLive = 0;

enum class Kind { Mixer, VideoRenderer };

// The name must match exactly. With fail set to "SetColorKey", the mixer's pin still hands out
// IMixerPinConfig, and only the later SetColorKey call returns E_FAIL.
bool Fails(const char* method) { return gScript.fail == method; }

// Whether the graph holds one of the three video renderers by now: the render
// makes one only after the filters already in the graph turned the video down.
bool HoldsVideoRenderer(IFilterGraph* graph) {
    if (graph == nullptr) return false;
    IEnumFilters* filters = nullptr;
    if (FAILED(graph->EnumFilters(&filters)) || filters == nullptr) return false;
    bool found = false;
    IBaseFilter* filter = nullptr;
    while (!found && filters->Next(1, &filter, nullptr) == S_OK) {
        CLSID id{};
        filter->GetClassID(&id);
        found = IsEqualCLSID(id, CLSID_VideoMixingRenderer) || IsEqualCLSID(id, CLSID_VideoRendererDefault) ||
                IsEqualCLSID(id, CLSID_VideoRenderer);
        filter->Release();
    }
    filters->Release();
    return found;
}

// ReceiveConnection and QueryAccept both decide here, so a query and a connection get the same
// answer in the same state. Under VideoLater a video type is refused at first and accepted once a
// renderer has joined the graph.
bool TypeAccepted(Kind kind, const AM_MEDIA_TYPE* type, IFilterGraph* graph) {
    const bool video = type != nullptr && IsEqualGUID(type->majortype, MEDIATYPE_Video);
    const Accept rule = kind == Kind::Mixer ? gScript.mixerAccepts : gScript.rendererAccepts;
    switch (rule) {
    case Accept::Video:
        return video;
    case Accept::VideoLater:
        return video && HoldsVideoRenderer(graph);
    case Accept::Nothing:
        return false;
    case Accept::Anything:
        return true;
    }
    return false;
}

void CopyType(AM_MEDIA_TYPE& to, const AM_MEDIA_TYPE& from) {
    to = from;
    if (from.cbFormat != 0 && from.pbFormat != nullptr) {
        // The assignment above copied only the pointer. Without a block of its own the copy would
        // share the source's, and freeing both types would free it twice.
        to.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(from.cbFormat));
        std::memcpy(to.pbFormat, from.pbFormat, from.cbFormat);
    } else {
        to.pbFormat = nullptr;
        to.cbFormat = 0;
    }
    // No reference was added for the copied pointer, so it must not stay in the copy, where
    // freeing the type would release it.
    to.pUnk = nullptr;
}

// Every stand-in is counted in LiveStandIns while it exists.
class StandIn : public CountedCom {
public:
    StandIn() : CountedCom(&gLive) {}
};

class StandInFilter;

// Keeps the connection (peer and media type), while the filter keeps the run state, so samples and
// flushes are forwarded to filter_. That pointer carries no reference: a filter and a pin that
// counted each other would never be destroyed.
class StandInPin : public StandIn, public IPin, public IMemInputPin, public IMixerPinConfig {
public:
    StandInPin(StandInFilter* filter, Kind kind) : filter_(filter), kind_(kind) {}
    ~StandInPin() override {
        if (peer_) peer_->Release();
        if (type_.pbFormat) CoTaskMemFree(type_.pbFormat);
    }
    COUNTED_IUNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // COM identity requires the same pointer for each request for IUnknown, so it is tied to
        // the IPin base. The casts matter because each base has its own address and method table.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPin)) {
            *out = static_cast<IPin*>(this);
        } else if (IsEqualIID(iid, IID_IMemInputPin)) {
            *out = static_cast<IMemInputPin*>(this);
        } else if (IsEqualIID(iid, IID_IMixerPinConfig) && kind_ == Kind::Mixer && !Fails("IMixerPinConfig")) {
            *out = static_cast<IMixerPinConfig*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    // IPin
    HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override {
        // Both checks come before peer_ is set, so a refused connection leaves the pin as it was.
        if (peer_) return VFW_E_ALREADY_CONNECTED;
        if (!TypeAccepted(kind_, type, Graph())) return VFW_E_TYPE_NOT_ACCEPTED;
        peer_ = connector;
        peer_->AddRef();
        CopyType(type_, *type);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Disconnect() override {
        // Returns before touching peer_, so after the scripted failure the pin is still connected.
        // The mixer's pin ignores this name.
        if (kind_ != Kind::Mixer && Fails("Disconnect")) return E_FAIL;
        if (!peer_) return S_FALSE;
        peer_->Release();
        peer_ = nullptr;
        return S_OK;
    }
    // The output pin that feeds this one, with a reference; null when none.
    IPin* Upstream() const {
        if (peer_) peer_->AddRef();
        return peer_;
    }
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override {
        *pin = nullptr;
        if (kind_ != Kind::Mixer && Fails("ConnectedTo")) return E_FAIL;
        if (!peer_) return VFW_E_NOT_CONNECTED;
        *pin = peer_;
        peer_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override {
        if (!peer_) return VFW_E_NOT_CONNECTED;
        // The caller gets its own format block and has to free it.
        CopyType(*type, type_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
    IFilterGraph* Graph() const;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override {
        *direction = PINDIR_INPUT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override {
        *id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof L"In"));
        std::memcpy(*id, L"In", sizeof L"In");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override {
        return TypeAccepted(kind_, type, Graph()) ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    // IMemInputPin: samples are held until their time, then dropped.
    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator**) override { return VFW_E_NO_ALLOCATOR; }
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator*, BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, long count, long* processed) override {
        // The caller's counter is the loop index, so it ends equal to count. Each Receive may
        // block until its sample is due, which paces a batch sample by sample.
        for (*processed = 0; *processed < count; ++*processed) Receive(samples[*processed]);
        return S_OK;
    }
    // S_OK means yes: Receive can block, inside Present.
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_OK; }

    // IMixerPinConfig
    HRESULT STDMETHODCALLTYPE SetRelativePosition(DWORD, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRelativePosition(DWORD*, DWORD*, DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetZOrder(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetZOrder(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetColorKey(COLORKEY* key) override {
        if (Fails("SetColorKey")) return E_FAIL;
        gScript.colorKeySet = true;
        gScript.colorKey = *key;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetColorKey(COLORKEY*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetBlendingParameter(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetBlendingParameter(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetAspectRatioMode(MixerAspectRatioMode) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAspectRatioMode(MixerAspectRatioMode*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetStreamTransparent(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStreamTransparent(BOOL*) override { return E_NOTIMPL; }

private:
    StandInFilter* filter_;  // the filter owns the pin
    Kind kind_;
    IPin* peer_ = nullptr;
    AM_MEDIA_TYPE type_{};
};

// Enumerates a single pin: at_ is 0 before it and 1 past it.
class StandInPins : public StandIn, public IEnumPins {
public:
    StandInPins(IPin* pin, ULONG at) : pin_(pin), at_(at) { pin_->AddRef(); }
    ~StandInPins() override { pin_->Release(); }
    COUNTED_IUNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IEnumPins)) {
            *out = static_cast<IEnumPins*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override {
        ULONG given = 0;
        // The first Next(1) gives the pin and S_OK, the second gives nothing and S_FALSE. Next(2)
        // at the start also returns S_FALSE, yet hands over one pin that the caller must release.
        if (count > 0 && at_ == 0) {
            pins[0] = pin_;
            pin_->AddRef();
            given = 1;
            at_ = 1;
        }
        if (fetched) *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        at_ = count > 0 ? 1 : at_;
        return at_ == 1 && count <= 1 ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        at_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins** out) override {
        *out = new StandInPins(pin_, at_);
        return S_OK;
    }

private:
    IPin* pin_;
    ULONG at_;
};

// Serves both kinds; kind_ decides which interfaces, class id and scripted failures apply. Control
// calls set the two events that samples wait on in Present: stopped means only halted_ is set,
// running only running_, paused neither. A flush sets halted_ on top of the current state.
class StandInFilter : public StandIn,
                      public IBaseFilter,
                      public IDDrawExclModeVideo,
                      public IAMFilterMiscFlags,
                      public IMediaSeeking {
public:
    explicit StandInFilter(Kind kind) : kind_(kind), pin_(new StandInPin(this, kind)) {}
    ~StandInFilter() override {
        pin_->Release();
        CloseHandle(halted_);
        CloseHandle(running_);
    }
    COUNTED_IUNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // IMediaFilter and IPersist are bases of IBaseFilter, so one pointer serves all four ids.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IBaseFilter) || IsEqualIID(iid, IID_IMediaFilter) ||
            IsEqualIID(iid, IID_IPersist)) {
            *out = static_cast<IBaseFilter*>(this);
        } else if (IsEqualIID(iid, IID_IDDrawExclModeVideo) && kind_ == Kind::Mixer && !Fails("IDDrawExclModeVideo")) {
            *out = static_cast<IDDrawExclModeVideo*>(this);
        } else if (IsEqualIID(iid, IID_IAMFilterMiscFlags)) {
            *out = static_cast<IAMFilterMiscFlags*>(this);
        } else if (IsEqualIID(iid, IID_IMediaSeeking)) {
            *out = static_cast<IMediaSeeking*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    // IPersist
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override {
        *id = kind_ == Kind::Mixer ? CLSID_OverlayMixer : gScript.rendererReports;
        return S_OK;
    }
    // IMediaFilter
    HRESULT STDMETHODCALLTYPE Stop() override {
        state_ = State_Stopped;
        ResetEvent(running_);
        SetEvent(halted_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Pause() override {
        state_ = State_Paused;
        ResetEvent(running_);
        ResetEvent(halted_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME) override {
        // Stream time 0 is now: the movie's own pace without the graph's clock.
        runStart_ = GetTickCount64();
        state_ = State_Running;
        // Cleared before running_ is set. Present gives halted_ precedence, so a sample that found
        // both set would be dropped without being held.
        ResetEvent(halted_);
        SetEvent(running_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetState(DWORD, FILTER_STATE* state) override {
        *state = state_;
        return S_OK;
    }
    // The clock is accepted and ignored; Present paces samples by GetTickCount64 instead.
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override {
        *clock = nullptr;
        return S_OK;
    }
    // IBaseFilter
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override {
        *pins = new StandInPins(pin_, 0);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR, IPin** pin) override {
        *pin = nullptr;
        return VFW_E_NOT_FOUND;
    }
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override {
        lstrcpynW(info->achName, name_.c_str(), MAX_FILTER_NAME);
        info->pGraph = graph_;
        // The caller owns this reference and must release pGraph.
        if (graph_) graph_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override {
        // A null graph means the filter is being removed. The mixer can be made to fail on joining
        // and the renderer on leaving; both return before graph_ changes, so a renderer that
        // failed to leave still points at its graph.
        if (graph != nullptr && kind_ == Kind::Mixer && Fails("JoinFilterGraph")) return E_FAIL;
        if (graph == nullptr && kind_ != Kind::Mixer && Fails("LeaveGraph")) return E_FAIL;
        graph_ = graph;  // the graph holds the filter, not the other way round
        name_ = name ? name : L"";
        if (kind_ == Kind::Mixer) gScript.mixerGraph = graph;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

    // IDDrawExclModeVideo
    HRESULT STDMETHODCALLTYPE SetDDrawObject(IDirectDraw* directDraw) override {
        if (Fails("SetDDrawObject")) return E_FAIL;
        gScript.directDraw = directDraw;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDDrawObject(IDirectDraw**, WINBOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDDrawSurface(IDirectDrawSurface* surface) override {
        if (Fails("SetDDrawSurface")) return E_FAIL;
        gScript.primary = surface;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDDrawSurface(IDirectDrawSurface**, WINBOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDrawParameters(const RECT* source, const RECT* target) override {
        // Recorded before the scripted failure is applied, so a failed call counts too, unlike in
        // the two setters above. A null target leaves the last rectangle in place.
        ++gScript.drawParameterCalls;
        gScript.drawParametersHadSource = source != nullptr;
        if (target) gScript.target = *target;
        return Fails("SetDrawParameters") ? E_FAIL : S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetNativeVideoProps(DWORD*, DWORD*, DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetCallbackInterface(IDDrawExclModeVideoCallback*, DWORD) override { return E_NOTIMPL; }

    IFilterGraph* graph() const { return graph_; }
    IMediaSeeking* UpstreamSeeking() const;

    // Holds a sample until its start time, as a renderer would; a stop or a
    // flush lets it go at once.
    void Present(IMediaSample* sample) {
        REFERENCE_TIME start = 0, end = 0;
        const bool timed = SUCCEEDED(sample->GetTime(&start, &end));
        // Recorded on arrival, so lastFrameStart can name a frame that is still being held.
        if (timed && kind_ == Kind::Mixer) InterlockedExchange64(&gScript.lastFrameStart, start);
        const HANDLE wake[2] = {halted_, running_};
        // When both events are set the lower index wins, so a sample that arrives during a flush
        // returns at once even while running. While paused neither is set and the streaming thread
        // blocks here until Run, Stop or a flush. A sample without a time goes as soon as the
        // filter runs.
        if (WaitForMultipleObjects(2, wake, FALSE, INFINITE) != WAIT_OBJECT_0 + 1 || !timed) return;
        // Sample times are in 100 ns units, 10000 to the millisecond: a start of 400000 is due 40
        // ms after runStart_. A negative start counts as 0.
        const ULONGLONG due = runStart_ + static_cast<ULONGLONG>(start > 0 ? start / 10000 : 0);
        const ULONGLONG now = GetTickCount64();
        // Waits on halted_ rather than sleeping, so that Stop or a flush ends the wait early. The
        // comparison lets a late sample through and keeps the unsigned subtraction from wrapping.
        if (due > now) WaitForSingleObject(halted_, static_cast<DWORD>(due - now));
    }
    void Flushing(bool on) {
        if (on) {
            SetEvent(halted_);
        } else if (state_ != State_Stopped) {
            // Skipped when stopped, because halted_ then has to stay set: with both events reset,
            // a late sample would block the streaming thread.
            ResetEvent(halted_);
        }
    }

    // IAMFilterMiscFlags
    ULONG STDMETHODCALLTYPE GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

    // IMediaSeeking: passed on upstream, as a renderer does, so that the
    // graph's duration, position and seeks reach the file's own splitter.
#define UPSTREAM_SEEKING(signature, call)           \
    HRESULT STDMETHODCALLTYPE signature override {  \
        IMediaSeeking* seeking = UpstreamSeeking(); \
        if (seeking == nullptr) return E_NOTIMPL;   \
        const HRESULT hr = seeking->call;           \
        seeking->Release();                         \
        return hr;                                  \
    }
    // Each use defines one whole method. GetDuration(d), for instance, asks the pin's peer for
    // IMediaSeeking, calls GetDuration(d) on it and returns that result unchanged; with no peer,
    // or a peer without the interface, it returns E_NOTIMPL.
    UPSTREAM_SEEKING(GetCapabilities(DWORD* c), GetCapabilities(c))
    UPSTREAM_SEEKING(CheckCapabilities(DWORD* c), CheckCapabilities(c))
    UPSTREAM_SEEKING(IsFormatSupported(const GUID* f), IsFormatSupported(f))
    UPSTREAM_SEEKING(QueryPreferredFormat(GUID* f), QueryPreferredFormat(f))
    UPSTREAM_SEEKING(GetTimeFormat(GUID* f), GetTimeFormat(f))
    UPSTREAM_SEEKING(IsUsingTimeFormat(const GUID* f), IsUsingTimeFormat(f))
    UPSTREAM_SEEKING(SetTimeFormat(const GUID* f), SetTimeFormat(f))
    UPSTREAM_SEEKING(GetDuration(LONGLONG* d), GetDuration(d))
    UPSTREAM_SEEKING(GetStopPosition(LONGLONG* p), GetStopPosition(p))
    UPSTREAM_SEEKING(GetCurrentPosition(LONGLONG* p), GetCurrentPosition(p))
    UPSTREAM_SEEKING(ConvertTimeFormat(LONGLONG* t, const GUID* tf, LONGLONG s, const GUID* sf),
                     ConvertTimeFormat(t, tf, s, sf))
    UPSTREAM_SEEKING(SetPositions(LONGLONG* c, DWORD cf, LONGLONG* s, DWORD sf), SetPositions(c, cf, s, sf))
    UPSTREAM_SEEKING(GetPositions(LONGLONG* c, LONGLONG* s), GetPositions(c, s))
    UPSTREAM_SEEKING(GetAvailable(LONGLONG* e, LONGLONG* l), GetAvailable(e, l))
    UPSTREAM_SEEKING(SetRate(double r), SetRate(r))
    UPSTREAM_SEEKING(GetRate(double* r), GetRate(r))
    UPSTREAM_SEEKING(GetPreroll(LONGLONG* p), GetPreroll(p))
#undef UPSTREAM_SEEKING

private:
    Kind kind_;
    StandInPin* pin_;
    IFilterGraph* graph_ = nullptr;
    std::wstring name_;
    volatile FILTER_STATE state_ = State_Stopped;
    // Set while stopped or flushing, and while running: a sample waits on both.
    HANDLE halted_ = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    // Both events are manual-reset, so they stay set for each later sample until a state change
    // clears them. They start out matching State_Stopped: halted_ set, running_ not.
    HANDLE running_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ULONGLONG runStart_ = 0;  // read after running_ is seen set
};

// Defined down here because StandInFilter is still incomplete inside the pin's class. The pointer
// is lent without a reference.
IFilterGraph* StandInPin::Graph() const { return filter_->graph(); }

IMediaSeeking* StandInFilter::UpstreamSeeking() const {
    IPin* upstream = pin_->Upstream();
    if (upstream == nullptr) return nullptr;
    IMediaSeeking* seeking = nullptr;
    if (FAILED(upstream->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)))) seeking = nullptr;
    // The peer can go now, as a successful QueryInterface gave seeking its own reference, which
    // the caller must release.
    upstream->Release();
    return seeking;
}

HRESULT StandInPin::Receive(IMediaSample* sample) {
    // Counted before Present blocks, so a frame still being held is already included.
    if (kind_ == Kind::Mixer) InterlockedIncrement(&gScript.framesReceived);
    filter_->Present(sample);
    return S_OK;
}
HRESULT StandInPin::BeginFlush() {
    filter_->Flushing(true);
    return S_OK;
}
HRESULT StandInPin::EndFlush() {
    filter_->Flushing(false);
    return S_OK;
}

// A renderer tells the graph that its stream has ended; once every renderer
// has, the graph's completion poll reports EC_COMPLETE.
HRESULT StandInPin::EndOfStream() {
    IFilterGraph* graph = Graph();
    IMediaEventSink* sink = nullptr;
    if (graph != nullptr && SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)))) {
        // The event names the renderer by its IBaseFilter pointer. The inner cast picks that base,
        // whose address differs from those of the filter's other bases.
        sink->Notify(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(filter_)));
        sink->Release();
    }
    // Counted even when there was no graph or sink to notify.
    InterlockedIncrement(&gScript.endsOfStream);
    return S_OK;
}

HRESULT StandInPin::QueryPinInfo(PIN_INFO* info) {
    info->pFilter = filter_;
    filter_->AddRef();
    info->dir = PINDIR_INPUT;
    lstrcpynW(info->achName, L"In", MAX_PIN_NAME);
    return S_OK;
}

class StandInFactory final : public ProcessClassFactory {
public:
    StandInFactory(Kind kind, bool failing) : kind_(kind), failing_(failing) {}

private:
    HRESULT Make(REFIID iid, void** out) override {
        if (failing_ || (kind_ == Kind::Mixer && Fails("CreateMixer"))) return E_FAIL;
        if (kind_ == Kind::Mixer) gScript.liveAtMixerMade = gLive;
        auto* filter = new StandInFilter(kind_);
        ++gScript.mixersMade;
        // The caller's reference comes from QueryInterface. The Release below drops the one from
        // new, and so destroys the filter if the interface was refused.
        const HRESULT hr = filter->QueryInterface(iid, out);
        filter->Release();
        return hr;
    }

    Kind kind_;
    bool failing_;
};

StandInFactory gMixerFactory(Kind::Mixer, false);
// Make tests failing_ first, so this one instance can stand behind whatever class id FailingClass
// is given.
StandInFactory gFailingFactory(Kind::Mixer, true);

}  // namespace

StandInScript& Script() { return gScript; }
void ResetScript() { gScript = StandInScript{}; }
long LiveStandIns() { return gLive; }

StandInRegistration::StandInRegistration() : ClassRegistration(CLSID_OverlayMixer, &gMixerFactory) {}

IBaseFilter* NewStandInRenderer() {
    ++gScript.renderersMade;
    return new StandInFilter(Kind::VideoRenderer);
}

FailingClass::FailingClass(REFCLSID clsid) : ClassRegistration(clsid, &gFailingFactory) {}
