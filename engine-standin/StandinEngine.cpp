#include "engine-standin/StandinEngine.h"

#include <utility>

namespace engine {

StandinEngine::StandinEngine(std::shared_ptr<xpc::ProtocolApplicationEngine> application, std::unique_ptr<ReceiveLog> log)
    : application_(std::move(application)), log_(std::move(log)) {}

void StandinEngine::announce() {
    auto hello = std::make_shared<MessageDataClass>(std::string(rawValue(EngineWritesTypes::engineConnectionEstablished)));
    if (auto data = archivedMessageData(hello); data && application_) application_->sendDataWithData(std::move(*data));
}

void StandinEngine::sendDataWithData(fnd::Data data) {
    if (log_) log_->record("sendDataWithData:", &data);
    auto message = unarchiveMessage(data);  // data that holds no message is only recorded
    std::lock_guard lock(m_);
    received_.push_back(std::move(data));
    if (message) decoded_.push_back(std::move(message));
}

void StandinEngine::setProcessPresetWithPreset(fnd::Data preset) {
    if (log_) log_->record("setProcessPresetWithPreset:", &preset);
    std::lock_guard lock(m_);
    preset_ = std::move(preset);
}

void StandinEngine::getProcessPresetWithPreset(xpc::PresetReply reply) {
    if (log_) log_->record("getProcessPresetWithPreset:");
    reply(currentPreset());
}

std::vector<fnd::Data> StandinEngine::receivedMessages() const {
    std::lock_guard lock(m_);
    return received_;
}

std::vector<std::shared_ptr<MessageDataClass>> StandinEngine::decodedMessages() const {
    std::lock_guard lock(m_);
    return decoded_;
}

fnd::Data StandinEngine::currentPreset() const {
    std::lock_guard lock(m_);
    return preset_;
}

}  // namespace engine
