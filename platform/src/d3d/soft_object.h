// What every object of the software device shares: the census of live objects, references and
// locks that tests read, and one reference count with QueryInterface over it.
#pragma once

#include <atomic>

#include "platform/d3d9.h"

namespace platform::detail {

inline std::atomic<unsigned> liveObjects{0};
inline std::atomic<unsigned> totalReferences{0};
inline std::atomic<unsigned> lockedSurfaces{0};
inline std::atomic<unsigned> strayUnlocks{0};  // UnlockRect of a surface that was not locked
// Write protection of read-only locks and of released blocks: on for tests, off where a driver's
// speed is measured (each guarded page faults once more per frame).
inline std::atomic<bool> memoryGuards{true};

// The reference count of a device object, with every reference also counted in the census. A
// release too many is tolerated, as the platform's objects tolerate it, and shows in the census.
// `Derived` says what its count does on leaving zero (`FirstReference`, optional) and on
// reaching it (`LastReference`, which may delete the object).
template <class Derived, class Refusing>
class SoftObject : public Refusing {
public:
    SoftObject(const IID& iid, ULONG references) : iid_(iid), references_(references)
    {
        ++liveObjects;
        totalReferences += references;
    }
    ~SoftObject() { --liveObjects; }
    SoftObject(const SoftObject&) = delete;
    SoftObject& operator=(const SoftObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(const IID& iid, void** object) override
    {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == iid_) {
            AddRef();
            *object = static_cast<Derived*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    ULONG STDMETHODCALLTYPE AddRef() override
    {
        ++totalReferences;
        if (references_++ == 0) static_cast<Derived*>(this)->FirstReference();
        return references_;
    }

    ULONG STDMETHODCALLTYPE Release() override
    {
        if (references_ == 0) return 0;
        --totalReferences;
        const ULONG left = --references_;
        if (left == 0) static_cast<Derived*>(this)->LastReference();
        return left;
    }

    void FirstReference() {}

    const IID& iid_;
    ULONG references_;
};

}  // namespace platform::detail
