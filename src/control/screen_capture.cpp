#include "control/screen_capture.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glog/logging.h>

#include <chrono>
#include <vector>

#include "platform/image/image.h"
#include "platform/shell/command_line.h"
#include "platform/shell/document_launch.h"
#include "platform/shell/spawn.h"

namespace orv::winclient::ui::ctrl {

namespace {

constexpr int kPollMs = 100;

// The PNG at `path` as clipboard pixels; false when it does not decode.
bool ReadPicture(const std::string& path, platform::ui::ClipboardImage* out) {
  platform::Image image;
  if (!image.Load(path, platform::kImagePng)) return false;
  std::vector<uint8_t> bgra;
  if (!image.ReadPixels(&bgra) || image.Width() == 0 || image.Height() == 0) return false;
  for (size_t i = 0; i + 3 < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
  out->width = image.Width();
  out->height = image.Height();
  out->rgba = std::move(bgra);
  return true;
}

}  // namespace

CScreenCapture::~CScreenCapture() { Stop(); }

void CScreenCapture::Stop() {
  std::lock_guard<std::mutex> lock(mu_);
  stopped_ = true;
  if (running_) (void)running_->Signal(SIGTERM);
}

int CScreenCapture::Run(const std::string& command, const std::string& folder, platform::ui::ClipboardImage* out) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (busy_ || stopped_) return 0;
    busy_ = true;
  }
  struct Idle {
    CScreenCapture* self;
    ~Idle() {
      std::lock_guard<std::mutex> lock(self->mu_);
      self->busy_ = false;
    }
  } idle{this};

  const std::vector<std::string> probe = platform::CommandWithArgument(command, "");
  if (probe.empty() || platform::FindProgram(probe.front()).empty()) {
    LOG(INFO) << "COvUIMain::CaptureScreenProc() no screen-capture program is installed ("
              << (probe.empty() ? std::string("no command") : probe.front()) << ")";
    return 0;
  }
  // A name of our own in our private folder, made exclusively.
  std::string path = folder + "/screenshot-XXXXXX.png";
  const int fd = ::mkstemps(path.data(), 4);
  if (fd < 0) {
    LOG(WARNING) << "COvUIMain::CaptureScreenProc() cannot make an output file in " << folder;
    return 0;
  }
  ::close(fd);

  std::unique_ptr<platform::DocumentLaunch> launch;
  int result = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!stopped_ && platform::DocumentLaunch::Start(platform::CommandWithArgument(command, path), &launch) == 0)
      running_ = launch.get();
  }
  if (launch) {
    int status = 0;
    auto asked_to_end = std::chrono::steady_clock::time_point();
    bool killed = false;
    while (!launch->WaitExit(kPollMs, &status)) {
      bool stopped;
      {
        std::lock_guard<std::mutex> lock(mu_);
        stopped = stopped_;
      }
      if (!stopped) continue;
      const auto now = std::chrono::steady_clock::now();
      if (asked_to_end == std::chrono::steady_clock::time_point()) asked_to_end = now;
      if (!killed && now - asked_to_end > std::chrono::milliseconds(kStopGraceMs)) {
        killed = true;
        (void)launch->Signal(SIGKILL);
      }
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      running_ = nullptr;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) result = ReadPicture(path, out) ? 1 : 0;
    LOG(INFO) << "COvUIMain::CaptureScreenProc() the capture command ended, status " << status << ", result "
              << result;
  }
  ::unlink(path.c_str());
  return result;
}

}  // namespace orv::winclient::ui::ctrl
