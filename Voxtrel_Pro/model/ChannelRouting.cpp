#include "model/ChannelRouting.h"

#include <algorithm>
#include <limits>

#include "model/RecordCoding.h"

namespace {

std::optional<ChannelRouting::Routing> routingFromValue(const fnd::Value& value) {
    const auto* dict = value.dictionary();
    if (!dict) return std::nullopt;
    ChannelRouting::Routing routing;
    for (const auto& [key, lists] : *dict) {
        if (!lists.array()) return std::nullopt;
        auto& out = routing[key];
        for (const auto& list : *lists.array()) {
            if (!list.array()) return std::nullopt;
            std::vector<int> pair;
            for (const auto& n : *list.array()) {
                auto i = n.exactInt64();
                if (!i || *i < std::numeric_limits<int>::min() || *i > std::numeric_limits<int>::max())
                    return std::nullopt;
                pair.push_back(static_cast<int>(*i));
            }
            out.push_back(std::move(pair));
        }
    }
    return routing;
}

}  // namespace

std::shared_ptr<ChannelRouting> ChannelRouting::initWithRouting(std::optional<Routing> routing) {
    if (!routing) {
        const std::vector<std::vector<int>> pairs{{0, 0}, {1, 1}};
        routing = Routing{{"input", pairs}, {"output", pairs}};
    }
    return std::shared_ptr<ChannelRouting>(new ChannelRouting(std::move(*routing)));
}

void ChannelRouting::toggle(bool isInput, const std::vector<int>& pair) {
    auto& list = routing[isInput ? "input" : "output"];
    auto it = std::find(list.begin(), list.end(), pair);
    if (it != list.end()) {
        list.erase(it);
    } else {
        list.push_back(pair);
    }
}

void ChannelRouting::encodeWithCoder(fnd::KeyedArchiver& coder) {
    fnd::Dictionary dict;
    for (const auto& [key, lists] : routing) {
        fnd::Array out;
        for (const auto& list : lists) {
            fnd::Array pair(list.begin(), list.end());
            out.emplace_back(std::move(pair));
        }
        dict.emplace(key, std::move(out));
    }
    coder.encodeObject(fnd::Value(std::move(dict)), "routing");
}

std::shared_ptr<fnd::Codable> ChannelRouting::decode(fnd::KeyedUnarchiver& coder) {
    auto value = records::decodePlainValue(coder, "routing");
    auto routing = value ? routingFromValue(*value) : std::nullopt;
    return std::shared_ptr<ChannelRouting>(new ChannelRouting(routing.value_or(Routing{})));
}
