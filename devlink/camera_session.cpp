/*
 * Carries out the shared start-up steps. lock() keeps a SingleInstanceLock only when it was
 * acquired. findCamera builds the DeviceLink over the given driver and asks it to find the camera.
 * waitReady and detectHighSpeed act through that link and fail when there is none. The destructor
 * ends the link before it gives up the lock.
 */
#include "devlink/camera_session.h"

#include "devlink/device_link.h"
#include "platform/messages.h"

namespace devlink {

namespace {

// The lock both camera programs take: whichever holds it drives the camera.
constexpr char kCameraLockName[] = "VZ-30_VODEVAROR";

}  // namespace

CameraSession::CameraSession(std::string lockDirectory)
    : lockDirectory_(std::move(lockDirectory)) {}

CameraSession::~CameraSession() {
    // The link goes first: its destructor joins the command thread after queued commands have run,
    // so the lock is still held while this program talks to the camera.
    closeLink();
    unlock();
}

CameraSession::Step CameraSession::lock() {
    lock_ = std::make_unique<platform::SingleInstanceLock>(kCameraLockName, lockDirectory_);
    if (lock_->acquired()) return Step::Done;
    // A lock that was not acquired is dropped, so lock_ holds only an acquired lock.
    lock_.reset();
    return Step::AlreadyRunning;
}

CameraSession::Step CameraSession::findCamera(CameraDriver* driver, platform::WindowPort& port,
                                              ShellState& shell, const platform::Timing& timing) {
    if (!driver) return Step::NoDriver;
    // A second call replaces any earlier link with a new one.
    link_ = std::make_unique<DeviceLink>(*driver, port, shell, timing);
    return link_->FindCameraDevice() ? Step::Done : Step::NoCamera;
}

CameraSession::Step CameraSession::waitReady(bool readModel) {
    return link_ && link_->WaitCameraReady(readModel) ? Step::Done : Step::NotReady;
}

bool CameraSession::detectHighSpeed(platform::Window owner) {
    return link_ && link_->DetectUsbMode(owner);
}

std::optional<platform::Message> CameraSession::messageFor(Step step) {
    switch (step) {
        case Step::AlreadyRunning:
            return messages::alreadyRunning();
        case Step::NotReady:
            return messages::cameraNotReady();
        case Step::Done:
        // NoCamera has already been shown by the link itself, and Done and NoDriver give no
        // message here.
        case Step::NoDriver:
        case Step::NoCamera:
            break;
    }
    return std::nullopt;
}

void CameraSession::closeLink() {
    link_.reset();
}

void CameraSession::unlock() {
    lock_.reset();
}

}  // namespace devlink
