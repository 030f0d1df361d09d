// Entries of the interface tables that QISearch reads.
#pragma once

#include "platform/win.h"

#include <shlwapi.h>

// The entry for one interface of the object: its IID and where in the object that interface's table pointer lies.
// The offset is measured on the object itself, so the table needs no constant address cast to an integer.
template <class Interface, class Object>
QITAB InterfaceEntry(Object* object)
{
    const auto* start = reinterpret_cast<const BYTE*>(object);
    const auto* part = reinterpret_cast<const BYTE*>(static_cast<Interface*>(object));
    return {&__uuidof(Interface), static_cast<int>(part - start)};
}
