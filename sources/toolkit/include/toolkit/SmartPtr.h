#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "toolkit/Assert.h"
#include "toolkit/Mutex.h"

namespace Toolkit {

struct smart_ptr_policy {
    template <class T>
    void Release(T* p) const {
        delete p;
    }
};

struct smart_ptr_array_policy {
    template <class T>
    void Release(T* p) const {
        delete[] p;
    }
};

// Hook run after the last handle has released its object. The block owns it.
class smart_ptr_custom_action {
public:
    virtual ~smart_ptr_custom_action() = default;
    virtual void AfterRelease() {}
};

template <class Policy>
struct smart_ptr_inner_data {
    uint32_t count = 1;
    MutexInternal mutex{false};
    Policy policy{};
    smart_ptr_custom_action* action = nullptr;

    ~smart_ptr_inner_data() { delete action; }

    smart_ptr_custom_action* SetCustomAction(smart_ptr_custom_action* a) {
        delete action;
        action = a;
        return a;
    }
};

template <class T, class Policy = smart_ptr_policy>
class smart_ptr {
public:
    using element_type = T;
    using inner_type = smart_ptr_inner_data<Policy>;

    smart_ptr() : smart_ptr(static_cast<T*>(nullptr)) {}
    smart_ptr(std::nullptr_t) : smart_ptr() {}  // NOLINT: an empty handle adopts nothing
    // Explicit: a raw pointer passed where a handle is wanted would be adopted
    // by a second block while its first owner still holds it (a double delete).
    explicit smart_ptr(T* p) : m_ptr(p), m_inner(new inner_type) {}
    smart_ptr(T* p, inner_type* inner) : m_ptr(p), m_inner(inner) { AddRef(); }
    smart_ptr(const smart_ptr& other) : m_ptr(other.m_ptr), m_inner(other.m_inner) { AddRef(); }
    ~smart_ptr() { ReleaseRef(); }

    // A handle of another type would only convert through its raw pointer and
    // adopt it a second time (two blocks, a double delete): cast instead.
    template <class U, class P>
    smart_ptr(const smart_ptr<U, P>&) = delete;
    template <class U, class P>
    smart_ptr& operator=(const smart_ptr<U, P>&) = delete;

    // Take the new reference before dropping the old one: the source may live
    // inside the object that the release destroys.
    smart_ptr& operator=(const smart_ptr& other) {
        if (this == &other) return *this;
        smart_ptr copy(other);
        swap(copy);
        return *this;
    }

    // Adopts the pointer, as construction from it does.
    smart_ptr& operator=(T* p) {
        smart_ptr fresh(p);
        swap(fresh);
        return *this;
    }

    void swap(smart_ptr& other) noexcept {
        std::swap(m_ptr, other.m_ptr);
        std::swap(m_inner, other.m_inner);
    }

    void AddRef() {
        m_inner->mutex.Lock(INFINITE_TIMEOUT);
        if (m_inner->count != 0) ++m_inner->count;
        m_inner->mutex.Unlock();
    }

    // The object dies after the count lock is let go: its destructor may take
    // locks of its own that another thread holds while it copies a handle of
    // the same block. Copies made by the destructor still add no reference.
    void ReleaseRef() {
        inner_type* inner = m_inner;
        inner->mutex.Lock(INFINITE_TIMEOUT);
        ASSERT(inner->count != 0);
        --inner->count;
        const bool last = inner->count == 0;
        inner->mutex.Unlock();
        if (!last) return;
        inner->policy.Release(m_ptr);
        if (inner->action) inner->action->AfterRelease();
        delete inner;
    }

    bool IsValid() const { return m_ptr != nullptr; }

    T* operator->() {
        ASSERT(m_ptr != nullptr);
        return m_ptr;
    }
    const T* operator->() const {
        ASSERT(m_ptr != nullptr);
        return m_ptr;
    }
    T& operator*() {
        ASSERT(m_ptr != nullptr);
        return *m_ptr;
    }
    const T& operator*() const {
        ASSERT(m_ptr != nullptr);
        return *m_ptr;
    }

    T* Get() const { return m_ptr; }
    operator T*() const { return m_ptr; }  // NOLINT: implicit on purpose

    template <class U, class P>
    bool operator==(const smart_ptr<U, P>& o) const {
        return m_ptr == o.Get();
    }
    template <class U, class P>
    bool operator!=(const smart_ptr<U, P>& o) const {
        return m_ptr != o.Get();
    }
    bool operator==(std::nullptr_t) const { return m_ptr == nullptr; }
    bool operator!=(std::nullptr_t) const { return m_ptr != nullptr; }

    template <class U>
    smart_ptr<U, Policy> StaticCast() const {
        return smart_ptr<U, Policy>(static_cast<U*>(m_ptr), m_inner);
    }

    template <class U>
    smart_ptr<U, Policy> DynamicCast() const {
        if (m_ptr != nullptr) {
            if (U* u = dynamic_cast<U*>(m_ptr)) return smart_ptr<U, Policy>(u, m_inner);
        }
        return smart_ptr<U, Policy>();
    }

    smart_ptr_custom_action* SetCustomAction(smart_ptr_custom_action* action) {
        return m_inner->SetCustomAction(action);
    }

    // For tests and diagnostics.
    uint32_t UseCount() const {
        MutexLocker lock(m_inner->mutex);
        return m_inner->count;
    }
    inner_type* GetInner() const { return m_inner; }

private:
    T* m_ptr;
    inner_type* m_inner;
};

}  // namespace Toolkit
