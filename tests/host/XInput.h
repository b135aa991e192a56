#pragma once

#include <juce_core/juce_core.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <functional>
#include <vector>

// What a user does, sent through the X server as a real keyboard and mouse would: XTest events reach whichever
// window the server gives them to, with the server's own key codes, modifiers and text.
namespace zqtest
{

class XInput
{
public:
    /** `settle` lets the receiver handle what was sent (pump its message loop, or wait for another process). */
    XInput (Display* displayToUse, std::function<void (int milliseconds)> settleToUse)
        : display (displayToUse)
        , settle (std::move (settleToUse))
    {
    }

    bool isAvailable() const
    {
        int event = 0, error = 0, major = 0, minor = 0;
        return display != nullptr && XTestQueryExtension (display, &event, &error, &major, &minor) != 0;
    }

    void moveTo (juce::Point<int> screen, int settleMs = 30)
    {
        XTestFakeMotionEvent (display, -1, screen.x, screen.y, CurrentTime);
        flush (settleMs);
    }

    void button (unsigned int number, bool down, int settleMs = 30)
    {
        XTestFakeButtonEvent (display, number, down ? True : False, CurrentTime);
        flush (settleMs);
    }

    void click (juce::Point<int> screen, unsigned int number = 1)
    {
        moveTo (screen);
        button (number, true);
        button (number, false, 80);
    }

    void doubleClick (juce::Point<int> screen)
    {
        moveTo (screen);
        for (int i = 0; i < 2; ++i)
        {
            button (1, true, 10);
            button (1, false, 10);
        }
        settle (100);
    }

    /** Wheel notches: positive away from the user (up), negative towards. */
    void wheel (juce::Point<int> screen, int notches)
    {
        moveTo (screen);
        for (int i = 0; i < std::abs (notches); ++i)
        {
            button (notches > 0 ? 4 : 5, true, 5);
            button (notches > 0 ? 4 : 5, false, 40);
        }
        settle (60);
    }

    /** Presses at `from`, moves to `to` in steps and lets go, with these modifier keys held throughout. */
    void drag (juce::Point<int> from, juce::Point<int> to, const std::vector<KeySym>& held = {}, int steps = 12)
    {
        for (auto k : held)
            keyEvent (k, true);
        moveTo (from);
        button (1, true);
        for (int i = 1; i <= steps; ++i)
            moveTo (from + (to - from) * i / steps, 15);
        button (1, false, 80);
        for (auto k : held)
            keyEvent (k, false);
        settle (60);
    }

    /** One key stroke with modifier keys held, as a keyboard sends it. */
    void key (KeySym symbol, const std::vector<KeySym>& held = {})
    {
        for (auto k : held)
            keyEvent (k, true);
        keyEvent (symbol, true);
        keyEvent (symbol, false);
        for (auto k : held)
            keyEvent (k, false);
        settle (120);
    }

    /** Types plain text (letters, digits, '.', '-', ' '). */
    void type (const juce::String& text)
    {
        for (auto c : text)
        {
            KeySym symbol = (KeySym) c;
            if (c == '.')
                symbol = XK_period;
            else if (c == '-')
                symbol = XK_minus;
            else if (c == ' ')
                symbol = XK_space;
            const auto upper = juce::CharacterFunctions::isUpperCase (c);
            if (upper)
                key ((KeySym) juce::CharacterFunctions::toLowerCase (c), {XK_Shift_L});
            else
                key (symbol);
        }
    }

    void settleFor (int milliseconds) { settle (milliseconds); }

private:
    void keyEvent (KeySym symbol, bool down)
    {
        const auto code = XKeysymToKeycode (display, symbol);
        if (code != 0)
            XTestFakeKeyEvent (display, code, down ? True : False, CurrentTime);
        flush (10);
    }

    void flush (int settleMs)
    {
        XFlush (display);
        settle (settleMs);
    }

    Display* display;
    std::function<void (int)> settle;
};

} // namespace zqtest
