// Statuses and canonical codes of arbitrary errors.
//
// Callers that must react to the kind of failure (retry on resource exhaustion, report an
// error code) ask here: FromError finds a status carried somewhere in an error's tree, and
// ApproximateCanonicalCode maps any error to a canonical code.
#pragma once

#include <utility>

#include "base/errors/codes.h"
#include "base/errors/connect_error.h"
#include "base/errors/errors.h"
#include "google/rpc/status.pb.h"
#include "util/task/status.h"

namespace hov::status {

// The status an error carries and whether one was found. No error gives the absent (OK) status
// with found = true. A status found below the top takes the top error's full text as message.
std::pair<Status, bool> FromError(const Error& err);

// The canonical code of any error; 2 (UNKNOWN) for an error nothing in its tree classifies.
// Walks the tree depth first, each error before the errors it wraps.
Code ApproximateCanonicalCode(const Error& err);

// The status of an RPC client error, from the RPC status it holds: a status stored in its
// details when there is one, else a canonical status that keeps the RPC status in its payload.
Status FromRPCStatus(const google::rpc::Status& rpc);
// The same for the RPC client's error type.
Status StatusOfConnectError(const ConnectError& e);

// The status an error node offers, if it offers one.
std::optional<Status> StatusOf(const ErrorNode& node);

}  // namespace hov::status

namespace hov::errordetail {

// The RPC status kept in a status's payload.
Result<google::rpc::Status> Get(const status::Status& s);

}  // namespace hov::errordetail
