#pragma once

#include <memory>
#include <string>

#include "devlink/camera_driver.h"

namespace drivers {

// The driver the running program talks to, chosen by VZ30_DRIVER: "virtual" for
// the virtual document camera (configured by VZ30_VIRTUAL_*), "usb" (the default)
// for a real camera. On a bad configuration returns nullptr and a one-line reason.
std::unique_ptr<devlink::CameraDriver> createDriverFromEnvironment(std::string& error);

// Names of VZ30_* variables set in the environment that this build does not know
// (most likely typing mistakes), separated by ", "; empty when there are none.
std::string unknownVariables();

// What each program does first: the driver its VZ30_* variables choose. On unknown
// variables or a bad configuration it prints "<program>: <reason>" to the standard
// error and returns nullptr.
std::unique_ptr<devlink::CameraDriver> driverForProgram(const char* program);

}  // namespace drivers
