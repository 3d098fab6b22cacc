/*
 * Stands in for the DirectShow filter graph in tests, so playback code can create, build, run and
 * tear down a graph without real media being decoded. A factory registered for CLSID_FilterGraph
 * makes graph objects that hold the filters they are given, fake the render of a file by
 * connecting a dummy source pin, and write what happened into a global list of records. Tests
 * steer it through the chosen render mode, the shared script and the record fields, then read the
 * results back from that list. A record outlives its graph, so teardown can be checked too.
 */
#include "tests/movie/scripted_graph.h"

#include <dshow.h>

#include <algorithm>

#include "bench/counted_com.h"
#include "tests/movie/stand_in_filter.h"

namespace {

// One record per graph, in creation order. Graphs find theirs by index, so the list must not be
// shortened or reordered while a graph is alive.
std::vector<GraphRecord> gGraphs;
ScriptedRender gRender = ScriptedRender::IntoMixer;
// Counts destroyed graphs across the whole process, so destruction order can be compared between
// records.
int gDestroyed = 0;

// Stubs a method the fake does not support: it returns E_NOTIMPL and leaves output arguments
// untouched. Commas inside the parameter list's parentheses do not split the macro argument, so a
// whole signature passes as one.
#define NOT_HERE(signature) \
    HRESULT STDMETHODCALLTYPE signature override { return E_NOTIMPL; }

// The output pin the scripted render connects to the mixer's input.
class SourcePin final : public CountedCom, public IPin {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPin)) {
            *out = static_cast<IPin*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    COUNTED_IUNKNOWN
    NOT_HERE(Connect(IPin*, const AM_MEDIA_TYPE*))
    NOT_HERE(ReceiveConnection(IPin*, const AM_MEDIA_TYPE*))
    HRESULT STDMETHODCALLTYPE Disconnect() override { return Script().fail == "DisconnectUpstream" ? E_FAIL : S_OK; }
    NOT_HERE(ConnectedTo(IPin**))
    NOT_HERE(ConnectionMediaType(AM_MEDIA_TYPE*))
    NOT_HERE(QueryPinInfo(PIN_INFO*))
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override {
        *direction = PINDIR_OUTPUT;
        return S_OK;
    }
    NOT_HERE(QueryId(LPWSTR*))
    NOT_HERE(QueryAccept(const AM_MEDIA_TYPE*))
    NOT_HERE(EnumMediaTypes(IEnumMediaTypes**))
    NOT_HERE(QueryInternalConnections(IPin**, ULONG*))
    NOT_HERE(EndOfStream())
    NOT_HERE(BeginFlush())
    NOT_HERE(EndFlush())
    NOT_HERE(NewSegment(REFERENCE_TIME, REFERENCE_TIME, double))
};

// Returns the first pin with a reference the caller must release, or null when the filter gives no
// enumerator or has no pins.
IPin* FirstPin(IBaseFilter* filter) {
    IEnumPins* pins = nullptr;
    IPin* pin = nullptr;
    if (SUCCEEDED(filter->EnumPins(&pins)) && pins) {
        pins->Next(1, &pin, nullptr);
        pins->Release();
    }
    return pin;
}

// Enumerates a snapshot: the filter pointers are copied and each one is referenced, so removing
// filters from the graph during a walk neither shifts the position nor frees a filter still to be
// visited.
class FilterList final : public CountedCom, public IEnumFilters {
public:
    explicit FilterList(const std::vector<IBaseFilter*>& filters) : filters_(filters) {
        for (IBaseFilter* filter : filters_) filter->AddRef();
    }
    ~FilterList() override {
        for (IBaseFilter* filter : filters_) filter->Release();
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IEnumFilters)) {
            *out = static_cast<IEnumFilters*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    COUNTED_IUNKNOWN
    HRESULT STDMETHODCALLTYPE Next(ULONG count, IBaseFilter** filters, ULONG* fetched) override {
        // Hands out up to count filters, each with a reference for the caller. With two filters
        // left and count 3 it gives two, sets fetched to 2 and returns S_FALSE; the next call
        // gives none.
        ULONG given = 0;
        while (given < count && at_ < filters_.size()) {
            filters[given] = filters_[at_++];
            filters[given++]->AddRef();
        }
        if (fetched) *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }
    NOT_HERE(Skip(ULONG))
    HRESULT STDMETHODCALLTYPE Reset() override {
        at_ = 0;
        return S_OK;
    }
    NOT_HERE(Clone(IEnumFilters**))

private:
    std::vector<IBaseFilter*> filters_;
    std::size_t at_ = 0;
};

class ScriptedGraph final : public CountedCom,
                            public IGraphBuilder,
                            public IMediaControl,
                            public IMediaSeeking,
                            public IMediaEvent {
public:
    // The index is taken before the record is appended, so the first graph gets 0 and owns element
    // 0.
    ScriptedGraph() : index_(gGraphs.size()) { gGraphs.emplace_back(); }
    ~ScriptedGraph() override {
        // Each filter's first pin is disconnected before the filter leaves the graph and loses the
        // graph's reference. Results are ignored, so one failure does not stop the rest of the
        // teardown.
        for (IBaseFilter* filter : filters_) {
            if (IPin* pin = FirstPin(filter)) {
                pin->Disconnect();
                pin->Release();
            }
            filter->JoinFilterGraph(nullptr, nullptr);
            filter->Release();
        }
        // Written after the filters are let go, so alive stays true while they are being detached.
        // The counter is incremented first, which makes the first graph destroyed number 1.
        Record().alive = false;
        Record().destroyedAs = ++gDestroyed;
    }
    // Looks the record up on each call because creating another graph can reallocate the list and
    // leave a stored pointer dangling.
    GraphRecord& Record() { return gGraphs[index_]; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // Several bases derive from IUnknown, so that request is always answered through
        // IGraphBuilder. COM clients may compare IUnknown pointers for identity and need the same
        // one each time.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IGraphBuilder) || IsEqualIID(iid, IID_IFilterGraph)) {
            *out = static_cast<IGraphBuilder*>(this);
        } else if (IsEqualIID(iid, IID_IMediaControl)) {
            *out = static_cast<IMediaControl*>(this);
        } else if (IsEqualIID(iid, IID_IMediaSeeking)) {
            *out = static_cast<IMediaSeeking*>(this);
        } else if (IsEqualIID(iid, IID_IMediaEvent)) {
            *out = static_cast<IMediaEvent*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    COUNTED_IUNKNOWN

    // IFilterGraph
    HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* filter, LPCWSTR name) override {
        // The filter is told first and may refuse; the graph then takes no reference and its list
        // stays unchanged.
        const HRESULT hr = filter->JoinFilterGraph(this, name);
        if (FAILED(hr)) return hr;
        filter->AddRef();
        filters_.push_back(filter);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter* filter) override {
        auto it = std::find(filters_.begin(), filters_.end(), filter);
        if (it == filters_.end()) return VFW_E_NOT_FOUND;
        // A filter that refuses to leave stays in the list with its reference intact, so the
        // destructor will still detach it.
        const HRESULT hr = filter->JoinFilterGraph(nullptr, nullptr);
        if (FAILED(hr)) return hr;
        filters_.erase(it);
        filter->Release();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters** filters) override {
        *filters = new FilterList(filters_);
        return S_OK;
    }
    NOT_HERE(FindFilterByName(LPCWSTR, IBaseFilter**))
    NOT_HERE(ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*))
    NOT_HERE(Reconnect(IPin*))
    HRESULT STDMETHODCALLTYPE Disconnect(IPin* pin) override { return pin->Disconnect(); }
    NOT_HERE(SetDefaultSyncSource())
    // IGraphBuilder
    HRESULT STDMETHODCALLTYPE Connect(IPin* out, IPin* in) override {
        // Only the input pin is asked, with a media type that carries nothing but the video major
        // type. Its answer becomes the result.
        AM_MEDIA_TYPE video{};
        video.majortype = MEDIATYPE_Video;
        return in->ReceiveConnection(out, &video);
    }
    NOT_HERE(Render(IPin*))
    HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR file, LPCWSTR) override {
        // Stored before the file is checked, so a failed render still shows which name was asked
        // for.
        Record().fileName = file;
        if (GetFileAttributesW(file) == INVALID_FILE_ATTRIBUTES) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        // Succeeds without connecting anything, as for a file with no picture.
        if (gRender == ScriptedRender::NoVideo) return S_OK;
        if (gRender == ScriptedRender::IntoRenderer) {
            IBaseFilter* renderer = NewStandInRenderer();
            const HRESULT added = AddFilter(renderer, L"Video Renderer");
            // The graph's own reference keeps the renderer alive for the connection below; if
            // adding failed, the creator's reference is simply dropped.
            renderer->Release();
            if (FAILED(added)) return added;
            return ConnectSource(renderer);
        }
        // The video goes straight into the mixer added before.
        return ConnectSource(filters_.front());
    }
    HRESULT ConnectSource(IBaseFilter* filter) {
        IPin* in = FirstPin(filter);
        if (in == nullptr) return VFW_E_CANNOT_RENDER;
        auto* source = new SourcePin;
        AM_MEDIA_TYPE video{};
        video.majortype = MEDIATYPE_Video;
        const HRESULT hr = in->ReceiveConnection(source, &video);
        // The local reference goes whatever the outcome, so the source pin lives on only if the
        // input pin kept one of its own.
        source->Release();
        in->Release();
        return hr;
    }
    NOT_HERE(AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**))
    NOT_HERE(SetLogFile(DWORD_PTR))
    NOT_HERE(Abort())
    NOT_HERE(ShouldOperationContinue())

    // IDispatch of IMediaControl and IMediaEvent
    NOT_HERE(GetTypeInfoCount(UINT*))
    NOT_HERE(GetTypeInfo(UINT, LCID, ITypeInfo**))
    NOT_HERE(GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*))
    NOT_HERE(Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*))
    // IMediaControl
    HRESULT STDMETHODCALLTYPE Run() override {
        ++Record().runs;
        return S_OK;
    }
    NOT_HERE(Pause())
    NOT_HERE(Stop())
    NOT_HERE(GetState(LONG, OAFilterState*))
    NOT_HERE(RenderFile(BSTR))
    NOT_HERE(AddSourceFilter(BSTR, IDispatch**))
    NOT_HERE(get_FilterCollection(IDispatch**))
    NOT_HERE(get_RegFilterCollection(IDispatch**))
    HRESULT STDMETHODCALLTYPE StopWhenReady() override {
        ++Record().stops;
        return S_OK;
    }
    // IMediaSeeking
    NOT_HERE(GetCapabilities(DWORD*))
    NOT_HERE(CheckCapabilities(DWORD*))
    NOT_HERE(IsFormatSupported(const GUID*))
    NOT_HERE(QueryPreferredFormat(GUID*))
    NOT_HERE(GetTimeFormat(GUID*))
    NOT_HERE(IsUsingTimeFormat(const GUID*))
    NOT_HERE(SetTimeFormat(const GUID*))
    NOT_HERE(GetDuration(LONGLONG*))
    NOT_HERE(GetStopPosition(LONGLONG*))
    NOT_HERE(GetCurrentPosition(LONGLONG*))
    NOT_HERE(ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*))
    HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                           DWORD stopFlags) override {
        // Counts the call even when it is not a rewind to the start.
        ++Record().rewinds;
        // True only for an absolute seek to 0 that leaves the stop position alone. The mask strips
        // other flag bits, so extra seeking options do not affect the test.
        const bool toStart = current != nullptr && *current == 0 &&
                             (currentFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning &&
                             (stopFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_NoPositioning;
        // Sticky: a single call that goes elsewhere turns it false, and later correct rewinds do
        // not restore it.
        Record().rewindToStart = Record().rewindToStart && toStart;
        (void)stop;
        return S_OK;
    }
    NOT_HERE(GetPositions(LONGLONG*, LONGLONG*))
    NOT_HERE(GetAvailable(LONGLONG*, LONGLONG*))
    NOT_HERE(SetRate(double))
    NOT_HERE(GetRate(double*))
    NOT_HERE(GetPreroll(LONGLONG*))
    // IMediaEvent
    NOT_HERE(GetEventHandle(OAEVENT*))
    NOT_HERE(GetEvent(long*, LONG_PTR*, LONG_PTR*, long))
    HRESULT STDMETHODCALLTYPE WaitForCompletion(long timeout, long* code) override {
        ++Record().polls;
        // The error is stored in the record, so later polls with a zero timeout keep returning it
        // until the test sets completion again.
        if (timeout != 0) Record().completion = E_UNEXPECTED;  // the host's frame must never wait
        *code = Record().completion == S_OK ? EC_COMPLETE : 0;
        return Record().completion;
    }
    NOT_HERE(CancelDefaultHandling(long))
    NOT_HERE(RestoreDefaultHandling(long))
    NOT_HERE(FreeEventParams(long, LONG_PTR, LONG_PTR))

private:
    std::size_t index_;
    std::vector<IBaseFilter*> filters_;
};

class GraphFactory final : public ProcessClassFactory {
    HRESULT Make(REFIID iid, void** out) override {
        auto* graph = new ScriptedGraph;
        const HRESULT hr = static_cast<IGraphBuilder*>(graph)->QueryInterface(iid, out);
        // Drops the creating reference. After success the caller's is the one left; for an
        // unsupported interface the graph is destroyed here, though its record remains.
        static_cast<IGraphBuilder*>(graph)->Release();
        return hr;
    }
};

GraphFactory gFactory;

}  // namespace

// Gives the live list, not a copy. A reference to a single element can go stale once another graph
// is created.
std::vector<GraphRecord>& Graphs() { return gGraphs; }
// Read when a file is rendered, so it also affects graphs that already exist, and it holds until
// set again.
void SetScriptedRender(ScriptedRender render) { gRender = render; }

ScriptedGraphRegistration::ScriptedGraphRegistration() : ClassRegistration(CLSID_FilterGraph, &gFactory) {}
