// Start-up and end of the desktop program: its three forms in the order they are created,
// and the message loop.
#pragma once

#include "gui/main_window.h"
#include "ui/overview_window.h"
#include "ui/report_window.h"

namespace vek {

// Created in this order: the main window (which reads the run options and lays itself out),
// the overview, then the report window, which docks under the finished main window.
struct ProgramForms {
  explicit ProgramForms(MainWindowEnvironment env);

  TfrmMain frmMain;
  TfrmInfo frmInfo;
  TfrmProtocol frmProtocol;
};

// Runs the message loop until the main window closes and returns the exit code. When a
// worker still runs then (the user closed the window during an update and confirmed), the
// process ends right here: the worker still uses the port and the firmware catalogue, so
// no destructor may run under it.
int RunMessageLoop();

}  // namespace vek
