// What the whole-program tests on real windows share: the client started
// in a ClientTree on the GTK backend on an Xvfb display, signed in at the
// chat-server fixture on loopback, and the automation's window list.
#pragma once

#include <sys/types.h>

#include <string>

#include "client_tree.h"
#include "ui_automation_client.h"

// The window of that layout in the client's list (null when none).
inline Json::Value WindowOf(ui_automation::Client& client, const std::string& layout) {
  const Json::Value answer = client.Call("list");
  for (const Json::Value& w : answer["windows"])
    if (w["layout"].asString() == layout) return w;
  return Json::Value();
}

// Starts the tree's client with the fixture's server-list port as its
// server, on `display` with GTK; its standard error goes to the tree.
inline pid_t StartGuiClient(ClientTree& tree, int serverlist_port, const std::string& display) {
  tree.Write("App/data/setting.ini", "[SETTING]\nSERVER=127.0.0.1\nPORT=" + std::to_string(serverlist_port) + "\n");
  return tree.StartClient({"--portable", "userdir=\"data\""},
                          {"ORV_UI_BACKEND=gtk", "DISPLAY=" + display, "GDK_BACKEND=x11", "NO_AT_BRIDGE=1",
                           "GSETTINGS_BACKEND=memory", "OA_BROWSER_PROGRAM=true",
                           "GTK_IM_MODULE=gtk-im-context-simple"});
}
