#ifndef METATYPES_H
#define METATYPES_H

// The signal argument types (QimBgaState, ReserveSongParametersContainer, std::vector<int>) are
// declared as meta-types beside their definitions in qimdevicecontrol.h.
#include "qimdevicecontrol.h"

// Registers every type that travels in a signal, so that queued connections and QSignalSpy
// record real values (an unregistered enum argument is silently recorded as 0). Call once at
// start, before any signal is connected; calling again does no harm.
void registerMetaTypes();

#endif
