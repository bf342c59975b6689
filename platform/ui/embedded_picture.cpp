/*
 * Checks that an embedded picture's file decodes, into an image local to the check, so just the
 * success flag outlives it.
 */
#include "platform/ui/embedded_picture.h"

#include "platform/image/image.h"
#include "platform/ui/icons.h"

namespace platform::ui {

EmbeddedPicture::EmbeddedPicture(std::string path, Size display, bool gif)
    : path_(std::move(path)), display_(display), gif_(gif) {}

bool EmbeddedPicture::Load() {
  Image image;
  loaded_ = image.Load(path_, ImageFormatOfPath(path_));
  return loaded_;
}

}  // namespace platform::ui
