#pragma once

#include "engine.h"

#include "include/dbnative.h"

namespace dbnative {

std::unique_ptr<Engine> openPg(const std::string &dsn, bool oneStatement);
std::unique_ptr<Engine> openMysql(const std::string &dsn, bool oneStatement);
std::unique_ptr<Engine> openSqlite(const std::string &dsn, bool oneStatement);
std::unique_ptr<Engine> openRedis(const std::string &dsn);
std::unique_ptr<Engine> openMssql(const std::string &dsn);
std::unique_ptr<Engine> openMongo(const std::string &dsn);

} // namespace dbnative
