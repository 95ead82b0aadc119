#!/usr/bin/env python3
"""Writes the seed corpus: one file per seed, a dialect byte (mysql 0, oracle 1, pg 2, mssql 3,
sqlite 4, redis 5, mongodb 6) followed by the text in UTF-8."""
import os

SEEDS = {
    "mysql-comments": (0, "# a;b\nSELECT 1 -- x\n; --y\n/*! SET a=1 */ select `a``b` from t;"),
    "mysql-with-delete": (0, "WITH c AS (SELECT 1) DELETE FROM t WHERE (a) = 1; use app;"),
    "mysql-unterminated": (0, "select 'a\\' ; \"b ; `c ; /* d"),
    "oracle-session": (1, "alter session set current_schema = hr; select * from dual /* x */"),
    "pg-dollar": (2, "do $f$ begin x; end $f$; select $$a$$, $1, $TAG$ x $tag$ y $TAG$;"),
    "pg-unclosed-dollar": (2, "select $a$ never closed; $$ also"),
    "pg-limit": (2, "  -- c\r\nSELECT a, a FROM (select 1 a) x ORDER BY a;;  "),
    "pg-search-path": (2, "set search_path to app; values (1); with x as (select 1) update t set a=1"),
    "mssql-brackets": (3, "select [a]]b], [c;d] from [t; go\nUSE [db];"),
    "mssql-top": (3, "SELECT TOP (5) count(*) FROM t ORDER BY 1; deny select on t to u"),
    "sqlite-attach": (4, "ATTACH 'b.db' AS b; detach database b; vacuum; pragma table_info([t])"),
    "redis-commands": (5, "SET k 'a b' \"c\\\"d\"\nZADD k -1.5 m; select 2; FLUSHALL"),
    "redis-keys": (5, "  KEYS user:*; hkeys h"),
    "mongo-shell": (6, "/* tag */ db.c.deleteMany( { } ); db.getSiblingDB('x').c.updateMany({}, {$set: {a: 1}})"),
    "mongo-use": (6, "use shop\ndb.c.find({drop: 1, note: 'remove'}).sort({a: -1})"),
    "nul-and-unicode": (2, "sel\x00ect 'é' ; \u00e9\U0001f600 -- \r"),
    "lone-cr": (0, "select 1\r;\rselect 2\r\n"),
    "empty": (3, ""),
}

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
os.makedirs(out, exist_ok=True)
for name, (dialect, text) in SEEDS.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([dialect]) + text.encode("utf-8"))
