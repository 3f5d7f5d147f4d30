#include "engine/MessageHelperFunctions.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <utility>

#include "model/RecordCoding.h"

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
    const fnd::Object type = coder.decodeObject("type");
    const fnd::Object time = coder.decodeObject("time");
    if (type.string() == nullptr || time.date() == nullptr) return nullptr;
    auto message = std::make_shared<MessageDataClass>(*type.string());
    message->time = *time.date();
    message->callbackID = stringOrAbsent(coder.decodeObject("callbackID"));
    message->associatedPluginID = stringOrAbsent(coder.decodeObject("pluginID"));
    message->param1 = dataOrAbsent(coder.decodeObject("param1"));
    message->param2 = dataOrAbsent(coder.decodeObject("param2"));
    message->param3 = dataOrAbsent(coder.decodeObject("param3"));
    message->result = boolOrAbsent(coder.decodeObject("result"));
    // The sender's id, never ours: a record without one decodes without one.
    message->sendingPID = int32OrAbsent(coder.decodeObject("sendingPID"));
    return message;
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
