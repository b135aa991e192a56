/*
 * Puts the plug-in's editor into the host's window and sends the host every parameter change that
 * did not come from the host, as port writes. Listener calls from any thread queue one value per
 * port in atomic slots. flushWrites sends those values from the message thread: on idle, at once
 * when the call is already on that thread, or before a touch. portEvent queues the processor's
 * value back where the host shows an older one. hostResizing keeps a size the host set from being
 * reported back to it.
 */
#include "client/lv2/Lv2Ui.h"

#include "client/lv2/Lv2Features.h"

#include <lv2/instance-access/instance-access.h>

#include <cmath>
#include <cstring>

namespace orvane::lv2
{

// Resize and touch are optional and stay null when the host lacks them; without an editor the
// half-made Ui is deleted and null is returned.
Ui* Ui::instantiate (LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                     const LV2_Feature* const* features)
{
    auto* plugin = static_cast<Plugin*> (const_cast<void*> (featureData (features, LV2_INSTANCE_ACCESS_URI)));
    auto* parent = const_cast<void*> (featureData (features, LV2_UI__parent));
    if (plugin == nullptr || parent == nullptr || write == nullptr || widget == nullptr)
        return nullptr;

    auto* ui = new Ui (*plugin, write, controller, parent,
                       static_cast<const LV2UI_Resize*> (featureData (features, LV2_UI__resize)),
                       static_cast<const LV2UI_Touch*> (featureData (features, LV2_UI__touch)));
    if (ui->editor == nullptr)
    {
        delete ui;
        return nullptr;
    }
    *widget = ui->getWindowHandle();
    return ui;
}

Ui::Ui (Plugin& p, LV2UI_Write_Function writeFunction, LV2UI_Controller c, void* parentWindow,
        const LV2UI_Resize* resizeFeature, const LV2UI_Touch* touchFeature)
    : plugin (p)
    , write (writeFunction)
    , controller (c)
    , hostResize (resizeFeature)
    , touch (touchFeature)
{
    const auto ports = plugin.getLayout().portCount();
    // Indexed by port number across all ports, so queueWrite can use a port as it stands.
    pendingValue = std::make_unique<std::atomic<float>[]> (ports);
    pending = std::make_unique<std::atomic<bool>[]> (ports);
    for (uint32_t i = 0; i < ports; ++i)
        pending[i] = false;

    auto& processor = plugin.getProcessor();
    editor.reset (processor.createEditorIfNeeded());
    if (editor == nullptr)
        return;

    setOpaque (true);
    addAndMakeVisible (*editor);
    setSize (editor->getWidth(), editor->getHeight());
    setVisible (false);
    addToDesktop (0, parentWindow);
    // Listening starts after the first setSize, so only requestResize at the end reports the
    // starting size.
    editor->addComponentListener (this);
    setVisible (true);
    processor.addListener (this);

    // Values the host's ports do not show (learned controllers moved while no UI was open, a restored state of an
    // earlier build) reach the host now.
    for (const auto port : plugin.getLayout().parameterPorts)
    {
        // NaN before the first block, so nothing is queued until the DSP half has run. Example: a
        // port shown as normalised 0.5 against a parameter at 0.7 differs by more than 1e-6, so
        // the port form of 0.7 is queued.
        const float shown = plugin.portShown (port);
        auto* parameter = plugin.getLayout().parameterAt (port);
        if (std::isfinite (shown) &&
            std::abs (plugin.getLayout().normalisedValue (port, shown) - parameter->getValue()) > 1.0e-6f)
            queueWrite (port, plugin.getLayout().portValue (port, parameter->getValue()));
    }
    requestResize();
}

Ui::~Ui()
{
    // Stops listening first, so no callback reaches a Ui that is being torn down.
    plugin.getProcessor().removeListener (this);
    if (editor != nullptr)
    {
        editor->removeComponentListener (this);
        plugin.getProcessor().editorBeingDeleted (editor.get());
    }
    editor.reset();
    removeFromDesktop(); // while the host's thread is still JUCE's message thread
}

//==============================================================================
void Ui::queueWrite (uint32_t port, float value)
{
    if (plugin.getLayout().parameterAt (port) == nullptr)
        return;
    // The value is stored before the flag is released, so a flush that acquires the flag reads it;
    // queuing again before a flush only replaces the value, and one write goes out.
    pendingValue[port].store (value, std::memory_order_relaxed);
    pending[port].store (true, std::memory_order_release);
}

void Ui::flushWrites()
{
    for (const auto port : plugin.getLayout().parameterPorts)
    {
        if (!pending[port].exchange (false, std::memory_order_acquire))
            continue;
        const float value = pendingValue[port].load (std::memory_order_relaxed);
        // Noted before the host sees it, so when the host hands the value back it is not taken for
        // a new change.
        plugin.getUiEchoes().wrote (port, value);
        write (controller, port, sizeof (float), 0, &value);
    }
}

void Ui::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
    if (plugin.isPassingOnHostChange())
        return;
    auto* parameter = plugin.getProcessor().getParameters()[index];
    const int port = parameter != nullptr ? plugin.getLayout().portOf (*parameter) : -1;
    if (port < 0)
        return;
    // value is normalised; portValue puts it in the port's range.
    queueWrite ((uint32_t) port, plugin.getLayout().portValue ((uint32_t) port, value));
    // Called on other threads too (a host restoring state): the write waits for the host's next idle call.
    if (juce::MessageManager::existsAndIsCurrentThread())
        flushWrites();
}

void Ui::gesture (int index, bool grabbed)
{
    if (touch == nullptr || !juce::MessageManager::existsAndIsCurrentThread())
        return;
    auto* parameter = plugin.getProcessor().getParameters()[index];
    const int port = parameter != nullptr ? plugin.getLayout().portOf (*parameter) : -1;
    if (port < 0)
        return;
    // Pending writes go out before the touch, so at a release the drag's last value lands inside
    // the gesture the host records.
    flushWrites();
    touch->touch (touch->handle, (uint32_t) port, grabbed);
}

void Ui::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    gesture (index, true);
}

void Ui::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    gesture (index, false);
}

void Ui::portEvent (uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    // The DSP half takes the host's values itself and the face follows from there; a host that shows a value the
    // plug-in has not taken (it holds one the host never saw) is told the plug-in's.
    if (format != 0 || size != sizeof (float) || buffer == nullptr || plugin.getLayout().parameterAt (port) == nullptr)
        return;
    const float value = *static_cast<const float*> (buffer);
    // A value unlike portShown is left to the DSP half's next block. A value equal to it that is
    // not one of the UI's own recent writes, yet differs from the parameter, means the plug-in
    // holds a value the host never got, so the plug-in's value is queued for the next idle.
    if (!std::isfinite (value) || value != plugin.portShown (port) || plugin.getUiEchoes().isEcho (port, value))
        return;
    const auto& layout = plugin.getLayout();
    auto* parameter = layout.parameterAt (port);
    if (std::abs (layout.normalisedValue (port, value) - parameter->getValue()) > 1.0e-6f)
        queueWrite (port, layout.portValue (port, parameter->getValue()));
}

int Ui::idle()
{
    // Messages run first, so writes queued while they run go out in the same call; returning 0
    // tells the host the UI is still open.
    loop.dispatchPending();
    flushWrites();
    return 0;
}

//==============================================================================
int Ui::resize (int width, int height)
{
    const juce::ScopedValueSetter<bool> scope (hostResizing, true);
    setSize (width, height);
    return 0;
}

void Ui::resized()
{
    // The editor's listener call from setBoundsConstrained sees the flag and requests no resize.
    const juce::ScopedValueSetter<bool> scope (hostResizing, true);
    if (editor != nullptr)
        editor->setBoundsConstrained (getLocalBounds());
}

void Ui::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (!hostResizing && wasResized)
        requestResize();
}

void Ui::requestResize()
{
    if (editor == nullptr)
        return;
    // In this component's space, so a transform on the editor counts; the setSize after the host
    // call runs resized under the hostResizing guard.
    const auto bounds = getLocalArea (editor.get(), editor->getLocalBounds());
    if (hostResize != nullptr && hostResize->ui_resize != nullptr)
        hostResize->ui_resize (hostResize->handle, bounds.getWidth(), bounds.getHeight());
    setSize (bounds.getWidth(), bounds.getHeight());
}

} // namespace orvane::lv2
