#include "engine/MessageHelperFunctions.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>
#include <mutex>
#include <string_view>
#include <utility>

#include "model/RecordCoding.h"
#include "platform/foundation/KeyedCoding.h"

namespace {

// Seconds from the Unix epoch to the property-list epoch (2001-01-01 UTC).
constexpr double kReferenceDateOffset = 978307200.0;

fnd::Object objectOrNil(const std::optional<std::string>& v) { return v ? fnd::Object(*v) : fnd::Object(); }
fnd::Object objectOrNil(const std::optional<fnd::Data>& v) { return v ? fnd::Object(fnd::Value(*v)) : fnd::Object(); }

std::optional<std::string> stringOrAbsent(const fnd::Object& o) {
    if (const auto* s = o.string()) return *s;
    return std::nullopt;
}

std::optional<fnd::Data> dataOrAbsent(const fnd::Object& o) {
    if (const auto* d = o.data()) return *d;
    return std::nullopt;
}

// A number converts to a Bool only when it is a boolean, 0 or 1.
std::optional<bool> boolOrAbsent(const fnd::Object& o) {
    const auto* v = o.value();
    return v ? records::boolValue(*v) : std::nullopt;
}

std::optional<std::int32_t> int32OrAbsent(const fnd::Object& o) {
    const auto* v = o.value();
    if (v == nullptr || !v->isNumber()) return std::nullopt;
    return v->exactInt32();
}

// The record from the objects its keys decode to (nil for a key that is absent or unreadable).
template <class Decode>
std::shared_ptr<MessageDataClass> messageFromKeys(Decode&& decode) {
    const fnd::Object type = decode("type");
    const fnd::Object time = decode("time");
    if (type.string() == nullptr || time.date() == nullptr) return nullptr;
    auto message = std::make_shared<MessageDataClass>(*type.string());
    message->time = *time.date();
    message->callbackID = stringOrAbsent(decode("callbackID"));
    message->associatedPluginID = stringOrAbsent(decode("pluginID"));
    message->param1 = dataOrAbsent(decode("param1"));
    message->param2 = dataOrAbsent(decode("param2"));
    message->param3 = dataOrAbsent(decode("param3"));
    message->result = boolOrAbsent(decode("result"));
    // The sender's id, never ours: a record without one decodes without one.
    message->sendingPID = int32OrAbsent(decode("sendingPID"));
    return message;
}

// Reading a message straight from its parsed archive, as the keyed unarchiver would read it,
// without setting the unarchiver up: thousands of messages arrive as a long chain loads.
// Only the shape both sides write is read here: the root a record of the message class, each
// key a reference to nothing, a scalar or a date object. Anything else gives no answer and the
// unarchiver reads the archive.
class PlainMessageReader {
public:
    explicit PlainMessageReader(const fnd::Array& objects) : objects_(objects) {}

    std::optional<std::shared_ptr<MessageDataClass>> read(const fnd::Value& root) {
        const auto* uid = root.uid();
        if (uid == nullptr || uid->value == 0 || uid->value >= objects_.size()) return std::nullopt;
        record_ = objects_[uid->value].dictionary();
        const std::string expected = messageClassName();
        if (record_ == nullptr || expected.empty() || className(*record_) != expected) return std::nullopt;
        auto message = messageFromKeys([this](std::string_view key) { return keyObject(key); });
        if (!plain_) return std::nullopt;
        return message;
    }

private:
    // The class name of a record's $class reference; empty when it has none.
    std::string_view className(const fnd::Dictionary& record) const {
        const auto found = record.find("$class");
        if (found == record.end() || found->second.uid() == nullptr) return {};
        const std::uint64_t at = found->second.uid()->value;
        if (at == 0 || at >= objects_.size()) return {};
        const fnd::Value* name = objects_[at].find("$classname");
        return name && name->string() ? std::string_view(*name->string()) : std::string_view();
    }

    // The name under which the registered message class is read, when messages decode to it.
    static std::string messageClassName() {
        const std::string identity(MessageDataClass::kArchiveIdentity);
        const auto cls = fnd::codableClass(identity);
        using Decode = std::shared_ptr<fnd::Codable> (*)(fnd::KeyedUnarchiver&);
        const Decode* decode = cls ? cls->decode.target<Decode>() : nullptr;
        if (decode == nullptr || *decode != &MessageDataClass::decode) return {};
        const std::string name = fnd::archiveClassName(identity);
        return fnd::unarchiveClassIdentity(name) == identity ? name : std::string();
    }

    fnd::Object keyObject(std::string_view key) {
        const auto found = record_->find(fnd::archiveKey(key));
        if (found == record_->end() || found->second.uid() == nullptr) return {};
        const std::uint64_t at = found->second.uid()->value;
        if (at == 0 || at >= objects_.size()) return {};
        const fnd::Value& object = objects_[at];
        using Kind = fnd::Value::Kind;
        switch (object.kind()) {
        case Kind::String:
        case Kind::Data:
        case Kind::Integer:
        case Kind::Real:
        case Kind::Boolean:
        case Kind::Date: return fnd::Object(object);
        case Kind::Dictionary: break;
        default: return {};
        }
        // A date object; any other record is for the unarchiver.
        if (className(*object.dictionary()) == "NSDate") {
            const fnd::Value* seconds = object.find("NS.time");
            const auto time = seconds ? seconds->asDouble() : std::nullopt;
            return time ? fnd::Object(fnd::Value(fnd::Date{*time})) : fnd::Object();
        }
        plain_ = false;
        return {};
    }

    const fnd::Array& objects_;
    const fnd::Dictionary* record_ = nullptr;
    bool plain_ = true;
};

// The message an archive holds, read as KeyedUnarchiver::unarchiveObject reads it; no answer
// where only the unarchiver can tell.
std::optional<std::shared_ptr<MessageDataClass>> readPlainMessage(const fnd::Data& data) {
    const auto archive = fnd::parsePropertyList(data);
    if (!archive) return nullptr;
    const auto* archiver = archive->find("$archiver");
    const auto* version = archive->find("$version");
    const auto* objects = archive->find("$objects");
    const auto* top = archive->find("$top");
    if (!archiver || !archiver->string() || *archiver->string() != "NSKeyedArchiver") return nullptr;
    if (!version || !version->integer() || !objects || !objects->array() || objects->array()->empty()) return nullptr;
    const fnd::Value* root = top ? top->find("root") : nullptr;
    if (!root) return nullptr;
    return PlainMessageReader(*objects->array()).read(*root);
}

}  // namespace

std::optional<EngineWritesTypes> engineWritesType(std::string_view rawValue) {
    for (std::size_t i = 0; i < kEngineWritesTypesRawValues.size(); ++i) {
        if (kEngineWritesTypesRawValues[i] == rawValue) return static_cast<EngineWritesTypes>(i);
    }
    return std::nullopt;
}

MessageDataClass::MessageDataClass(std::string type, std::optional<fnd::Data> param1, std::optional<fnd::Data> param2,
                                   std::optional<fnd::Data> param3)
    : time(fnd::Date::now()),
      type(std::move(type)),
      param1(std::move(param1)),
      param2(std::move(param2)),
      param3(std::move(param3)),
      sendingPID(static_cast<std::int32_t>(::getpid())) {}

void MessageDataClass::encodeWithCoder(fnd::KeyedArchiver& coder) {
    coder.encodeObject(type, "type");
    coder.encodeObject(objectOrNil(callbackID), "callbackID");
    coder.encodeObject(objectOrNil(associatedPluginID), "pluginID");
    coder.encodeObject(fnd::Value(time), "time");
    coder.encodeObject(objectOrNil(param1), "param1");
    coder.encodeObject(objectOrNil(param2), "param2");
    coder.encodeObject(objectOrNil(param3), "param3");
    coder.encodeObject(result ? fnd::Object(fnd::Value(*result)) : fnd::Object(), "result");
    coder.encodeObject(sendingPID ? fnd::Object(fnd::Value(*sendingPID)) : fnd::Object(), "sendingPID");
}

std::shared_ptr<fnd::Codable> MessageDataClass::decode(fnd::KeyedUnarchiver& coder) {
    return messageFromKeys([&coder](std::string_view key) { return coder.decodeObject(key); });
}

void registerEngineMessageClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        fnd::registerCodableClass({std::string(MessageDataClass::kArchiveIdentity), false, &MessageDataClass::decode});
    });
}

std::optional<fnd::Data> archivedMessageData(const std::shared_ptr<MessageDataClass>& message) {
    registerEngineMessageClasses();
    return fnd::KeyedArchiver::archivedData(fnd::Object(message));
}

std::shared_ptr<MessageDataClass> unarchiveMessage(const fnd::Data& data) {
    registerEngineMessageClasses();
    try {
        if (auto message = readPlainMessage(data)) return std::move(*message);
    } catch (const std::exception&) {
        // Out of memory on the way: the unarchiver says so in the log.
    }
    const auto root = fnd::KeyedUnarchiver::unarchiveObject(data);
    return root ? root->as<MessageDataClass>() : nullptr;
}

std::string shortDateString(fnd::Date date) {
    const double unixSeconds = std::floor(date.secondsSinceReferenceDate + kReferenceDateOffset);
    // Far outside any calendar a formatter shows; converting it would overflow time_t.
    if (!std::isfinite(unixSeconds) || std::fabs(unixSeconds) > 1e15) return {};
    const auto seconds = static_cast<std::time_t>(unixSeconds);
    tzset();  // the zone in force now, as a new formatter would take it
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return {};
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
    return text;
}
