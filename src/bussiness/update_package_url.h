// The object URL of an update package, "bucket/key", as the upgrade service
// hands it out, and the local file name it becomes. Pure functions; safe from
// any thread.
#pragma once

#include <string>

namespace bussiness {

struct UpdatePackageUrl {
  std::string bucket;     // UTF-8
  std::string key;        // UTF-8, everything after the first "/"
  std::string file_name;  // UTF-8, one safe file name
};

enum class UpdateUrlFault {
  kNone,
  kNoBucketOrKey,  // no "/", an empty bucket, nothing after the "/", a key over 1,023 bytes,
                   // or a text that is no valid UTF-8 or holds a NUL
  kNoFileName,     // neither the last part nor the one before it is a name
  kUnsafeName,     // the name is no safe file name (".", "..", control characters, too long)
};

// Splits the URL at "/": the bucket is the first part, the key the rest. The
// file name is the last part, or the part before it when the last is empty
// ("bucket/dir/name/"). The name becomes a local path, so it must pass the
// safe-file-name check.
UpdateUrlFault ParseUpdatePackageUrl(const std::string& url, UpdatePackageUrl* out);

}  // namespace bussiness
