// Every generated message class of the wire schema (packages im and im_p2p).
#pragma once

#include "wire/ChgStatusNotify.pb.h"
#include "wire/GetOrganization.pb.h"
#include "wire/GetSessionKey.pb.h"
#include "wire/GetSessionServerList.pb.h"
#include "wire/KeepAlive.pb.h"
#include "wire/Login.pb.h"
#include "wire/P2PMsg.pb.h"
#include "wire/Register.pb.h"
#include "wire/Session.pb.h"
#include "wire/SessionMsg.pb.h"
#include "wire/Upgrade.pb.h"
#include "wire/UserInfo.pb.h"
#include "wire/Util.pb.h"
