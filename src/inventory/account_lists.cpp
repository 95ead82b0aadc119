/*
 * Owns the account's lists and keeps them in step with the session. Each change of the auth state
 * runs followSession, which compares the token and user with those last followed: losing them
 * empties the lists, new ones load the company membership.
 */
#include "inventory/account_lists.h"

#include "core/async.h"
#include "session/auth_notifier.h"

AccountLists::AccountLists(Dependencies dependencies, QObject *parent)
    : QObject(parent),
      _d(dependencies),
      _hosts(new HostsNotifier(_d.api, this)),
      _groups(new GroupsNotifier(_d.api, QStringLiteral("/hosts/groups"), QStringLiteral("group"), this)),
      _keys(new KeysNotifier(_d.api, _d.vault, this)),
      _snippets(new SnippetsNotifier(_d.api, _d.vault, this)),
      _companyAccess(new CompanyAccessNotifier(_d.api, this)),
      _knownHostsRefresh(new ValueNotifier<int>(0, this)),
      _projectsRefresh(new ValueNotifier<int>(0, this))
{
    connect(&_d.auth, &Notifier::changed, this, &AccountLists::followSession);
    // The session may already be signed in, and no signal would report that.
    followSession();
}

AccountLists::~AccountLists() = default;

void AccountLists::followSession()
{
    const AuthState &auth = _d.auth.state();
    const std::optional<qint64> userId = auth.user ? std::optional<qint64>(auth.user->id) : std::nullopt;
    const bool signedIn = auth.token && userId;
    // Needs a followed token, so repeated signed-out changes clear once.
    if (!signedIn && _followedToken)
        clearAll();
    if (signedIn && (auth.token != _followedToken || userId != _followedUserId))
        detach(_companyAccess->load(), QStringLiteral("company"), QStringLiteral("companyAccess.load"));
    // Remembered last, because the tests above compare with the previous session.
    _followedToken = signedIn ? auth.token : std::nullopt;
    _followedUserId = signedIn ? userId : std::nullopt;
}

void AccountLists::clearAll()
{
    _hosts->clear();
    _groups->clear();
    _keys->clear();
    _snippets->clear();
    _companyAccess->clear();
    // Sent after the clearing, so receivers find these lists empty.
    emit cleared();
}
