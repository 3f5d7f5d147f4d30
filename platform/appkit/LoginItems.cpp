#include "platform/appkit/LoginItems.h"

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/foundation/Crypto.h"
#include "platform/foundation/Paths.h"

namespace appkit {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kGroup = "[Desktop Entry]";
constexpr std::string_view kBundleKey = "X-Voxtrel-Bundle";
constexpr std::string_view kExtension = ".desktop";
// Far above any real entry; a larger file is not one and is not read into memory.
constexpr std::uintmax_t kLargestEntry = 64 * 1024;

bool holdsLineBreak(std::string_view text) { return text.find_first_of("\n\r") != std::string_view::npos; }

// A desktop entry is UTF-8 throughout: the desktop rejects an entry whose path is not.
bool isUTF8(std::string_view text) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    [[maybe_unused]] const QString decoded = decoder(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    return !decoder.hasError();
}

// The escapes of a Desktop Entry string value.
std::string escapeValue(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case ' ': out += i == 0 ? "\\s" : " "; break;  // readers drop blanks after '='
            default: out += c;
        }
    }
    return out;
}

std::string unescapeValue(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        switch (const char next = text[++i]) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case '\\': out += '\\'; break;
            default: out += '\\', out += next;
        }
    }
    return out;
}

// The program as one quoted argument of an Exec value (before the string escapes): inside
// double quotes '"', '`', '$' and '\' take a backslash, and '%' is doubled because the desktop
// reads it as a field code.
std::string quotedExecArgument(std::string_view program) {
    std::string out = "\"";
    for (const char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
        if (c == '%') out += '%';
    }
    out += '"';
    return out;
}

// The program an Exec value (already unescaped as a string) starts; nothing when it is empty
// or its quoting is broken.
std::optional<std::string> execProgram(std::string_view exec) {
    std::size_t i = exec.find_first_not_of(" \t");
    if (i == std::string_view::npos) return std::nullopt;
    std::string program;
    if (exec[i] == '"') {
        for (++i;; ++i) {
            if (i == exec.size()) return std::nullopt;  // no closing quote
            if (exec[i] == '"') break;
            if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
            program += exec[i];
        }
    } else {
        const std::size_t end = exec.find_first_of(" \t", i);
        program = exec.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    }
    std::string out;
    for (std::size_t k = 0; k < program.size(); ++k) {
        out += program[k];
        if (program[k] == '%' && k + 1 < program.size() && program[k + 1] == '%') ++k;
    }
    return out;
}

// The keys of the file's "[Desktop Entry]" group, their values still escaped; the first of a
// repeated key counts. Nothing when the file cannot be read.
std::optional<std::map<std::string, std::string, std::less<>>> readEntryGroup(const fs::path& file) {
    std::error_code ec;
    if (fs::file_size(file, ec) > kLargestEntry || ec) return std::nullopt;
    const auto bytes = fnd::readFile(file);
    if (!bytes) return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    std::map<std::string, std::string, std::less<>> keys;
    bool inGroup = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            inGroup = line == kGroup;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inGroup || equals == std::string_view::npos) continue;
        std::string_view key = line.substr(0, equals);
        std::string_view value = line.substr(equals + 1);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        keys.emplace(std::string(key), std::string(value));
    }
    return keys;
}

// The bundle a program lies in: <bundle>.app/Contents/MacOS/<program>.
std::optional<fs::path> bundleOfProgram(const fs::path& program) {
    if (!program.is_absolute()) return std::nullopt;
    const fs::path macos = normalisedBundlePath(program).parent_path();
    const fs::path contents = macos.parent_path();
    const fs::path bundle = contents.parent_path();
    if (macos.filename() != "MacOS" || contents.filename() != "Contents" || bundle.extension() != ".app") {
        return std::nullopt;
    }
    return bundle;
}

std::optional<fs::path> bundleOfEntry(const fs::path& file) {
    const auto keys = readEntryGroup(file);
    if (!keys) return std::nullopt;
    if (const auto hidden = keys->find("Hidden"); hidden != keys->end() && hidden->second == "true") {
        return std::nullopt;  // the desktop treats a hidden entry as deleted
    }
    if (const auto named = keys->find(kBundleKey); named != keys->end()) {
        const fs::path bundle = unescapeValue(named->second);
        if (bundle.is_absolute()) return normalisedBundlePath(bundle);
    }
    if (const auto exec = keys->find("Exec"); exec != keys->end()) {
        if (const auto program = execProgram(unescapeValue(exec->second))) return bundleOfProgram(*program);
    }
    return std::nullopt;
}

// Every readable entry that names a bundle, with that bundle, in file-name order.
std::vector<std::pair<fs::path, fs::path>> bundleEntries() {
    const fs::path folder = LoginItemHelper::autostartFolder();
    std::vector<std::pair<fs::path, fs::path>> entries;
    for (const auto& name : fnd::listDirectory(folder, false).value_or(std::vector<std::string>{})) {
        if (!name.ends_with(kExtension)) continue;
        if (auto bundle = bundleOfEntry(folder / name)) entries.emplace_back(folder / name, std::move(*bundle));
    }
    return entries;
}

// One entry file per bundle: its name, tamed to a plain file name, and a short digest of its
// path so that bundles of one name in different folders keep apart.
std::string entryFileName(const fs::path& bundle) {
    std::string stem = bundle.stem().string();
    for (char& c : stem) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!plain) c = '-';
    }
    const auto digest = fnd::md5Digest(bundle.string());
    static constexpr char kHex[] = "0123456789abcdef";
    stem += '-';
    for (int i = 0; i < 4; ++i) {
        stem += kHex[digest[static_cast<std::size_t>(i)] >> 4];
        stem += kHex[digest[static_cast<std::size_t>(i)] & 0xf];
    }
    return stem + std::string(kExtension);
}

fnd::FileResult turnOn(const fs::path& bundle) {
    const fnd::Bundle application(bundle);
    const auto executable = application.executablePath();
    if (!executable) return fnd::FileError{"The bundle names no executable: " + bundle.string()};
    if (holdsLineBreak(executable->string())) return fnd::FileError{"A login item cannot start a path with a line break"};
    if (!isUTF8(bundle.string())) {
        return fnd::FileError{"A login item cannot start a path that is not UTF-8: " + bundle.string()};
    }
    const std::string name = application.infoString("CFBundleName").value_or(bundle.stem().string());
    const std::string entry = std::string(kGroup) + "\nType=Application\nName=" + escapeValue(name) +
                              "\nExec=" + escapeValue(quotedExecArgument(executable->string())) + "\n" +
                              std::string(kBundleKey) + "=" + escapeValue(bundle.string()) + "\n";
    const fs::path folder = LoginItemHelper::autostartFolder();
    if (auto error = fnd::createDirectories(folder)) return error;
    return fnd::writeFileAtomically(folder / entryFileName(bundle), entry);
}

fnd::FileResult turnOff(const fs::path& bundle) {
    for (const auto& [file, started] : bundleEntries()) {
        if (started != bundle) continue;
        if (auto error = fnd::removeItem(file)) return error;
    }
    return std::nullopt;
}

}  // namespace

fs::path normalisedBundlePath(const fs::path& path) {
    std::error_code ec;
    fs::path p = path.is_absolute() ? path : fs::absolute(path, ec);
    p = p.lexically_normal();
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

fs::path LoginItemHelper::autostartFolder() { return fnd::userConfigFolder() / "autostart"; }

fnd::FileResult LoginItemHelper::setLaunchAtLogin(const fs::path& bundlePath, bool on) const {
    const fs::path bundle = normalisedBundlePath(bundlePath);
    return on ? turnOn(bundle) : turnOff(bundle);
}

bool LoginItemHelper::launchesAtLogin(const fs::path& bundlePath) const {
    const fs::path bundle = normalisedBundlePath(bundlePath);
    for (const auto& entry : bundleEntries()) {
        if (entry.second == bundle) return true;
    }
    return false;
}

std::vector<fs::path> LoginItemHelper::loginItems() const {
    std::vector<fs::path> bundles;
    for (auto& entry : bundleEntries()) bundles.push_back(std::move(entry.second));
    return bundles;
}

}  // namespace appkit

appkit::LoginItemHelper& loginItemHelper() {
    static auto* helper = new appkit::LoginItemHelper;
    return *helper;
}
