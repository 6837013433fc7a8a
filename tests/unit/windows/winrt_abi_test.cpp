// The IIDs of the widl-made ABI headers, checked against Windows' own values: a wrong IID makes
// QueryInterface fail, or a delegate go uncalled, only on real Windows, which the fakes never show.

#include <gtest/gtest.h>

#include <windows.h>
#include <bcrypt.h>

#include <array>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "transport/platform/winrt/winrt_abi.h"

namespace {

using namespace joycon::transport::winrt;  // the backend's short names for the ABI namespaces

// The result is lowercase with hyphens and without braces, the same form as the IID constants
// below, so two IIDs can be compared as plain strings and a mismatch prints readably.
std::string Text(const GUID& g) {
    // A GUID in this form takes 8+4+4+4+12 = 32 hex digits and 4 hyphens, 36 characters, and the
    // 37th is the terminator that snprintf writes. The zero-padded widths in the format keep the
    // length fixed, whatever the field values are.
    char text[37];
    std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                  g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    // The conversion to std::string copies the characters before the local array goes away.
    return text;
}

// IIDs as microsoft/windows-rs prints them (define_interface!), commit
// 0880a0baf3498e64a178d231b3d7eada6584ec48, crates/libs/windows/src/Windows/: Devices/Bluetooth/mod.rs,
// Devices/Bluetooth/Advertisement/mod.rs, Devices/Bluetooth/GenericAttributeProfile/mod.rs,
// Devices/Radios/mod.rs, Storage/Streams/mod.rs, Foundation/mod.rs, Win32/System/WinRT/mod.rs.
constexpr const char* kIRadio = "252118df-b33e-416a-875f-1cf38ae2d83e";
// Like kIRadio above, this constant and the ones after it down to the stopped-event arguments
// serve twice: as the expected value in the plain interface test, and as the default interface
// inside a runtime class's signature in the parameterised test. A typo in one therefore shows up
// in both tests.
constexpr const char* kIBluetoothLEDevice = "b5ee2f7b-4ad8-4642-ac48-80a0b500e887";
constexpr const char* kIBluetoothAdapter = "7974f04c-5f7a-4a34-9225-a855f84b1a8b";
constexpr const char* kIGattDeviceService = "ac7b7c05-b33c-47cf-990f-6b8f5577df71";
constexpr const char* kIGattDeviceServicesResult = "171dd3ee-016d-419d-838a-576cf475a3d8";
constexpr const char* kIGattCharacteristic = "59cb50c1-5934-4f68-a198-eb864fa44e6b";
constexpr const char* kIGattCharacteristicsResult = "1194945c-b257-4f3e-9db7-f68bc9a9aef2";
constexpr const char* kIGattValueChangedEventArgs = "d21bdb54-06e3-4ed8-a263-acfac8ba7313";
constexpr const char* kIBluetoothLEManufacturerData = "912dba18-6963-4533-b061-4694dafb34e5";
constexpr const char* kIBluetoothLEAdvertisementWatcher = "a6ac336f-f3d3-4297-8d6c-c81ea6623f40";
constexpr const char* kIBluetoothLEAdvertisementReceivedEventArgs = "27987ddf-e596-41be-8d43-9e6731d4a913";
constexpr const char* kIBluetoothLEAdvertisementWatcherStoppedEventArgs = "dd40f84d-e7b9-43e3-9c04-0685d085fd8c";

// These interfaces take no type arguments, so their IIDs are fixed numbers that can only be
// compared with a literal. The instances of generic interfaces are computed instead, in the second
// test.
TEST(WinrtAbiIids, PlainInterfacesMatchWindowsMetadata) {
    struct Case {
        const char* name;
        // The value the program's own code gets from __uuidof for this interface.
        GUID widl;
        // The expected IID in the form Text() prints: lowercase, hyphens, no braces. A literal in
        // capitals would fail although it named the same GUID.
        const char* windows;
    };
    // A row is needed for each plain interface to be checked; nothing here notices one that is
    // used by the backend but left out of the table.
    const Case cases[] = {
        {"IBufferByteAccess", __uuidof(IBufferByteAccess), "905a0fef-bc53-11df-8c49-001e4fc686da"},
        {"IBuffer", __uuidof(streams::IBuffer), "905a0fe0-bc53-11df-8c49-001e4fc686da"},
        {"IBufferFactory", __uuidof(streams::IBufferFactory), "71af914d-c10f-484b-bc50-14bc623b3a27"},
        {"IClosable", __uuidof(wf::IClosable), "30d5a829-7fa4-4026-83bb-d75bae4ea99e"},
        {"IAsyncInfo", __uuidof(IAsyncInfo), "00000036-0000-0000-c000-000000000046"},
        {"IRadio", __uuidof(radios::IRadio), kIRadio},
        {"IBluetoothSignalStrengthFilter", __uuidof(bt::IBluetoothSignalStrengthFilter),
         "df7b7391-6bb5-4cfe-90b1-5d7324edcf7f"},
        {"IBluetoothLEDevice", __uuidof(bt::IBluetoothLEDevice), kIBluetoothLEDevice},
        {"IBluetoothLEDevice3", __uuidof(bt::IBluetoothLEDevice3), "aee9e493-44ac-40dc-af33-b2c13c01ca46"},
        {"IBluetoothLEDevice6", __uuidof(bt::IBluetoothLEDevice6), "ca7190ef-0cae-573c-a1ca-e1fc5bfc39e2"},
        {"IBluetoothLEDeviceStatics", __uuidof(bt::IBluetoothLEDeviceStatics), "c8cf1a19-f0b6-4bf0-8689-41303de2d9f4"},
        {"IBluetoothLEPreferredConnectionParameters", __uuidof(bt::IBluetoothLEPreferredConnectionParameters),
         "f2f44344-7372-5f7b-9b34-29c944f5a715"},
        {"IBluetoothLEPreferredConnectionParametersStatics",
         __uuidof(bt::IBluetoothLEPreferredConnectionParametersStatics), "0e3e8edc-2751-55aa-a838-8faeee818d72"},
        {"IBluetoothAdapter", __uuidof(bt::IBluetoothAdapter), kIBluetoothAdapter},
        {"IBluetoothAdapterStatics", __uuidof(bt::IBluetoothAdapterStatics), "8b02fb6a-ac4c-4741-8661-8eab7d17ea9f"},
        {"IGattDeviceService", __uuidof(gatt::IGattDeviceService), kIGattDeviceService},
        {"IGattDeviceService3", __uuidof(gatt::IGattDeviceService3), "b293a950-0c53-437c-a9b3-5c3210c6e569"},
        {"IGattDeviceServicesResult", __uuidof(gatt::IGattDeviceServicesResult), kIGattDeviceServicesResult},
        {"IGattCharacteristic", __uuidof(gatt::IGattCharacteristic), kIGattCharacteristic},
        {"IGattCharacteristicsResult", __uuidof(gatt::IGattCharacteristicsResult), kIGattCharacteristicsResult},
        {"IGattValueChangedEventArgs", __uuidof(gatt::IGattValueChangedEventArgs), kIGattValueChangedEventArgs},
        {"IBluetoothLEManufacturerData", __uuidof(adv::IBluetoothLEManufacturerData), kIBluetoothLEManufacturerData},
        {"IBluetoothLEAdvertisement", __uuidof(adv::IBluetoothLEAdvertisement), "066fb2b7-33d1-4e7d-8367-cf81d0f79653"},
        {"IBluetoothLEAdvertisementReceivedEventArgs", __uuidof(adv::IBluetoothLEAdvertisementReceivedEventArgs),
         kIBluetoothLEAdvertisementReceivedEventArgs},
        {"IBluetoothLEAdvertisementWatcherStoppedEventArgs",
         __uuidof(adv::IBluetoothLEAdvertisementWatcherStoppedEventArgs),
         kIBluetoothLEAdvertisementWatcherStoppedEventArgs},
        {"IBluetoothLEAdvertisementWatcher", __uuidof(adv::IBluetoothLEAdvertisementWatcher),
         kIBluetoothLEAdvertisementWatcher},
    };
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run on Windows names
    // every wrong interface. The left side is a std::string, so the characters are compared and
    // not the pointers.
    for (const auto& c : cases) EXPECT_EQ(Text(c.widl), c.windows) << c.name;
}

// The IID of a parameterised instance: SHA-1 over the WinRT namespace GUID's 16 bytes and the
// UTF-8 type signature, first 16 bytes, version 5 and the RFC 4122 variant, fields big-endian.
GUID ParameterisedIid(std::string_view signature) {
    // Held as bytes in the order they are hashed, not as a GUID: on little-endian Windows the
    // first three fields of a GUID lie in memory with their bytes reversed, and hashing that would
    // give a different IID.
    static constexpr UCHAR kNamespace[16] = {0x11, 0xf4, 0x7a, 0xd5, 0x7b, 0x73, 0x42, 0xc0,
                                             0xab, 0xae, 0x87, 0x8b, 0x1e, 0x16, 0xad, 0xee};
    // The namespace bytes must come before the signature, since the hash depends on the order of
    // its input.
    std::vector<UCHAR> input(std::begin(kNamespace), std::end(kNamespace));
    // Only the signature's characters are appended, with no terminator; an extra zero byte would
    // change the whole hash.
    input.insert(input.end(), signature.begin(), signature.end());
    // A SHA-1 digest is 20 bytes. The GUID takes the first 16, so hash[16] to hash[19] are
    // computed but not used.
    std::array<UCHAR, 20> hash{};
    BCRYPT_ALG_HANDLE sha1 = nullptr;
    // An NTSTATUS below zero is an error. On this path no provider was opened, so there is nothing
    // to close before returning.
    if (::BCryptOpenAlgorithmProvider(&sha1, BCRYPT_SHA1_ALGORITHM, nullptr, 0) < 0) {
        // ADD_FAILURE is used because ASSERT macros return without a value and so cannot stand in
        // a function that returns a GUID. The test goes on with an all-zero IID, which then also
        // fails the caller's comparisons.
        ADD_FAILURE() << "no SHA-1 provider";
        return {};
    }
    // This call does the whole hash in one step. The null pointer and zero length are the secret,
    // which only a keyed hash would need.
    const NTSTATUS hashed = ::BCryptHash(sha1, nullptr, 0, input.data(), static_cast<ULONG>(input.size()),
                                         hash.data(), static_cast<ULONG>(hash.size()));
    ::BCryptCloseAlgorithmProvider(sha1, 0);
    // The status is looked at only after the provider has been closed, so the handle is released
    // on the failing path as well.
    if (hashed < 0) {
        ADD_FAILURE() << "BCryptHash failed";
        return {};
    }
    // The low four bits of the byte stay and the high four become 5, the version: 0xea becomes
    // 0x0a | 0x50 = 0x5a. That is why the third group of each published instance below starts with
    // 5, as in 5a5f.
    hash[6] = static_cast<UCHAR>((hash[6] & 0x0f) | 0x50);
    // The low six bits stay and the top two become binary 10, the variant: 0xf5 becomes 0x35 |
    // 0x80 = 0xb5. The result lies between 0x80 and 0xbf, so the fourth group of the text starts
    // with 8, 9, a or b.
    hash[8] = static_cast<UCHAR>((hash[8] & 0x3f) | 0x80);
    GUID g{};
    // The first hash byte is the most significant one: bytes c1 d3 d1 a2 give 0xc1d3d1a2, which
    // prints in the same order. The casts come before the shifts because a byte of 0x80 or more,
    // shifted left by 24 as an int, would run into the sign bit.
    g.Data1 = (static_cast<unsigned long>(hash[0]) << 24) | (static_cast<unsigned long>(hash[1]) << 16) |
              (static_cast<unsigned long>(hash[2]) << 8) | hash[3];
    // Both bytes are promoted to int for the shift, and the result is at most 0xffff, so the cast
    // back loses nothing.
    g.Data2 = static_cast<unsigned short>((hash[4] << 8) | hash[5]);
    // This reads hash[6] after the version was put into it, so the two masking steps above have to
    // stay ahead of the field assignments.
    g.Data3 = static_cast<unsigned short>((hash[6] << 8) | hash[7]);
    // Data4 is an array of single bytes, so hash[8] to hash[15] are copied as they are, with the
    // variant already set in the first.
    for (int i = 0; i < 8; ++i) g.Data4[i] = hash[8 + i];
    return g;
}

// Builds the signature of a runtime class from its full name and the IID of its default interface.
// For the radio it gives
// "rc(Windows.Devices.Radios.Radio;{252118df-b33e-416a-875f-1cf38ae2d83e})". The text is hashed
// exactly as it stands, so a space, a capital in the IID or a missing brace would lead to another
// IID.
std::string Rc(std::string_view runtimeClass, const char* defaultIid) {
    return "rc(" + std::string(runtimeClass) + ";{" + defaultIid + "})";
}

// Builds the signature of a generic interface with its type arguments, which are complete
// signatures themselves, such as the result of Rc(). The arguments go in as given, so for a
// handler the sender must come before the event arguments; swapping them gives a different IID.
std::string Pinterface(const char* genericIid, std::initializer_list<std::string> arguments) {
    std::string signature = std::string("pinterface({") + genericIid + "}";
    // Each argument brings its own leading semicolon, so one argument gives "pinterface({iid};a)"
    // and two give "pinterface({iid};a;b)", with no separator left over at the end.
    for (const auto& argument : arguments) signature += ";" + argument;
    return signature + ")";
}

// The generic interfaces' own IIDs, as windows-rs writes them into its signatures.
constexpr const char* kIAsyncOperation = "9fc2b0bb-e446-44e2-aa61-9cab8f636af2";
// An operation and its completion handler are separate generic types. IAsyncOperation and this
// handler take the same argument, yet their instances get different IIDs because this part of the
// signature differs.
constexpr const char* kAsyncOperationCompletedHandler = "fcdcf02c-e5d8-4478-915a-4d90b74b83a5";
// The one generic here that takes two arguments: the sender and the event arguments.
constexpr const char* kTypedEventHandler = "9de1c534-6ae1-11e0-84e1-18a905bcc53f";
// The four collection interfaces from here on each take the element type as their single argument,
// so the same class signature is reused for all of them.
constexpr const char* kIIterator = "6a79e863-4300-459a-9966-cbb660963ee1";
constexpr const char* kIIterable = "faa585ea-6214-4217-afda-7f46de5869b3";
constexpr const char* kIVectorView = "bbe1fa4c-b0e3-4583-baef-1f1b2e483e56";
constexpr const char* kIVector = "913337e9-11a1-4345-a3a2-4e7f956e222d";

// widl's instances; aliases because __uuidof is a macro and template arguments hold commas.
using BoolCompleted = wf::IAsyncOperationCompletedHandler<boolean>;
using RadioStateChanged = wf::ITypedEventHandler<radios::Radio*, IInspectable*>;
using RadioOperation = wf::IAsyncOperation<radios::Radio*>;
using RadioCompleted = wf::IAsyncOperationCompletedHandler<radios::Radio*>;
using DeviceOperation = wf::IAsyncOperation<bt::BluetoothLEDevice*>;
using DeviceCompleted = wf::IAsyncOperationCompletedHandler<bt::BluetoothLEDevice*>;
using AdapterOperation = wf::IAsyncOperation<bt::BluetoothAdapter*>;
using AdapterCompleted = wf::IAsyncOperationCompletedHandler<bt::BluetoothAdapter*>;
using DeviceChanged = wf::ITypedEventHandler<bt::BluetoothLEDevice*, IInspectable*>;
using ServicesOperation = wf::IAsyncOperation<gatt::GattDeviceServicesResult*>;
using ServicesCompleted = wf::IAsyncOperationCompletedHandler<gatt::GattDeviceServicesResult*>;
using ServiceIterator = wfc::IIterator<gatt::GattDeviceService*>;
using ServiceIterable = wfc::IIterable<gatt::GattDeviceService*>;
using ServiceVectorView = wfc::IVectorView<gatt::GattDeviceService*>;
using CharacteristicIterator = wfc::IIterator<gatt::GattCharacteristic*>;
using CharacteristicIterable = wfc::IIterable<gatt::GattCharacteristic*>;
using CharacteristicVectorView = wfc::IVectorView<gatt::GattCharacteristic*>;
using CharacteristicsOperation = wf::IAsyncOperation<gatt::GattCharacteristicsResult*>;
using CharacteristicsCompleted = wf::IAsyncOperationCompletedHandler<gatt::GattCharacteristicsResult*>;
using StatusOperation = wf::IAsyncOperation<gatt::GattCommunicationStatus>;
using StatusCompleted = wf::IAsyncOperationCompletedHandler<gatt::GattCommunicationStatus>;
using ValueChanged = wf::ITypedEventHandler<gatt::GattCharacteristic*, gatt::GattValueChangedEventArgs*>;
using DataIterator = wfc::IIterator<adv::BluetoothLEManufacturerData*>;
using DataIterable = wfc::IIterable<adv::BluetoothLEManufacturerData*>;
using DataVectorView = wfc::IVectorView<adv::BluetoothLEManufacturerData*>;
using DataVector = wfc::IVector<adv::BluetoothLEManufacturerData*>;
using Received = wf::ITypedEventHandler<adv::BluetoothLEAdvertisementWatcher*,
                                        adv::BluetoothLEAdvertisementReceivedEventArgs*>;
using Stopped = wf::ITypedEventHandler<adv::BluetoothLEAdvertisementWatcher*,
                                       adv::BluetoothLEAdvertisementWatcherStoppedEventArgs*>;

// Each instance: the IID from its signature must be widl's, and where Microsoft published it,
// that one too, which also proves the hash and the generic IIDs above. Published values:
// AsyncOperationCompletedHandler<Boolean> from the Windows SDK's windows.foundation.h; the rest
// from microsoft/cppwinrt's generated WINRT_GENERIC declarations, 10.0.15063.0/winrt/internal/
// Windows.Devices.{Radios,Bluetooth.Advertisement,Bluetooth.GenericAttributeProfile}.2.h (commits
// 948191e79de849bd0de49a433f4026f4aab86d02, 532b09e3796bd883394f510ce7b4c35a2fc75743) and, for
// BluetoothLEDevice, 10.0.14393.0/winrt/internal/Windows.Devices.Bluetooth.2.h (commit
// 9e01842d6286da4ff3c279c8887df8f30c34d5fd). BluetoothAdapter came later: computed only.
TEST(WinrtAbiIids, ParameterisedInstancesMatchTheirTypeSignatures) {
    // The signature for a plain Object argument. It is a fixed word without an IID, so it is not
    // built by Rc().
    const std::string inspectable = "cinterface(IInspectable)";
    // A runtime class used as a type argument enters the hash by its name and its default
    // interface's IID. The wrong interface's IID here would change every instance that mentions
    // the class.
    const std::string radio = Rc("Windows.Devices.Radios.Radio", kIRadio);
    const std::string device = Rc("Windows.Devices.Bluetooth.BluetoothLEDevice", kIBluetoothLEDevice);
    const std::string adapter = Rc("Windows.Devices.Bluetooth.BluetoothAdapter", kIBluetoothAdapter);
    // The trailing dot is part of the prefix, so that a bare class name can be appended to give
    // the full name the signature needs.
    const std::string gattNs = "Windows.Devices.Bluetooth.GenericAttributeProfile.";
    const std::string services = Rc(gattNs + "GattDeviceServicesResult", kIGattDeviceServicesResult);
    const std::string service = Rc(gattNs + "GattDeviceService", kIGattDeviceService);
    const std::string characteristic = Rc(gattNs + "GattCharacteristic", kIGattCharacteristic);
    const std::string characteristics = Rc(gattNs + "GattCharacteristicsResult", kIGattCharacteristicsResult);
    // An enum has no interface, so its signature holds the full name and the underlying type
    // instead of an IID; i4 is a signed 32-bit integer.
    const std::string status = "enum(" + gattNs + "GattCommunicationStatus;i4)";
    const std::string valueChanged = Rc(gattNs + "GattValueChangedEventArgs", kIGattValueChangedEventArgs);
    const std::string advNs = "Windows.Devices.Bluetooth.Advertisement.";
    const std::string data = Rc(advNs + "BluetoothLEManufacturerData", kIBluetoothLEManufacturerData);
    const std::string watcher = Rc(advNs + "BluetoothLEAdvertisementWatcher", kIBluetoothLEAdvertisementWatcher);
    const std::string received =
        Rc(advNs + "BluetoothLEAdvertisementReceivedEventArgs", kIBluetoothLEAdvertisementReceivedEventArgs);
    const std::string stopped = Rc(advNs + "BluetoothLEAdvertisementWatcherStoppedEventArgs",
                                   kIBluetoothLEAdvertisementWatcherStoppedEventArgs);

    struct Case {
        const char* name;
        // The full text that is hashed. It is also printed on a mismatch, so that a wrong name or
        // argument order can be seen in the failure itself.
        std::string signature;
        // Taken through the aliases above; what is checked is the value the headers give for that
        // very instance.
        GUID widl;
        const char* published;  // nullptr: none found
    };
    // Each row pairs a signature with the alias for the same instance; pairing it with another
    // alias would fail like a wrong IID. "b1" in the first row is the signature of a Boolean, a
    // basic type that needs neither a name nor an IID. The two BluetoothAdapter rows have no
    // published value and so are checked against widl's value alone.
    const Case cases[] = {
        {"AsyncOperationCompletedHandler<Boolean>", Pinterface(kAsyncOperationCompletedHandler, {"b1"}),
         __uuidof(BoolCompleted), "c1d3d1a2-ae17-5a5f-b5a2-bdcc8844889a"},
        {"TypedEventHandler<Radio, Object>", Pinterface(kTypedEventHandler, {radio, inspectable}),
         __uuidof(RadioStateChanged), "fc6aa329-b586-5ebb-9e85-3f6b84ebdf18"},
        {"IAsyncOperation<Radio>", Pinterface(kIAsyncOperation, {radio}), __uuidof(RadioOperation),
         "eac62c40-8dbc-5854-8ba0-b7b9940e7389"},
        {"AsyncOperationCompletedHandler<Radio>", Pinterface(kAsyncOperationCompletedHandler, {radio}),
         __uuidof(RadioCompleted), "8a5c7e3a-80e2-585b-8630-7a8e777f0354"},
        {"IAsyncOperation<BluetoothLEDevice>", Pinterface(kIAsyncOperation, {device}), __uuidof(DeviceOperation),
         "375f9d67-74a2-5f91-a11d-169093718d41"},
        {"AsyncOperationCompletedHandler<BluetoothLEDevice>", Pinterface(kAsyncOperationCompletedHandler, {device}),
         __uuidof(DeviceCompleted), "9156b79f-c54a-5277-8f8b-d2cc43c7e004"},
        {"IAsyncOperation<BluetoothAdapter>", Pinterface(kIAsyncOperation, {adapter}), __uuidof(AdapterOperation),
         nullptr},
        {"AsyncOperationCompletedHandler<BluetoothAdapter>", Pinterface(kAsyncOperationCompletedHandler, {adapter}),
         __uuidof(AdapterCompleted), nullptr},
        {"TypedEventHandler<BluetoothLEDevice, Object>", Pinterface(kTypedEventHandler, {device, inspectable}),
         __uuidof(DeviceChanged), "a90661e2-372e-5d1e-bbbb-b8a2ce0e7c4d"},
        {"IAsyncOperation<GattDeviceServicesResult>", Pinterface(kIAsyncOperation, {services}),
         __uuidof(ServicesOperation), "e7c667f6-e874-500f-86ff-760ca6f07a58"},
        {"AsyncOperationCompletedHandler<GattDeviceServicesResult>",
         Pinterface(kAsyncOperationCompletedHandler, {services}), __uuidof(ServicesCompleted),
         "74ab0892-a631-5d6c-b1b4-bd2e1a741a9b"},
        {"IIterator<GattDeviceService>", Pinterface(kIIterator, {service}), __uuidof(ServiceIterator),
         "8beb3a26-73ca-50f3-a1d3-418c60a9f3b2"},
        {"IIterable<GattDeviceService>", Pinterface(kIIterable, {service}), __uuidof(ServiceIterable),
         "4b192e23-4893-56b2-8eff-439c3ab7fd1f"},
        {"IVectorView<GattDeviceService>", Pinterface(kIVectorView, {service}), __uuidof(ServiceVectorView),
         "7c8e7fdd-a1a1-528a-81d1-296769227a08"},
        {"IIterator<GattCharacteristic>", Pinterface(kIIterator, {characteristic}), __uuidof(CharacteristicIterator),
         "1ffc4777-4346-5564-b7a5-59eae385f4f6"},
        {"IIterable<GattCharacteristic>", Pinterface(kIIterable, {characteristic}), __uuidof(CharacteristicIterable),
         "e3c56728-7f2d-5a0d-ad38-030d39c60f9f"},
        {"IVectorView<GattCharacteristic>", Pinterface(kIVectorView, {characteristic}),
         __uuidof(CharacteristicVectorView), "cb3ab3ae-b561-504f-a808-599deceb2df4"},
        {"IAsyncOperation<GattCharacteristicsResult>", Pinterface(kIAsyncOperation, {characteristics}),
         __uuidof(CharacteristicsOperation), "0972194a-ac1c-5536-9886-27e58a18f273"},
        {"AsyncOperationCompletedHandler<GattCharacteristicsResult>",
         Pinterface(kAsyncOperationCompletedHandler, {characteristics}), __uuidof(CharacteristicsCompleted),
         "d6a15475-1e72-5c56-98e8-88f4bc3e0313"},
        {"IAsyncOperation<GattCommunicationStatus>", Pinterface(kIAsyncOperation, {status}),
         __uuidof(StatusOperation), "3ff69516-1bfb-52e9-9ee6-e5cdb78e1683"},
        {"AsyncOperationCompletedHandler<GattCommunicationStatus>",
         Pinterface(kAsyncOperationCompletedHandler, {status}), __uuidof(StatusCompleted),
         "2154117a-978d-59db-99cf-6b690cb3389b"},
        {"TypedEventHandler<GattCharacteristic, GattValueChangedEventArgs>",
         Pinterface(kTypedEventHandler, {characteristic, valueChanged}), __uuidof(ValueChanged),
         "c1f420f6-6292-5760-a2c9-9ddf98683cfc"},
        {"IIterator<BluetoothLEManufacturerData>", Pinterface(kIIterator, {data}), __uuidof(DataIterator),
         "12f158dd-7016-5338-ac5c-7d5503d73274"},
        {"IIterable<BluetoothLEManufacturerData>", Pinterface(kIIterable, {data}), __uuidof(DataIterable),
         "834a4cac-bb8b-5f0f-9f28-4dbc98c17907"},
        {"IVectorView<BluetoothLEManufacturerData>", Pinterface(kIVectorView, {data}), __uuidof(DataVectorView),
         "78ab070e-ad7e-5912-a4f1-7be33e4560af"},
        {"IVector<BluetoothLEManufacturerData>", Pinterface(kIVector, {data}), __uuidof(DataVector),
         "52d75b45-1d24-5eeb-babb-65effae45e46"},
        {"TypedEventHandler<Watcher, ReceivedEventArgs>", Pinterface(kTypedEventHandler, {watcher, received}),
         __uuidof(Received), "90eb4eca-d465-5ea0-a61c-033c8c5ecef2"},
        {"TypedEventHandler<Watcher, WatcherStoppedEventArgs>", Pinterface(kTypedEventHandler, {watcher, stopped}),
         __uuidof(Stopped), "9936a4db-dc99-55c3-9e9b-bf4854bd9eab"},
    };
    for (const auto& c : cases) {
        // The trace adds the instance's name to every failure in this round, including one
        // recorded inside ParameterisedIid, which does not know which row it is working on.
        SCOPED_TRACE(c.name);
        const std::string computed = Text(ParameterisedIid(c.signature));
        // The two comparisons together point to the cause. If only this one fails, the header's
        // IID is wrong; if the computed value also misses the published one, the signature or one
        // of the IID constants in it is the first suspect.
        EXPECT_EQ(computed, Text(c.widl)) << c.signature;
        // For a row without a published value the comparison with widl's IID is the only one made.
        if (c.published) {
            EXPECT_EQ(computed, c.published) << c.signature;
        }
    }
}

}  // namespace
