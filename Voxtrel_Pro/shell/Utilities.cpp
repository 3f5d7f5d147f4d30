/*
 * Runs shell commands, starts programs and prepares text for display. The functions share no state
 * and differ in how failure reaches the caller: a status number, an empty optional, a log line
 * only, or, for the relaunch, an error text whose absence means success.
 */
#include "shell/Utilities.h"

#include <unistd.h>

#include <QString>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <cstdlib>
#include <utility>

#include "platform/appkit/Workspace.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Process.h"

namespace {

constexpr const char* kRelaunchResource = "relaunch";

bool isUTF8(const std::string& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Converting to QString is what runs the decoder, so this must come before hasError. Stateless
    // makes a sequence cut off at the end an error.
    const QString decoded = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return !decoder.hasError();
}

}  // namespace

// Gives back the raw wait status, not the exit code: on Linux, exit 1 arrives as 256.
int runShellCommand(const std::string& command) { return std::system(command.c_str()); }

std::optional<std::string> runBashCommand(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"/bin/bash", "-c"};
    // Bash takes the first argument as the script and the following ones as $0, $1 and so on.
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto result = fnd::runProcessReadingOutput(argv);
    if (!result || !isUTF8(result->standardOutput)) return std::nullopt;
    return std::move(result->standardOutput);
}

void launchApplicationIfNotRunning(const std::string& path) {
    for (const auto& app : appkit::Workspace::shared().runningApplications()) {
        if (app.executablePath == path) return;
    }
    if (const auto error = appkit::Workspace::shared().launchApplication(path)) {
        fnd::systemLog("Launch Process " + path + " FAILED " + *error);
    }
}

std::optional<std::string> relaunch(int handedOverLock) {
    const auto program = fnd::Bundle::main().resourcePath() / kRelaunchResource;
    std::vector<std::string> argv{program.string(), std::to_string(::getpid())};
    // A negative lock means there is none to hand over, and the helper then gets only our process
    // id.
    if (handedOverLock >= 0) argv.push_back(std::to_string(handedOverLock));
    const auto result = fnd::spawnDetached(argv, handedOverLock);
    if (result.pid < 0) return result.error;
    return std::nullopt;
}

appkit::AttributedString makeAttributedString(const std::string& text, const appkit::Color& colour,
                                              std::shared_ptr<appkit::ParagraphStyle> paragraphStyle, double size) {
    return {text, appkit::Font::systemFont(size), colour, std::move(paragraphStyle)};
}

std::string firstCharacters(const std::string& text, int count) {
    const auto characters = QString::fromStdString(text);
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, characters);
    for (int seen = 0; boundaries.toNextBoundary() != -1;) {
        // Boundaries count graphemes, so an accented letter is never split: "abc" with count 2
        // stops at position 2 and gives "ab".
        if (++seen < count) continue;
        const auto end = boundaries.position();
        return end < characters.size() ? characters.left(end).toStdString() : text;
    }
    return text;
}
