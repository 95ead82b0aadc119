#pragma once

#include <QJsonObject>
#include <QString>
#include <qcoro/qcorotask.h>

class DatabaseGrantBackend;
class ApiService;
class MemberAccessPage;

// The database grant actions of the member access page. Each works on the
// database server first (with the owner's own saved profile as administrator),
// then records the outcome in the cloud under "/projects/database-access/<id>".
namespace database_grant_actions {

QCoro::Task<> verify(MemberAccessPage &page, ApiService &api, DatabaseGrantBackend &backend, QJsonObject grant);
// "enable" or "disable".
QCoro::Task<> changeStatus(MemberAccessPage &page, ApiService &api, DatabaseGrantBackend &backend, QJsonObject grant,
                           QString action);
QCoro::Task<> edit(MemberAccessPage &page, ApiService &api, DatabaseGrantBackend &backend, QJsonObject grant);
QCoro::Task<> revoke(MemberAccessPage &page, ApiService &api, DatabaseGrantBackend &backend, QJsonObject grant);
QCoro::Task<> showAudit(MemberAccessPage &page, ApiService &api, QJsonObject grant);
// The add dialog and the provisioning of its choice for the page's member.
QCoro::Task<> add(MemberAccessPage &page, DatabaseGrantBackend &backend);

// What the owner reads of a failed provisioning.
QString provisionErrorText(const std::exception &error);

} // namespace database_grant_actions
