#include "common/interface_trace.h"

#include <glog/logging.h>

#include <utility>

CInterfaceTrace::CInterfaceTrace(std::string name) : name_(std::move(name)) {
  LOG(INFO) << "[Interface Enter] " << name_;
}

CInterfaceTrace::~CInterfaceTrace() { LOG(INFO) << "[Interface Exit] " << name_; }
