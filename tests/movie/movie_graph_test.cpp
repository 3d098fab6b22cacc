// BuildGraph against Wine's own filter graph manager and real movie files,
// with stand-ins for the Overlay Mixer and the video renderers.
#include <doctest/doctest.h>

#include <objbase.h>

#include "bench/bench.h"
#include "movie/movie.h"
#include "tests/movie/debug_texts.h"
#include "tests/movie/movie_files.h"
#include "tests/movie/scripted_graph.h"
#include "tests/movie/stand_in_filter.h"

// The Movie's five interfaces themselves.
struct MovieProbe {
    // The pointer belongs to the Movie, so use it only while that Movie still holds its graph.
    static IGraphBuilder* Graph(const Movie& m) { return m.graph_.get(); }
    static int Held(const Movie& m) {
        // Each held interface adds one, so the sum runs from 0 for an empty record to 5 for a
        // complete one.
        return bool(m.graph_) + bool(m.control_) + bool(m.seeking_) + bool(m.events_) + bool(m.exclusive_);
    }
};

namespace {

// The host has initialised COM on its thread before any hook runs.
void EnterApartment() { CoInitialize(nullptr); }

BENCH_SCENARIO(movie_graph, .prepare = &EnterApartment);

// Stand-ins for the host's raw DirectDraw interfaces: the mixer only keeps them.
int gDirectDrawCell, gPrimaryCell;
// The two addresses differ and are not null, so the tests can tell which pointer arrived where.
// Calling a method through either would take a plain int for an object.
IDirectDraw* const kDirectDraw = reinterpret_cast<IDirectDraw*>(&gDirectDrawCell);
IDirectDrawSurface* const kPrimary = reinterpret_cast<IDirectDrawSurface*>(&gPrimaryCell);

bool NoInterfaces(const Movie& movie) { return MovieProbe::Held(movie) == 0; }
// The 5 is the number of terms summed in MovieProbe::Held and has to change with them.
bool AllInterfaces(const Movie& movie) { return MovieProbe::Held(movie) == 5; }

struct BuildResult {
    bool built;
    std::vector<std::string> texts;
};

// The collector starts after SetFile, so the texts are those of BuildGraph alone. They are copied
// into the result before the collector goes away.
BuildResult Build(Movie& movie, const char* file) {
    movie.SetFile(Wide(MovieFilePath(file)));
    DebugTexts texts;
    const bool built = movie.BuildGraph(kDirectDraw, kPrimary);
    return {built, texts.texts()};
}

struct Fixture {
    Fixture() { ResetScript(); }
    ~Fixture() { CHECK(LiveStandIns() == 0); }
    StandInRegistration registration;
};

// A build whose stand-ins fail at one step (and whose mixer accepts what it is
// given): the step's own text, no interface held, every stand-in let go.
struct FailingStep {
    const char* fail;
    Accept mixerAccepts;
    Texts texts;
};

void CheckBuildFailsAt(const FailingStep& step) {
    INFO("failing: " << step.fail << " (" << (step.texts.empty() ? "" : step.texts[0]) << ")");
    Script().fail = step.fail;
    Script().mixerAccepts = step.mixerAccepts;
    Movie movie;
    const BuildResult result = Build(movie, "clip.mp4");
    CHECK_FALSE(result.built);
    CHECK(result.texts == step.texts);
    CHECK(NoInterfaces(movie));
    CHECK(LiveStandIns() == 0);
}

}  // namespace

TEST_SUITE("movie_graph") {

    TEST_CASE("video that the render connects into the mixer needs no renderer swap") {
        for (const char* file : {"clip.mp4", "clip.avi"}) {
            INFO(file);
            Fixture fixture;
            Movie movie;
            const BuildResult result = Build(movie, file);
            CHECK(result.built);
            CHECK(result.texts == Texts{});
            CHECK(AllInterfaces(movie));
            CHECK(Script().renderersMade == 0);
            // Both pointers must reach the mixer as they were handed to BuildGraph, and not
            // swapped.
            CHECK(Script().directDraw == kDirectDraw);
            CHECK(Script().primary == kPrimary);
            // A new Movie starts hidden: the whole picture into an all-zero target.
            CHECK(Script().drawParameterCalls == 1);
            CHECK_FALSE(Script().drawParametersHadSource);
            CHECK(Script().target.left == 0);
            CHECK(Script().target.right == 0);
            CHECK(Script().target.bottom == 0);
            // The key colour is RGB black.
            CHECK(Script().colorKeySet);
            CHECK(Script().colorKey.KeyType == CK_RGB);
            CHECK(Script().colorKey.PaletteIndex == 0);
            CHECK(Script().colorKey.LowColorValue == 0);
            CHECK(Script().colorKey.HighColorValue == 0);
        }
    }

    TEST_CASE("video that the render sends to Wine's video renderer is moved into the mixer") {
        for (const char* file : {"clip.mp4", "clip.avi"}) {
            INFO(file);
            Fixture fixture;
            // This setting leads to the renderer swap; the text "Hage", missing from the direct
            // connection above, is how the test knows that the swap was taken.
            Script().mixerAccepts = Accept::VideoLater;
            Movie movie;
            const BuildResult result = Build(movie, file);
            CHECK(result.built);
            CHECK(result.texts == Texts{"Hage"});
            CHECK(AllInterfaces(movie));
            CHECK(Script().colorKeySet);
            // The renderer left the graph: none of the three is found any more.
            const CLSID* const renderers[3] = {&CLSID_VideoMixingRenderer, &CLSID_VideoRendererDefault,
                                               &CLSID_VideoRenderer};
            CHECK_FALSE(FilterFindByCLSIDs(MovieProbe::Graph(movie), renderers));
        }
    }

    TEST_CASE("a missing or unplayable file fails at RenderFile") {
        for (const char* file : {"missing.mpg", "text.mpg"}) {
            INFO(file);
            Fixture fixture;
            Movie movie;
            // The target is set before the build so that the check on bottom, the fourth value,
            // can show that a failed build leaves it alone.
            movie.Place({1, 2, 3, 4});
            const BuildResult result = Build(movie, file);
            CHECK_FALSE(result.built);
            CHECK(result.texts == Texts{"RenderFile"});
            CHECK(NoInterfaces(movie));
            // What the record held besides its interfaces stays.
            CHECK(movie.Target().bottom == 4);
            CHECK(movie.File() == Wide(MovieFilePath(file)));
        }
    }

    TEST_CASE("each failing step writes its own text, holds nothing and releases all it took") {
        // A row names the step to fail, what the mixer accepts and the text expected. The row with
        // an empty name fails no named step and relies on a mixer that accepts nothing.
        const FailingStep cases[] = {
            {"CreateMixer", Accept::Video, {"CoCreateInstance"}},
            {"IDDrawExclModeVideo", Accept::Video, {"mixer->QueryInterface"}},
            {"SetDDrawObject", Accept::Video, {"SetDDrawObject"}},
            {"SetDDrawSurface", Accept::Video, {"SetDDrawSurface"}},
            {"SetDrawParameters", Accept::Video, {"SetDrawParameters"}},
            {"JoinFilterGraph", Accept::Video, {"AddFilter"}},
            {"", Accept::Nothing, {"Connect"}},
            {"IMixerPinConfig", Accept::Video, {"QueryInterface"}},
            // The colour key fails without a word.
            {"SetColorKey", Accept::Video, {}},
        };
        for (const FailingStep& c : cases) {
            // A new fixture per row resets the script, so the failure set for one row does not
            // carry over into the next.
            Fixture fixture;
            CheckBuildFailsAt(c);
        }
    }

    TEST_CASE("no filter graph manager: CoCreateInstance, and no mixer is made") {
        Fixture fixture;
        // Declared after the fixture, so it goes first and the fixture outlives it.
        FailingClass noGraph(CLSID_FilterGraph);
        Movie movie;
        const BuildResult result = Build(movie, "clip.mp4");
        CHECK_FALSE(result.built);
        CHECK(result.texts == Texts{"CoCreateInstance"});
        // A mixer that cannot be made writes "CoCreateInstance" too, so the text alone does not
        // tell which object failed. The count of mixers does.
        CHECK(Script().mixersMade == 0);
        CHECK(NoInterfaces(movie));
    }

    TEST_CASE("a second build on one record lets the first graph go before it makes the next") {
        Fixture fixture;
        Movie movie;
        REQUIRE(Build(movie, "clip.mp4").built);
        const long oneGraph = LiveStandIns();
        CHECK(oneGraph > 0);
        Script().liveAtMixerMade = -1;
        REQUIRE(Build(movie, "clip.mp4").built);
        CHECK(Script().liveAtMixerMade == 0);
        // The same count as after the first build shows that nothing of the old graph is left
        // beside the new one.
        CHECK(LiveStandIns() == oneGraph);
        // A failing third build leaves the record empty, the second graph gone.
        const BuildResult failed = Build(movie, "missing.mpg");
        CHECK_FALSE(failed.built);
        CHECK(NoInterfaces(movie));
        CHECK(LiveStandIns() == 0);
    }

    TEST_CASE("FilterFindInputPin and FilterFindByCLSIDs on a built graph") {
        Fixture fixture;
        Movie movie;
        REQUIRE(Build(movie, "clip.mp4").built);
        // The mixer's class stands in the middle and the other two are not in this graph, so the
        // search must get past an entry without a match.
        const CLSID* mixerFirst[3] = {&CLSID_VideoRenderer, &CLSID_OverlayMixer, &CLSID_VideoMixingRenderer};
        ComRef<IBaseFilter> mixer = FilterFindByCLSIDs(MovieProbe::Graph(movie), mixerFirst);
        REQUIRE(mixer);
        CLSID id;
        CHECK(SUCCEEDED(mixer->GetClassID(&id)));
        CHECK(IsEqualCLSID(id, CLSID_OverlayMixer));
        ComRef<IPin> in = FilterFindInputPin(mixer.get());
        REQUIRE(in);
        PIN_DIRECTION direction;
        in->QueryDirection(&direction);
        CHECK(direction == PINDIR_INPUT);
        // None of these classes is in a graph whose video went straight into the mixer, so the
        // result is an empty reference.
        const CLSID* none[3] = {&CLSID_VideoRenderer, &CLSID_VideoMixingRenderer, &CLSID_VideoRendererDefault};
        CHECK_FALSE(FilterFindByCLSIDs(MovieProbe::Graph(movie), none));
    }

    // The paths Wine's own renderers cannot reach, over the scripted graph.
    struct ScriptedFixture : Fixture {
        explicit ScriptedFixture(ScriptedRender render) { SetScriptedRender(render); }
        ~ScriptedFixture() { SetScriptedRender(ScriptedRender::IntoMixer); }
        ScriptedGraphRegistration graph;
    };

    TEST_CASE("video sent to any of the three renderers is moved into the mixer; Hage once") {
        const CLSID* renderers[] = {&CLSID_VideoMixingRenderer, &CLSID_VideoRendererDefault, &CLSID_VideoRenderer};
        for (const CLSID* renderer : renderers) {
            ScriptedFixture fixture(ScriptedRender::IntoRenderer);
            // Set after the fixture, whose constructor resets the script. The class reported here
            // is what the search for a renderer goes by.
            Script().rendererReports = *renderer;
            Movie movie;
            const BuildResult result = Build(movie, "clip.mp4");
            CHECK(result.built);
            CHECK(result.texts == Texts{"Hage"});
            CHECK(AllInterfaces(movie));
            CHECK(Script().renderersMade == 1);
            CHECK(Script().colorKeySet);
            const CLSID* const any[3] = {&CLSID_VideoMixingRenderer, &CLSID_VideoRendererDefault, &CLSID_VideoRenderer};
            CHECK_FALSE(FilterFindByCLSIDs(MovieProbe::Graph(movie), any));
            // Assigning an empty Movie lets the graph go while the fixture still stands, so its
            // end can be checked here.
            movie = Movie();
            CHECK_FALSE(Graphs().back().alive);
        }
    }

    TEST_CASE("no video renderer in the graph after the render: FilterFindByCLSIDs") {
        struct Case {
            const char* what;
            ScriptedRender render;
            CLSID renderer;
        };
        // The two rows reach the same failure differently: one graph gets no video at all, the
        // other gets a renderer whose class is not among the three searched for.
        const Case cases[] = {
            {"a sound file", ScriptedRender::NoVideo, CLSID_VideoRenderer},
            {"a renderer of another class", ScriptedRender::IntoRenderer, CLSID_DSoundRender},
        };
        for (const Case& c : cases) {
            INFO(std::string(c.what));
            ScriptedFixture fixture(c.render);
            Script().rendererReports = c.renderer;
            Movie movie;
            const BuildResult result = Build(movie, "tone.wav");
            CHECK_FALSE(result.built);
            CHECK(result.texts == Texts{"FilterFindByCLSIDs"});
            CHECK(NoInterfaces(movie));
            CHECK_FALSE(Graphs().back().alive);
            CHECK(LiveStandIns() == 0);
        }
    }

    TEST_CASE("each failing step of the renderer swap writes its own text and releases all it took") {
        // Disconnect and DisconnectUpstream expect the same text, so that text does not say which
        // of the two steps failed. As above, the row with the empty name fails through the mixer,
        // which accepts nothing.
        const FailingStep cases[] = {
            {"ConnectedTo", Accept::Video, {"ConnectedTo2"}},      {"Disconnect", Accept::Video, {"Disconnect"}},
            {"DisconnectUpstream", Accept::Video, {"Disconnect"}}, {"", Accept::Nothing, {"Connect"}},
            {"LeaveGraph", Accept::Video, {"RemoveFilter"}},
        };
        for (const FailingStep& c : cases) {
            ScriptedFixture fixture(ScriptedRender::IntoRenderer);
            CheckBuildFailsAt(c);
            // The Movie is already gone here, as it was local to the call above; the graph's
            // record outlives it.
            CHECK_FALSE(Graphs().back().alive);
        }
    }

}  // TEST_SUITE
