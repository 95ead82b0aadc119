/*
 * Feeds JSON objects with one fault each to the host, group, key and snippet parsers, and expects
 * each to be refused with a message naming the field at fault. Every table row pairs a parser with
 * a description, the JSON and the expected message, and one loop runs them through the shared
 * check.
 */
#include "malformed_record.h"
#include "inventory/host.h"
#include "inventory/snippet.h"
#include "inventory/ssh_key.h"

#include <QJsonArray>
#include <functional>
#include <gtest/gtest.h>

// Every strict record names the field whose value has the wrong JSON type, and a
// missing or non-integer id refuses the record.
TEST(MalformedRecords, NameTheFieldOfTheWrongType)
{
    // The parsed record is dropped, because only the refusal is under test.
    const RecordReader host = [](const QJsonObject &json) { Host::fromJson(json); };
    const RecordReader group = [](const QJsonObject &json) { HostGroup::fromJson(json); };
    const RecordReader key = [](const QJsonObject &json) { SshKey::fromJson(json); };
    const RecordReader snippet = [](const QJsonObject &json) { Snippet::fromJson(json); };

    // Rows about another field carry a valid id, which would otherwise be a second reason to
    // refuse. Faults in nested objects are reported by the inner field alone, so the ssh port
    // inside connections gives "Invalid port.", while one bad element, such as the text "2" after
    // the number 1, refuses host_ids as a whole.
    const std::vector<std::pair<RecordReader, MalformedCase>> cases{
        {host, {"host without id", {{"label", "web"}}, "Invalid id."}},
        {host, {"host id as text", {{"id", "1"}}, "Invalid id."}},
        {host, {"host id with a fraction", {{"id", 1.5}}, "Invalid id."}},
        {host, {"port as text", {{"id", 1}, {"port", "22"}}, "Invalid port."}},
        {host, {"label as number", {{"id", 1}, {"label", 3}}, "Invalid label."}},
        {host, {"right as text", {{"id", 1}, {"allow_sftp", "false"}}, "Invalid allow_sftp."}},
        {host, {"team flag as number", {{"id", 1}, {"is_team_host", 1}}, "Invalid is_team_host."}},
        {host, {"key id as text", {{"id", 1}, {"key_id", "7"}}, "Invalid key_id."}},
        {host, {"kept-nothing key of another type", {{"id", 1}, {"group_name", 5}}, "Invalid group_name."}},
        {host, {"ssh port inside connections", {{"id", 1}, {"connections", QJsonObject{{"ssh", QJsonObject{{"port", "x"}}}}}}, "Invalid port."}},
        {group, {"group id missing", {{"name", "prod"}}, "Invalid id."}},
        {group, {"group colour as number", {{"id", 2}, {"color", 1}}, "Invalid color."}},
        {key, {"key name as number", {{"id", 3}, {"name", 4}}, "Invalid name."}},
        {key, {"team key flag as text", {{"id", 3}, {"is_team_key", "true"}}, "Invalid is_team_key."}},
        {snippet, {"host ids with text", {{"id", 4}, {"host_ids", QJsonArray{1, "2"}}}, "Invalid host_ids."}},
        {snippet, {"hosts with a number", {{"id", 4}, {"hosts", QJsonArray{5}}}, "Invalid hosts."}},
        {snippet, {"snippet host label as number", {{"id", 4}, {"hosts", QJsonArray{QJsonObject{{"id", 1}, {"label", 2}}}}}, "Invalid label."}},
    };
    for (const auto &[read, example] : cases)
        expectRefused(read, example);
}
