// webbridge-host: the web bridge in a process of its own, for tests whose page
// side is another program (a browser). It starts the bridge through a real
// adaptor, sets the endpoints given on the command line and prints one JSON
// line for each event:
//   {"event":"ready","port":P,"pin":"..."}        the bridge listens
//   {"event":"command","cmdid":C,"seq":S,"company":I,"body":"..."}
//                                              what OnWebSocketCallBack got
//   {"event":"notice","result":R}                 a notice's outcome (0 answered)
//   {"event":"error","message":"..."}
// Standard input takes one request a line:
//   notice COMPANY BODY    sends a notice and waits for the page's answer
// It exits when standard input closes.
//
// usage: webbridge-host --port P --endpoint COMPANY=ORIGIN [--endpoint ...]
#include <json/json.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "client_harness.h"
#include "uiadaptor/web_bridge.h"
#include "webbridge/websocket_bridge.h"

namespace {

std::mutex g_out;

void Print(const Json::Value& event) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  const std::string line = Json::writeString(writer, event) + "\n";
  std::lock_guard<std::mutex> hold(g_out);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

int Usage(const char* why) {
  std::fprintf(stderr, "webbridge-host: %s\nusage: webbridge-host --port P --endpoint COMPANY=ORIGIN [...]\n", why);
  return 2;
}

bool ParseCompany(const std::string& text, int* company) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value <= 0 || value > 0x7FFFFFFF) return false;
  *company = static_cast<int>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string port;
  std::vector<std::pair<int, std::string>> endpoints;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return Usage(("a value is missing after " + arg).c_str());
    const std::string value = argv[++i];
    if (arg == "--port") {
      int number = 0;
      if (!ParseCompany(value, &number) || number > 65535) return Usage("the port is not a number from 1 to 65535");
      port = value;
    } else if (arg == "--endpoint") {
      const size_t eq = value.find('=');
      int company = 0;
      if (eq == std::string::npos || !ParseCompany(value.substr(0, eq), &company) || eq + 1 == value.size())
        return Usage("an endpoint is COMPANY=ORIGIN, e.g. 123=http://oa.test:8080");
      endpoints.emplace_back(company, value.substr(eq + 1));
    } else {
      return Usage(("unknown option " + arg).c_str());
    }
  }
  if (port.empty() || endpoints.empty()) return Usage("--port and at least one --endpoint are needed");

  Websocket::RegisterBridge();
  testing_support::ClientHarness harness({{"WEB_BRIDGE_PORT", port}});
  harness.adaptor->SetWebCommandHandler([](const std::string& body, int cmdid, int seq, int company) {
    Json::Value event;
    event["event"] = "command";
    event["cmdid"] = cmdid;
    event["seq"] = seq;
    event["company"] = company;
    event["body"] = body;
    Print(event);
  });
  if (Websocket::GetPort() == 0) {
    Json::Value event;
    event["event"] = "error";
    event["message"] = "the bridge did not start";
    Print(event);
    return 1;
  }
  Websocket::SetEndpoints(endpoints);
  Json::Value ready;
  ready["event"] = "ready";
  ready["port"] = Websocket::GetPort();
  ready["pin"] = Websocket::GetCertificatePin();
  Print(ready);

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    const size_t a = line.find(' ');
    const size_t b = a == std::string::npos ? std::string::npos : line.find(' ', a + 1);
    int company = 0;
    if (line.substr(0, a) != "notice" || a == std::string::npos ||
        !ParseCompany(line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1), &company)) {
      Json::Value event;
      event["event"] = "error";
      event["message"] = "requests are: notice COMPANY BODY";
      Print(event);
      continue;
    }
    Json::Value event;
    event["event"] = "notice";
    event["result"] = Websocket::SendMsg(company, b == std::string::npos ? std::string() : line.substr(b + 1));
    Print(event);
  }
  Websocket::ClearEndpoints();
  return 0;
}
