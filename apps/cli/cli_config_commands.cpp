// config get KEY, config set KEY VALUE.
#include "cli_args.h"
#include "cli_commands.h"
#include "uiadaptor/installation_settings.h"
#include "uiadaptor/ui_adaptor.h"

namespace cli {

Prepared PrepareConfigGet(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"KEY"}, {}, &args, &why)) return Refuse(why);
  const std::string key = args.positional[0];
  // The job runs later on the worker, when `request` and `args` are gone, so it keeps its own copy
  // of the key. The inner lambda may refer to the context, because ConfigGetOutcome calls it
  // before returning.
  return Run([key](Context& context) {
    return ConfigGetOutcome(key, [&context](const std::string& k, std::string* value) {
      return context.adaptor().GetConfigurationDefault(k, value);
    });
  });
}

Outcome ConfigGetOutcome(const std::string& key,
                         const std::function<bool(const std::string&, std::string*)>& defaults) {
  Outcome out;
  out.fields["key"] = key;
  std::string value;
  bool found = uiadaptor::UIAdaptor::GetConfiguration(value, key);
  // Set before `found` is reused below, so the field keeps telling whether a row exists: the salt
  // key without a row prints `found` false together with a value and `default` true.
  out.fields["found"] = found;
  if (found && uiadaptor::IsSecretSetting(key)) {
    out.fields["secret"] = true;  // stored sealed; never shown
    return out;
  }
  if (found) {
    out.fields["value"] = value;
    return out;
  }
  // No row: the value the client uses without one, marked as such.
  if (key == kPasswordSaltKey) {
    value = kDefaultPasswordSalt;
    found = true;
  } else {
    found = defaults(key, &value);
  }
  if (!found) {
    out.code = -1;
    out.fields["error"] = "no such setting stored, and none with a built-in value";
    return out;
  }
  out.fields["value"] = value;
  out.fields["default"] = true;
  return out;
}

// The result names the key but not the value, so storing a secret setting does not print it.
Outcome ConfigSetOutcome(const std::string& key, const std::string& value) {
  Outcome out;
  out.fields["key"] = key;
  if (!uiadaptor::UIAdaptor::SetConfiguration(key, value)) {
    out.code = -1;
    out.fields["error"] = "the setting could not be stored (see the log)";
  }
  return out;
}

Prepared PrepareConfigSet(const Request& request) {
  if (request.args.empty()) return Refuse("missing KEY");
  if (request.args.size() < 2) return Refuse("missing VALUE");
  const std::string key = request.args[0];
  // The value is the rest of the line after the key, as typed.
  const std::string value = request.RestAfter(1);
  return Run([key, value](Context&) { return ConfigSetOutcome(key, value); });
}

}  // namespace cli
