// DOleStorage: the library's storage object. Compound files are read inside
// the programs, so every operation but the reference counting is refused.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

// Declares a reference-counted storage interface and its one implementation, whose operations Op2
// to Op14 all answer generalErrNotImplemented. An object begins with one reference held by its
// creator and ends through Release, which hands over to DeletingDestructor. Callers that go
// through the interface depend on the order of the virtual functions, so new ones should not be
// put between the existing ones.
class IQelStorage {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    [[nodiscard]] virtual QelError Op2() = 0;
    [[nodiscard]] virtual QelError Op3() = 0;
    [[nodiscard]] virtual QelError Op4() = 0;
    [[nodiscard]] virtual QelError Op5() = 0;
    [[nodiscard]] virtual QelError Op6() = 0;
    [[nodiscard]] virtual QelError Op7() = 0;
    [[nodiscard]] virtual QelError Op8() = 0;
    [[nodiscard]] virtual QelError Op9() = 0;
    [[nodiscard]] virtual QelError Op10() = 0;
    [[nodiscard]] virtual QelError Op11() = 0;
    [[nodiscard]] virtual QelError Op12() = 0;
    [[nodiscard]] virtual QelError Op13() = 0;
    [[nodiscard]] virtual QelError Op14() = 0;
    // Bit 0 of flags asks for the memory to be freed too; without it only the destructor runs.
    virtual void DeletingDestructor(uint32_t flags) = 0;

protected:
    // Protected and not virtual: deleting through an interface pointer does not compile, which
    // leaves Release as the way out.
    ~IQelStorage() = default;
};

class DOleStorage final : public IQelStorage {
public:
    DOleStorage() : refCount(1) {}

    uint32_t AddRef() override;
    uint32_t Release() override;
    [[nodiscard]] QelError Op2() override { return generalErrNotImplemented; }
    [[nodiscard]] QelError Op3() override { return generalErrNotImplemented; }
    [[nodiscard]] QelError Op4() override { return generalErrNotImplemented; }
    [[nodiscard]] QelError Op5() override { return generalErrNotImplemented; }
    [[nodiscard]] QelError Op6() override { return generalErrNotImplemented; }
    [[nodiscard]] QelError Op7() override { return generalErrNotImplemented; }
    [[nodiscard]] QelError Op8() override { return generalErrNotImplemented; }
    [[nodiscard]] QelError Op9() override { return generalErrNotImplemented; }
    [[nodiscard]] QelError Op10() override { return generalErrNotImplemented; }
    [[nodiscard]] QelError Op11() override { return generalErrNotImplemented; }
    [[nodiscard]] QelError Op12() override { return generalErrNotImplemented; }
    [[nodiscard]] QelError Op13() override { return generalErrNotImplemented; }
    [[nodiscard]] QelError Op14() override { return generalErrNotImplemented; }
    void DeletingDestructor(uint32_t flags) override;

private:
    // Private, so the object cannot be a local variable or a plain member; it has to live on the
    // heap, where Release can delete it.
    ~DOleStorage() = default;
    uint32_t refCount;
};

// What the factory hands out for "fcof" and "foof": compound files are not
// created or opened by the library.
[[nodiscard]] QelError PlatformCreateCompoundFile();
[[nodiscard]] QelError PlatformOpenCompoundFile();
