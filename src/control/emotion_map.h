// The emotion map: one ordered map holding both directions, key text ->
// image path and image path -> key text, for the classic emotions of the
// picker's layout (EmotionWnd.xml: "[" tooltip "]" <-> resource path +
// bkimage) and the emoji of the skin's table ("[&" code "]" <-> resource
// path + "emoj/mobile_emoji/" + file). The resource path ends in "/"; these
// texts are exactly what the emotion picker inserts.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "control/emoji_table.h"

namespace orv::winclient::ui::ctrl {

using EmotionMap = std::map<std::wstring, std::wstring>;

// The table file's name in the skin folder.
constexpr const char* kEmojiTableFile = "emoji_table.txt";

// Scans layout text for buttons: each "<Button" with a tooltip="..." and
// after it a bkimage="..." adds its pair (a later one with the same key or
// image replaces the earlier); the scan ends at the first button lacking
// either (or with a value lacking its closing quote). Returns the pairs added.
int ScanEmotionLayout(const std::wstring& layout, const std::wstring& resource_path, EmotionMap* map);

// Adds the pairs of every emoji row.
void AddEmojiRows(const std::vector<EmojiRow>& rows, const std::wstring& resource_path, EmotionMap* map);

// Start-up's build of the map from the layout file at `layout_path`, with the
// toolkit's resource path. A layout that cannot be read: an ERROR line and the
// box "Open EmotionXML File Failed！", false, the map unchanged. Otherwise the
// buttons and then the emoji of <resource path>emoji_table.txt (a table that
// cannot be read or is refused: an ERROR line, no emoji) are added; true.
bool InitEmotionMap(const std::wstring& layout_path, EmotionMap& map);

}  // namespace orv::winclient::ui::ctrl
