#pragma once
// The host's local database connection: a SQLite file or a PostgreSQL
// database, opened under one connection name that the local queries use.

#include <QSqlDatabase>
#include <QString>

#include <functional>

namespace fw {

// Connection name of the host's general local database.
inline constexpr const char* kLocalConnectionName = "adcGeral";

// Opens `spec` (a SQLite file path, or postgresql://user[:password]@host[:port]/db)
// as the connection `connectionName`, replacing one of that name. On SQLite the
// NVL(a,b) function is registered so that the default SQL texts run as
// written. Throws fw::Error with a Portuguese message when it cannot be opened.
QSqlDatabase OpenLocalDatabase(const QString& spec,
                               const QString& connectionName = kLocalConnectionName);

// Closes and removes the connection; nothing happens when it does not exist.
void CloseLocalDatabase(const QString& connectionName = kLocalConnectionName);

// Registers NVL(a,b) (a when not null, else b) on an open QSQLITE connection.
// Throws fw::Error when the connection is not an open SQLite one.
void RegisterSqliteFunctions(const QSqlDatabase& db);

// A short text that names the database in use, without any password
// ("SQLite /home/ana/.local/share/tabrelpeso/tabrelpeso.db",
// "PostgreSQL trp@db1:5432/tabrelpeso").
QString DescribeDatabase(const QSqlDatabase& db);

// Runs before a local query or a report reads `connectionName` with `sql`:
// the host installs one in server mode, which brings the tables the text
// names up to date from the server, or throws fw::Error (a Portuguese
// sentence) to refuse the read. Without one, nothing happens.
using LocalReadCheck = std::function<void(const QString& connectionName, const QString& sql)>;
void SetLocalReadCheck(LocalReadCheck check);
// Calls the installed check; its fw::Error passes to the caller.
void CheckLocalRead(const QString& connectionName, const QString& sql);

}  // namespace fw
