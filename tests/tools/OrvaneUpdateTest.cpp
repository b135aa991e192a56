#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <sys/stat.h>

namespace
{
struct Outcome
{
    int exitCode = -1;
    juce::String output;
};

Outcome runTool (const juce::StringArray& args)
{
    juce::ChildProcess tool;
    juce::StringArray command{ZQ_UPDATE_TOOL_PATH};
    command.addArray (args);

    if (!tool.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};

    const auto output = tool.readAllProcessOutput();

    // The exit code is only known once the process has been waited for.
    if (!tool.waitForProcessToFinish (10000))
        return {-1, output};

    return {static_cast<int> (tool.getExitCode()), output};
}
} // namespace

TEST (OrvaneUpdateTest, MakesKeysThenSignsAndChecksLists)
{
    const juce::TemporaryFile temp;
    const auto dir = temp.getFile();
    ASSERT_TRUE (dir.createDirectory());
    const auto path = [&dir] (const char* name) { return dir.getChildFile (name).getFullPathName(); };

    const juce::String payload =
        R"({"schema":1,"issued":"2026-12-13","allowed_hosts":["dl.orvane.test"],"products":{"DiDed":{"name":"ZQ-T42",)"
        R"("version":"1.2","platforms":{"mac-universal":{"url":"https://dl.orvane.test/zq.pkg","size":10,"sha256":")" +
        juce::String::repeatedString ("0123456789abcdef", 4) + R"("}}}}})";
    ASSERT_TRUE (dir.getChildFile ("payload.json").replaceWithText (payload));
    ASSERT_TRUE (
        dir.getChildFile ("schema2.json").replaceWithText (payload.replace (R"("schema":1)", R"("schema":2)")));

    const auto keygen = runTool ({"keygen", path ("maker.key")});
    ASSERT_EQ (keygen.exitCode, 0) << keygen.output;

    struct stat info = {};
    ASSERT_EQ (::stat (path ("maker.key").toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    const auto secret = dir.getChildFile ("maker.key").loadFileAsString().trim();
    EXPECT_FALSE (keygen.output.contains (secret)) << "the secret key is never printed";
    EXPECT_TRUE (keygen.output.contains (dir.getChildFile ("maker.key.pub").loadFileAsString().trim()));

    const struct
    {
        juce::StringArray args;
        int exitCode;
        const char* printed;
    } steps[] = {
        {{"keygen", path ("maker.key")}, 1, "already exists"},
        {{"sign", path ("payload.json"), path ("maker.key"), path ("list.json")},
         1,
         "is not the key compiled into the plug-in"},
        {{"verify", path ("list.json"), path ("maker.key.pub")}, 1, "could not read"},
        {{"sign", "--key-for-testing", path ("payload.json"), path ("maker.key"), path ("list.json")},
         0,
         "WARNING: --key-for-testing"},
        {{"verify", path ("list.json"), path ("maker.key.pub")}, 0, "DiDed 1.2 \"ZQ-T42\""},
        {{"verify", path ("list.json")}, 1, "refused: the update list's signature does not verify"},
        {{"sign", path ("schema2.json"), path ("maker.key"), path ("refused.json"), "--key-for-testing"},
         1,
         "unknown update list schema"},
        {{"verify", path ("refused.json"), path ("maker.key.pub")}, 1, "could not read"},
        {{"sign", path ("payload.json")}, 2, "usage:"},
    };

    for (const auto& step : steps)
    {
        const auto outcome = runTool (step.args);
        EXPECT_EQ (outcome.exitCode, step.exitCode) << step.args.joinIntoString (" ") << "\n" << outcome.output;
        EXPECT_TRUE (outcome.output.contains (step.printed)) << step.args.joinIntoString (" ") << "\n"
                                                             << outcome.output;
    }

    EXPECT_EQ (dir.getChildFile ("maker.key").loadFileAsString().trim(), secret) << "keygen never replaces a key";
}
