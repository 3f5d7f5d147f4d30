// Test-only records for the keyed-archive suites.
#pragma once

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

#include <memory>
#include <string>
#include <vector>

namespace testrecords {

// The packet record's shape: "packet" as an array of numbers, "endPoint" as text.
struct Packet : fnd::Codable {
    // The same constant serves classIdentity and registerAll, so the two can't drift apart. The
    // name stored in an archive may differ: archive_bytes_test.cpp maps this identity to another
    // class name for writing and back for reading.
    static constexpr std::string_view kArchiveIdentity = "MyMidiPacket";
    std::vector<std::uint8_t> packet;
    std::string endpoint;

    Packet(std::vector<std::uint8_t> p, std::string e) : packet(std::move(p)), endpoint(std::move(e)) {}
    std::string_view classIdentity() const override { return kArchiveIdentity; }
    void encodeWithCoder(fnd::KeyedArchiver& coder) override {
        fnd::Array bytes;
        // Each byte is widened to an int, so {0xB0, 5, 64} becomes the list 176, 5, 64.
        for (auto b : packet) bytes.emplace_back(static_cast<int>(b));
        coder.encodeObject(fnd::Value(bytes), "packet");
        coder.encodeObject(endpoint, "endPoint");
    }
    // Decoding a Packet doesn't fail on bad content: a missing endpoint becomes "", and a missing
    // or non-array "packet" leaves the bytes empty.
    static std::shared_ptr<fnd::Codable> decode(fnd::KeyedUnarchiver& coder) {
        auto p = std::make_shared<Packet>(std::vector<std::uint8_t>{}, coder.decodeString("endPoint").value_or(""));
        if (auto list = coder.decodePropertyList("packet"); list && list->array()) {
            for (const auto& b : *list->array()) {
                auto v = b.exactUInt32();
                // The cast below would wrap a larger number, turning 256 into 0. One bad element
                // empties the whole packet, so 1, 2, 300 gives no bytes rather than a message cut
                // to 1, 2.
                if (!v || *v > 255) {
                    p->packet.clear();
                    break;
                }
                p->packet.push_back(static_cast<std::uint8_t>(*v));
            }
        }
        return p;
    }
};

// A record using every coder call; "name" is required.
struct Node : fnd::Codable {
    static constexpr std::string_view kArchiveIdentity = "TestNode";
    std::string name;
    std::int32_t count = 0;
    std::int64_t big = 0;
    bool flag = false;
    float ratio = 0;
    double weight = 0;
    fnd::Point corner;
    std::vector<std::shared_ptr<Node>> children;
    // An owning pointer that may form a loop, even to the node itself. Such a loop keeps its nodes
    // alive until someone resets a link, as the tests do after each graph.
    std::shared_ptr<Node> link;
    fnd::Object extra;
    std::string dollar;  // written under "$class", which the archive must keep apart from its own
    // Set only by decode and not archived. It tells a "link" key that was present from one that
    // was absent, which a null link alone can't show.
    bool hadLinkKey = false;

    explicit Node(std::string n) : name(std::move(n)) {}
    std::string_view classIdentity() const override { return kArchiveIdentity; }
    // The digests in archive_bytes_test.cpp cover what these calls write, so a change of key or
    // value kind here shows up there.
    void encodeWithCoder(fnd::KeyedArchiver& coder) override {
        coder.encodeObject(name, "name");
        coder.encodeInt32(count, "count");
        coder.encodeInt64(big, "big");
        coder.encodeBool(flag, "flag");
        coder.encodeFloat(ratio, "ratio");
        coder.encodeDouble(weight, "weight");
        coder.encodePoint(corner, "corner");
        fnd::Object::Array kids(children.begin(), children.end());
        coder.encodeObject(kids, "children");
        coder.encodeObject(link, "link");
        coder.encodeObject(extra, "extra");
        // An empty text writes no key, and decode's fallback to "" restores the same value.
        if (!dollar.empty()) coder.encodeObject(dollar, "$class");
    }
    static std::shared_ptr<fnd::Codable> decode(fnd::KeyedUnarchiver& coder) {
        auto name = coder.decodeString("name");
        if (!name) return nullptr;
        auto n = std::make_shared<Node>(*name);
        n->count = coder.decodeInt32("count");
        n->big = coder.decodeInt64("big");
        n->flag = coder.decodeBool("flag");
        n->ratio = coder.decodeFloat("ratio");
        n->weight = coder.decodeDouble("weight");
        n->corner = coder.decodePoint("corner");
        // Both classes are named because the value is an array whose elements are Nodes.
        auto kids = coder.decodeObjectOfClasses({fnd::classes::NSArray, kArchiveIdentity}, "children");
        // A value that is no array gives no children, and an element that is no Node is skipped,
        // so the list can come back shorter.
        if (const auto* list = kids.array())
            for (const auto& k : *list)
                if (auto child = k.as<Node>()) n->children.push_back(child);
        n->hadLinkKey = coder.containsValueForKey("link");
        n->link = coder.decodeObjectOfClass<Node>("link");
        // Read without a class list, since extra may hold a record, a rect, a URL or a plain
        // value.
        n->extra = coder.decodeObject("extra");
        n->dollar = coder.decodeString("$class").value_or("");
        return n;
    }
};

// A record without secure-coding support, like the engine message.
struct Insecure : fnd::Codable {
    static constexpr std::string_view kArchiveIdentity = "TestInsecure";
    std::string text;
    explicit Insecure(std::string t) : text(std::move(t)) {}
    std::string_view classIdentity() const override { return kArchiveIdentity; }
    void encodeWithCoder(fnd::KeyedArchiver& coder) override { coder.encodeObject(text, "text"); }
    static std::shared_ptr<fnd::Codable> decode(fnd::KeyedUnarchiver& coder) {
        return std::make_shared<Insecure>(coder.decodeString("text").value_or(""));
    }
};

// Carries another archive as data, as the shortcut records carry their packets.
struct Envelope : fnd::Codable {
    static constexpr std::string_view kArchiveIdentity = "TestEnvelope";
    fnd::Data inner;
    explicit Envelope(fnd::Data d) : inner(std::move(d)) {}
    std::string_view classIdentity() const override { return kArchiveIdentity; }
    void encodeWithCoder(fnd::KeyedArchiver& coder) override { coder.encodeObject(fnd::Value(inner), "inner"); }
    static std::shared_ptr<fnd::Codable> decode(fnd::KeyedUnarchiver& coder) {
        auto data = coder.decodeData("inner");
        if (!data) return nullptr;
        // The inner archive must itself decode, or the envelope is no envelope.
        auto inner = fnd::KeyedUnarchiver::unarchiveObject(*data);
        // The decoded object serves only as a check; the envelope keeps the original bytes, so
        // encoding it again writes the same inner data.
        if (!inner) return nullptr;
        return std::make_shared<Envelope>(*data);
    }
};

// Run this before decoding these records, as ArchiveBytes does in its suite setup. The flag states
// secure-coding support: with false, a graph holding an Insecure record is refused when archived
// securely and accepted otherwise.
inline void registerAll() {
    fnd::registerCodableClass({std::string(Packet::kArchiveIdentity), true, &Packet::decode});
    fnd::registerCodableClass({std::string(Node::kArchiveIdentity), true, &Node::decode});
    fnd::registerCodableClass({std::string(Insecure::kArchiveIdentity), false, &Insecure::decode});
    fnd::registerCodableClass({std::string(Envelope::kArchiveIdentity), true, &Envelope::decode});
}

}  // namespace testrecords
