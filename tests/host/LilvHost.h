#pragma once

#include <lilv/lilv.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zqtest
{

/** A small LV2 host on lilv: it knows the plug-in only through its bundle's description and its ports, the way
    any LV2 host does. Control ports by symbol, audio in and out, a MIDI input sequence, and state as lilv's text. */
class LilvHost
{
public:
    ~LilvHost();

    /** The plug-in of this URI from this bundle folder alone; nothing when it does not load. */
    static std::unique_ptr<LilvHost> load (const std::string& bundle, const std::string& uri, double rate,
                                           int maximumBlock);

    struct PortInfo
    {
        std::string symbol, name;
        bool input = false, control = false, audio = false, atom = false;
        float minimum = 0, maximum = 0, defaultValue = 0;
        bool optional = false;
        bool sideChain = false;
    };
    const std::vector<PortInfo>& ports() const { return info; }
    std::string pluginClass() const;

    void setControl (const std::string& symbol, float value);
    float control (const std::string& symbol) const;
    bool hasPort (const std::string& symbol) const { return indexOf (symbol) >= 0; }

    /** Leaves the right input and output unconnected, as a careless mono host would. */
    void connectMono();

    /** Leaves the side-chain inputs unconnected, as a host that never wires them does. */
    void disconnectKey();

    /** Runs one block in place on left and right (right ignored when mono); MIDI events as (frame, bytes). The key
        goes to the side-chain inputs (silence without one; a mono key to both). */
    void run (float* left, float* right, int count,
              const std::vector<std::pair<int, std::vector<unsigned char>>>& midi = {}, const float* keyLeft = nullptr,
              const float* keyRight = nullptr);

    /** The state lilv saves (port values and the plug-in's own), as text, and its restoring. */
    std::string saveState();
    bool restoreState (const std::string& text);

    LilvInstance* instance() const { return lilvInstance; }
    const LilvPlugin* plugin() const { return lilvPlugin; }

private:
    LilvHost() = default;
    int indexOf (const std::string& symbol) const;
    unsigned map (const char* uri);
    static unsigned mapUri (void* handle, const char* uri);
    static const char* unmapUri (void* handle, unsigned urid);

    LilvWorld* world = nullptr;
    const LilvPlugin* lilvPlugin = nullptr;
    LilvInstance* lilvInstance = nullptr;
    std::vector<PortInfo> info;
    std::vector<float> controls;
    std::vector<std::vector<float>> audio;
    std::vector<unsigned char> midiBuffer;
    std::map<std::string, unsigned> uris;
    std::vector<std::string> names{""};
    struct Features;
    std::unique_ptr<Features> features;
    int maximumBlock = 0;
    bool mono = false, keyConnected = true;
};

} // namespace zqtest
