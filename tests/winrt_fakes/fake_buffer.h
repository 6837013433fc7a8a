#pragma once
// Buffers: the Windows.Storage.Streams.Buffer class the backend writes into, the ones events hand
// out, and reading whatever IBuffer the backend passes (its own implementation too).

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "joycon_bluetooth.h"
#include "winrt_fakes/fake_com.h"
#include "winrt_fakes/fake_state.h"

namespace joycon::transport::winrt::fake::detail {

ComRef<ABI::Windows::Storage::Streams::IBuffer> MakeBuffer(const std::vector<std::uint8_t>& bytes);

// The buffer's Length bytes, through IBufferByteAccess.
HRESULT ReadBuffer(ABI::Windows::Storage::Streams::IBuffer* buffer, std::vector<std::uint8_t>& bytes);

// IBufferFactory.
ComRef<IInspectable> MakeBufferFactory(std::shared_ptr<State> state);

}  // namespace joycon::transport::winrt::fake::detail
