#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "webcam/frame_sink.h"
#include "webcam/output_format.h"
#include "webcam/video_output.h"

namespace webcam {

// The thread that takes the newest frame from the sink, shapes it and hands it to
// the output. With no new frame for a while (a held picture, a mode change) it
// hands the last one again, so consumers keep their picture. When the output
// breaks it reports once, closes it and tries to open it again every second; when
// that works it goes on without a second message. The viewer never waits for it.
class WebcamPublisher {
public:
    // `report` runs on the publisher thread with a text for the user; it must only
    // queue.
    using Report = std::function<void(std::string)>;

    WebcamPublisher(FrameSink& sink, std::unique_ptr<VideoOutput> output, OutputSize size,
                    Report report);
    ~WebcamPublisher();  // stop()
    WebcamPublisher(const WebcamPublisher&) = delete;
    WebcamPublisher& operator=(const WebcamPublisher&) = delete;

    void start();
    // Ends the thread (within one output call) and closes the output.
    void stop();

    [[nodiscard]] std::uint64_t delivered() const { return delivered_.load(); }

private:
    void run();

    FrameSink& sink_;
    std::unique_ptr<VideoOutput> output_;
    OutputSize size_;
    Report report_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> delivered_{0};
    std::thread thread_;
};

}  // namespace webcam
