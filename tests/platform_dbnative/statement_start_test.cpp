#include "statement_start.h"

#include <gtest/gtest.h>

using dbnative::readsRows;
using dbnative::SqlComments;

// Which statements go the row-reading way on each engine: a wrong "yes" sends a write
// through a path meant for reads, a wrong "no" only costs speed.
TEST(StatementStart, TheFirstWordAfterBlanksAndCommentsDecides)
{
    struct Case {
        const char *statement;
        bool standard;
        bool mysql;
    };
    const Case cases[] = {
        {"SELECT 1", true, true},
        {"  \n\tselect 1", true, true},
        {"with t as (select 1) select * from t", true, true},
        {"VALUES (1)", true, true},
        {"table bench", true, true},
        {"/* why */ SELECT 1", true, true},
        {"-- why\nSELECT 1", true, true},
        {"--why\nSELECT 1", true, false},
        {"# why\nSELECT 1", false, true},
        {"(SELECT 1)", false, true},
        {"/*!40101 SET NAMES utf8 */", false, false},
        {"/*M! SELECT 1 */", false, false},
        {"/* never closed SELECT 1", false, false},
        {"-- only a comment", false, false},
        {"", false, false},
        {"INSERT INTO t SELECT 1", false, false},
        {"SELECTED", false, false},
        {"selectx 1", false, false},
        {"DELETE FROM t", false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(readsRows(c.statement, SqlComments::standard), c.standard) << c.statement;
        EXPECT_EQ(readsRows(c.statement, SqlComments::mysql), c.mysql) << c.statement;
    }
}
