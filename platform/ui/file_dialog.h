#pragma once
// The open and save file dialogs. On the UI thread; modal like a message
// box (the owner takes no input meanwhile, the UI thread's queue is served).
// Each dialog is recorded (service "file") with its request and answer.
#include <optional>
#include <string>
#include <vector>

#include "platform/uithread/window.h"

namespace platform::ui {

struct FileDialogRequest {
  WindowHandle owner = 0;
  bool save = false;
  std::wstring filter_name;             // "图像文件(*.bmp;*.jpg)"
  std::vector<std::wstring> patterns;   // "*.bmp", "*.jpg"
  std::wstring start_folder;            // a folder that is none here means the home folder
  std::wstring initial_name;
  bool must_exist = false;              // open: the chosen file must exist
};

// The chosen whole path, or nothing when the user cancelled.
std::optional<std::wstring> ShowFileDialog(FileDialogRequest request);

// "*.bmp;*.jpg;*.jpeg" -> {"*.bmp", "*.jpg", "*.jpeg"} (empty parts dropped).
std::vector<std::wstring> SplitPatterns(const std::wstring& joined);
// The folder the dialog starts in: `folder` when it names a folder here,
// else $HOME (else "/").
std::wstring StartFolderFor(const std::wstring& folder);

// What a backend does: shows the dialog (start folder already resolved).
class FileDialogHost {
 public:
  virtual ~FileDialogHost() = default;
  virtual std::optional<std::wstring> Run(const FileDialogRequest& request) = 0;
};
// Null: the headless host (the test's answers, else cancel).
void InstallFileDialogHost(FileDialogHost* host);

}  // namespace platform::ui
