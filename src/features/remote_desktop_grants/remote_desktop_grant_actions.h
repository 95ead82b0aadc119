#pragma once

#include <QJsonObject>
#include <QString>
#include <qcoro/qcorotask.h>

class ApiService;
class MemberAccessPage;
class RemoteDesktopGrantBackend;

// The remote desktop grant actions of the member access page. A managed account
// is worked on over SSH first (the owner's saved host and its saved
// authentication), then the outcome is recorded in the cloud under
// "/projects/remote-desktop-access/<id>"; an existing account is left as it is.
namespace remote_desktop_grant_actions {

QCoro::Task<> verify(MemberAccessPage &page, ApiService &api, RemoteDesktopGrantBackend &backend, QJsonObject grant);
// "enable" or "disable".
QCoro::Task<> changeStatus(MemberAccessPage &page, ApiService &api, RemoteDesktopGrantBackend &backend,
                           QJsonObject grant, QString action);
QCoro::Task<> revoke(MemberAccessPage &page, ApiService &api, RemoteDesktopGrantBackend &backend, QJsonObject grant);
QCoro::Task<> edit(MemberAccessPage &page, ApiService &api, RemoteDesktopGrantBackend &backend, QJsonObject grant);
QCoro::Task<> showAudit(MemberAccessPage &page, ApiService &api, QJsonObject grant);
// The add dialog for "rdp" or "vnc" and the grant of its choice for the page's member.
QCoro::Task<> add(MemberAccessPage &page, RemoteDesktopGrantBackend &backend, QString protocol);

} // namespace remote_desktop_grant_actions
