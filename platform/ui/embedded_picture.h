#pragma once
// A picture embedded in a rich edit's text (one U+FFFC there): the file it
// shows, its display size, whether it is an animated GIF, its background
// colour. A backend draws and animates it; Stop ends the animation and
// releases what the drawing holds (the rich edit stops a picture that leaves
// its text: undo, removal, clearing, destruction).
//
// For the UI thread.
#include <cstdint>
#include <string>

#include "platform/ui/attributes.h"

namespace platform::ui {

class EmbeddedPicture {
 public:
  EmbeddedPicture(std::string path, Size display, bool gif);
  EmbeddedPicture(const EmbeddedPicture&) = delete;
  EmbeddedPicture& operator=(const EmbeddedPicture&) = delete;

  // Decodes the file (through the image layer, type from the extension, with
  // its limits) to check that it can be shown; the display size stays.
  bool Load();
  bool IsLoaded() const { return loaded_; }
  const std::string& Path() const { return path_; }
  Size DisplaySize() const { return display_; }
  bool IsGif() const { return gif_; }
  uint32_t Background() const { return background_; }
  void SetBackground(uint32_t argb) { background_ = argb; }

  void Stop() { stopped_ = true; ++stops_; }
  // A picture that comes back into the text (redo) runs again.
  void Restart() { stopped_ = false; }
  bool IsStopped() const { return stopped_; }
  int StopCount() const { return stops_; }

 private:
  std::string path_;
  Size display_;
  bool gif_ = false;
  bool loaded_ = false;
  bool stopped_ = false;
  int stops_ = 0;
  uint32_t background_ = 0xFFFFFFFF;
};

}  // namespace platform::ui
