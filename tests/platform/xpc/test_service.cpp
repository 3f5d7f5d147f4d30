// A small service for the connection's tests, launched as a real child process. It echoes
// every message back to the application, except these commands:
//   "big:<n>"  answers with n bytes
//   "ask"      asks the application for its preset and sends back "answer:" + the preset
//   "sockets"  answers "sockets:<n>", the number of socket descriptors it holds
// It stores the preset it is given and answers preset requests with it, except that it never
// answers while the preset is "never". With VX_XPC_TEST_SET_UP naming a file, it creates that
// file once it has set itself up.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/xpc/Service.h"

namespace {

fnd::Data bytes(const std::string& s) { return fnd::Data(s.begin(), s.end()); }

int socketCount() {
    int count = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkError;
        const auto target = std::filesystem::read_symlink(entry.path(), linkError).string();
        if (!linkError && target.rfind("socket:", 0) == 0) ++count;
    }
    return count;
}

class EchoService final : public xpc::ProtocolApplicationEngine {
public:
    explicit EchoService(std::shared_ptr<xpc::ProtocolApplicationEngine> app) : app_(std::move(app)) {}

    void sendDataWithData(fnd::Data data) override {
        const std::string text(data.begin(), data.end());
        if (text.rfind("big:", 0) == 0) {
            app_->sendDataWithData(fnd::Data(std::stoul(text.substr(4)), 'x'));
        } else if (text == "ask") {
            auto app = app_;
            app_->getProcessPresetWithPreset([app](fnd::Data preset) {
                app->sendDataWithData(bytes("answer:" + std::string(preset.begin(), preset.end())));
            });
        } else if (text == "sockets") {
            app_->sendDataWithData(bytes("sockets:" + std::to_string(socketCount())));
        } else {
            app_->sendDataWithData(std::move(data));
        }
    }

    void setProcessPresetWithPreset(fnd::Data preset) override {
        std::lock_guard lock(m_);
        preset_ = std::move(preset);
    }

    void getProcessPresetWithPreset(xpc::PresetReply reply) override {
        std::lock_guard lock(m_);
        if (preset_ == bytes("never")) {
            held_.push_back(std::move(reply));
        } else {
            reply(preset_);
        }
    }

private:
    std::shared_ptr<xpc::ProtocolApplicationEngine> app_;
    std::mutex m_;
    fnd::Data preset_;
    std::vector<xpc::PresetReply> held_;
};

}  // namespace

int main() {
    std::shared_ptr<EchoService> service;
    return xpc::runService([&service](xpc::Connection& connection) {
        service = std::make_shared<EchoService>(connection.remoteObjectProxy());
        connection.setExportedObject(service);
        if (const char* mark = std::getenv("VX_XPC_TEST_SET_UP")) std::ofstream{mark};
    });
}
