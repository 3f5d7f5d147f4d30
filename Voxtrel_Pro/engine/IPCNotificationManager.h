// The application-wide registry through which engine messages reach the objects that want
// them: an object registers itself once per message name and is called for every received
// message of that name whose plug-in id equals its own.
#pragma once

#include <any>
#include <cstdint>
#include <list>
#include <memory>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/MessageHelperFunctions.h"

class IPCNotification;
class _IPCNotificationManager;
namespace ipcregistry {
struct Filed;
}

// The role of an object that receives engine messages.
class IPCNotificationListener {
public:
    virtual ~IPCNotificationListener() = default;
    IPCNotificationListener(const IPCNotificationListener&) = delete;
    IPCNotificationListener& operator=(const IPCNotificationListener&) = delete;

    // Matched against the message's plug-in id; the empty string matches messages without one.
    // Read on the connection's queue while the owner may set it elsewhere, so both ids are
    // kept under a lock. The registries file a registration under the id its listener has when
    // it is added, and again whenever this setter changes it: an override that changes what
    // associatedPluginID returns passes the new id on to this setter.
    virtual std::string associatedPluginID() const;
    virtual void setAssociatedPluginID(std::string id);
    // Carried by every listener; the registry never reads it.
    virtual std::string associatedPresetID() const;
    virtual void setAssociatedPresetID(std::string id);
    // Handles one message for the given registration, on the connection's queue. A listener
    // that answers a request returns a bool; the others return nothing (an empty any).
    virtual std::any receiveMessage(const std::shared_ptr<MessageDataClass>& message,
                                    const std::shared_ptr<IPCNotification>& notification) = 0;

protected:
    // Both ids empty: the listener hears the messages that concern no stage.
    IPCNotificationListener() = default;
    IPCNotificationListener(std::string pluginID, std::string presetID);
    // Sets the ids kept here, as the two setters above would, reading them first under one lock:
    // ids already held are neither copied nor set again (an owner that follows its own ids calls
    // this at every change of them, for every one of its listeners).
    void followIDs(std::string_view pluginID, std::string_view presetID);

private:
    friend class _IPCNotificationManager;
    // Tells the registries that hold a registration of this listener of its new plug-in id.
    void refileEverywhere(std::unique_lock<std::mutex> ids);

    mutable std::mutex idsLock_;
    std::string associatedPluginID_;
    std::string associatedPresetID_;
    // The registries that hold a registration of this listener, told when the plug-in id changes,
    // each with where it files them: found from the listener, not looked up among tens of
    // thousands of listeners.
    std::vector<std::pair<_IPCNotificationManager*, ipcregistry::Filed*>> registries_;
};

// One registration. The registry holds it, and through it the listener, strongly; the
// listener keeps only a weak reference to it, which reads as none once it is removed.
class IPCNotification {
public:
    // A fresh uuid; does not register.
    IPCNotification(std::shared_ptr<IPCNotificationListener> listener, EngineWritesTypes listenType);

    // The fresh id (newIdentifier): the digest of the date it was made at and of its random
    // number. Tens of thousands of rows register and the id is seldom read, so the digest is
    // taken when it is read; the same each time.
    std::string uuid() const;
    const std::shared_ptr<IPCNotificationListener> listener;  // may be null
    const EngineWritesTypes listenType;

    // Equal uuids: the digested text is the date to the second followed by the number, so equal
    // ids are those made of the same second and number.
    friend bool operator==(const IPCNotification& a, const IPCNotification& b) {
        return a.madeSecond_ == b.madeSecond_ && a.random_ == b.random_ && a.listenType == b.listenType;
    }

private:
    double madeSecond_;  // whole seconds since the reference date
    std::uint32_t random_;
};

namespace ipcregistry {

// The registrations that one message can match: one name, one plug-in id, by their place in
// the list. A chain of thousands of stages has tens of thousands of registrations, so a
// message looks only at its own bucket.
using Bucket = std::map<std::uint64_t, std::shared_ptr<IPCNotification>>;

// Where one listener's registrations are filed in one registry: the id they are filed under,
// and the name and place of each. Held by the registry, under its lock.
struct Filed {
    struct Entry {
        EngineWritesTypes type;
        Bucket::iterator at;  // in the bucket of this name and pluginID; the key is its place
    };
    IPCNotificationListener* listener = nullptr;  // none for registrations without a listener
    std::string pluginID;
    std::vector<Entry> entries;
    std::list<Filed>::iterator self;  // its place in the registry's list
};

}  // namespace ipcregistry

// Whether the registration wants the message: its name is in the vocabulary and is the one
// registered for, and the plug-in ids are equal (absent counts as empty on both sides).
bool listenerMatches(const IPCNotification& registration, const MessageDataClass& message);

class _IPCNotificationManager {
public:
    _IPCNotificationManager() = default;
    ~_IPCNotificationManager();
    _IPCNotificationManager(const _IPCNotificationManager&) = delete;
    _IPCNotificationManager& operator=(const _IPCNotificationManager&) = delete;

    // Appends; the same registration added twice is called twice.
    void addListener(std::shared_ptr<IPCNotification> registration);
    // Removes every registration equal to this one; null or unknown changes nothing.
    void removeListener(const std::shared_ptr<IPCNotification>& registration);
    // Calls every matching listener in list order and returns the answer of a single match;
    // nothing when none or several match. Listeners run after the lock is released, so they
    // may add or remove registrations themselves.
    std::any dispatchMessage(const std::shared_ptr<MessageDataClass>& message);
    // A copy of the list as it is now.
    std::vector<std::shared_ptr<IPCNotification>> IPCListeners() const;

private:
    friend class IPCNotificationListener;

    struct IDHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>()(id); }
    };
    using Bucket = ipcregistry::Bucket;
    using Filed = ipcregistry::Filed;
    using BucketsByID = std::unordered_map<std::string, Bucket, IDHash, std::equal_to<>>;

    // The listener's filing here, or none; the caller holds the listener's ids lock.
    Filed* filingIn(const IPCNotificationListener& listener) const;
    // The same, taking the listener's ids lock, under the registry's.
    Filed* filingOf(IPCNotificationListener& listener);
    // Takes this registry off the listener's list, under the listener's ids lock.
    void forgetListener(IPCNotificationListener& listener);
    Filed& newFiling(IPCNotificationListener* listener);

    // Files the listener's registrations again under its id as it is now.
    void refile(IPCNotificationListener& listener);

    mutable std::mutex lock_;
    std::uint64_t nextPlace_ = 0;
    std::unordered_map<EngineWritesTypes, BucketsByID> buckets_;
    std::list<Filed> filings_;
    Filed* unlistened_ = nullptr;  // the filing of registrations without a listener
};

// The application's one registry, made empty on first use.
_IPCNotificationManager& sharedIPCNotificationManager();
