/*
 * Wraps a ready-made list of COM references as the Windows collection interfaces IVectorView and
 * IVector. Both wrappers pass GetAt and get_Size to an ItemList, which holds the references and
 * does the checks, while their other collection methods answer E_NOTIMPL. A reader therefore asks
 * for the size and then fetches the items one by one. The list is filled at construction and never
 * changes, so a size once read stays right for the life of the collection.
 */
#pragma once
// Read-only collections of fake objects, as results hand them out. Only reading by index is
// implemented.

#include <windows.h>

#include <utility>
#include <vector>

#include "joycon_bluetooth.h"
#include "winrt_fakes/fake_com.h"

namespace joycon::transport::winrt::fake::detail {

// Owns one reference to each item, so the items live at least as long as the collection.
template <class TItem>
class ItemList {
public:
    explicit ItemList(std::vector<ComRef<TItem>> items) : items_(std::move(items)) {}
    HRESULT At(UINT32 index, TItem** value) const {
        if (!value) return E_POINTER;
        *value = nullptr;
        // With three items, indexes 0 to 2 are valid; 3 gives kBounds and leaves the caller with
        // null. An empty list refuses every index. On success the item is handed out with a
        // reference of its own, which the caller must release.
        if (index >= items_.size()) return kBounds;
        *value = ComRef<TItem>(items_[index]).detach();
        return S_OK;
    }
    HRESULT Size(UINT32* value) const {
        if (!value) return E_POINTER;
        *value = static_cast<UINT32>(items_.size());
        return S_OK;
    }

private:
    // Const, so reads from several threads need no lock.
    const std::vector<ComRef<TItem>> items_;
};

// TLogical names the element type (GattDeviceService*); TItem is its interface.
template <class TLogical, class TItem>
class FakeVectorView : public ComObject<ABI::Windows::Foundation::Collections::IVectorView<TLogical>> {
public:
    explicit FakeVectorView(std::vector<ComRef<TItem>> items) : items_(std::move(items)) {}
    HRESULT STDMETHODCALLTYPE GetAt(UINT32 index, TItem** value) override { return items_.At(index, value); }
    HRESULT STDMETHODCALLTYPE get_Size(UINT32* value) override { return items_.Size(value); }
    HRESULT STDMETHODCALLTYPE IndexOf(TItem*, UINT32*, BOOLEAN*) override { return E_NOTIMPL; }
    // Code that fetches items in bulk gets E_NOTIMPL here and must loop over GetAt.
    HRESULT STDMETHODCALLTYPE GetMany(UINT32, UINT32, TItem**, UINT32*) override { return E_NOTIMPL; }

private:
    ItemList<TItem> items_;
};

// Offers the writable interface, but every method that would change the content fails and leaves
// the items as they were. GetView fails too, so a reader has to use the vector itself.
template <class TLogical, class TItem>
class FakeVector : public ComObject<ABI::Windows::Foundation::Collections::IVector<TLogical>> {
public:
    using View = ABI::Windows::Foundation::Collections::IVectorView<TLogical>;

    explicit FakeVector(std::vector<ComRef<TItem>> items) : items_(std::move(items)) {}
    HRESULT STDMETHODCALLTYPE GetAt(UINT32 index, TItem** value) override { return items_.At(index, value); }
    HRESULT STDMETHODCALLTYPE get_Size(UINT32* value) override { return items_.Size(value); }
    HRESULT STDMETHODCALLTYPE GetView(View**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IndexOf(TItem*, UINT32*, BOOLEAN*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetAt(UINT32, TItem*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InsertAt(UINT32, TItem*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveAt(UINT32) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Append(TItem*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveAtEnd() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clear() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMany(UINT32, UINT32, TItem**, UINT32*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReplaceAll(UINT32, TItem**) override { return E_NOTIMPL; }

private:
    ItemList<TItem> items_;
};

}  // namespace joycon::transport::winrt::fake::detail
