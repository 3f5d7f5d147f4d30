// A device that an audio-server plug-in publishes, as the simulated server shows it beside the
// hardware. Property calls go to the plug-in with their addresses and values converted; what the
// server answers for every device itself ('slay', 'name', 'fsiz', and the device-level 'volm',
// 'mute' and 'ssrc' that stand for the plug-in's control objects) is built from the plug-in's
// objects; the plug-in's change reports come back as the device's notifications; and clients
// and their IO go through the plug-in host.
//
// Internal to the simulated server: PlugInDeviceProvider makes these.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/coreaudio/AudioDeviceObject.h"

namespace asp {
class PlugInHost;
struct PropertyChange;
}  // namespace asp

namespace ca {

class PlugInDevice final : public AudioDeviceObject {
public:
    // The plug-in's device object, hosted by an initialised host; IO cycles of bufferFrames.
    PlugInDevice(std::shared_ptr<asp::PlugInHost> host, AudioObjectID plugInDevice, UInt32 bufferFrames);

    // A change the plug-in reported, about any of its objects: what concerns this device
    // becomes its notification. Called on the plug-in's threads; never calls the plug-in.
    void plugInPropertiesChanged(const asp::PropertyChange& change);
    // The host performed a configuration change of a device of the plug-in: reports what
    // changed for this one (its rate, its channels). Called on the host's control thread.
    void configurationChanged(AudioObjectID plugInDevice);
    // Ends every client's IO and removes the clients, as when the server goes away.
    void removeClients();

    void attach(AudioObjectID id, PropertyChangeSink& sink) override;
    void detach() override;
    bool hasProperty(const AudioObjectPropertyAddress& address) const override;
    OSStatus isPropertySettable(const AudioObjectPropertyAddress& address, bool& settable) const override;
    OSStatus getPropertyData(const AudioObjectPropertyAddress& address, const PropertyValue* qualifier,
                             PropertyValue& data) const override;
    OSStatus setPropertyData(const AudioObjectPropertyAddress& address, const PropertyValue* qualifier,
                             const PropertyValue& data) override;

    OSStatus addClient(pid_t pid, const std::string& bundleID, UInt32& clientID) override;
    OSStatus removeClient(UInt32 clientID) override;
    OSStatus startIO(UInt32 clientID, bool reads, bool plays, IOProc proc) override;
    OSStatus stopIO(UInt32 clientID) override;
    OSStatus runIOCycle() override;

private:
    enum class Role { InputStream, OutputStream, Volume, Mute, DataSource };
    struct Member {
        Role role;
        AudioObjectPropertyScope scope;
        AudioObjectPropertyElement element;
    };
    // The device's objects as the plug-in lists them, read when made and after each
    // configuration change, so that change reports are mapped without calling the plug-in.
    struct Objects {
        std::map<AudioObjectID, Member> members;
        std::set<AudioObjectPropertySelector> propertyLists;  // custom properties of property-list data
        Float64 rate = 0;
        UInt32 inputChannels = 0;
        UInt32 outputChannels = 0;
    };

    Objects readObjects() const;
    Objects objects() const;
    bool isPropertyList(AudioObjectPropertySelector selector) const;
    // The control object standing for a device-level 'volm', 'mute' or 'ssrc'; 0 when none.
    AudioObjectID control(const AudioObjectPropertyAddress& address) const;
    UInt32 channels(const Objects& objects, AudioObjectPropertyScope scope) const;
    OSStatus read(AudioObjectID object, const AudioObjectPropertyAddress& address, PropertyValue& data) const;
    OSStatus write(AudioObjectID object, const AudioObjectPropertyAddress& address, const PropertyValue& data);
    // Keeps the application's volume curve for the virtual device in the plug-in's storage.
    OSStatus keepVolumeCurve(const PropertyValue& data);
    bool isEngineDevice() const;
    bool ownsClient(UInt32 clientID) const;

    const std::shared_ptr<asp::PlugInHost> host_;
    const AudioObjectID plugInID_;
    const UInt32 bufferFrames_;

    mutable std::mutex objectsMutex_;
    Objects objects_;

    mutable std::mutex clientsMutex_;
    std::set<UInt32> clients_;

    PropertyChangeReporter reporter_;
};

}  // namespace ca
