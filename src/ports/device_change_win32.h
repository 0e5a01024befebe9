// WM_DEVICECHANGE as it arrives in a window procedure, turned into the plain message that
// IsPortChange() judges. Kept apart from the Qt event filter so that it can be tested on its
// own with messages built by hand.
#pragma once

#include "firmware/windows_prelude.h"

#include "ports/device_change.h"

namespace vek {

// The event from wParam; for an arrival or a completed removal also the device type from the
// DEV_BROADCAST_HDR that lParam points to. For every other event lParam is not read: it is 0
// or points to data of another shape (DBT_DEVICEQUERYREMOVE's header is never looked at).
DeviceChangeMessage DecodeDeviceChange(WPARAM wParam, LPARAM lParam);

}  // namespace vek
