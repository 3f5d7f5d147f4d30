// The plug-in interface declares its names at global scope and the audio object API declares
// the same names in ca: inside namespace ca the API's win, and the plug-in's are written ::name.
#include "platform/coreaudio/PlugInDevice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/audioserverplugin/PlugInHost.h"
#include "platform/audioserverplugin/PlugInStorage.h"
#include "platform/audioserverplugin/PropertyListBridge.h"
#include "platform/coreaudio/PlugInDeviceProvider.h"

namespace ca {
namespace {

::AudioObjectPropertyAddress toPlugIn(const AudioObjectPropertyAddress& a) { return {a.mSelector, a.mScope, a.mElement}; }

// The two address types have the same fields but are distinct to the compiler, so they are
// converted one field at a time in both directions.
AudioObjectPropertyAddress fromPlugIn(const ::AudioObjectPropertyAddress& a) {
    return {a.mSelector, a.mScope, a.mElement};
}

AudioObjectPropertyAddress objectAddress(AudioObjectPropertySelector selector,
                                         AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) {
    return {selector, scope, kAudioObjectPropertyElementMain};
}

// The global scope is no direction, so a property that exists per direction is unknown there.
bool isDirection(AudioObjectPropertyScope scope) {
    return scope == kAudioObjectPropertyScopeInput || scope == kAudioObjectPropertyScopeOutput;
}

// How the data of a property the plug-in answers travels: the plug-in's bytes and the API's
// typed value. Only properties that mean something outside the plug-in are passed on (object
// lists such as 'stm#' or 'ownd' hold the plug-in's own ids).
enum class Kind { None, Number, Real64, Text, Numbers, Ranges, PropertyList };

// The kind fixes how read() decodes the plug-in's bytes, so a selector listed under Number must
// carry a 32-bit integer and one under Real64 a 64-bit float. A selector that is not listed is
// hidden by hasProperty() unless the plug-in declares it as a custom property list.
Kind kindOf(AudioObjectPropertySelector selector) {
    switch (selector) {
        case ::kAudioDevicePropertySafetyOffset:
        case ::kAudioDevicePropertyLatency:
        case ::kAudioDevicePropertyTransportType:
        case ::kAudioDevicePropertyClockDomain:
        case ::kAudioDevicePropertyDeviceIsAlive:
        case ::kAudioDevicePropertyDeviceIsRunning:
        case ::kAudioDevicePropertyDeviceCanBeDefaultDevice:
        case ::kAudioDevicePropertyDeviceCanBeDefaultSystemDevice:
        case ::kAudioDevicePropertyIsHidden:
        case ::kAudioDevicePropertyZeroTimeStampPeriod: return Kind::Number;
        case ::kAudioDevicePropertyNominalSampleRate: return Kind::Real64;
        case ::kAudioDevicePropertyDeviceUID:
        case ::kAudioDevicePropertyModelUID:
        case ::kAudioObjectPropertyName:
        case ::kAudioObjectPropertyManufacturer: return Kind::Text;
        case ::kAudioDevicePropertyPreferredChannelsForStereo: return Kind::Numbers;
        case ::kAudioDevicePropertyAvailableNominalSampleRates: return Kind::Ranges;
        default: return Kind::None;
    }
}

// The device-level properties that the server answers for the plug-in's control objects, and
// the control property each one stands for.
AudioObjectPropertySelector controlSelector(AudioObjectPropertySelector selector) {
    // Callers come here only with the three selectors below; 0 stands for no control property.
    switch (selector) {
        case kAudioDevicePropertyVolumeScalar: return ::kAudioLevelControlPropertyScalarValue;
        case kAudioDevicePropertyMute: return ::kAudioBooleanControlPropertyValue;
        case kAudioDevicePropertyDataSource: return ::kAudioSelectorControlPropertyCurrentItem;
        default: return 0;
    }
}

// Takes over a +1 object the plug-in handed out.
vxcf::Ref<CFTypeRef> adopt(CFTypeRef object) { return vxcf::Ref<CFTypeRef>(object); }

// A fixed-size value, as the plug-in writes it.
template <class T>
OSStatus fixed(const asp::PlugInHost& host, AudioObjectID object, const AudioObjectPropertyAddress& address, T& value) {
    return host.get(object, toPlugIn(address), value);
}

// A list, as far as the plug-in fills it.
template <class T>
OSStatus list(const asp::PlugInHost& host, AudioObjectID object, const AudioObjectPropertyAddress& address,
              std::vector<T>& values) {
    const ::AudioObjectPropertyAddress a = toPlugIn(address);
    UInt32 size = 0;
    if (OSStatus status = host.getPropertyDataSize(object, a, size)) return status;
    // Only whole elements count: an announced size of 10 bytes gives two UInt32 values, and the
    // size offered to the plug-in becomes 8.
    values.assign(size / sizeof(T), T{});
    size = static_cast<UInt32>(values.size() * sizeof(T));
    if (OSStatus status = host.getPropertyData(object, a, values.data(), size)) return status;
    // The plug-in may fill less than it announced: 12 bytes announced and 8 written leave two
    // UInt32 values instead of a third that is zero.
    values.resize(size / sizeof(T));
    return kAudioHardwareNoError;
}

// An error gives an empty list, so a plug-in that does not answer for its streams or controls is
// treated like one that has none.
std::vector<AudioObjectID> idList(const asp::PlugInHost& host, AudioObjectID object,
                                  const AudioObjectPropertyAddress& address) {
    std::vector<AudioObjectID> ids;
    if (list(host, object, address, ids) != kAudioHardwareNoError) ids.clear();
    return ids;
}

// Keeps the order of first appearance. Several plug-in properties can stand for one device
// property, and listeners should hear of it once per batch.
void addOnce(std::vector<AudioObjectPropertyAddress>& addresses, const AudioObjectPropertyAddress& a) {
    if (std::find(addresses.begin(), addresses.end(), a) == addresses.end()) addresses.push_back(a);
}

}  // namespace

// readObjects() already runs in the initializer list and uses host_ and plugInID_, so both must be
// declared before objects_ in the class.
PlugInDevice::PlugInDevice(std::shared_ptr<asp::PlugInHost> host, AudioObjectID plugInDevice, UInt32 bufferFrames)
    : host_(std::move(host)), plugInID_(plugInDevice), bufferFrames_(bufferFrames), objects_(readObjects()) {}

// MARK: the plug-in's objects

PlugInDevice::Objects PlugInDevice::readObjects() const {
    // The table is built in a local object without taking objectsMutex_, since every entry needs
    // calls into the plug-in. The caller decides when it replaces objects_.
    Objects objects;
    for (AudioObjectPropertyScope scope : {kAudioObjectPropertyScopeInput, kAudioObjectPropertyScopeOutput}) {
        const Role role = scope == kAudioObjectPropertyScopeInput ? Role::InputStream : Role::OutputStream;
        // The scope in the address selects the streams of one direction, and the role recorded
        // here is how later code tells inputs from outputs without asking again.
        for (AudioObjectID stream : idList(*host_, plugInID_, objectAddress(::kAudioDevicePropertyStreams, scope)))
            objects.members[stream] = {role, scope, kAudioObjectPropertyElementMain};
    }
    for (AudioObjectID control : idList(*host_, plugInID_, objectAddress(::kAudioObjectPropertyControlList))) {
        UInt32 cls = 0, scope = 0, element = 0;
        // Any status other than zero ends the chain, so a control enters the table only when its
        // class, scope and element are all known.
        if (fixed(*host_, control, objectAddress(::kAudioObjectPropertyClass), cls) ||
            fixed(*host_, control, objectAddress(::kAudioControlPropertyScope), scope) ||
            fixed(*host_, control, objectAddress(::kAudioControlPropertyElement), element)) {
            continue;  // a control that answers nothing stands for nothing
        }
        // Classes are compared exactly. A control of another class stays out of the table, so it
        // backs no device property and its notifications are dropped.
        if (cls == ::kAudioVolumeControlClassID) objects.members[control] = {Role::Volume, scope, element};
        if (cls == ::kAudioMuteControlClassID) objects.members[control] = {Role::Mute, scope, element};
        if (cls == ::kAudioDataSourceControlClassID) objects.members[control] = {Role::DataSource, scope, element};
    }
    std::vector<AudioServerPlugInCustomPropertyInfo> custom;
    // Only custom properties whose data is a property list are remembered. Others stay unknown to
    // hasProperty() and read(), because no kind describes their bytes.
    if (list(*host_, plugInID_, objectAddress(::kAudioObjectPropertyCustomPropertyInfoList), custom) == 0) {
        for (const auto& info : custom)
            if (info.mPropertyDataType == ::kAudioServerPlugInCustomPropertyDataTypeCFPropertyList)
                objects.propertyLists.insert(info.mSelector);
    }
    fixed(*host_, plugInID_, objectAddress(::kAudioDevicePropertyNominalSampleRate), objects.rate);
    // The channel totals come last because channels() walks the members collected above. They are
    // kept so that configurationChanged() can compare them with the totals after a change.
    objects.inputChannels = channels(objects, kAudioObjectPropertyScopeInput);
    objects.outputChannels = channels(objects, kAudioObjectPropertyScopeOutput);
    return objects;
}

// Returns a copy, so a caller can walk the table and ask the plug-in about each entry without
// holding the lock, even while configurationChanged() replaces objects_.
PlugInDevice::Objects PlugInDevice::objects() const {
    std::lock_guard lock(objectsMutex_);
    return objects_;
}

bool PlugInDevice::isPropertyList(AudioObjectPropertySelector selector) const {
    std::lock_guard lock(objectsMutex_);
    return objects_.propertyLists.contains(selector);
}

// Finds the plug-in's control behind a device-level property. Scope and element must both match:
// with volume controls on output elements 1 and 2 only, a request for element 0 gives
// kAudioObjectUnknown, which callers report as an unknown property.
AudioObjectID PlugInDevice::control(const AudioObjectPropertyAddress& a) const {
    // Every selector other than volume and mute falls through to the data source, so callers must
    // pass one of the three.
    const Role wanted = a.mSelector == kAudioDevicePropertyVolumeScalar ? Role::Volume
                        : a.mSelector == kAudioDevicePropertyMute       ? Role::Mute
                                                                        : Role::DataSource;
    std::lock_guard lock(objectsMutex_);
    for (const auto& [id, member] : objects_.members)
        if (member.role == wanted && member.scope == a.mScope && member.element == a.mElement) return id;
    return kAudioObjectUnknown;
}

// The channels of the streams of one direction, from their formats.
UInt32 PlugInDevice::channels(const Objects& objects, AudioObjectPropertyScope scope) const {
    // Takes the table as a parameter because readObjects() calls this before that table has become
    // objects_. Two stereo streams in one direction give 4.
    const Role role = scope == kAudioObjectPropertyScopeInput ? Role::InputStream : Role::OutputStream;
    UInt32 total = 0;
    for (const auto& [id, member] : objects.members) {
        if (member.role != role) continue;
        ::AudioStreamBasicDescription format{};
        // A stream whose format cannot be read adds nothing to the total, whereas the stream
        // configuration in getPropertyData() fails as a whole.
        if (fixed(*host_, id, objectAddress(::kAudioStreamPropertyVirtualFormat), format) == 0)
            total += format.mChannelsPerFrame;
    }
    return total;
}

// MARK: notifications

void PlugInDevice::attach(AudioObjectID id, PropertyChangeSink& sink) { reporter_.attach(id, sink); }

void PlugInDevice::detach() { reporter_.detach(); }

// Translates the plug-in's changes into the addresses that applications listen to. Changes of the
// device itself keep their address; those of a stream or control become the device property it
// stands for, and those of an object not in the table are dropped.
void PlugInDevice::plugInPropertiesChanged(const asp::PropertyChange& change) {
    std::vector<AudioObjectPropertyAddress> addresses;
    if (change.object == plugInID_) {
        for (const auto& a : change.addresses) addOnce(addresses, fromPlugIn(a));
    } else {
        // The lock covers the whole loop because `m` refers into objects_, which
        // configurationChanged() may replace. It is released before the report, so a listener that
        // reads a property back does not wait on it.
        std::lock_guard lock(objectsMutex_);
        auto it = objects_.members.find(change.object);
        if (it == objects_.members.end()) return;
        const Member& m = it->second;
        for (const auto& a : change.addresses) {
            switch (m.role) {
                case Role::InputStream:
                case Role::OutputStream:
                    // A new format can change the number of channels, which applications see as
                    // the stream configuration of that direction.
                    if (a.mSelector == ::kAudioStreamPropertyVirtualFormat ||
                        a.mSelector == ::kAudioStreamPropertyPhysicalFormat)
                        addOnce(addresses, objectAddress(kAudioDevicePropertyStreamConfiguration, m.scope));
                    break;
                case Role::Volume:
                    // A volume control may announce its scalar and decibel values together. Both
                    // map to the same address, for example output element 1, and addOnce() leaves
                    // one notification.
                    if (a.mSelector == ::kAudioLevelControlPropertyScalarValue ||
                        a.mSelector == ::kAudioLevelControlPropertyDecibelValue)
                        addOnce(addresses, {kAudioDevicePropertyVolumeScalar, m.scope, m.element});
                    break;
                case Role::Mute:
                    if (a.mSelector == ::kAudioBooleanControlPropertyValue)
                        addOnce(addresses, {kAudioDevicePropertyMute, m.scope, m.element});
                    break;
                case Role::DataSource:
                    if (a.mSelector == ::kAudioSelectorControlPropertyCurrentItem)
                        addOnce(addresses, {kAudioDevicePropertyDataSource, m.scope, m.element});
                    break;
            }
        }
    }
    reporter_.report(std::move(addresses));
}

// The plug-in does not report what a configuration change did to the rate and the streams;
// the server does, as it does for every device.
void PlugInDevice::configurationChanged(AudioObjectID plugInDevice) {
    // The device named in the call may be another one of the plug-in's, whose change does not
    // concern this table.
    if (plugInDevice != plugInID_) return;
    // The old state has to be copied before objects_ is replaced below, or there would be nothing
    // left to compare with. The new one is read from the plug-in before the lock is taken.
    const Objects before = objects();
    Objects after = readObjects();
    {
        std::lock_guard lock(objectsMutex_);
        // The new table is in place before anything is reported, so a listener that asks at once
        // is answered from the new streams and controls.
        objects_ = after;
    }
    std::vector<AudioObjectPropertyAddress> addresses;
    if (after.rate != before.rate) {
        addresses.push_back(objectAddress(kAudioDevicePropertyNominalSampleRate));
        // The new rate is recorded under the device's UID. If the UID cannot be read, only the
        // record is skipped and listeners still hear of the change.
        PropertyValue uid;
        if (read(plugInID_, objectAddress(kAudioDevicePropertyDeviceUID), uid) == kAudioHardwareNoError) {
            if (const auto* text = std::get_if<std::string>(&uid)) recordDeviceRate(*text, after.rate);
        }
    }
    // Each direction is compared on its own, so going from 2 to 4 output channels notifies
    // listeners of the output scope and leaves those of the input scope alone.
    if (after.inputChannels != before.inputChannels)
        addresses.push_back(objectAddress(kAudioDevicePropertyStreamConfiguration, kAudioObjectPropertyScopeInput));
    if (after.outputChannels != before.outputChannels)
        addresses.push_back(objectAddress(kAudioDevicePropertyStreamConfiguration, kAudioObjectPropertyScopeOutput));
    reporter_.report(std::move(addresses));
}

// MARK: properties

bool PlugInDevice::hasProperty(const AudioObjectPropertyAddress& a) const {
    // The first cases are properties the server answers itself or maps to another object; the rest
    // must pass a local filter and then the plug-in's own answer. getPropertyData() follows the
    // same division, so a property added to one belongs in the other too.
    switch (a.mSelector) {
        case kAudioDevicePropertyStreamConfiguration: return isDirection(a.mScope);
        case kAudioDevicePropertyDeviceName:
            return host_->hasProperty(plugInID_, toPlugIn({::kAudioObjectPropertyName, a.mScope, a.mElement}));
        case kAudioDevicePropertyBufferFrameSize: return a.mElement == kAudioObjectPropertyElementMain;
        case kAudioDevicePropertyVolumeScalar:
        case kAudioDevicePropertyMute:
        // Such a property exists exactly where a control does: a device with separate left and
        // right volumes has it on those two elements and not on the main one.
        case kAudioDevicePropertyDataSource: return control(a) != kAudioObjectUnknown;
        default: break;
    }
    // A selector that read() could not decode is reported as absent even when the plug-in has it,
    // so nothing is promised that cannot be delivered.
    if (kindOf(a.mSelector) == Kind::None && !isPropertyList(a.mSelector)) return false;
    return host_->hasProperty(plugInID_, toPlugIn(a));
}

// `settable` is left untouched when the property is unknown; callers have to look at the status
// first.
OSStatus PlugInDevice::isPropertySettable(const AudioObjectPropertyAddress& a, bool& settable) const {
    if (!hasProperty(a)) return kAudioHardwareUnknownPropertyError;
    switch (a.mSelector) {
        case kAudioDevicePropertyStreamConfiguration:
        case kAudioDevicePropertyDeviceName:
        // These values are answered on this side and have no way back to the plug-in, so
        // setPropertyData() refuses them as well.
        case kAudioDevicePropertyBufferFrameSize: settable = false; return kAudioHardwareNoError;
        case kAudioDevicePropertyVolumeScalar:
        case kAudioDevicePropertyMute:
        case kAudioDevicePropertyDataSource:
            // The control already stands for one scope and element, so its own property is
            // addressed in the global scope on the main element, whatever `a` says.
            return host_->isPropertySettable(control(a), toPlugIn(objectAddress(controlSelector(a.mSelector))),
                                             settable);
        default: return host_->isPropertySettable(plugInID_, toPlugIn(a), settable);
    }
}

// The qualifier is ignored. `data` is assigned only after the plug-in has answered, so a failed
// call leaves the caller's value as it was.
OSStatus PlugInDevice::getPropertyData(const AudioObjectPropertyAddress& a, const PropertyValue*,
                                       PropertyValue& data) const {
    switch (a.mSelector) {
        case kAudioDevicePropertyStreamConfiguration: {
            if (!isDirection(a.mScope)) return kAudioHardwareUnknownPropertyError;
            // One buffer per stream, as many channels as the stream's format has.
            const Role role = a.mScope == kAudioObjectPropertyScopeInput ? Role::InputStream : Role::OutputStream;
            AudioBufferList streams;
            // The loop binds to a member of the returned copy, which keeps the whole copy alive
            // until the loop ends. No lock is held while the plug-in is asked for formats.
            for (const auto& [id, member] : objects().members) {
                if (member.role != role) continue;
                ::AudioStreamBasicDescription format{};
                // One stream that fails makes the whole property fail, because a list with a
                // buffer missing would describe a different layout.
                if (OSStatus status = fixed(*host_, id, objectAddress(::kAudioStreamPropertyVirtualFormat), format))
                    return status;
                // A stereo stream and a mono stream give two buffers, of 2 and 1 channels, not one
                // buffer of 3.
                streams.mBuffers.push_back({format.mChannelsPerFrame});
            }
            data = std::move(streams);
            return kAudioHardwareNoError;
        }
        case kAudioDevicePropertyDeviceName:
            // The older name selector has no kind of its own, so the plug-in is asked for the
            // object name and the answer is decoded as text.
            return read(plugInID_, {::kAudioObjectPropertyName, a.mScope, a.mElement}, data);
        case kAudioDevicePropertyBufferFrameSize:
            if (a.mElement != kAudioObjectPropertyElementMain) return kAudioHardwareUnknownPropertyError;
            // The size given at construction; the plug-in is not asked.
            data = bufferFrames_;
            return kAudioHardwareNoError;
        // Volume is separate from mute and data source because its value is a Float32 while theirs
        // are UInt32. setPropertyData() expects the same types.
        case kAudioDevicePropertyVolumeScalar: {
            Float32 volume = 0;
            const AudioObjectID c = control(a);
            if (c == kAudioObjectUnknown) return kAudioHardwareUnknownPropertyError;
            if (OSStatus status = fixed(*host_, c, objectAddress(::kAudioLevelControlPropertyScalarValue), volume))
                return status;
            data = volume;
            return kAudioHardwareNoError;
        }
        case kAudioDevicePropertyMute:
        case kAudioDevicePropertyDataSource: {
            UInt32 value = 0;
            const AudioObjectID c = control(a);
            if (c == kAudioObjectUnknown) return kAudioHardwareUnknownPropertyError;
            if (OSStatus status = fixed(*host_, c, objectAddress(controlSelector(a.mSelector)), value)) return status;
            data = value;
            return kAudioHardwareNoError;
        }
        default: return read(plugInID_, a, data);
    }
}

// Asks the plug-in and decodes by the selector's kind into the type applications expect. `data` is
// written last in each case, so it keeps its old value on every error.
OSStatus PlugInDevice::read(AudioObjectID object, const AudioObjectPropertyAddress& a, PropertyValue& data) const {
    Kind kind = kindOf(a.mSelector);
    // Custom property lists are looked up only when the selector has no built-in kind, so a
    // plug-in's declaration cannot change how a standard property is decoded.
    if (kind == Kind::None && isPropertyList(a.mSelector)) kind = Kind::PropertyList;
    switch (kind) {
        case Kind::None: return kAudioHardwareUnknownPropertyError;
        case Kind::Number: {
            UInt32 value = 0;
            if (OSStatus status = fixed(*host_, object, a, value)) return status;
            data = value;
            return kAudioHardwareNoError;
        }
        case Kind::Real64: {
            Float64 value = 0;
            if (OSStatus status = fixed(*host_, object, a, value)) return status;
            data = value;
            return kAudioHardwareNoError;
        }
        case Kind::Numbers: {
            std::vector<UInt32> values;
            if (OSStatus status = list(*host_, object, a, values)) return status;
            data = std::move(values);
            return kAudioHardwareNoError;
        }
        case Kind::Ranges: {
            std::vector<::AudioValueRange> ranges;
            if (OSStatus status = list(*host_, object, a, ranges)) return status;
            std::vector<AudioValueRange> values;
            for (const auto& r : ranges) values.push_back({r.mMinimum, r.mMaximum});
            data = std::move(values);
            return kAudioHardwareNoError;
        }
        case Kind::Text:
        case Kind::PropertyList: {
            CFTypeRef handed = nullptr;
            if (OSStatus status = fixed(*host_, object, a, handed)) return status;
            // The plug-in hands over a reference of its own, and `owned` releases it on each way
            // out below, the error returns included.
            const vxcf::Ref<CFTypeRef> owned = adopt(handed);
            if (kind == Kind::Text) {
                // The type is checked before the cast, since a plug-in could hand out any object
                // for a text property.
                if (CFGetTypeID(owned.get()) != kCFTypeIDString) return kAudioHardwareUnspecifiedError;
                // The text is copied because the object it came from is released when `owned` goes
                // out of scope.
                data = std::string(vxcf::view(static_cast<CFStringRef>(owned.get())));
                return kAudioHardwareNoError;
            }
            auto value = asp::valueOf(owned.get());
            // The object may hold something that has no counterpart among property-list values;
            // that is an error, not an empty value.
            if (!value) return kAudioHardwareUnspecifiedError;
            data = PropertyListValue{std::move(*value)};
            return kAudioHardwareNoError;
        }
    }
    // Each kind returns inside the switch, so this is reached only if a new kind is added without
    // a case.
    return kAudioHardwareUnknownPropertyError;
}

OSStatus PlugInDevice::setPropertyData(const AudioObjectPropertyAddress& a, const PropertyValue*,
                                       const PropertyValue& data) {
    switch (a.mSelector) {
        case kAudioDevicePropertyStreamConfiguration:
        case kAudioDevicePropertyDeviceName:
        case kAudioDevicePropertyBufferFrameSize:
            // Tells a property that exists but is read-only from one that does not exist: the
            // stream configuration is unsupported in the output scope and unknown in the global
            // one.
            return hasProperty(a) ? kAudioHardwareUnsupportedOperationError : kAudioHardwareUnknownPropertyError;
        case kAudioDevicePropertyVolumeScalar:
        case kAudioDevicePropertyMute:
        case kAudioDevicePropertyDataSource: {
            const AudioObjectID c = control(a);
            if (c == kAudioObjectUnknown) return kAudioHardwareUnknownPropertyError;
            const bool isVolume = a.mSelector == kAudioDevicePropertyVolumeScalar;
            // Both types are 4 bytes long, so the plug-in could not notice a mix-up by size: the
            // integer 1 taken as a Float32 would be a volume of about 1.4e-45.
            if (isVolume ? !std::holds_alternative<Float32>(data) : !std::holds_alternative<UInt32>(data))
                return kAudioHardwareBadPropertySizeError;
            return write(c, objectAddress(controlSelector(a.mSelector)), data);
        }
        case kAudioDevicePropertyNominalSampleRate:
            // Applications write the rate as a range {r, r}; the plug-in takes the 8-byte rate.
            if (const auto* range = std::get_if<AudioValueRange>(&data)) return write(plugInID_, a, range->mMinimum);
            // A range has already returned above, so only a plain 64-bit rate is left to accept.
            // Other number types are refused, not converted.
            if (!std::holds_alternative<Float64>(data)) return kAudioHardwareBadPropertySizeError;
            return write(plugInID_, a, data);
        case kVoxtrelDevicePropertyVolumeCurve:
            // The engine device's curve goes into the host's storage and is not sent to the
            // plug-in as a property; any other device gets it like an ordinary property.
            if (isEngineDevice()) return keepVolumeCurve(data);
            return write(plugInID_, a, data);
        // No kind is checked here: write() picks the layout from the type of `data`, and the
        // plug-in decides whether it takes the property.
        default: return write(plugInID_, a, data);
    }
}

// The UID is read again on each call, and a failed read counts as not being the engine device.
bool PlugInDevice::isEngineDevice() const {
    PropertyValue uid;
    if (read(plugInID_, objectAddress(kAudioDevicePropertyDeviceUID), uid) != kAudioHardwareNoError) return false;
    const auto* text = std::get_if<std::string>(&uid);
    return text != nullptr && *text == kVoxtrelEngineDeviceUID;
}

// Only an array of numbers that a 32-bit float holds is kept; the storage rewrites the settings
// file atomically, so the curve kept before stays whole until its replacement is.
OSStatus PlugInDevice::keepVolumeCurve(const PropertyValue& data) {
    // A value that is no property list and a property list that is no array both end as a null
    // `points` and get the same error.
    const auto* plist = std::get_if<PropertyListValue>(&data);
    const fnd::Array* points = plist != nullptr ? plist->value.array() : nullptr;
    if (points == nullptr) return kAudioHardwareBadPropertySizeError;
    // Every point is checked before anything is stored, so one bad point leaves the stored curve
    // alone.
    for (const auto& point : *points) {
        const auto number = point.asDouble();
        // The finite test is needed for NaN, because comparing NaN with the limit is false and
        // would let it through. A finite 1e39 is caught by the limit, which is about 3.4e38.
        if (!number || !std::isfinite(*number) || std::fabs(*number) > std::numeric_limits<Float32>::max())
            return kAudioHardwareBadPropertySizeError;
    }
    return host_->storage().write(kVoxtrelVolumeCurveSettingsKey, plist->value) ? kAudioHardwareNoError
                                                                                 : kAudioHardwareUnspecifiedError;
}

// Writes a value in the plug-in's layout: numbers as they are, texts and property lists as one
// object reference that the plug-in retains if it keeps it.
OSStatus PlugInDevice::write(AudioObjectID object, const AudioObjectPropertyAddress& a, const PropertyValue& data) {
    // Only points at the value and owns nothing. What it points to is `data` itself, `ranges` or
    // `pointer`, all of which outlive the call at the end.
    struct Bytes {
        const void* data = nullptr;
        UInt32 size = 0;
    };
    // Declared outside the branches because the bytes passed to the plug-in refer to them, and the
    // reference must hold its object until setPropertyData() has returned.
    vxcf::Ref<CFTypeRef> reference;
    CFTypeRef pointer = nullptr;
    std::vector<::AudioValueRange> ranges;
    Bytes bytes;
    if (const auto* v = std::get_if<UInt32>(&data)) {
        bytes = {v, sizeof *v};
    } else if (const auto* f = std::get_if<Float32>(&data)) {
        bytes = {f, sizeof *f};
    } else if (const auto* d = std::get_if<Float64>(&data)) {
        bytes = {d, sizeof *d};
    } else if (const auto* text = std::get_if<std::string>(&data)) {
        reference = vxcf::Ref<CFTypeRef>(CFStringCreateWithBytes(text->data(), text->size()));
    } else if (const auto* plist = std::get_if<PropertyListValue>(&data)) {
        reference = asp::makeObject(plist->value);
        if (!reference) return kAudioHardwareIllegalOperationError;  // no object for it in the plug-in's model
    } else if (const auto* ids = std::get_if<std::vector<UInt32>>(&data)) {
        bytes = {ids->data(), static_cast<UInt32>(ids->size() * sizeof(UInt32))};
    } else if (const auto* range = std::get_if<AudioValueRange>(&data)) {
        ranges.push_back({range->mMinimum, range->mMaximum});
        bytes = {ranges.data(), sizeof(::AudioValueRange)};
    } else if (const auto* list = std::get_if<std::vector<AudioValueRange>>(&data)) {
        // The list is completed before its address is taken, since adding elements can move the
        // vector's storage.
        for (const auto& r : *list) ranges.push_back({r.mMinimum, r.mMaximum});
        bytes = {ranges.data(), static_cast<UInt32>(ranges.size() * sizeof(::AudioValueRange))};
    } else {
        return kAudioHardwareUnsupportedOperationError;
    }
    // For an object the plug-in expects the address of a reference, not the object's contents, so
    // the size is that of one pointer however long the text is.
    if (std::holds_alternative<std::string>(data) || std::holds_alternative<PropertyListValue>(data)) {
        if (!reference) return kAudioHardwareUnspecifiedError;
        pointer = reference.get();
        bytes = {&pointer, sizeof pointer};
    }
    return host_->setPropertyData(object, toPlugIn(a), bytes.data, bytes.size);
}

// MARK: clients and IO

bool PlugInDevice::ownsClient(UInt32 clientID) const {
    // Client IDs are handed out by the host, which is shared, so an ID the host knows may still
    // belong to another device.
    std::lock_guard lock(clientsMutex_);
    return clients_.contains(clientID);
}

// The lock is held across the host's call so that removeClients() cannot run between the host
// adding the client and its ID being noted here. `clientID` is set only on success.
OSStatus PlugInDevice::addClient(pid_t pid, const std::string& bundleID, UInt32& clientID) {
    std::lock_guard lock(clientsMutex_);
    UInt32 id = 0;
    if (OSStatus status = host_->addClient(plugInID_, pid, bundleID, id)) return status;
    clients_.insert(id);
    clientID = id;
    return kAudioHardwareNoError;
}

OSStatus PlugInDevice::removeClient(UInt32 clientID) {
    std::lock_guard lock(clientsMutex_);
    // An ID not noted here never reaches the host, so a second removal of the same client gives an
    // error. The ID is forgotten even when the host then reports a failure.
    if (!clients_.erase(clientID)) return kAudioHardwareBadObjectError;
    return host_->removeClient(clientID);
}

void PlugInDevice::removeClients() {
    std::lock_guard lock(clientsMutex_);
    // Failures are ignored: the list is emptied afterwards in any case, and one client that cannot
    // be removed must not keep the others.
    for (UInt32 id : clients_) host_->removeClient(id);
    clients_.clear();
}

OSStatus PlugInDevice::startIO(UInt32 clientID, bool reads, bool plays, IOProc proc) {
    if (!ownsClient(clientID)) return kAudioHardwareBadObjectError;
    // Stays empty when the caller gave no procedure, so the host sees that there is none instead
    // of a wrapper around nothing.
    asp::IOProc forward;
    if (proc) {
        forward = [proc = std::move(proc)](const asp::IOCycle& c) {
            // The cycle is rebuilt by position, so this order must follow the order of the fields
            // in IOCycle. The procedure was moved into the wrapper, which keeps it for as long as
            // the host keeps the wrapper.
            proc(IOCycle{c.cycle, c.frames, c.channels, c.inputSampleTime, c.outputSampleTime, c.input, c.output});
        };
    }
    return host_->startIO(clientID, reads, plays, std::move(forward));
}

OSStatus PlugInDevice::stopIO(UInt32 clientID) {
    // The same ownership test as in startIO(), so one device cannot stop the IO of another's
    // client through the shared host.
    if (!ownsClient(clientID)) return kAudioHardwareBadObjectError;
    return host_->stopIO(clientID);
}

OSStatus PlugInDevice::runIOCycle() {
    // The call names no device or client: it runs a cycle of the host, and since it gives back no
    // status the result is success.
    host_->runCycle();
    return kAudioHardwareNoError;
}

}  // namespace ca
