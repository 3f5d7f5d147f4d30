/*
 * Checks the helpers that run shell commands, start programs and build styled text. Commands run
 * in a real shell, and their output or status is compared directly. Where a program should be
 * started, a SpawnRecorder made before the call notes the arguments for the test to compare.
 * Bundles are built in temporary folders, and the relaunch tests set theirs as the main bundle
 * first, since relaunch() finds its program through it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ShellTestSupport.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Process.h"
#include "shell/Utilities.h"

using namespace shelltest;

TEST(RunBashCommand, ReturnsStandardOutputWhole) {
    struct Row {
        std::vector<std::string> arguments;
        std::optional<std::string> output;
    };
    // The first argument is the script and the others become $0, $1 and so on, hence
    // "first-second". Error output and a non-zero exit status do not affect the result; output
    // that is not valid UTF-8 gives no text at all.
    const std::vector<Row> rows = {
        {{"true"}, ""},  // silence is an empty text, not nothing
        {{"echo out; echo err >&2; exit 3"}, "out\n"},
        {{"echo \"$0-$1\"", "first", "second"}, "first-second\n"},
        {{"printf 'caf\\303\\251'"}, "café"},
        {{"printf 'bad \\377'"}, std::nullopt},  // not UTF-8
        // Far beyond the pipe's buffer: read while the command runs, so it never blocks.
        {{"head -c 204800 /dev/zero | tr '\\0' x"}, std::string(204800, 'x')},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(runBashCommand(row.arguments), row.output) << row.arguments.front();
    }
}

TEST(RunShellCommand, ReturnsTheWaitStatusUnchanged) {
    EXPECT_EQ(runShellCommand("true"), 0);
    // The wait status holds the exit code in its second byte, so exit 3 comes back as 768 and
    // callers have to decode it.
    EXPECT_EQ(runShellCommand("exit 3"), 3 << 8);
}

TEST(Relaunch, StartsTheBundleResourceWithOurProcessId) {
    TempFolder folder;
    const auto bundle = makeBundle(folder.path(), "Voxtrel", "Voxtrel", {});
    fnd::Bundle::setMainBundlePath(bundle);
    fnd::SpawnRecorder recorder;
    // An empty result means that the start succeeded; otherwise it carries the error.
    EXPECT_EQ(relaunch(), std::nullopt);
    const std::vector<std::vector<std::string>> expected = {
        {(bundle / "Contents" / "Resources" / "relaunch").string(), std::to_string(getpid())}};
    EXPECT_EQ(recorder.spawned, expected);
}

TEST(Relaunch, AMissingProgramIsReported) {
    TempFolder folder;
    fnd::Bundle::setMainBundlePath(makeBundle(folder.path(), "Voxtrel", "Voxtrel", {}));
    // No recorder is in place here, so the start is really attempted and fails on the missing
    // file.
    EXPECT_TRUE(relaunch());
}

TEST(LaunchApplicationIfNotRunning, StartsNoSecondCopy) {
    TempFolder folder;
    // The bundle's executable runs /bin/sleep, which gives the test a harmless process to find
    // under the bundle's own path.
    const auto bundle = makeBundle(folder.path(), "Sleeper", "Sleeper", "/bin/sleep");
    const auto executable = (bundle / "Contents" / "MacOS" / "Sleeper").string();
    auto running = vxtest::ChildProcess::start({executable, "60"});
    ASSERT_TRUE(running);
    // The check for a running copy can match only once the system reports the child under this
    // path, so the test waits for that first.
    ASSERT_TRUE(vxtest::pollUntil([&] { return executableOf(running->pid()) == executable; }, std::chrono::seconds(10)));

    fnd::SpawnRecorder recorder;
    launchApplicationIfNotRunning(executable);
    launchApplicationIfNotRunning(bundle.string());  // the bundle of a running application
    EXPECT_TRUE(recorder.spawned.empty());
    const auto other = (folder.path() / "Other").string();
    launchApplicationIfNotRunning(other);
    // A path with no running process is started once, with no further arguments. This also shows
    // that the recorder was listening when it stayed empty above.
    EXPECT_EQ(recorder.spawned, (std::vector<std::vector<std::string>>{{other}}));
}

TEST(MakeAttributedString, SystemFontOfTheSizeAndTheSharedStyle) {
    auto centred = std::make_shared<appkit::ParagraphStyle>();
    const appkit::Color grey{0.5, 0.5, 0.5, 1};
    const auto text = makeAttributedString("Presets", grey, centred, 13);
    EXPECT_EQ(text.string, "Presets");
    EXPECT_EQ(text.font, appkit::Font::systemFont(13));
    EXPECT_EQ(text.foregroundColor, grey);
    // The style is shared, not copied: a later change reaches texts made with it.
    centred->alignment = appkit::TextAlignment::center;
    EXPECT_EQ(text.paragraphStyle->alignment, appkit::TextAlignment::center);
}
