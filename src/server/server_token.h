#pragma once

#include <QString>

// The secret that state-changing requests of the HTTP interface carry
// ("Authorization: Bearer …"): made at the first start from the system's
// random source and kept in server.token of the settings folder, readable
// by the server's user only.
namespace ServerToken {

inline constexpr const char* kFileName = "server.token";

// The token of `path`, made there first when there is none; empty, with
// `error`, when it can be neither read nor made (or is readable by others).
QString loadOrCreate(const QString& path, QString* error);

// Compares without leaking where the first difference is.
bool matches(const QString& expected, const QString& given);

} // namespace ServerToken
