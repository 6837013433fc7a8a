#pragma once
// Where the backend gets every Windows Runtime class from: one function, so that tests can hand
// out fakes and the program hands out the system's (RoGetActivationFactory).

#include <windows.h>

#include <functional>

namespace joycon::transport::winrt {

// The activation factory of `classId` ("Windows.Devices.Bluetooth.BluetoothLEDevice") as the
// interface `iid`. Answers REGDB_E_CLASSNOTREG for a class the system does not have.
using FactorySource = std::function<HRESULT(const wchar_t* classId, REFIID iid, void** factory)>;

FactorySource SystemFactories();

// The class names the backend asks for.
namespace classes {
inline constexpr const wchar_t* kAdvertisementWatcher = L"Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementWatcher";
inline constexpr const wchar_t* kDevice = L"Windows.Devices.Bluetooth.BluetoothLEDevice";
inline constexpr const wchar_t* kAdapter = L"Windows.Devices.Bluetooth.BluetoothAdapter";
inline constexpr const wchar_t* kPreferredConnectionParameters =
    L"Windows.Devices.Bluetooth.BluetoothLEPreferredConnectionParameters";
inline constexpr const wchar_t* kBuffer = L"Windows.Storage.Streams.Buffer";
}  // namespace classes

}  // namespace joycon::transport::winrt
