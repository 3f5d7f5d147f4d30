// The property tables of the plug-in's objects: which selectors each object answers, their sizes
// and values, and the properties clients may set.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <span>
#include <string>

#include "driver/DriverState.h"
#include "driver/WorkQueue.h"

using namespace vxdriver;

namespace {

// Each string is a static object whose address goes out as a reference, through Value::text or in
// the comparison with deviceUID. constinit makes the compiler reject a string that would need code
// at load time, so none can be read before it is built.
constinit VXCFString appleInc = vxcf::constantString("Apple Inc.");
constinit VXCFString nullModel = vxcf::constantString("Null Model");
constinit VXCFString serialNumber = vxcf::constantString("00000001");
constinit VXCFString firmwareVersion = vxcf::constantString("1.0");
constinit VXCFString deviceName = vxcf::constantString("Voxtrel");
constinit VXCFString deviceManufacturer = vxcf::constantString("Quillmere LTD.");
constinit VXCFString deviceUID = vxcf::constantString("VoxtrelEngine:0");
constinit VXCFString modelUID = vxcf::constantString("com.quillmere.voxtrel.loopbackdriver");
constinit VXCFString resourceBundle = vxcf::constantString("");

// 10^(-64/20): the gain at the bottom of the -64..0 dB range.
constexpr Float32 kGainFloor = 0.00063095725f;

// Objects are grouped by the table and value function that serve them, so the two streams share
// one kind and so do the two data sources. Where the two differ, the object id tells them apart
// later.
enum class Kind { None, PlugIn, Box, Device, Stream, Silent, DataSource, Volume, Mute };

Kind kindOf(AudioObjectID object) {
    switch (object) {
        case kObjectPlugIn: return Kind::PlugIn;
        case kObjectBox: return Kind::Box;
        case kObjectDevice: return Kind::Device;
        case kObjectInputStream:
        case kObjectOutputStream: return Kind::Stream;
        // These two ids are known but answer nothing. Silent has no table and no value function,
        // so a query gets an unknown-property error, while an id that maps to None gets a
        // bad-object error.
        case kObjectInputVolume:
        case kObjectInputMute: return Kind::Silent;
        case kObjectInputDataSource:
        case kObjectOutputDataSource: return Kind::DataSource;
        case kObjectOutputVolume: return Kind::Volume;
        case kObjectOutputMute: return Kind::Mute;
        default: return Kind::None;
    }
}

// One answered selector. setSize is the exact data size a set takes (0: not settable).
struct Listing {
    // Unique within a table: find returns the first match, so a second row for the same selector
    // would be ignored.
    AudioObjectPropertySelector selector;
    // Voxtrel_SetPropertyData compares the incoming size with this for equality before any setter
    // runs. It therefore has to equal the size of the type the setter reads: 4 for a UInt32 or
    // Float32, 8 for a Float64 or an object reference, 40 for an AudioStreamBasicDescription.
    UInt32 setSize = 0;
    // Looked at by Voxtrel_HasProperty alone; the other entries go by selector and leave the scope
    // to the value functions.
    bool scoped = false;  // answered only for the input and output scopes
};

// The tables decide what exists and what can be set, while reads go through the switch in the
// matching value function. A new property therefore needs both a row here and a case there; with
// the row alone it is announced but reading it fails as unknown.
constexpr Listing kPlugInListing[] = {
    {kAudioObjectPropertyBaseClass}, {kAudioObjectPropertyClass},          {kAudioObjectPropertyOwner},
    {kAudioObjectPropertyManufacturer}, {kAudioObjectPropertyOwnedObjects}, {kAudioPlugInPropertyBoxList},
    {kAudioPlugInPropertyDeviceList}, {kAudioPlugInPropertyResourceBundle}, {kAudioPlugInPropertyTranslateUIDToBox},
    {kAudioPlugInPropertyTranslateUIDToDevice},
};

// The name's 8 bytes are a text reference, the 4 bytes of the identify and acquired rows a UInt32.
// setBox has one case for each of these three rows.
constexpr Listing kBoxListing[] = {
    {kAudioObjectPropertyBaseClass},     {kAudioObjectPropertyClass},          {kAudioObjectPropertyOwner},
    {kAudioObjectPropertyName, 8},       {kAudioObjectPropertyModelName},      {kAudioObjectPropertyManufacturer},
    {kAudioObjectPropertyOwnedObjects},  {kAudioObjectPropertyIdentify, 4},    {kAudioObjectPropertySerialNumber},
    {kAudioObjectPropertyFirmwareVersion}, {kAudioBoxPropertyBoxUID},          {kAudioBoxPropertyTransportType},
    {kAudioBoxPropertyHasAudio},         {kAudioBoxPropertyHasVideo},          {kAudioBoxPropertyHasMIDI},
    {kAudioBoxPropertyIsProtected},      {kAudioBoxPropertyAcquired, 4},       {kAudioBoxPropertyAcquisitionFailed},
    {kAudioBoxPropertyDeviceList},
};

// The two custom rows at the end take 8 bytes because a client passes an object reference, not a
// bare number. They are listed so that a set finds them, although deviceValue has no case for
// them.
constexpr Listing kDeviceListing[] = {
    {kAudioObjectPropertyBaseClass},
    {kAudioObjectPropertyClass},
    {kAudioObjectPropertyOwner},
    {kAudioObjectPropertyName},
    {kAudioObjectPropertyManufacturer},
    {kAudioObjectPropertyOwnedObjects},
    {kAudioDevicePropertyDeviceUID},
    {kAudioDevicePropertyModelUID},
    {kAudioDevicePropertyTransportType},
    {kAudioDevicePropertyRelatedDevices},
    {kAudioDevicePropertyClockDomain},
    {kAudioDevicePropertyDeviceIsAlive},
    {kAudioDevicePropertyDeviceIsRunning},
    {kAudioDevicePropertyDeviceCanBeDefaultDevice, 0, true},
    {kAudioDevicePropertyDeviceCanBeDefaultSystemDevice, 0, true},
    {kAudioDevicePropertyLatency, 0, true},
    {kAudioDevicePropertySafetyOffset, 0, true},
    {kAudioDevicePropertyIsHidden},
    {kAudioDevicePropertyStreams},
    {kAudioObjectPropertyControlList},
    {kAudioDevicePropertyZeroTimeStampPeriod},
    {kAudioDevicePropertyNominalSampleRate, 8},
    {kAudioDevicePropertyAvailableNominalSampleRates},
    {kAudioDevicePropertyPreferredChannelsForStereo, 0, true},
    {kAudioDevicePropertyPreferredChannelLayout, 0, true},
    {kAudioDevicePropertyIcon},
    {kAudioObjectPropertyCustomPropertyInfoList},
    {kVoxtrelPropertyEngineLatency, 8},
    {kVoxtrelPropertyChannelCount, 8},
};

// Both streams share this table. A virtual or physical format is set as a whole 40-byte
// description, never field by field.
constexpr Listing kStreamListing[] = {
    {kAudioObjectPropertyBaseClass},   {kAudioObjectPropertyClass},           {kAudioObjectPropertyOwner},
    {kAudioObjectPropertyOwnedObjects}, {kAudioStreamPropertyIsActive, 4},    {kAudioStreamPropertyDirection},
    {kAudioStreamPropertyTerminalType}, {kAudioStreamPropertyStartingChannel}, {kAudioStreamPropertyLatency},
    {kAudioStreamPropertyVirtualFormat, 40}, {kAudioStreamPropertyPhysicalFormat, 40},
    {kAudioStreamPropertyAvailableVirtualFormats}, {kAudioStreamPropertyAvailablePhysicalFormats},
};

// The current item can be set, yet the only value Voxtrel_SetPropertyData lets through is 0.
constexpr Listing kDataSourceListing[] = {
    {kAudioObjectPropertyBaseClass},    {kAudioObjectPropertyClass},   {kAudioObjectPropertyOwner},
    {kAudioObjectPropertyOwnedObjects}, {kAudioControlPropertyScope},  {kAudioControlPropertyElement},
    {kAudioSelectorControlPropertyAvailableItems}, {kAudioSelectorControlPropertyCurrentItem, 4},
    {kAudioSelectorControlPropertyItemName},
};

// Scalar and decibel value are two views of one stored gain, which is why both can be set and why
// setting either announces both.
constexpr Listing kVolumeListing[] = {
    {kAudioObjectPropertyBaseClass},    {kAudioObjectPropertyClass},  {kAudioObjectPropertyOwner},
    {kAudioObjectPropertyOwnedObjects}, {kAudioControlPropertyScope}, {kAudioControlPropertyElement},
    {kAudioLevelControlPropertyScalarValue, 4}, {kAudioLevelControlPropertyDecibelValue, 4},
    {kAudioLevelControlPropertyDecibelRange}, {kAudioLevelControlPropertyConvertScalarToDecibels},
    {kAudioLevelControlPropertyConvertDecibelsToScalar},
};

constexpr Listing kMuteListing[] = {
    {kAudioObjectPropertyBaseClass},    {kAudioObjectPropertyClass},  {kAudioObjectPropertyOwner},
    {kAudioObjectPropertyOwnedObjects}, {kAudioControlPropertyScope}, {kAudioControlPropertyElement},
    {kAudioBooleanControlPropertyValue, 4},
};

// The spans refer to static tables, so they and the pointers find takes from them stay valid for
// the life of the plug-in. None and Silent fall to the empty span, which makes find return null
// for them without a special case.
std::span<const Listing> listingOf(Kind kind) {
    switch (kind) {
        case Kind::PlugIn: return kPlugInListing;
        case Kind::Box: return kBoxListing;
        case Kind::Device: return kDeviceListing;
        case Kind::Stream: return kStreamListing;
        case Kind::DataSource: return kDataSourceListing;
        case Kind::Volume: return kVolumeListing;
        case Kind::Mute: return kMuteListing;
        default: return {};
    }
}

// Null means that the kind does not list the selector, or has no table at all. The loop copies the
// span but not the rows, so the returned pointer leads into the static table.
const Listing* find(Kind kind, AudioObjectPropertySelector selector) {
    for (const Listing& listing : listingOf(kind))
        if (listing.selector == selector) return &listing;
    return nullptr;
}

bool isInputOrOutput(AudioObjectPropertyScope scope) {
    return scope == kAudioObjectPropertyScopeInput || scope == kAudioObjectPropertyScopeOutput;
}

// The plug-in bundle's device icon, found from where the plug-in's code was loaded.
const std::string& deviceIconPath() {
    // The path is worked out on the first call and kept, and so is a failure: an empty string
    // means no icon for as long as the plug-in is loaded.
    static const std::string path = [] {
        Dl_info info{};
        // The address of one of the plug-in's own functions makes dladdr report the file this code
        // was loaded from, rather than the host process's executable.
        if (!dladdr(reinterpret_cast<void*>(&Voxtrel_Create), &info) || !info.dli_fname) return std::string();
        std::error_code error;
        // Three steps up lead from the binary to the bundle: X.driver/Contents/MacOS/X becomes
        // MacOS, then Contents, then X.driver.
        const std::filesystem::path bundle =
            std::filesystem::path(info.dli_fname).parent_path().parent_path().parent_path();
        const std::filesystem::path icon = bundle / "Contents" / "Resources" / "DeviceIcon.icns";
        // Both tests guard against code loaded from some other place, where three steps up lead to
        // an unrelated folder. Passing the error code keeps is_regular_file from throwing when the
        // file cannot be examined.
        if (bundle.extension() != ".driver" || !std::filesystem::is_regular_file(icon, error)) return std::string();
        return icon.string();
    }();
    return path;
}

// One read of a property. inPlace is the caller's buffer for the conversions that read their
// input from it; it is null when only the size is asked.
struct Query {
    AudioObjectID object;
    // A reference to the caller's own address structure, so a Query must not outlive the entry
    // call that built it.
    const AudioObjectPropertyAddress& address;
    UInt32 qualifierSize;
    const void* qualifier;
    const void* inPlace;
    UInt32 inPlaceSize;
    // Reliable because Voxtrel_GetPropertyData refuses a null buffer before it builds its Query,
    // and Voxtrel_GetPropertyDataSize passes null on purpose.
    bool sizeOnly() const { return inPlace == nullptr; }
};

// A value as the read entries hand it out. Objects are described, and made only once the caller's
// buffer is known to hold them, so an error never leaves a made object behind.
struct Value {
    // Says what makeObject has to hand out. None means that the answer is the plain data in bytes.
    enum class Object { None, Constant, BoxUID, BoxName, ItemName, IconURL };

    UInt32 size = 0;
    // Zero means all or nothing: Voxtrel_GetPropertyData then refuses a buffer smaller than size
    // instead of shortening the answer.
    UInt32 itemSize = 0;  // non-zero: a list handed out as far as whole items fit
    // append does not check this bound, so the longest answer has to fit. A stream's format list
    // takes 56 bytes per rate, so nine rates fit (504 bytes) and a tenth would run past the end.
    // Only the first size bytes are ever filled.
    alignas(8) std::uint8_t bytes[512];
    Object object = Object::None;
    // Set for Object::Constant and null for the other kinds, which makeObject builds from the
    // driver's state instead.
    CFTypeRef constant = nullptr;

    template <class T>
    void append(const T& v) {
        // Values are packed end to end without padding between calls, so consecutive appends build
        // an array or a structure field by field. The type passed decides the width, hence the
        // explicit UInt32 around literals at the call sites.
        std::memcpy(bytes + size, &v, sizeof v);
        size += sizeof v;
    }
    // Leaves itemSize at zero, so the ids go out complete or not at all; list below adds the item
    // size and allows a shortened answer.
    void ids(std::initializer_list<AudioObjectID> list) {
        for (AudioObjectID id : list) append(id);
    }
    void list(std::initializer_list<AudioObjectID> list) {
        ids(list);
        itemSize = sizeof(AudioObjectID);
    }
    void text(const VXCFString& s) { make(Object::Constant, &s); }
    // The size is that of one reference whatever the object turns out to be, so a size query can
    // be answered without making anything.
    void make(Object kind, CFTypeRef c = nullptr) {
        object = kind;
        constant = c;
        size = sizeof(CFTypeRef);
    }
};

// Returns a new string that the caller has to release or pass on. With six channels,
// "Voxtrel%ich_UID" gives "Voxtrel6ch_UID"; the cast to int matches the %i in the formats.
CFStringRef formatted(const char* format, UInt32 channels) {
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<int>(channels));
    return CFStringCreateWithUTF8(text);
}

// Runs with stateMutex held by Voxtrel_GetPropertyData, because it reads deviceFormat and boxName.
// The result passes to the client, and null is reported as an error.
CFTypeRef makeObject(const Value& value) {
    const UInt32 channels = deviceFormat.mChannelsPerFrame;
    switch (value.object) {
        case Value::Object::Constant: return value.constant;
        case Value::Object::BoxUID: return formatted("Voxtrel%ich_UID", channels);
        // The client gets a reference of its own. setBox may replace the name and release the old
        // one right after the lock is dropped, and without this retain the client could be left
        // with a freed string.
        case Value::Object::BoxName: return CFRetain(boxName);
        case Value::Object::ItemName: return formatted("Voxtrel %ich", channels);
        // Needs a non-empty path, which deviceValue has checked before it asks for this object.
        case Value::Object::IconURL: return CFURLCreateWithFileSystemPath(deviceIconPath().c_str());
        case Value::Object::None: break;
    }
    return nullptr;
}

// The text a translation asks about: one text reference as the qualifier.
OSStatus qualifierText(const Query& q, CFStringRef* out) {
    // Size comes before the null test, so a wrong size is reported as such even when the pointer
    // is null as well. The reference copied out is borrowed from the caller and is not retained
    // here.
    if (q.qualifierSize != sizeof(CFStringRef)) return kAudioHardwareBadPropertySizeError;
    if (!q.qualifier) return kAudioHardwareIllegalOperationError;
    std::memcpy(out, q.qualifier, sizeof *out);
    return kAudioHardwareNoError;
}

// Base class, class and owner, which every object answers.
bool identity(AudioObjectPropertySelector selector, AudioClassID base, AudioClassID cls, AudioObjectID owner,
              Value& v) {
    // True means that the answer is already in v and the caller returns success at once; false
    // leaves v untouched, so the caller's own switch can go on.
    switch (selector) {
        case kAudioObjectPropertyBaseClass: v.append(base); return true;
        case kAudioObjectPropertyClass: v.append(cls); return true;
        case kAudioObjectPropertyOwner: v.append(owner); return true;
        default: return false;
    }
}

// The plug-in is the root of the object tree, so its owner is the unknown object. Box and device
// name the plug-in as their owner, streams and controls name the device.
OSStatus plugInValue(const Query& q, Value& v) {
    const AudioObjectPropertySelector selector = q.address.mSelector;
    if (identity(selector, kAudioObjectClassID, kAudioPlugInClassID, kAudioObjectUnknown, v)) return 0;
    switch (selector) {
        case kAudioObjectPropertyManufacturer: v.text(appleInc); break;
        case kAudioObjectPropertyOwnedObjects:
            // The device exists for clients only while the box is acquired. The same flag steers
            // the two device lists, so the three answers change together.
            if (boxAcquired)
                v.list({kObjectBox, kObjectDevice});
            else
                v.list({kObjectBox});
            break;
        case kAudioPlugInPropertyBoxList: v.ids({kObjectBox}); break;
        case kAudioPlugInPropertyDeviceList:
            // With the box not acquired nothing is appended: the size is 0 and the read still
            // succeeds with an empty answer.
            if (boxAcquired) v.ids({kObjectDevice});
            break;
        case kAudioPlugInPropertyResourceBundle: v.text(resourceBundle); break;
        case kAudioPlugInPropertyTranslateUIDToBox:
        case kAudioPlugInPropertyTranslateUIDToDevice: {
            // A size query is refused the same wrong qualifier size as a read.
            if (q.qualifierSize != sizeof(CFStringRef)) return kAudioHardwareBadPropertySizeError;
            // A UID that matches nothing is no error: the read succeeds and hands out the unknown
            // object.
            AudioObjectID answer = kAudioObjectUnknown;
            // A size query may come without a qualifier pointer, so the text is looked at only on
            // a real read. The size is the same either way.
            if (!q.sizeOnly()) {
                CFStringRef uid = nullptr;
                if (OSStatus status = qualifierText(q, &uid)) return status;
                if (selector == kAudioPlugInPropertyTranslateUIDToDevice) {
                    if (CFStringEqual(uid, &deviceUID)) answer = kObjectDevice;
                } else {
                    // Built afresh for each query since the box's UID contains the current channel
                    // count: a UID taken at two channels no longer matches once the device runs
                    // with six. Ref releases the temporary string.
                    vxcf::Ref<CFStringRef> boxUID(formatted("Voxtrel%ich_UID", deviceFormat.mChannelsPerFrame));
                    if (CFStringEqual(uid, boxUID.get())) answer = kObjectBox;
                }
            }
            v.append(answer);
            break;
        }
        default: return kAudioHardwareUnknownPropertyError;
    }
    return kAudioHardwareNoError;
}

OSStatus boxValue(const Query& q, Value& v) {
    const AudioObjectPropertySelector selector = q.address.mSelector;
    if (identity(selector, kAudioObjectClassID, kAudioBoxClassID, kObjectPlugIn, v)) return 0;
    switch (selector) {
        case kAudioObjectPropertyName: v.make(Value::Object::BoxName); break;
        case kAudioObjectPropertyModelName: v.text(nullModel); break;
        case kAudioObjectPropertyManufacturer: v.text(appleInc); break;
        // An empty list: with the item size set and nothing appended, any buffer size is accepted
        // and 0 bytes are reported.
        case kAudioObjectPropertyOwnedObjects: v.itemSize = sizeof(AudioObjectID); break;
        // Identify always reads as 0, even just after a set; setBox sends a delayed notification
        // and stores nothing.
        case kAudioObjectPropertyIdentify: v.append(UInt32{0}); break;
        case kAudioObjectPropertySerialNumber: v.text(serialNumber); break;
        case kAudioObjectPropertyFirmwareVersion: v.text(firmwareVersion); break;
        // Carries the same text that plugInValue compares against when it translates a UID to the
        // box. The two format strings have to stay identical or the box can no longer be found by
        // its own UID.
        case kAudioBoxPropertyBoxUID: v.make(Value::Object::BoxUID); break;
        case kAudioBoxPropertyTransportType: v.append(UInt32{kAudioDeviceTransportTypeVirtual}); break;
        case kAudioBoxPropertyHasAudio: v.append(UInt32{1}); break;
        case kAudioBoxPropertyHasVideo:
        case kAudioBoxPropertyHasMIDI:
        case kAudioBoxPropertyIsProtected:
        case kAudioBoxPropertyAcquisitionFailed: v.append(UInt32{0}); break;
        case kAudioBoxPropertyAcquired: v.append(UInt32{boxAcquired ? 1u : 0u}); break;
        case kAudioBoxPropertyDeviceList:
            if (boxAcquired) v.ids({kObjectDevice});
            break;
        default: return kAudioHardwareUnknownPropertyError;
    }
    return kAudioHardwareNoError;
}

UInt32 channelCount() { return deviceFormat.mChannelsPerFrame; }

// The labels of a layout's channels, in order.
std::span<const UInt32> channelLabels(UInt32 tag) {
    // Static, because the returned span refers to these arrays after the function has ended. Each
    // array has as many entries as its layout has channels.
    static constexpr UInt32 mono[] = {42}, stereo[] = {1, 2}, mpeg30A[] = {1, 2, 3}, quad[] = {1, 2, 5, 6},
                            pentagonal[] = {1, 2, 5, 6, 3}, au60[] = {1, 2, 3, 4, 5, 6},
                            au70[] = {1, 2, 3, 4, 5, 6, 65542}, au80[] = {1, 2, 3, 4, 5, 6, 65542, 65543};
    switch (tag) {
        case kAudioChannelLayoutTag_Mono: return mono;
        case kAudioChannelLayoutTag_Stereo: return stereo;
        case kAudioChannelLayoutTag_MPEG_3_0_A: return mpeg30A;
        case kAudioChannelLayoutTag_Quadraphonic: return quad;
        case kAudioChannelLayoutTag_Pentagonal: return pentagonal;
        case kAudioChannelLayoutTag_AudioUnit_6_0: return au60;
        case kAudioChannelLayoutTag_AudioUnit_7_0: return au70;
        case kAudioChannelLayoutTag_AudioUnit_8_0: return au80;
        default: return {};
    }
}

// The preferred layout: described channel by channel, labelled when the tag fits the count.
void channelLayout(Value& v) {
    // Caps the description at eight channels, the longest label table. The result is then at most
    // 12 + 8 * 20 = 172 bytes, well inside Value::bytes.
    const UInt32 channels = std::min<UInt32>(channelCount(), 8);
    // Three UInt32 appends form the fixed head of an AudioChannelLayout: tag, bitmap and number of
    // descriptions. Their order is the structure's memory layout and must not change.
    v.append(UInt32{kAudioChannelLayoutTag_UseChannelDescriptions});
    v.append(UInt32{0});
    v.append(channels);
    std::span<const UInt32> labels;
    // A tag for another number of channels would put wrong labels on the channels, so it is
    // ignored: with four channels and the stereo tag, all four labels become 0.
    if (AudioChannelLayoutTag_GetNumberOfChannels(layoutTag) == channels) labels = channelLabels(layoutTag);
    for (UInt32 i = 0; i < channels; ++i) {
        AudioChannelDescription description{};
        // The size test also covers a tag whose count fits but which has no label table; its
        // channels get label 0.
        description.mChannelLabel = i < labels.size() ? labels[i] : 0;
        v.append(description);
    }
}

// The scope changes the owned objects and the streams; the other answers are the same for any
// scope. The property rows marked as scoped are not checked again here.
OSStatus deviceValue(const Query& q, Value& v) {
    const AudioObjectPropertySelector selector = q.address.mSelector;
    const AudioObjectPropertyScope scope = q.address.mScope;
    if (identity(selector, kAudioObjectClassID, kAudioDeviceClassID, kObjectPlugIn, v)) return 0;
    switch (selector) {
        case kAudioObjectPropertyName: v.text(deviceName); break;
        case kAudioObjectPropertyManufacturer: v.text(deviceManufacturer); break;
        case kAudioObjectPropertyOwnedObjects:
            // Any scope other than input and output gets both halves. The numbers are object ids
            // and have to stay in step with the ids kindOf knows, since an id it maps to None is
            // refused by every entry.
            if (scope == kAudioObjectPropertyScopeInput)
                v.list({4, 5, 6, 7});
            else if (scope == kAudioObjectPropertyScopeOutput)
                v.list({8, 9, 10, 11});
            else
                v.list({4, 5, 6, 7, 8, 9, 10, 11});
            break;
        case kAudioDevicePropertyDeviceUID: v.text(deviceUID); break;
        case kAudioDevicePropertyModelUID: v.text(modelUID); break;
        case kAudioDevicePropertyTransportType: v.append(UInt32{kAudioDeviceTransportTypeVirtual}); break;
        case kAudioDevicePropertyRelatedDevices: v.ids({kObjectDevice}); break;
        case kAudioDevicePropertyClockDomain:
        case kAudioDevicePropertySafetyOffset:
        case kAudioDevicePropertyIsHidden: v.append(UInt32{0}); break;
        case kAudioDevicePropertyDeviceIsAlive: v.append(UInt32{1}); break;
        case kAudioDevicePropertyDeviceIsRunning: v.append(UInt32{ioRunningCount != 0 ? 1u : 0u}); break;
        case kAudioDevicePropertyDeviceCanBeDefaultDevice:
        case kAudioDevicePropertyDeviceCanBeDefaultSystemDevice:
            // The conditional binds last, so this reads as (either count is non-zero) ? 1 : 0. The
            // device offers itself as a default only while at least one of the two client counts
            // is above zero.
            v.append(UInt32{engineClientCount.load() != 0 || appClientCount != 0 ? 1u : 0u});
            break;
        // The value that a client sets through kVoxtrelPropertyEngineLatency; this is the way to
        // read it back.
        case kAudioDevicePropertyLatency: v.append(static_cast<UInt32>(engineLatency)); break;
        case kAudioDevicePropertyStreams:
            if (scope == kAudioObjectPropertyScopeInput)
                v.ids({kObjectInputStream});
            else if (scope == kAudioObjectPropertyScopeOutput)
                v.ids({kObjectOutputStream});
            else
                v.ids({kObjectInputStream, kObjectOutputStream});
            break;
        // The owned objects without 4 and 8. Adding or removing a control means changing this list
        // together with the three lists above.
        case kAudioObjectPropertyControlList: v.list({5, 6, 7, 9, 10, 11}); break;
        // The distance in frames between two zero time stamps is the length of the ring.
        case kAudioDevicePropertyZeroTimeStampPeriod: v.append(UInt32{kRingFrames}); break;
        case kAudioDevicePropertyNominalSampleRate: v.append(deviceFormat.mSampleRate); break;
        case kAudioDevicePropertyAvailableNominalSampleRates:
            // Each supported rate is a range of zero width, such as 48000 to 48000, which tells
            // the host that nothing in between is available.
            for (Float64 rate : kAvailableSampleRates) v.append(AudioValueRange{rate, rate});
            v.itemSize = sizeof(AudioValueRange);
            break;
        case kAudioDevicePropertyPreferredChannelsForStereo:
            // A single channel has to serve as both left and right, hence 1 and 1. Otherwise
            // channels 1 and 2 form the pair.
            if (layoutTag == kAudioChannelLayoutTag_Mono || channelCount() < 2)
                v.ids({1, 1});
            else
                v.ids({1, 2});
            break;
        case kAudioDevicePropertyPreferredChannelLayout: channelLayout(v); break;
        case kAudioDevicePropertyIcon:
            // The size is answered even when there is no icon; the missing file shows up as an
            // error on the read itself.
            if (!q.sizeOnly() && deviceIconPath().empty()) return kAudioHardwareUnspecifiedError;
            v.make(Value::Object::IconURL);
            break;
        case kAudioObjectPropertyCustomPropertyInfoList:
            // Declares both custom properties as property-list objects without a qualifier. That
            // matches their 8-byte rows in kDeviceListing and the reference that setDevice reads.
            v.append(AudioServerPlugInCustomPropertyInfo{kVoxtrelPropertyEngineLatency,
                                                         kAudioServerPlugInCustomPropertyDataTypeCFPropertyList, 0});
            v.append(AudioServerPlugInCustomPropertyInfo{kVoxtrelPropertyChannelCount,
                                                         kAudioServerPlugInCustomPropertyDataTypeCFPropertyList, 0});
            v.itemSize = sizeof(AudioServerPlugInCustomPropertyInfo);
            break;
        default: return kAudioHardwareUnknownPropertyError;  // 'vxpl' and 'vxcc' are set-only
    }
    return kAudioHardwareNoError;
}

// One function for both streams: input is the only thing that separates them, and it affects just
// the active flag, direction and terminal type.
OSStatus streamValue(const Query& q, Value& v) {
    const AudioObjectPropertySelector selector = q.address.mSelector;
    const bool input = q.object == kObjectInputStream;
    if (identity(selector, kAudioObjectClassID, kAudioStreamClassID, kObjectDevice, v)) return 0;
    switch (selector) {
        case kAudioObjectPropertyOwnedObjects: v.itemSize = sizeof(AudioObjectID); break;
        case kAudioStreamPropertyIsActive:
            v.append(UInt32{(input ? inputStreamActive : outputStreamActive) ? 1u : 0u});
            break;
        case kAudioStreamPropertyDirection: v.append(UInt32{input ? 1u : 0u}); break;
        case kAudioStreamPropertyTerminalType:
            v.append(UInt32{input ? kAudioStreamTerminalTypeMicrophone : kAudioStreamTerminalTypeSpeaker});
            break;
        case kAudioStreamPropertyStartingChannel: v.append(UInt32{1}); break;
        case kAudioStreamPropertyLatency: v.append(UInt32{0}); break;
        case kAudioStreamPropertyVirtualFormat:
        // Virtual and physical format are one and the same, and so are those of the two streams,
        // so a change on either stream changes the whole device.
        case kAudioStreamPropertyPhysicalFormat: v.append(deviceFormat); break;
        case kAudioStreamPropertyAvailableVirtualFormats:
        case kAudioStreamPropertyAvailablePhysicalFormats: {
            const UInt32 channels = channelCount();
            for (Float64 rate : kAvailableSampleRates) {
                // Interleaved 32-bit float with one frame per packet. At two channels a frame and
                // a packet take 4 * 2 = 8 bytes. The channel count is the current one, so the list
                // changes with it.
                const AudioStreamBasicDescription format{rate, kAudioFormatLinearPCM,
                                                         kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked,
                                                         4 * channels, 1, 4 * channels, channels, 32, 0};
                v.append(AudioStreamRangedDescription{format, {rate, rate}});
            }
            v.itemSize = sizeof(AudioStreamRangedDescription);
            break;
        }
        default: return kAudioHardwareUnknownPropertyError;
    }
    return kAudioHardwareNoError;
}

OSStatus dataSourceValue(const Query& q, Value& v) {
    const AudioObjectPropertySelector selector = q.address.mSelector;
    const bool input = q.object == kObjectInputDataSource;
    // The base class is the selector control and not the plain object class, which lets a host
    // that knows only selectors use this one.
    if (identity(selector, kAudioSelectorControlClassID, kAudioDataSourceControlClassID, kObjectDevice, v)) return 0;
    switch (selector) {
        case kAudioObjectPropertyOwnedObjects: v.itemSize = sizeof(AudioObjectID); break;
        case kAudioControlPropertyScope:
            v.append(UInt32{input ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput});
            break;
        case kAudioControlPropertyElement: v.append(UInt32{kAudioObjectPropertyElementMain}); break;
        case kAudioSelectorControlPropertyAvailableItems: v.append(UInt32{0}); break;
        case kAudioSelectorControlPropertyCurrentItem:
            v.append(input ? inputDataSourceItem : outputDataSourceItem);
            break;
        case kAudioSelectorControlPropertyItemName:
            // The qualifier names the item as a UInt32. Its size is checked for a size query too,
            // so size and read fail alike.
            if (q.qualifierSize != sizeof(UInt32)) return kAudioHardwareBadPropertySizeError;
            if (!q.sizeOnly()) {
                // Starts with an item that does not exist, so a missing qualifier pointer is
                // refused in the same way as an unknown item.
                UInt32 item = 1;
                if (q.qualifier) std::memcpy(&item, q.qualifier, sizeof item);
                if (item != 0) return kAudioHardwareIllegalOperationError;
            }
            v.make(Value::Object::ItemName);
            break;
        default: return kAudioHardwareUnknownPropertyError;
    }
    return kAudioHardwareNoError;
}

// The conversions read their input from the caller's buffer.
OSStatus inPlaceInput(const Query& q, Float32* in) {
    // A size query has no input; the caller's variable keeps its initial value and the result is
    // used only for its size.
    if (q.sizeOnly()) return kAudioHardwareNoError;
    if (q.inPlaceSize < sizeof(Float32)) return kAudioHardwareBadPropertySizeError;
    // The input is copied out here, before Voxtrel_GetPropertyData writes the result over the same
    // buffer.
    std::memcpy(in, q.inPlace, sizeof *in);
    return kAudioHardwareNoError;
}

OSStatus volumeValue(const Query& q, Value& v) {
    const AudioObjectPropertySelector selector = q.address.mSelector;
    if (identity(selector, kAudioLevelControlClassID, kAudioVolumeControlClassID, kObjectDevice, v)) return 0;
    // What is stored is the linear gain; scalar and decibel values are derived from it on each
    // read.
    const Float32 gain = outputVolumeGain;
    Float32 in = 0;
    switch (selector) {
        case kAudioObjectPropertyOwnedObjects: v.itemSize = sizeof(AudioObjectID); break;
        case kAudioControlPropertyScope: v.append(UInt32{kAudioObjectPropertyScopeOutput}); break;
        case kAudioControlPropertyElement: v.append(UInt32{kAudioObjectPropertyElementMain}); break;
        case kAudioLevelControlPropertyScalarValue:
            // Position on the -64..0 dB range: (dB + 64) / 64 with dB = 20 * log10(gain), so the
            // factor is 20 / 64 = 0.3125. A gain of 0.1 is -20 dB and gives 0.6875. gainFromScalar
            // is the inverse. The floor test keeps a gain of 0 away from log10.
            v.append(gain <= kGainFloor ? 0.0f : 1.0f + 0.3125f * std::log10(gain));
            break;
        case kAudioLevelControlPropertyDecibelValue:
            // A muted-down gain of 0 reads as the bottom of the range instead of minus infinity. A
            // gain of 0.1 gives -20.
            v.append(gain <= kGainFloor ? -64.0f : 20.0f * std::log10(gain));
            break;
        case kAudioLevelControlPropertyDecibelRange: v.append(AudioValueRange{-64.0, 0.0}); break;
        case kAudioLevelControlPropertyConvertScalarToDecibels: {
            if (OSStatus status = inPlaceInput(q, &in)) return status;
            const Float32 s = std::clamp(in, 0.0f, 1.0f);
            // Quadratic curve: 0.5 gives 64 * 0.25 - 64 = -48 dB, 0 gives -64 and 1 gives 0. The
            // conversion below is its inverse, so change the two together.
            v.append(64.0f * s * s - 64.0f);
            break;
        }
        case kAudioLevelControlPropertyConvertDecibelsToScalar: {
            if (OSStatus status = inPlaceInput(q, &in)) return status;
            // Clamping first keeps the square root's argument between 0 and 1. For -48 the result
            // is sqrt(1 - 0.75) = 0.5.
            const Float32 d = std::clamp(in, -64.0f, 0.0f);
            const Float32 s = std::sqrt(1.0f + d / 64.0f);
            // A result below the smallest normal Float32 is handed out as a plain 0.
            v.append(s < std::numeric_limits<Float32>::min() ? 0.0f : s);
            break;
        }
        default: return kAudioHardwareUnknownPropertyError;
    }
    return kAudioHardwareNoError;
}

OSStatus muteValue(const Query& q, Value& v) {
    const AudioObjectPropertySelector selector = q.address.mSelector;
    if (identity(selector, kAudioBooleanControlClassID, kAudioMuteControlClassID, kObjectDevice, v)) return 0;
    switch (selector) {
        case kAudioObjectPropertyOwnedObjects: v.itemSize = sizeof(AudioObjectID); break;
        case kAudioControlPropertyScope: v.append(UInt32{kAudioObjectPropertyScopeOutput}); break;
        case kAudioControlPropertyElement: v.append(UInt32{kAudioObjectPropertyElementMain}); break;
        // The flag is atomic, so it is read with load here and written with exchange in setMute.
        case kAudioBooleanControlPropertyValue: v.append(UInt32{outputMuted.load() ? 1u : 0u}); break;
        default: return kAudioHardwareUnknownPropertyError;
    }
    return kAudioHardwareNoError;
}

// The value of a listed property; stateMutex held.
OSStatus valueOf(Kind kind, const Query& q, Value& v) {
    // Goes by kind and does not consult the tables. The value functions refuse unknown selectors
    // themselves, and Silent ends in the default case.
    switch (kind) {
        case Kind::PlugIn: return plugInValue(q, v);
        case Kind::Box: return boxValue(q, v);
        case Kind::Device: return deviceValue(q, v);
        case Kind::Stream: return streamValue(q, v);
        case Kind::DataSource: return dataSourceValue(q, v);
        case Kind::Volume: return volumeValue(q, v);
        case Kind::Mute: return muteValue(q, v);
        default: return kAudioHardwareUnknownPropertyError;
    }
}

// ---- Setting ----

constexpr AudioObjectPropertyAddress globalAddress(AudioObjectPropertySelector selector) {
    // Notifications built with this name the main element in the global scope.
    return {selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
}

// Copies instead of casting the pointer, because the caller's buffer need not be aligned for T. It
// cannot check the length: it relies on the size test against setSize in Voxtrel_SetPropertyData.
template <class T>
T read(const void* data) {
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

Float32 gainFromDecibels(Float32 d) {
    // The bottom of the range means silence, not a very small gain, so -64 and anything lower
    // store exactly 0.
    if (d < -64.0f || d == -64.0f) return 0.0f;
    if (d > 0.0f) return 1.0f;
    // 0.05 is 1 / 20: -20 dB gives 10 to the power of -1, a gain of 0.1.
    return std::pow(10.0f, d * 0.05f);
}

Float32 gainFromScalar(Float32 s) {
    // Linear in decibels: 0.6875 becomes -20 dB and thus a gain of 0.1, which volumeValue reads
    // back as 0.6875. At 0 or below the gain is 0, and the clamp holds a scalar above 1 at full
    // gain.
    const Float32 d = 64.0f * s - 64.0f;
    if (d <= -64.0f) return 0.0f;
    return std::clamp(std::pow(10.0f, d * 0.05f), 0.0f, 1.0f);
}

// Stores a flag or an item under the lock and tells the host when it changed.
template <class T>
OSStatus store(AudioObjectID object, T& field, T value, std::initializer_list<AudioObjectPropertyAddress> changed) {
    // Copied out under the lock so that the notification can be sent after it is released; the
    // read entries take the same mutex, and a client told of a change is likely to read at once.
    AudioServerPlugInHostRef host;
    bool differs;
    {
        std::lock_guard lock(stateMutex);
        host = hostInterface;
        // Compared and written under one lock, so two sets of the same value at the same time lead
        // to one notification.
        differs = field != value;
        field = value;
    }
    if (differs) notifyPropertiesChanged(host, object, changed);
    return kAudioHardwareNoError;
}

OSStatus setBox(AudioObjectPropertySelector selector, const void* data) {
    switch (selector) {
        case kAudioBoxPropertyAcquired: {
            const bool acquired = read<UInt32>(data) != 0;
            {
                std::lock_guard lock(stateMutex);
                // Setting the current state does nothing: no write to the host's storage and no
                // notification.
                if (acquired == boxAcquired) return kAudioHardwareNoError;
                boxAcquired = acquired;
                // Written while the lock is held, so the stored flags follow the same order as the
                // changes to boxAcquired. The host may not be there yet, hence the test.
                if (hostInterface)
                    hostInterface->WriteToStorage(hostInterface, kBoxAcquiredKey,
                                                  acquired ? kCFBooleanTrue : kCFBooleanFalse);
            }
            // The notifications leave from the work queue and not from inside the host's own set
            // call. The task captures nothing and fetches the host again when it runs.
            WorkQueue::global().async([] {
                AudioServerPlugInHostRef host;
                {
                    std::lock_guard lock(stateMutex);
                    host = hostInterface;
                }
                // The flag shows in the device lists of two objects, so both the plug-in and the
                // box have to announce the change.
                notifyPropertiesChanged(host, kObjectPlugIn, {globalAddress(kAudioPlugInPropertyDeviceList)});
                notifyPropertiesChanged(host, kObjectBox,
                                        {globalAddress(kAudioBoxPropertyAcquired), globalAddress(kAudioBoxPropertyDeviceList)});
            });
            return kAudioHardwareNoError;
        }
        case kAudioObjectPropertyIdentify:
            // The written value is ignored. Two seconds later the host is told that the property
            // changed, and reading it then gives 0, which ends the identify state on the client's
            // side.
            WorkQueue::global().after(std::chrono::seconds(2), [] {
                AudioServerPlugInHostRef host;
                {
                    std::lock_guard lock(stateMutex);
                    host = hostInterface;
                }
                notifyPropertiesChanged(host, kObjectBox, {globalAddress(kAudioObjectPropertyIdentify)});
            });
            return kAudioHardwareNoError;
        case kAudioObjectPropertyName: {
            const auto name = read<CFStringRef>(data);
            // Only a text may become the name every client reads back.
            if (CFGetTypeID(name) != kCFTypeIDString) return kAudioHardwareIllegalOperationError;
            AudioServerPlugInHostRef host;
            CFStringRef previous;
            {
                std::lock_guard lock(stateMutex);
                host = hostInterface;
                // The new name is retained before it is stored, since the caller's reference is
                // only borrowed. The old one comes out in the same step and is released once the
                // lock is gone.
                previous = std::exchange(boxName, static_cast<CFStringRef>(CFRetain(name)));
            }
            CFRelease(previous);
            notifyPropertiesChanged(host, kObjectBox, {globalAddress(kAudioObjectPropertyName)});
            return kAudioHardwareNoError;
        }
        default: return kAudioHardwareUnknownPropertyError;
    }
}

OSStatus setDevice(AudioObjectPropertySelector selector, const void* data) {
    AudioServerPlugInHostRef host;
    switch (selector) {
        case kVoxtrelPropertyChannelCount: {
            const auto number = read<CFTypeRef>(data);
            SInt32 channels = 2;  // what cannot be read as a number
            // The property carries a number object, so its type is checked before the cast.
            // Something of another type leaves the count at 2, and a device already at two
            // channels then changes nothing.
            if (CFGetTypeID(number) == kCFTypeIDNumber) CFNumberGetSInt32(static_cast<CFNumberRef>(number), &channels);
            AudioStreamBasicDescription format;
            {
                std::lock_guard lock(stateMutex);
                host = hostInterface;
                if (static_cast<UInt32>(channels) == deviceFormat.mChannelsPerFrame) return kAudioHardwareNoError;
                format = deviceFormat;
            }
            format.mChannelsPerFrame = static_cast<UInt32>(channels);
            // deviceFormat is not written here. The wanted format, a copy with one field changed,
            // goes to requestConfigurationChange, called after the lock is released.
            requestConfigurationChange(kChangeActionChannelCount, format);
            notifyPropertiesChanged(host, kObjectDevice, {globalAddress(kVoxtrelPropertyChannelCount)});
            return kAudioHardwareNoError;
        }
        case kVoxtrelPropertyEngineLatency: {
            const auto number = read<CFTypeRef>(data);
            // Unlike the channel count, a latency of another type is refused; there is no fallback
            // value.
            if (CFGetTypeID(number) != kCFTypeIDNumber) return kAudioHardwareIllegalOperationError;
            SInt32 latency = 0;
            CFNumberGetSInt32(static_cast<CFNumberRef>(number), &latency);
            return store(kObjectDevice, engineLatency, latency, {globalAddress(kVoxtrelPropertyEngineLatency)});
        }
        case kAudioDevicePropertyNominalSampleRate: {
            const auto rate = read<Float64>(data);
            // The rate becomes the clock's: only the listed rates are taken.
            if (!isAvailableSampleRate(rate)) return kAudioHardwareIllegalOperationError;
            AudioStreamBasicDescription format;
            {
                std::lock_guard lock(stateMutex);
                // Picking the current rate again ends here, so no configuration change is
                // requested for it.
                if (rate == deviceFormat.mSampleRate) return kAudioHardwareNoError;
                format = deviceFormat;
            }
            format.mSampleRate = rate;
            requestConfigurationChange(kChangeActionFormat, format);
            return kAudioHardwareNoError;
        }
        default: return kAudioHardwareUnknownPropertyError;
    }
}

OSStatus setStream(AudioObjectID object, AudioObjectPropertySelector selector, const void* data) {
    switch (selector) {
        case kAudioStreamPropertyVirtualFormat:
        case kAudioStreamPropertyPhysicalFormat: {
            const auto format = read<AudioStreamBasicDescription>(data);
            // Checked before anything else, so an unsuitable format gets the format error even
            // when the rest of the request is fine.
            if (!isAcceptedFormat(format)) return kAudioDeviceUnsupportedFormatError;
            AudioServerPlugInHostRef host;
            {
                std::lock_guard lock(stateMutex);
                host = hostInterface;
                // Compares the whole description byte by byte. This works because the structure
                // has no padding: one Float64 and eight UInt32 make up its 40 bytes.
                if (std::memcmp(&format, &deviceFormat, sizeof format) == 0) return kAudioHardwareNoError;
            }
            requestConfigurationChange(kChangeActionFormat, format);
            notifyPropertiesChanged(host, object,
                                    {{kAudioDevicePropertyPreferredChannelLayout, kAudioObjectPropertyScopeOutput,
                                      kAudioObjectPropertyElementMain}});
            return kAudioHardwareNoError;
        }
        case kAudioStreamPropertyIsActive:
            // The conditional yields the flag itself and not a copy, which is what lets store
            // write to it. Any non-zero value counts as active.
            return store(object, object == kObjectInputStream ? inputStreamActive : outputStreamActive,
                         read<UInt32>(data) != 0, {globalAddress(kAudioStreamPropertyIsActive)});
        default: return kAudioHardwareUnknownPropertyError;
    }
}

OSStatus setVolume(AudioObjectPropertySelector selector, const void* data) {
    const auto in = read<Float32>(data);
    // The table lets just two selectors through to here, so what is not decibels is the scalar. A
    // third settable row in kVolumeListing would need its own branch.
    const Float32 gain = selector == kAudioLevelControlPropertyDecibelValue ? gainFromDecibels(in) : gainFromScalar(in);
    // The comparison is made on the gain, so going from -64 to -70 dB announces nothing: both are
    // stored as 0.
    return store(kObjectOutputVolume, outputVolumeGain, gain,
                 {globalAddress(kAudioLevelControlPropertyScalarValue),
                  globalAddress(kAudioLevelControlPropertyDecibelValue)});
}

OSStatus setMute(const void* data) {
    const bool muted = read<UInt32>(data) != 0;
    AudioServerPlugInHostRef host;
    bool differs;
    {
        std::lock_guard lock(stateMutex);
        host = hostInterface;
        // exchange returns the previous flag, so the write and the comparison are one step. store
        // expects a plain field of the value's own type, which the atomic flag is not.
        differs = outputMuted.exchange(muted) != muted;
    }
    if (differs) notifyPropertiesChanged(host, kObjectOutputMute, {globalAddress(kAudioBooleanControlPropertyValue)});
    return kAudioHardwareNoError;
}

}  // namespace

// ---- The entries ----

Boolean Voxtrel_HasProperty(AudioServerPlugInDriverRef driver, AudioObjectID objectID, pid_t,
                            const AudioObjectPropertyAddress* address) {
    if (!isThisDriver(driver) || !address) return false;
    // An unknown object needs no test of its own: its kind has an empty table and find returns
    // null.
    const Listing* listing = find(kindOf(objectID), address->mSelector);
    return listing && (!listing->scoped || isInputOrOutput(address->mScope));
}

OSStatus Voxtrel_IsPropertySettable(AudioServerPlugInDriverRef driver, AudioObjectID objectID, pid_t,
                                    const AudioObjectPropertyAddress* address, Boolean* outIsSettable) {
    if (!isThisDriver(driver)) return kAudioHardwareBadObjectError;
    const Kind kind = kindOf(objectID);
    if (kind == Kind::None) return kAudioHardwareBadObjectError;
    // The object is judged before the pointers, so a bad id gives the bad-object error even when
    // an argument is null.
    if (!address || !outIsSettable) return kAudioHardwareIllegalOperationError;
    const Listing* listing = find(kind, address->mSelector);
    // An unlisted property is an error, whereas a listed one that cannot be set is a success with
    // a false answer.
    if (!listing) return kAudioHardwareUnknownPropertyError;
    *outIsSettable = listing->setSize != 0;
    return kAudioHardwareNoError;
}

OSStatus Voxtrel_GetPropertyDataSize(AudioServerPlugInDriverRef driver, AudioObjectID objectID, pid_t,
                                     const AudioObjectPropertyAddress* address, UInt32 qualifierDataSize,
                                     const void* qualifierData, UInt32* outDataSize) {
    if (!isThisDriver(driver)) return kAudioHardwareBadObjectError;
    if (!address || !outDataSize) return kAudioHardwareIllegalOperationError;
    const Kind kind = kindOf(objectID);
    if (kind == Kind::None) return kAudioHardwareBadObjectError;
    Value value;
    // The null buffer marks this as a size query: the value functions then skip the input they
    // would read from the buffer and the contents of the qualifier.
    const Query query{objectID, *address, qualifierDataSize, qualifierData, nullptr, 0};
    std::lock_guard lock(stateMutex);
    // Goes through the same function as the read, so size and data agree as long as the state
    // stays the same between the two calls. On failure the size is not written.
    if (OSStatus status = valueOf(kind, query, value)) return status;
    *outDataSize = value.size;
    return kAudioHardwareNoError;
}

OSStatus Voxtrel_GetPropertyData(AudioServerPlugInDriverRef driver, AudioObjectID objectID, pid_t,
                                 const AudioObjectPropertyAddress* address, UInt32 qualifierDataSize,
                                 const void* qualifierData, UInt32 dataSize, UInt32* outDataSize, void* outData) {
    if (!isThisDriver(driver)) return kAudioHardwareBadObjectError;
    if (!address || !outDataSize || !outData) return kAudioHardwareIllegalOperationError;
    const Kind kind = kindOf(objectID);
    if (kind == Kind::None) return kAudioHardwareBadObjectError;
    Value value;
    // The output buffer doubles as input for the volume conversions, so it must stay untouched
    // until valueOf has returned.
    const Query query{objectID, *address, qualifierDataSize, qualifierData, outData, dataSize};
    // Held to the end of the call, so the value and any object made from the state belong to the
    // same moment.
    std::lock_guard lock(stateMutex);
    if (OSStatus status = valueOf(kind, query, value)) return status;
    if (value.itemSize) {
        // Rounds down to whole items: eight ids take 32 bytes, and a 10-byte buffer gets 10 / 4 *
        // 4 = 8 bytes, two ids. A buffer too small for one item succeeds with 0 bytes.
        const UInt32 fits = std::min(value.size, dataSize) / value.itemSize * value.itemSize;
        std::memcpy(outData, value.bytes, fits);
        *outDataSize = fits;
        return kAudioHardwareNoError;
    }
    // Anything that is not a list has to fit completely. This stands before makeObject, so a short
    // buffer never costs an object.
    if (dataSize < value.size) return kAudioHardwareBadPropertySizeError;
    if (value.object != Value::Object::None) {
        CFTypeRef object = makeObject(value);
        if (!object) return kAudioHardwareUnspecifiedError;
        std::memcpy(outData, &object, sizeof object);
    } else {
        std::memcpy(outData, value.bytes, value.size);
    }
    *outDataSize = value.size;
    return kAudioHardwareNoError;
}

OSStatus Voxtrel_SetPropertyData(AudioServerPlugInDriverRef driver, AudioObjectID objectID, pid_t,
                                 const AudioObjectPropertyAddress* address, UInt32, const void*, UInt32 dataSize,
                                 const void* data) {
    if (!isThisDriver(driver)) return kAudioHardwareBadObjectError;
    if (!address) return kAudioHardwareIllegalOperationError;
    const Kind kind = kindOf(objectID);
    if (kind == Kind::None) return kAudioHardwareBadObjectError;
    const Listing* listing = find(kind, address->mSelector);
    // A listed but read-only property is reported in the same way as an unknown one.
    if (!listing || listing->setSize == 0) return kAudioHardwareUnknownPropertyError;
    // An exact match, not a minimum: the setters read a fixed type from data without knowing its
    // length, so they depend on this line.
    if (dataSize != listing->setSize) return kAudioHardwareBadPropertySizeError;
    if (!data) return kAudioHardwareIllegalOperationError;
    switch (kind) {
        case Kind::Box: return setBox(address->mSelector, data);
        case Kind::Device: return setDevice(address->mSelector, data);
        case Kind::Stream: return setStream(objectID, address->mSelector, data);
        case Kind::DataSource: {
            const auto item = read<UInt32>(data);
            if (item != 0) return kAudioHardwareIllegalOperationError;  // item 0 is the only one
            // Like the stream flags, the field is chosen by object id and passed by reference; the
            // comparison inside store means that setting 0 again stays silent.
            return store(objectID, objectID == kObjectInputDataSource ? inputDataSourceItem : outputDataSourceItem,
                         item, {globalAddress(kAudioSelectorControlPropertyCurrentItem)});
        }
        case Kind::Volume: return setVolume(address->mSelector, data);
        case Kind::Mute: return setMute(data);
        default: return kAudioHardwareUnknownPropertyError;
    }
}
