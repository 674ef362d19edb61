#pragma once
// Intrusive reference counting. A counted class declares its own
// `int32_t myRefCount` (0 after construction) and befriends RefPointer or
// keeps the member public; the last release deletes the object.

#include <cstdint>
#include <utility>

template <class T>
class RefPointer {
public:
    RefPointer() = default;
    RefPointer(T* object) : myObject(object) { retain(myObject); }
    RefPointer(const RefPointer& other) : myObject(other.myObject) { retain(myObject); }
    RefPointer(RefPointer&& other) noexcept : myObject(std::exchange(other.myObject, nullptr)) {}
    template <class U>
    RefPointer(const RefPointer<U>& other) : myObject(other.get()) { retain(myObject); }
    ~RefPointer() { release(myObject); }

    // The new object is counted before the old one is released: releasing
    // first could delete the new object when the old one owns it.
    RefPointer& operator=(T* object)
    {
        if (object == myObject) return *this;
        retain(object);
        T* old = std::exchange(myObject, object);
        release(old);
        return *this;
    }
    RefPointer& operator=(const RefPointer& other) { return *this = other.myObject; }
    RefPointer& operator=(RefPointer&& other) noexcept
    {
        if (this != &other) {
            T* old = std::exchange(myObject, std::exchange(other.myObject, nullptr));
            release(old);
        }
        return *this;
    }

    T* get() const { return myObject; }
    T* operator->() const { return myObject; }
    T& operator*() const { return *myObject; }
    explicit operator bool() const { return myObject != nullptr; }
    bool isNull() const { return myObject == nullptr; }
    bool operator==(const RefPointer& other) const { return myObject == other.myObject; }
    bool operator==(const T* other) const { return myObject == other; }

private:
    static void retain(T* object)
    {
        if (object) ++object->myRefCount;
    }
    static void release(T* object)
    {
        if (object && --object->myRefCount == 0) delete object;
    }

    T* myObject = nullptr;
};
