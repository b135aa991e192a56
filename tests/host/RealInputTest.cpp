#include "../support/BareXServer.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <functional>

// Last: Xlib's macros would clash with names in the headers above.
#include "PrivateHome.h"
#include "PrivateX.h"
#include "XInput.h"
#include "XWindows.h"

// A user at a real keyboard and mouse: events go through the X server (XTest) to the Standalone and to the editor
// of the VST3 hosted here, and the results are read back from the parameters, the saved state and the window.
namespace
{

using zqtest::XInput;

// Where things are in the editor at 100 %, in its own pixels (1200 wide, the displays open): the key bar's keys,
// the centres of the threshold and output gain knobs and a spot of bare face plate.
const juce::Point<int> keyMenu{314, 26}, keySave{352, 26}, keyPreset{497, 26}, keyPrev{640, 26}, keyNext{674, 26},
    keyA{765, 26}, keyB{803, 26}, keyUndo{907, 26}, keyRedo{945, 26}, keySettings{1127, 26};
const juce::Point<int> thresholdKnob{315, 223}, outputGainKnob{613, 221};
const juce::Point<int> bareFace{237, 250};
// The file name box of a file chooser, which comes up centred on the editor.
const juce::Point<int> chooserFileBox{606, 581};
constexpr int editorWidth = 1200;

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Top-level windows the server shows: a popup menu or a dialog adds one. */
int shownTopLevelWindows (Display* display)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    int shown = 0;
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return 0;
    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
            attributes.width > 8 && attributes.height > 8)
            ++shown;
    }
    if (children != nullptr)
        XFree (children);
    return shown;
}

/** The mean brightness of a window's area, as the server shows it. */
float brightnessOf (Display* display, Window window, juce::Rectangle<int> area)
{
    const auto shot = zqtest::capture (display, window);
    area = area.getIntersection (shot.getBounds());
    double sum = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            sum += shot.getPixelAt (x, y).getPerceivedBrightness();
    return (float) (sum / juce::jmax (1, area.getWidth() * area.getHeight()));
}

//==============================================================================
// The VST3 in JUCE's own plug-in hosting, its editor in a window on the test's X server.

std::unique_ptr<juce::AudioPluginInstance> loadVst3()
{
    privateHome();
    static juce::AudioPluginFormatManager manager;
    if (manager.getNumFormats() == 0)
        manager.addFormat (new juce::VST3PluginFormat());
    juce::OwnedArray<juce::PluginDescription> types;
    manager.getFormat (0)->findAllTypesForFile (types, ZQ_VST3_BUNDLE);
    if (types.isEmpty())
        return nullptr;
    juce::String error;
    return manager.createPluginInstance (*types[0], 48000.0, 512, error);
}

juce::AudioProcessorParameter* parameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p->getName (64) == name)
            return p;
    return nullptr;
}

/** The hosted editor in a window at a known place, and a user in front of it. */
struct HostedEditor
{
    HostedEditor()
        : instance (loadVst3())
    {
        if (instance == nullptr)
            return;
        editor.reset (instance->createEditorIfNeeded());
        if (editor == nullptr)
            return;
        window.setUsingNativeTitleBar (true);
        window.setContentNonOwned (editor.get(), true);
        window.setTopLeftPosition (40, 40);
        window.setVisible (true);
        for (int attempt = 0; attempt < 100 && editor->getWidth() != editorWidth; ++attempt)
            pump (30);
        pump (300);
    }

    ~HostedEditor()
    {
        window.clearContentComponent();
        editor.reset();
        instance.reset();
        pump (50);
    }

    /** A point of the editor (in its pixels at 100 %) on the screen. */
    juce::Point<int> at (juce::Point<int> local) const { return editor->getScreenPosition() + local; }
    float threshold() const { return parameter (*instance, "Threshold")->getValue(); }
    float outputGain() const { return parameter (*instance, "Output Gain")->getValue(); }

    zqtest::XConnection x;
    XInput user{x.display, [] (int ms) { pump (ms); }};
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::DocumentWindow window{"ZQ-T42 VCA Comp", juce::Colours::black, 0};
};

TEST (RealInput, HostedEditorSavesThroughTheChooserAndLoadsFromThePresetMenu)
{
    HostedEditor host;
    ASSERT_NE (host.editor, nullptr);
    const auto knob = host.at (thresholdKnob);
    const auto folder = privateHome().getChildFile ("Documents/Orvane");
    folder.deleteRecursively();

    host.user.drag (knob, knob + juce::Point<int> (0, 60));
    const auto turned = host.threshold();

    // SAVE opens the chooser (inside the editor's window) with a name already in it; Return saves.
    host.user.click (host.at (keySave));
    pump (800);
    host.user.key (XK_Return);
    pump (400);
    const auto saved = folder.findChildFiles (juce::File::findFiles, true, "*");
    ASSERT_EQ (saved.size(), 1) << "one preset file saved";

    // Back to the default, then the preset menu's User submenu (its last entry) loads the file again.
    host.user.doubleClick (knob);
    ASSERT_NE (host.threshold(), turned);
    host.user.click (host.at (keyPreset));
    pump (300);
    host.user.key (XK_Up);
    host.user.key (XK_Right);
    pump (300);
    host.user.key (XK_Return);
    pump (300);
    EXPECT_FLOAT_EQ (host.threshold(), turned) << "loaded " << saved[0].getFileName();
}

// "Load preset…" from the menu opens the chooser on the preset folder, where a typed name and Return load the file.
// A file that is not a preset says why in a box that Return closes, over a face no menu covers, and changes nothing.
TEST (RealInput, HostedEditorLoadsThroughTheChooserAndABrokenFileSaysWhy)
{
    HostedEditor host;
    ASSERT_NE (host.editor, nullptr);
    const auto folder = privateHome().getChildFile ("Documents/Orvane/ZQ-T42/Presets");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    juce::ChildProcess tool;
    ASSERT_TRUE (tool.start (juce::StringArray{ZQ_TOOL_PATH, "preset", "save",
                                               folder.getChildFile ("Quieter.hwvcapreset").getFullPathName(),
                                               "--set", "threshold=-30"}));
    ASSERT_TRUE (tool.waitForProcessToFinish (30000));
    ASSERT_EQ (tool.getExitCode(), 0u) << tool.readAllProcessOutput();
    ASSERT_TRUE (folder.getChildFile ("Broken.hwvcapreset").replaceWithText ("not a preset"));

    const auto loadThroughTheChooser = [&] (const juce::String& name)
    {
        // The menu's commands end with: Load preset…, Open presets folder, MIDI Learn, (Clear all mappings, greyed
        // out while there are none), Check for updates…, Manual. Up from the top wraps to the last.
        host.user.click (host.at (keyMenu));
        pump (300);
        for (int i = 0; i < 5; ++i)
            host.user.key (XK_Up);
        host.user.key (XK_Return);
        pump (800);
        host.user.click (host.at (chooserFileBox));
        host.user.type (name);
        host.user.key (XK_Return);
        pump (600);
    };

    const auto before = host.threshold();
    loadThroughTheChooser ("Quieter.hwvcapreset");
    const auto loaded = host.threshold();
    EXPECT_NE (loaded, before) << "the preset loaded";

    const auto windows = shownTopLevelWindows (host.x.display);
    const juce::Rectangle<int> face{400, 250, 400, 200}; // where a box centred on the editor comes up
    loadThroughTheChooser ("Broken.hwvcapreset");
    pump (500);
    const auto box = brightnessOf (host.x.display, (Window) host.window.getWindowHandle(), face);
    host.user.key (XK_Return);
    pump (500);
    const auto after = brightnessOf (host.x.display, (Window) host.window.getWindowHandle(), face);
    EXPECT_EQ (shownTopLevelWindows (host.x.display), windows) << "no menu or box left on screen";
    EXPECT_GT (std::abs (after - box), 0.01f) << "the box showed over the face and went with Return";
    EXPECT_EQ (host.threshold(), loaded) << "nothing changed";
}

//==============================================================================
// The Standalone, started on an X server of the test's own with a fresh home.

/** The Standalone's window, found and read back, and a user in front of it. It saves its state when its window is
    closed the way a window manager closes it; the test reads the parameters back from there. */
struct StandaloneSession
{
    StandaloneSession()
    {
        if (x.connection == nullptr || !app.started)
            return;
        for (int attempt = 0; attempt < 200 && window == 0 && app.process.isRunning(); ++attempt)
        {
            juce::Thread::sleep (50);
            window = zqtest::findShownWindow (x.connection, "ZQ-T42 VCA Comp");
        }
        if (window == 0)
            return;

        // The editor's top-left corner, from where the face plate shows (84 pixels below the editor's top).
        juce::Range<int> face;
        juce::Image shot;
        for (int attempt = 0; attempt < 100 && face.getLength() < 300; ++attempt)
        {
            juce::Thread::sleep (50);
            shot = zqtest::capture (x.connection, window);
            face = zqtest::longestMetalRun (shot, (shot.getWidth() - editorWidth) / 2 + 237);
        }
        if (face.getLength() < 300)
            return;
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates (x.connection, window, DefaultRootWindow (x.connection), 0, 0, &rootX, &rootY, &child);
        origin = {rootX + (shot.getWidth() - editorWidth) / 2, rootY + face.getStart() - 84};
        ready = true;
    }

    juce::Point<int> at (juce::Point<int> local) const { return origin + local; }

    juce::Rectangle<int> inWindow (juce::Rectangle<int> local) const
    {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates (x.connection, window, DefaultRootWindow (x.connection), 0, 0, &rootX, &rootY, &child);
        return local + origin - juce::Point<int> (rootX, rootY);
    }

    /** Closes the window as a window manager does and reads the plug-in's state the Standalone saved. */
    std::unique_ptr<juce::XmlElement> closeAndReadState()
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom (x.connection, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) XInternAtom (x.connection, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (x.connection, window, False, NoEventMask, &event);
        XFlush (x.connection);
        if (!app.process.waitForProcessToFinish (30000))
            return nullptr;

        const auto settings = app.home.getFile().getChildFile (".config/ZQ-T42 VCA Comp.settings");
        const auto properties = juce::parseXML (settings);
        if (properties == nullptr)
            return nullptr;
        for (auto* value : properties->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == "filterState")
            {
                juce::MemoryBlock blob;
                if (blob.fromBase64Encoding (value->getStringAttribute ("val")))
                    return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
            }
        return nullptr;
    }

    zqtest::PrivateXServer x;
    zqtest::Standalone app{x.name, ZQ_STANDALONE};
    Window window = 0;
    juce::Point<int> origin;
    bool ready = false;
    XInput user{x.connection, [] (int ms) { juce::Thread::sleep (ms); }};
};

/** A parameter's plain value in the plug-in's saved state. */
double savedValue (const juce::XmlElement* state, const juce::String& id)
{
    if (state != nullptr)
        for (auto* param : state->getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == id)
                return param->getDoubleAttribute ("value", std::nan (""));
    return std::nan ("");
}

} // namespace

TEST (RealInput, HostedEditorKnobDragsWheelAndDoubleClick)
{
    HostedEditor host;
    ASSERT_NE (host.editor, nullptr);
    ASSERT_TRUE (host.user.isAvailable()) << "the X server has no XTest";
    const auto knob = host.at (outputGainKnob);
    const auto start = host.outputGain();

    // Dragging down turns the knob down, a full sweep in 250 pixels; with Shift held a tenth as far.
    host.user.drag (knob, knob + juce::Point<int> (0, 60));
    const auto plain = start - host.outputGain();
    EXPECT_NEAR (plain, 60.0f / 250.0f, 0.02f) << "a full sweep is 250 pixels";
    host.user.doubleClick (knob);
    EXPECT_FLOAT_EQ (host.outputGain(), start) << "a double click returns to the default";

    host.user.drag (knob, knob + juce::Point<int> (0, 60), {XK_Shift_L});
    const auto fine = start - host.outputGain();
    EXPECT_GT (fine, 0.0f);
    EXPECT_NEAR (fine, 0.1f * plain, 0.01f) << "Shift drags ten times finer";
    host.user.doubleClick (knob);

    // The threshold stands at its end stop by default; the first pixels of a drag already turn it.
    const auto thresholdKnobOnScreen = host.at (thresholdKnob);
    const auto thresholdDefault = host.threshold();
    host.user.drag (thresholdKnobOnScreen, thresholdKnobOnScreen + juce::Point<int> (0, 8));
    EXPECT_LT (host.threshold(), thresholdDefault - 0.3f) << "below the scale's last mark (-35 dB)";
    host.user.doubleClick (thresholdKnobOnScreen);

    // The wheel turns it a step per notch.
    host.user.wheel (knob, -3);
    EXPECT_LT (host.outputGain(), start);
    const auto afterWheel = host.outputGain();
    host.user.wheel (knob, 3);
    EXPECT_GT (host.outputGain(), afterWheel);
}

TEST (RealInput, HostedEditorUndoAndRedoByKeyboardAndByTheKeyBar)
{
    HostedEditor host;
    ASSERT_NE (host.editor, nullptr);
    const auto knob = host.at (thresholdKnob);
    const auto start = host.threshold();
    host.user.click (host.at (bareFace)); // the user's first click gives the editor the keyboard
    host.user.drag (knob, knob + juce::Point<int> (0, 60));
    const auto turned = host.threshold();
    ASSERT_LT (turned, start);

    // Each stroke as the keyboard sends it, through the X server: the value it leaves.
    struct Stroke
    {
        const char* name;
        KeySym key;
        std::vector<KeySym> held;
        bool undone;
    };
    const Stroke strokes[] = {
        {"Ctrl+Z", XK_z, {XK_Control_L}, true},
        {"Ctrl+Shift+Z", XK_z, {XK_Control_L, XK_Shift_L}, false},
        {"Ctrl+Z again", XK_z, {XK_Control_L}, true},
        {"Ctrl+Y", XK_y, {XK_Control_L}, false},
    };
    for (const auto& stroke : strokes)
    {
        host.user.key (stroke.key, stroke.held);
        EXPECT_FLOAT_EQ (host.threshold(), stroke.undone ? start : turned) << stroke.name;
    }

    // The same through the key bar.
    host.user.click (host.at (keyUndo));
    EXPECT_FLOAT_EQ (host.threshold(), start) << "UNDO";
    host.user.click (host.at (keyRedo));
    EXPECT_FLOAT_EQ (host.threshold(), turned) << "REDO";
}

TEST (RealInput, HostedEditorCompareAndPresetStepping)
{
    HostedEditor host;
    ASSERT_NE (host.editor, nullptr);
    const auto knob = host.at (thresholdKnob);
    const auto start = host.threshold();

    // A and B: B starts as what A holds; each then keeps its own turn.
    host.user.drag (knob, knob + juce::Point<int> (0, 60));
    const auto onA = host.threshold();
    ASSERT_LT (onA, start);
    host.user.click (host.at (keyB));
    EXPECT_FLOAT_EQ (host.threshold(), onA) << "B starts from A";
    host.user.drag (knob, knob + juce::Point<int> (0, 30));
    const auto onB = host.threshold();
    ASSERT_LT (onB, onA);
    host.user.click (host.at (keyA));
    EXPECT_FLOAT_EQ (host.threshold(), onA) << "A";
    host.user.click (host.at (keyB));
    EXPECT_FLOAT_EQ (host.threshold(), onB) << "B";
    host.user.click (host.at (keyA));

    // The stepping keys walk the factory presets; a step back returns to the first.
    host.user.click (host.at (keyNext));
    const auto next = host.threshold();
    std::vector<float> values;
    for (auto* p : host.instance->getParameters())
        values.push_back (p->getValue());
    host.user.click (host.at (keyPrev));
    host.user.click (host.at (keyNext));
    size_t i = 0;
    for (auto* p : host.instance->getParameters())
        EXPECT_FLOAT_EQ (p->getValue(), values[i++]) << p->getName (64);
    EXPECT_FLOAT_EQ (host.threshold(), next);
}

TEST (RealInput, HostedEditorMenusByMouseAndKeys)
{
    HostedEditor host;
    ASSERT_NE (host.editor, nullptr);
    const auto before = shownTopLevelWindows (host.x.display);

    // Right-click on a knob opens its learn menu; Escape closes it.
    host.user.click (host.at (thresholdKnob), 3);
    pump (300);
    EXPECT_EQ (shownTopLevelWindows (host.x.display), before + 1) << "the learn menu";
    host.user.key (XK_Escape);
    pump (300);
    EXPECT_EQ (shownTopLevelWindows (host.x.display), before);

    // The window-size menu by keys: the first item opens the sizes, the first size is 75 %.
    host.user.click (host.at (keySettings));
    pump (300);
    EXPECT_EQ (shownTopLevelWindows (host.x.display), before + 1) << "the settings menu";
    host.user.key (XK_Down);
    host.user.key (XK_Right);
    pump (300);
    host.user.key (XK_Return);
    for (int attempt = 0; attempt < 100 && host.editor->getWidth() != 900; ++attempt)
        pump (30);
    EXPECT_EQ (host.editor->getWidth(), 900) << "75 %";
    EXPECT_EQ (shownTopLevelWindows (host.x.display), before);
}

// The shortcuts a user tries first, on the Standalone: a knob turned, then one stroke, then the window closed.
TEST (RealInput, StandaloneUndoAndRedoByKeyboard)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<KeySym, std::vector<KeySym>>> strokes;
        bool undone;
    };
    const Case cases[] = {
        {"nothing", {}, false},
        {"Ctrl+Z", {{XK_z, {XK_Control_L}}}, true},
        {"Ctrl+Z, Ctrl+Shift+Z", {{XK_z, {XK_Control_L}}, {XK_z, {XK_Control_L, XK_Shift_L}}}, false},
        {"Ctrl+Z, Ctrl+Y", {{XK_z, {XK_Control_L}}, {XK_y, {XK_Control_L}}}, false},
    };
    for (const auto& c : cases)
    {
        StandaloneSession session;
        ASSERT_TRUE (session.ready) << "the Standalone showed no face";
        ASSERT_TRUE (session.user.isAvailable());
        const auto knob = session.at (thresholdKnob);
        session.user.click (session.at (bareFace));
        session.user.drag (knob, knob + juce::Point<int> (0, 60));
        for (const auto& [key, held] : c.strokes)
            session.user.key (key, held);
        const auto state = session.closeAndReadState();
        ASSERT_NE (state, nullptr) << c.name << ": no saved state";
        const auto threshold = savedValue (state.get(), "threshold");
        if (c.undone)
            EXPECT_NEAR (threshold, 0.0, 1.0e-6) << c.name << ": back at the default";
        else
            EXPECT_LT (threshold, -1.0) << c.name << ": still turned";
    }
}

// The notices card, opened from the settings menu by keys, dims the window; Escape takes it away.
TEST (RealInput, StandaloneNoticesCardOpensAndClosesWithEscape)
{
    StandaloneSession session;
    ASSERT_TRUE (session.ready);
    const auto face = session.inWindow ({250, 120, 700, 200});
    const auto bright = brightnessOf (session.x.connection, session.window, face);

    session.user.click (session.at (keySettings));
    juce::Thread::sleep (300);
    session.user.key (XK_Up); // the last item that can be chosen: About
    session.user.key (XK_Up); // the notices
    session.user.key (XK_Return);
    juce::Thread::sleep (400);
    const auto dimmed = brightnessOf (session.x.connection, session.window, face);
    EXPECT_LT (dimmed, 0.8f * bright) << "the card and its backdrop over the face";

    session.user.key (XK_Escape);
    juce::Thread::sleep (400);
    EXPECT_NEAR (brightnessOf (session.x.connection, session.window, face), bright, 0.03f);
}
