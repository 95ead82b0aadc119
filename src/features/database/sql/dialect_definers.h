/*
 * Gives each dialect its own subclass of SQLDefiner, which fixes the DialectType in its
 * constructor and overrides the questions the dialect answers differently. Redis and MongoDB leave
 * sqlType to the base class, and only PostgreSQL overrides canLimit and wrapLimit.
 */
#pragma once

#include "features/database/sql/sql_definer.h"

namespace sql {

// Its danger test judges the statement twice, the second time with the contents of executable
// comments in view.
class MysqlSQLDefiner : public SQLDefiner {
public:
    explicit MysqlSQLDefiner(QString sql) : SQLDefiner(DialectType::mysql, std::move(sql)) {}
    SQLType sqlType() const override;
    bool changeSchema() const override;
    bool isDangerousSQL() const override;
};

// The one dialect whose queries are wrapped in a derived table with a row limit.
class PgSQLDefiner : public SQLDefiner {
public:
    explicit PgSQLDefiner(QString sql) : SQLDefiner(DialectType::pg, std::move(sql)) {}
    SQLType sqlType() const override;
    bool canLimit() const override;
    // Meant to be called after canLimit has agreed; text that does not begin with SELECT comes
    // back as it was given.
    QString wrapLimit(const QString &sql, int limit) const override;
    bool changeSchema() const override;
    bool isDangerousSQL() const override;
};

// WITH is dql here without a further look, and the schema is switched through ALTER SESSION.
class OracleSQLDefiner : public SQLDefiner {
public:
    explicit OracleSQLDefiner(QString sql) : SQLDefiner(DialectType::oracle, std::move(sql)) {}
    SQLType sqlType() const override;
    bool changeSchema() const override;
    bool isDangerousSQL() const override;
};

// DENY counts as dcl beside GRANT and REVOKE.
class MssqlSQLDefiner : public SQLDefiner {
public:
    explicit MssqlSQLDefiner(QString sql) : SQLDefiner(DialectType::mssql, std::move(sql)) {}
    SQLType sqlType() const override;
    bool changeSchema() const override;
    bool isDangerousSQL() const override;
};

// Has no dcl statements; ATTACH and DETACH take the place of a schema switch, and VACUUM is
// treated as dangerous.
class SqliteSQLDefiner : public SQLDefiner {
public:
    explicit SqliteSQLDefiner(QString sql) : SQLDefiner(DialectType::sqlite, std::move(sql)) {}
    SQLType sqlType() const override;
    bool changeSchema() const override;
    bool isDangerousSQL() const override;
};

// Command lines: never wrapped; SELECT switches the database.
class RedisSQLDefiner : public SQLDefiner {
public:
    explicit RedisSQLDefiner(QString sql) : SQLDefiner(DialectType::redis, std::move(sql)) {}
    bool changeSchema() const override;
    bool isDangerousSQL() const override;
};

// Shell text: never wrapped; "use" switches the database.
class MongoSQLDefiner : public SQLDefiner {
public:
    explicit MongoSQLDefiner(QString sql) : SQLDefiner(DialectType::mongodb, std::move(sql)) {}
    bool changeSchema() const override;
    bool isDangerousSQL() const override;
};

} // namespace sql
