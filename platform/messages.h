#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/window_port.h"

// Every message box of both programs: its text and its caption, exactly as the user
// sees them. The trailing blanks and the odd spellings are part of the texts. A text
// that several failures share is written once; the caption names the failure (its
// code), and the same code may come with "Error" or "ERROR" depending on where it is
// reported.
namespace messages {

// --- Shapes ---

inline platform::Message warning(std::string_view text, std::string_view caption,
                                 platform::Window owner = platform::Window::Main) {
    return {owner, platform::MessageIcon::Warning, std::string(text), std::string(caption)};
}

inline platform::Message error(std::string_view text, std::string_view caption,
                               platform::Window owner = platform::Window::None) {
    return {owner, platform::MessageIcon::Error, std::string(text), std::string(caption)};
}

inline platform::Message information(std::string_view text, std::string_view caption,
                                     platform::Window owner = platform::Window::Main) {
    return {owner, platform::MessageIcon::Information, std::string(text), std::string(caption)};
}

// --- The camera and its link ---

inline constexpr char kDriverNotFound[] =
    "Fail to find USB device driver.\nCheck the USB plug or the power of the USB set. ";
inline constexpr char kCannotDetectMode[] =
    "Fail to find USB device driver.\nCan't detect USB Mode ";
inline constexpr char kCommunicationProblem[] =
    "There is a problem in communication of USB\nCheck the USB plug or the power of USB set. ";

inline constexpr char kAHL00001[] = "Error (AHL00001)";  // no link answers
inline constexpr char kAHL00002[] = "Error (AHL00002)";  // the USB mode cannot be read
inline constexpr char kAHL00003[] = "Error (AHL00003)";  // a posted command's link does not open
inline constexpr char kAHL00004[] = "Error (AHL00004)";  // a sent command's link does not open
inline constexpr char kAHL00005[] = "Error (AHL00005)";  // the picture pipe does not open (USB 2.0)
inline constexpr char kAHL00006[] = "Error (AHL00006)";  // the same at USB 1.1
inline constexpr char kAEP00003[] = "Error (AEP00003)";  // a posted command fails
inline constexpr char kAEP00004[] = "Error (AEP00004)";  // a sent command fails
inline constexpr char kABK00005[] = "Error (ABK00005)";  // a picture read fails (USB 2.0)
inline constexpr char kABK00006[] = "Error (ABK00006)";  // the same at USB 1.1

// --- Start-up of both programs ---

// Another camera program runs (or is still ending).
inline platform::Message alreadyRunning() {
    return error(
        "The Program Already Exists or In the Process of Termination \nIn case of Abnormal "
        "Off, please disconnect the plug of USB and reconnect it.   ",
        "Error (AWN00001)");
}

// The camera stayed busy.
inline platform::Message cameraNotReady() {
    return warning(kDriverNotFound, "Error (AWN00003)");
}

// A malformed setting or VZ30_* value, found before any window exists.
inline platform::Message configurationError(const std::string& error, const std::string& program) {
    return messages::error(error + "\n\nSee " + program + " --help.", program);
}

// --- The held picture: imaging, saving, printing ---

inline constexpr char kCreateBitmap[] = "Fail to Create BITMAP HANDLE";
inline constexpr char kConvertFromDib[] = "Fail to Convert From DIB";
inline constexpr char kOnlyBmpOrJpeg[] =
    "Fail to Save the Image \nOnly support bitmap or jpeg image format. ";
inline constexpr char kSaveFailed[] = "Fail to Save the Image ";

inline constexpr char kAIG00001[] = "Error (AIG00001)";      // the held picture's rows
inline constexpr char kAIG00002[] = "Error (AIG00002)";      // the picture's record
inline constexpr char kAIG00001Save[] = "ERROR (AIG00001)";  // the same, while saving
inline constexpr char kAIG00002Save[] = "ERROR (AIG00002)";
inline constexpr char kAIG00003[] = "Error (AIG00003)";  // neither bitmap nor JPEG
inline constexpr char kAIG00004[] = "Error (AIG00004)";  // the file was not written

inline constexpr char kStartDocument[] = "Fail to Start Document";
inline constexpr char kStartPage[] = "Fail to Start Page";
inline constexpr char kPrintBitmap[] = "Fail to Print (L_Function)";
inline constexpr char kEndPage[] = "Fail to End Page";

inline constexpr char kAPT00001[] = "Error (APT00001)";
inline constexpr char kAPT00002[] = "Error (APT00002)";
inline constexpr char kAPT00003[] = "Error (APT00003)";
inline constexpr char kAPT00004[] = "Error (APT00004)";
inline constexpr char kAPT00005[] = "Error (APT00005)";
inline constexpr char kAPT00006[] = "Error (APT00006)";

// --- The viewer ---

// The screen cannot hold a 1024 x 768 picture.
inline platform::Message screenTooSmall() {
    return error("It is impossible to execute USB Viewer under 1024X768 mode", "ERROR (AWN00002)");
}

// The settings file could not be created (`creating`) or opened; both name it and end
// in blanks of their own.
inline platform::Message settingsFileError(const std::string& file, bool creating) {
    return warning("Settings File Open Error!\n" + file + (creating ? "  " : " "), "(AWN000020)",
                   platform::Window::None);
}

// --- The recorder ---

inline platform::Message needsHighSpeed() {
    return warning("AVI Capture Program requires the camera on a USB2.0 High Speed port  ",
                   "Error (USB00001)");
}
inline platform::Message frameRateOutOfRange() {
    return warning("Frame Rate must be between 5 and 20    ", "Error (AVI00031)");
}
inline platform::Message captionTooLong() {
    return warning("User Caption Must be written within 50 characters.   ", "Error (AVI00001)");
}
inline platform::Message notEnoughDiskSpace() {
    return warning("Not enough Hard disk space! Check AVI file size to caputre   ",
                   "Error (AVI00002)");
}
inline platform::Message fatFileSizeLimit() {
    return information(
        "The File system of your PC is FAT32! The single file size limited by maximum 4 GB   \n(No "
        "Compression : Max. 6Min, High Quality : 12Hours, Low Quality : 40Hours)",
        "Infomation");
}
inline platform::Message captureComplete() {
    return information("Capture processing complete !!  ", "Capture Process");
}
// A recording the recorder did not finish last time, found at start.
inline platform::Message recordingRepaired(const std::string& file) {
    return information("The recording " + file +
                           " was not finished when the recorder last ended.\nIt has been "
                           "repaired and plays up to its last second. ",
                       "Capture Process");
}
inline platform::Message recordingNotRepaired(const std::string& file, std::uint32_t result) {
    char code[16];
    std::snprintf(code, sizeof code, "(0x%8.8X)", static_cast<unsigned>(result));
    return warning("The recording " + file +
                       " was not finished when the recorder last ended and could not be "
                       "repaired.\n" +
                       code,
                   "Error (AVI00032)");
}

// The media objects' failures while a recording is set up, written and ended.
inline constexpr char kSetVideoType[] = "Fail to set type to MEDIATYPE_Video ";
inline constexpr char kSetRgb24Subtype[] = "Fail to set subtype to MEDIASUBTYPE_RGB24 ";
inline constexpr char kSetVideoInfoFormat[] = "Fail to set format to FORMAT_VideoInfo ";
inline constexpr char kGetCompressors[] = "Fail to get video compressor collection objects ";
inline constexpr char kFindCompressors[] = "Fail to find Video compressors  ";
inline constexpr char kNoMpeg4Codec[] =
    "Fail to find Mpeg4 Codec  \nCaputred Video will be not compressed  ";
inline constexpr char kPutCompressors[] = "Fail to put Video compressors  ";
inline constexpr char kSetFormatData[] = "Fail to set format data  ";
inline constexpr char kPutFixedSize[] = "Fail to put fixed image size sample  ";
inline constexpr char kPutSampleSize[] = "Fail to put sample image size  ";
inline constexpr char kSetSourceType[] = "Fail to set the source media type  ";
inline constexpr char kSetConvertSource[] = "Fail to set the convert object source  ";
inline constexpr char kSetOutputFile[] = "Fail to set the convert output file  ";
inline constexpr char kDeliverEndOfStream[] = "Fail to deliver end of stream ";
inline constexpr char kStopConvert[] = "Fail to stop convert process ";

inline constexpr char kAVI00007[] = "Error (AVI00007)";
inline constexpr char kAVI00008[] = "Error (AVI00008)";
inline constexpr char kAVI00009[] = "Error (AVI00009)";
inline constexpr char kAVI00010[] = "Error (AVI00010)";
inline constexpr char kAVI00011[] = "Error (AVI00011)";
inline constexpr char kAVI00012[] = "Error (AVI00012)";
inline constexpr char kAVI00013[] = "Error (AVI00013)";
inline constexpr char kAVI00014[] = "Error (AVI00014)";
inline constexpr char kAVI00015[] = "Error (AVI00015)";
inline constexpr char kAVI00016[] = "Error (AVI00016)";
inline constexpr char kAVI00017[] = "Error (AVI00017)";
inline constexpr char kAVI00018[] = "Error (AVI00018)";
inline constexpr char kAVI00019[] = "Error (AVI00019)";
inline constexpr char kAVI00024[] = "Error (AVI00024)";  // the disk refused the file
inline constexpr char kAVI00029[] = "Error (AVI00029)";
inline constexpr char kAVI00030[] = "Error (AVI00030)";

// What a disk that refuses the file is told by, with the failing result.
inline std::string diskFull(std::uint32_t result) {
    char text[256];
    std::snprintf(text, sizeof text, "%s\n(0x%8.8X)",
                  "Disk Error or Disk Full !!    \nIf your file systme is FAT32, maximum file "
                  "size is 4 GB!    ",
                  static_cast<unsigned>(result));
    return text;
}

// --- The webcam output ---
// Its own texts: the output stops and is tried again, the viewer goes on.

inline constexpr char kWebcamCaption[] = "Webcam Output";
inline constexpr char kWebcamRouteMissing[] =
    "The webcam output cannot start: this build of the viewer has no such route.";

// The option dialog's note when the system has no v4l2loopback device.
inline constexpr char kNoLoopbackDevice[] =
    "No v4l2loopback device found. To get one (needs root once):\n"
    "  sudo apt install v4l2loopback-dkms\n"
    "  sudo modprobe v4l2loopback exclusive_caps=1 card_label=\"Document Camera\"\n"
    "exclusive_caps=1 lets browsers list it. PipeWire needs no module.";

// A warning box of the webcam output; the viewer goes on.
inline platform::Message webcamWarning(std::string text) {
    return {platform::Window::Main, platform::MessageIcon::Warning, std::move(text),
            kWebcamCaption};
}

// The one message of a broken webcam output; `failure` is the output's own account.
inline std::string webcamStopped(std::string_view failure) {
    std::string text = "The webcam output stopped: ";
    text += failure.empty() ? std::string_view("the output failed.") : failure;
    text += "\nIt is tried again every second and goes on by itself when it works.";
    return text;
}

// --- The webcam output through a v4l2loopback device ---

// Why a loopback device cannot be opened or written to; `device` is its path,
// `reason` the system's error text.
inline std::string loopbackOpenFailed(const std::string& device, const std::string& reason) {
    return "The webcam device " + device + " cannot be opened: " + reason;
}
inline std::string loopbackNotLoopback(const std::string& device, const std::string& driver) {
    return device + " is not a v4l2loopback device (its driver is \"" + driver + "\").";
}
inline std::string loopbackBusy(const std::string& device, const std::string& reason) {
    return "The webcam device " + device +
           " takes no frames now; another program may be writing to it (" + reason + ").";
}
inline std::string loopbackFormatRefused(const std::string& device, const std::string& reason) {
    return "The webcam device " + device + " refused the picture format: " + reason;
}
inline std::string loopbackFormatChanged(const std::string& device, const std::string& wanted,
                                         const std::string& offered) {
    return "The webcam device " + device + " does not take " + wanted + " frames; it is set to " +
           offered + ", perhaps by another program.";
}
inline std::string loopbackWriteFailed(const std::string& device, const std::string& reason) {
    return "Writing to the webcam device " + device + " failed: " + reason;
}
inline std::string loopbackShortWrite(const std::string& device, std::size_t taken,
                                      std::size_t frame) {
    return "The webcam device " + device + " took " + std::to_string(taken) + " of the " +
           std::to_string(frame) + " bytes of a frame; its format was changed.";
}

}  // namespace messages
