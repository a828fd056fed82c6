// The synchronisation vocabulary in one include: Event, Channel, Select, WaitGroup.
#pragma once

#include "base/sync/channel.h"
#include "base/sync/event.h"
#include "base/sync/select.h"
#include "base/sync/waitgroup.h"
