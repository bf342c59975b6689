/*
 * Converts a message's content items to the text that is stored or sent, and back. Writing chooses
 * between bare text and a JSON array by the shape of the list, while reading chooses by message
 * type, since the body itself does not say which form it has. The helpers let exceptions from the
 * JSON library and from bad type codes pass through, and the exported functions catch them and
 * fall back. JSON readers and writers are kept per thread, so calls on different threads need no
 * lock.
 */
#include "records/message_content_codec.h"

#include <json/json.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "records/msg_data.h"

using uiadaptor::MessageContentAudio;
using uiadaptor::MessageContentBase;
using uiadaptor::MessageContentFile;
using uiadaptor::MessageContentImage;
using uiadaptor::MessageContentList;

const std::string& UnsupportedMessageText() {
  static const std::string text = "[当前版本不支持该消息,请升级版本]";
  return text;
}

namespace {

// The styled form: three spaces per level, raw UTF-8, members sorted by key.
// The builders are made once; making a writer or reader from them is const.
const Json::StreamWriterBuilder& StyledWriterBuilder() {
  static const Json::StreamWriterBuilder builder = [] {
    Json::StreamWriterBuilder b;
    b["indentation"] = "   ";
    b["emitUTF8"] = true;
    return b;
  }();
  return builder;
}

// Each thread keeps its writer and stream: making them per call costs more
// than writing a short message.
std::string WriteStyled(const Json::Value& root) {
  thread_local std::unique_ptr<Json::StreamWriter> writer;
  thread_local std::ostringstream stream;
  if (!writer) writer.reset(StyledWriterBuilder().newStreamWriter());
  // str() empties the text of the previous call and clear() resets the stream's error flags; both
  // are needed because the stream outlives the call.
  stream.str(std::string());
  stream.clear();
  try {
    writer->write(root, &stream);
  } catch (...) {
    writer.reset();  // its indentation state may be left half-way
    throw;
  }
  stream << '\n';
  return stream.str();
}

// Strict JSON of exactly one value (text after the value is not JSON). Each
// thread keeps its reader; a parse starts from a clean state.
bool ParseJson(const std::string& body, Json::Value& root) {
  thread_local std::unique_ptr<Json::CharReader> reader;
  if (!reader) {
    Json::CharReaderBuilder builder;
    builder["failIfExtra"] = true;
    reader.reset(builder.newCharReader());
  }
  std::string errors;
  try {
    return reader->parse(body.data(), body.data() + body.size(), &root, &errors);
  } catch (...) {
    reader.reset();  // e.g. nesting too deep: start the next parse afresh
    throw;
  }
}

// Keys and type codes are static texts, so building an item copies only its values.
// Fills `object`; false for an item of a type that is not written.
bool ItemToJson(const MessageContentBase& item, Json::Value& object) {
  switch (item.GetType()) {
    case 1:
      object[Json::StaticString("type")] = Json::StaticString("1");
      object[Json::StaticString("text")] = item.text;
      break;
    case 4: {
      // The cast is unchecked and relies on GetType matching the real class, so a new subclass
      // must not reuse an existing code.
      const auto& image = static_cast<const MessageContentImage&>(item);
      object[Json::StaticString("type")] = Json::StaticString("4");
      object[Json::StaticString("image_url")] = image.image_url;
      // Sizes travel as unsigned 64-bit numbers and are cast back on reading, so -1 is written as
      // 18446744073709551615 and UInt64Member returns -1 again.
      object[Json::StaticString("file_size")] = Json::UInt64(image.file_size);
      object[Json::StaticString("source_session_id")] = image.source_session_id;
      object[Json::StaticString("source_two_man_session_id")] = image.source_two_man_session_id;
      object[Json::StaticString("source_uid")] = image.source_uid;
      break;
    }
    case 2: {
      const auto& audio = static_cast<const MessageContentAudio&>(item);
      object[Json::StaticString("type")] = Json::StaticString("2");
      object[Json::StaticString("audio_url")] = audio.audio_url;
      object[Json::StaticString("file_size")] = Json::UInt64(audio.file_size);
      object[Json::StaticString("voice_length")] = audio.voice_length;
      break;
    }
    case 5: {
      const auto& file = static_cast<const MessageContentFile&>(item);
      object[Json::StaticString("type")] = Json::StaticString("5");
      object[Json::StaticString("file_url")] = file.file_url;
      object[Json::StaticString("original_file_name")] = file.original_file_name;
      object[Json::StaticString("file_size")] = Json::UInt64(file.file_size);
      object[Json::StaticString("transfer_failed_reason")] = file.transfer_failed_reason;
      break;
    }
    default:
      // Nothing has been put into the object at this point, so the caller can use the same one for
      // the next item.
      return false;
  }
  return true;
}

// A member that is missing or null reads as the default; a member of the wrong
// kind makes the JSON library throw.
const Json::Value* Member(const Json::Value& object, const char* key) {
  // The const operator[] returns a shared null value for a missing key and inserts nothing. A
  // found member is returned by address, so the pointer holds only as long as the parsed tree.
  const Json::Value& value = object[key];
  return value.isNull() ? nullptr : &value;
}

std::string StringMember(const Json::Value& object, const char* key) {
  const Json::Value* v = Member(object, key);
  return v ? v->asString() : std::string();
}

int64_t UInt64Member(const Json::Value& object, const char* key) {
  const Json::Value* v = Member(object, key);
  return v ? static_cast<int64_t>(v->asUInt64()) : 0;
}

int UIntMember(const Json::Value& object, const char* key) {
  const Json::Value* v = Member(object, key);
  // asUInt throws on a negative number, which ends the reading of the whole body. That is why
  // transfer_failed_reason, which can be negative, is read through IntMember instead.
  return v ? static_cast<int>(v->asUInt()) : 0;
}

int IntMember(const Json::Value& object, const char* key) {
  const Json::Value* v = Member(object, key);
  return v ? v->asInt() : 0;
}

// The whole text must be a decimal integer that fits an int.
int TypeCode(const std::string& text) {
  size_t first = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  // With at most ten digits strtoll cannot overflow, so errno needs no check and the int range
  // test below is enough: "2147483648" passes here and is rejected there.
  if (first == text.size() || text.find_first_not_of("0123456789", first) != std::string::npos ||
      text.size() - first > 10) {
    throw std::invalid_argument("type is not a decimal number");
  }
  long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value < INT_MIN || value > INT_MAX) throw std::out_of_range("type out of range");
  return static_cast<int>(value);
}

uiadaptor::MessageContentPtr ItemFromJson(const Json::Value& element) {
  const Json::Value* type = Member(element, "type");
  if (!type) return nullptr;
  // asString also turns a JSON number into text, so "type": 4 and "type": "4" both select an
  // image. An absent or unknown type returns null and skips one element, whereas a malformed one
  // such as "4x" throws and stops the parse.
  switch (TypeCode(type->asString())) {
    case 1: {
      auto item = std::make_shared<MessageContentBase>();
      item->text = StringMember(element, "text");
      return item;
    }
    case 4: {
      auto item = std::make_shared<MessageContentImage>();
      item->image_url = StringMember(element, "image_url");
      item->file_size = UInt64Member(element, "file_size");
      item->source_session_id = UIntMember(element, "source_session_id");
      item->source_two_man_session_id = UIntMember(element, "source_two_man_session_id");
      item->source_uid = UIntMember(element, "source_uid");
      return item;
    }
    case 2: {
      auto item = std::make_shared<MessageContentAudio>();
      item->audio_url = StringMember(element, "audio_url");
      item->file_size = UInt64Member(element, "file_size");
      item->voice_length = UIntMember(element, "voice_length");
      return item;
    }
    case 5: {
      auto item = std::make_shared<MessageContentFile>();
      item->file_url = StringMember(element, "file_url");
      item->original_file_name = StringMember(element, "original_file_name");
      item->file_size = UInt64Member(element, "file_size");
      item->transfer_failed_reason = IntMember(element, "transfer_failed_reason");
      return item;
    }
    default:
      return nullptr;
  }
}

void AppendText(const std::string& text, MessageContentList& out) {
  auto item = std::make_shared<MessageContentBase>();
  item->text = text;
  out.push_back(std::move(item));
}

// Bodies of these types are never tried as JSON, so a chat text that happens to read "[1]" stays
// as typed.
bool IsPlainTextType(int msg_type) {
  switch (msg_type) {
    case uiadaptor::MSG_TYPE_TEXT:
    case uiadaptor::MSG_TYPE_SESSION_CREATED:
    case uiadaptor::MSG_TYPE_MEMBERS_JOINED:
    case uiadaptor::MSG_TYPE_MEMBERS_LEFT:
    case uiadaptor::MSG_TYPE_SESSION_RENAMED:
    case uiadaptor::MSG_TYPE_NOTICE:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool SerializeMessageContents(const MessageContentList& contents, std::string& out) {
  out.clear();
  if (contents.empty()) return true;
  // Just one text item takes the bare form; two text items become an array. A list holding a
  // single null pointer also goes on to the array form and gives an empty array.
  if (contents.size() == 1 && contents[0] && contents[0]->GetType() == 1) {
    out = contents[0]->text;
    return true;
  }
  try {
    Json::Value array(Json::arrayValue);
    Json::Value object(Json::objectValue);
    for (const auto& item : contents) {
      if (!item) continue;
      if (ItemToJson(*item, object)) {
        array.append(std::move(object));
        // The append moved the object's content away, so a fresh one is assigned before the next
        // item is filled in.
        object = Json::Value(Json::objectValue);
      }
    }
    out = WriteStyled(array);
  } catch (...) {
    // The first element exists because an empty list returned earlier. For a voice, image or file
    // item the text is normally empty, and so is the result.
    out = contents[0] ? contents[0]->text : std::string();
  }
  return true;
}

bool ParseMessageContents(int msg_type, const std::string& body, MessageContentList& out) {
  if (IsPlainTextType(msg_type)) {
    AppendText(body, out);
    return true;
  }
  try {
    Json::Value root;
    // An empty body is not valid JSON, so it yields one text item with empty text.
    if (!ParseJson(body, root) || root.isNull()) {
      AppendText(body, out);
      return true;
    }
    // This test follows the parse on purpose: an unknown message whose body is not JSON is shown
    // as it came, and only one holding JSON is replaced by the notice.
    if (msg_type == uiadaptor::MSG_TYPE_UNKNOWN) {
      AppendText(UnsupportedMessageText(), out);
      return true;
    }
    // An object root also reports its member count, so a non-empty one throws at root[i] and ends
    // in the fallback. A root that is a plain number has size 0 and adds no items.
    const Json::ArrayIndex size = root.size();
    for (Json::ArrayIndex i = 0; i < size; ++i) {
      auto item = ItemFromJson(root[i]);
      if (item) out.push_back(std::move(item));
    }
  } catch (...) {
    // Items already appended stay. If the first element is a text "a" and the second has the type
    // "x", the list gains "a" and then the whole body as text.
    AppendText(body, out);
  }
  return true;
}

bool GetMessageTitle(const std::string& body, std::string& title) {
  try {
    Json::Value root;
    if (!ParseJson(body, root) || root.isNull()) return false;
    // Indexing the non-const root adds a null member when the key is missing, so missing and null
    // look the same below. An array or plain value as root throws here and gives false.
    const Json::Value& member = root["title"];
    if (!member.isNull()) title = member.asString();
    return true;
  } catch (...) {
    return false;
  }
}
