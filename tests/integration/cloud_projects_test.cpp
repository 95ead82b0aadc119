/*
 * Drives a running cloud with four signed-in clients and checks who may see, change or share what
 * in a project. The fixture starts the server, signs the accounts up, gives each a vault and
 * builds one project with an admin and a member, so a test begins from that membership and adds
 * its own resources and grants. A change is typically made by the owner and then read back through
 * another account's lists, its event socket or the audit logs. Expected refusals are compared by
 * status code; a call made through runTask alone must succeed, because a refused one throws
 * ApiException.
 */
#include "cloud_test.h"
#include "project_portal.h"
#include "rate_limits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <functional>
#include <sodium.h>

namespace {

// Owner, admin, member and outsider of one project, each with a vault of a real key pair.
class CloudProjectsTest : public CloudTest {
protected:
    // The cloud started with the fixture (below), before the clients that need its address.
    void SetUp() override
    {
        // sodium_init returns 0 the first time, 1 when the library is already initialised and -1
        // on failure, so a later test in the same process passes here with 1. It has to run before
        // setUpVault, which draws keys and random bytes from the library.
        ASSERT_GE(sodium_init(), 0);
        // The device names matter beyond this point: tests that open an EventSocket for the member
        // pass "device-m" again, so a name changed here must change there too.
        signUp(owner, "owner@example.com", "device-o");
        signUp(admin, "admin@example.com", "device-a");
        signUp(member, "member@example.com", "device-m");
        signUp(outsider, "outsider@example.com", "device-x");
        // The vaults are in place before anyone joins, so the member records the tests read
        // already carry a public key.
        for (ApiService *api : {&owner, &admin, &member, &outsider})
            setUpVault(*api);
        // The project comes before both joins because join and membersPath build their requests
        // from projectId.
        projectId = runTask(owner.post("/projects", QJsonObject{{"name", "Infra"}})).value("id").toInteger();
        adminId = join(admin, "admin@example.com");
        memberId = join(member, "member@example.com");
        // An accepted invitation makes a plain member, so the admin role takes this second request
        // from the owner. The other invitee keeps the role "member", which the first test checks.
        runTask(owner.put(membersPath() + "/" + QString::number(adminId), QJsonObject{{"role", "admin"}}));
    }

    static QString base64(const unsigned char *bytes, size_t size)
    {
        // The explicit size keeps zero bytes, which random data and keys may contain; a conversion
        // that stopped at the first zero would shorten them.
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), static_cast<qsizetype>(size)).toBase64());
    }

    // Registers a real public key, but random bytes stand where the sealed private key belongs,
    // and secretKey is dropped on return. Nothing sealed to this account could therefore be opened
    // here; the tests compare blobs and keys as the text they sent and do not decrypt.
    static void setUpVault(ApiService &api)
    {
        unsigned char publicKey[crypto_box_PUBLICKEYBYTES], secretKey[crypto_box_SECRETKEYBYTES];
        crypto_box_keypair(publicKey, secretKey);
        unsigned char sealed[48], salt[16], nonce[24];
        randombytes_buf(sealed, sizeof sealed);
        randombytes_buf(salt, sizeof salt);
        randombytes_buf(nonce, sizeof nonce);
        runTask(api.put("/auth/vault", QJsonObject{{"public_key", base64(publicKey, sizeof publicKey)},
                                                    {"encrypted_private_key", base64(sealed, sizeof sealed)},
                                                    {"private_key_salt", base64(salt, sizeof salt)},
                                                    {"private_key_nonce", base64(nonce, sizeof nonce)}}));
    }

    // Invited on the owner's page, accepted on the invitee's; the new member's id.
    qint64 join(ApiService &api, const QString &email)
    {
        // Both halves go through the portal pages, each bound to the account that acts. The checks
        // are EXPECT and not ASSERT because a fatal assertion can only be used in a function
        // returning void.
        ProjectPortal ownerPortal(owner);
        EXPECT_EQ(ownerPortal.invite(projectId, email), 200);
        const QJsonArray invitations = runTask(api.getList("/projects/invitations"));
        // Exactly one open invitation is assumed, since the first entry is the one accepted. An
        // account invited to a second project beforehand would break this helper.
        EXPECT_EQ(invitations.size(), 1);
        // The invitation's id goes on to serve as the member's id: SetUp stores it as adminId or
        // memberId, and the member routes take it. It is not the id of the user account.
        const qint64 id = invitations.at(0).toObject().value("id").toInteger();
        ProjectPortal portal(api);
        EXPECT_EQ(portal.accept(id), 200);
        return id;
    }

    QString membersPath() const { return QStringLiteral("/projects/%1/members").arg(projectId); }
    // kind is appended as it stands, so it needs its own leading slash: with project 3 and member
    // 7, "/hosts" gives /projects/3/members/7/hosts, and leaving it out gives the member itself.
    QString memberPath(qint64 id, const QString &kind = {}) const
    {
        return membersPath() + "/" + QString::number(id) + kind;
    }
    // Reads through the owner's list, so it shows what the owner sees of a member. An unknown id
    // yields an empty object, whose fields read as undefined; the caller's comparisons then fail
    // instead of crashing.
    QJsonObject memberRecord(qint64 id)
    {
        for (const QJsonValue &value : runTask(owner.getList(membersPath())))
            if (value.toObject().value("id").toInteger() == id)
                return value.toObject();
        return {};
    }

    // Creates a new host on each call and returns its id. The label "web" is compared in the grant
    // and event tests, and the sealed values differ from the ones used in grants, so a list that
    // leaked the owner's copy would show.
    qint64 ownerHost()
    {
        return runTask(owner.post("/hosts", QJsonObject{{"label", "web"},
                                                        {"hostname", "10.0.0.5"},
                                                        {"port", 22},
                                                        {"encrypted_blob", "b3duZXItc2VjcmV0"},
                                                        {"nonce", "bm9uY2U="},
                                                        {"encrypted_host_key", "b3duZXIta2V5"}}))
            .value("id")
            .toInteger();
    }

    // Creates a new database profile on each call, owned by the owner and not yet shared with
    // anyone; a test that needs the same profile twice has to keep the id.
    qint64 ownerDatabase()
    {
        return runTask(owner.post("/databases", QJsonObject{{"encrypted_blob", "b3duZXI="},
                                                            {"nonce", "bm9uY2U="},
                                                            {"encrypted_key", "a2V5"}}))
            .value("id")
            .toInteger();
    }

    // Sends only a label and a protocol, enough for tests about the grant itself. The test that
    // compares sealed copies posts its own desktop with a blob.
    qint64 ownerDesktop(const char *label, const char *protocol)
    {
        return runTask(owner.post("/remote-desktop/hosts", QJsonObject{{"label", label}, {"protocol", protocol}}))
            .value("id")
            .toInteger();
    }

    // Members are initialised in the order they are declared, after the base class. The comma
    // expression starts the cloud while this one is initialised, so the address exists when the
    // clients below ask for it. Moving this line under the clients would have them read the
    // address too early.
    bool started = (cloud.start(), true);
    ApiService owner{cloud.apiUrl()};
    ApiService admin{cloud.apiUrl()};
    ApiService member{cloud.apiUrl()};
    ApiService outsider{cloud.apiUrl()};
    // These three stay 0 until SetUp has created the project and both invitees have accepted. A
    // path built earlier would name project or member 0.
    qint64 projectId = 0;
    qint64 adminId = 0;
    qint64 memberId = 0;
};

} // namespace

TEST_F(CloudProjectsTest, InvitedAccountsBecomeActiveMembersWithTheirVaultKey)
{
    const QJsonArray projects = runTask(owner.getList("/projects"));
    ASSERT_EQ(projects.size(), 1);
    EXPECT_EQ(projects.at(0).toObject().value("my_role").toString(), "owner");
    // The owner counts as a member too: owner, admin and member make 3, and the outsider is not
    // among them.
    EXPECT_EQ(projects.at(0).toObject().value("member_count").toInteger(), 3);
    EXPECT_EQ(runTask(member.getList("/projects")).at(0).toObject().value("my_role").toString(), "member");
    EXPECT_TRUE(runTask(outsider.getList("/projects")).isEmpty());

    const QJsonObject joined = memberRecord(memberId);
    EXPECT_EQ(joined.value("user_email").toString(), "member@example.com");
    EXPECT_EQ(joined.value("user_status").toString(), "active");
    EXPECT_EQ(joined.value("user_vault_setup"), QJsonValue(true));
    // The key is decoded before it is measured, because its base64 text is longer than the 32
    // bytes it holds.
    EXPECT_EQ(QByteArray::fromBase64(joined.value("user_public_key").toString().toLatin1()).size(), 32);
    EXPECT_EQ(joined.value("sharing_status").toString(), "not_shared");

    ProjectPortal portal(owner);
    ASSERT_EQ(portal.invite(projectId, "later@example.com"), 200);
    EXPECT_EQ(portal.invite(projectId, "member@example.com"), 409) << "already a member";
    const QJsonArray members = runTask(owner.getList(membersPath()));
    // Relies on the newest invitation being listed last. The two checks on absent fields show that
    // a pending entry has an address but no account attached to it yet.
    const QJsonObject pending = members.last().toObject();
    EXPECT_EQ(pending.value("invited_email").toString(), "later@example.com");
    EXPECT_FALSE(pending.contains("user_id"));
    EXPECT_FALSE(pending.contains("user_email"));

    // The owner's invited experts are those who accepted; the pending address is not one yet.
    QStringList accepted;
    for (const QJsonValue &invitation : runTask(owner.getList("/projects/invitations/accepted")))
        accepted.append(invitation.toObject().value("email").toString());
    // The comparison includes the order: the admin accepted first in SetUp, then the member. The
    // address invited above must be missing although it is already in the project's member list.
    EXPECT_EQ(accepted, QStringList({"admin@example.com", "member@example.com"}));
    EXPECT_TRUE(runTask(member.getList("/projects/invitations/accepted")).isEmpty());
    // A missing field would be undefined and not equal to 0, so this also requires the count to be
    // present in the answer.
    EXPECT_EQ(runTask(owner.get("/messages/unread")).value("unread_count"), QJsonValue(0));

    // With a project of their own, the outsider's page has forms to post with.
    runTask(outsider.post("/projects", QJsonObject{{"name", "Elsewhere"}}));
    ProjectPortal stranger(outsider);
    // The id is that of a real pending invitation, so the 404 comes from the caller's address not
    // matching and not from an unknown id.
    EXPECT_EQ(stranger.accept(pending.value("id").toInteger()), 404) << "an invitation for another address";
    EXPECT_EQ(stranger.invite(projectId, "friend@example.com"), 404) << "inviting to another's project";
    ProjectPortal memberPortal(member);
    EXPECT_EQ(memberPortal.invite(projectId, "friend@example.com"), 403) << "only the owner invites";
}

TEST_F(CloudProjectsTest, LeavingRenamingAndDeletingFollowTheRoles)
{
    const QString project = QStringLiteral("/projects/%1").arg(projectId);
    // Renaming is for the owner alone: the admin role does not include it, and a name made only of
    // spaces is refused even from the owner.
    EXPECT_EQ(refusal(member.put(project, QJsonObject{{"name", "Mine"}})), 403);
    EXPECT_EQ(refusal(admin.put(project, QJsonObject{{"name", "Mine"}})), 403);
    EXPECT_EQ(refusal(owner.put(project, QJsonObject{{"name", "  "}})), 400);
    runTask(owner.put(project, QJsonObject{{"name", "Infra 2"}}));
    EXPECT_EQ(runTask(member.getList("/projects")).at(0).toObject().value("name").toString(), "Infra 2");

    QString message;
    // The same request succeeds at the end of this test. In between, the member and the admin go;
    // the owner's own entry cannot be removed and does not block the deletion.
    EXPECT_EQ(refusal(owner.del(project), &message), 409) << "members remain";
    EXPECT_EQ(refusal(member.del(memberPath(adminId))), 403) << "a member removes only themself";
    // The owner has an entry in the member list like the others, but SetUp does not keep its id,
    // so it is found by role. If none were found the id would stay 0 and the next check would not
    // get its 409.
    qint64 ownerMemberId = 0;
    for (const QJsonValue &value : runTask(owner.getList(membersPath())))
        if (value.toObject().value("role").toString() == "owner")
            ownerMemberId = value.toObject().value("id").toInteger();
    EXPECT_EQ(refusal(owner.del(memberPath(ownerMemberId))), 409) << "the owner cannot leave";
    // The member removes their own entry here, while the attempt above on the admin's entry was
    // refused. Afterwards the project answers 404, as it does to a stranger, and not 403.
    runTask(member.del(memberPath(memberId)));
    EXPECT_TRUE(runTask(member.getList("/projects")).isEmpty());
    EXPECT_EQ(refusal(member.getList(membersPath())), 404) << "a former member sees nothing";
    runTask(owner.del(memberPath(adminId)));
    runTask(owner.del(project));
    EXPECT_TRUE(runTask(owner.getList("/projects")).isEmpty());
}

TEST_F(CloudProjectsTest, EveryRouteRefusesThoseWithoutTheRight)
{
    const qint64 host = ownerHost();
    // A real grant is needed for the grant routes below: with an id that does not exist, a refusal
    // would say nothing about the caller's rights.
    const qint64 grant = runTask(owner.post(memberPath(memberId, "/hosts"),
                                            QJsonObject{{"host_id", host}, {"remote_username", "trvx_member"}}))
                             .value("id")
                             .toInteger();
    const QString grantPath = QStringLiteral("/projects/host-access/%1").arg(grant);
    const QString audit = QStringLiteral("/projects/%1/audit-logs").arg(projectId);
    // Each request is wrapped in a function so that it is sent when the loop reaches it and not
    // while the table is built. The codes follow a pattern: an account outside the project gets
    // 404, one inside without the right gets 403, and the owner sending an unacceptable value gets
    // 400. The runtime audit differs: it answers 404 even to the admin and the owner, since it
    // belongs to the grant's member.
    const struct {
        const char *what;
        std::function<QCoro::Task<QJsonObject>()> call;
        int status;
    } cases[] = {
        {"outsider renames", [&] { return outsider.put(QStringLiteral("/projects/%1").arg(projectId), {{"name", "x"}}); }, 404},
        {"admin changes a role", [&] { return admin.put(memberPath(memberId), {{"role", "admin"}}); }, 403},
        {"member changes a role", [&] { return member.put(memberPath(memberId), {{"role", "admin"}}); }, 403},
        {"owner makes someone owner", [&] { return owner.put(memberPath(memberId), {{"role", "owner"}}); }, 400},
        {"admin removes a member", [&] { return admin.del(memberPath(memberId)); }, 403},
        {"outsider opens a conversation", [&] { return outsider.post(QStringLiteral("/messages/projects/%1/members/%2").arg(projectId).arg(memberId)); }, 404},
        {"admin creates a grant", [&] { return admin.post(memberPath(memberId, "/hosts"), QJsonObject{{"host_id", host}}); }, 403},
        {"member grants themself", [&] { return member.post(memberPath(memberId, "/hosts"), QJsonObject{{"host_id", host}}); }, 403},
        {"owner shares another's host", [&] { return owner.post(memberPath(memberId, "/hosts"), QJsonObject{{"host_id", host + 1000}}); }, 400},
        {"member disables their grant", [&] { return member.post(grantPath + "/disable", QJsonObject{}); }, 403},
        {"admin verifies a grant", [&] { return admin.post(grantPath + "/verify", QJsonObject{{"success", true}}); }, 403},
        {"outsider edits a grant", [&] { return outsider.put(grantPath, QJsonObject{{"role", "admin"}}); }, 404},
        {"member deletes their grant", [&] { return member.del(grantPath); }, 403},
        {"owner's other member writes runtime audit", [&] { return admin.post("/teams/host-access/" + QString::number(grant) + "/runtime-audit", QJsonObject{{"event_type", "x"}}); }, 404},
        {"owner writes the member's runtime audit", [&] { return owner.post("/teams/host-access/" + QString::number(grant) + "/runtime-audit", QJsonObject{{"event_type", "x"}}); }, 404},
    };
    for (const auto &example : cases)
        EXPECT_EQ(refusal(example.call()), example.status) << example.what;

    // A status of 0 marks a read that must not be refused. The admin's rights are split: the
    // project log and a grant's log are open to them, but the list of another member's grants is
    // not. The member has the reverse, reading their own grants but neither log.
    const struct {
        const char *what;
        ApiService *api;
        QString path;
        int status;
    } reads[] = {
        {"outsider lists members", &outsider, membersPath(), 404},
        {"outsider reads the audit log", &outsider, audit, 404},
        {"member reads the audit log", &member, audit, 403},
        {"admin reads the audit log", &admin, audit, 0},
        {"owner reads the audit log", &owner, audit, 0},
        {"member reads another member's grants", &member, memberPath(adminId, "/hosts"), 403},
        {"admin reads a member's grants", &admin, memberPath(memberId, "/databases"), 403},
        {"member reads their own grants", &member, memberPath(memberId, "/hosts"), 0},
        {"outsider reads grants", &outsider, memberPath(memberId, "/remote-desktop"), 404},
        {"member reads the grant's log", &member, grantPath + "/audit-logs", 403},
        {"admin reads the grant's log", &admin, grantPath + "/audit-logs", 0},
    };
    for (const auto &example : reads)
        EXPECT_EQ(refusal(example.api->getList(example.path)), example.status) << example.what;
}

TEST_F(CloudProjectsTest, AnActiveGrantPutsTheResourceIntoTheMembersListsUntilDisabled)
{
    // The socket is opened before anything is shared, so the event for the first change cannot be
    // missed.
    EventSocket memberEvents;
    ASSERT_TRUE(memberEvents.open(member, cloud.origin(), "device-m"));
    const qint64 host = ownerHost();
    const QJsonArray steps{QJsonObject{{"label", "create remote user"}, {"ok", true}}};
    // The body carries two sealed sets with different values: the managed key's and the plain
    // encrypted_blob, nonce and encrypted_key. The member's list must later show the managed key's
    // set. Two capabilities are stated and the terminal right is left out on purpose for the check
    // of its default.
    const QJsonObject body{{"host_id", host},
                           {"remote_username", "trvx_member"},
                           {"role", "developer"},
                           {"capabilities", QJsonObject{{"allow_sftp", false}, {"allow_port_forward_local", true}}},
                           {"managed_key", QJsonObject{{"public_key", "ssh-ed25519 AAAA"}, {"encrypted_private_key", "c2VhbGVk"},
                                               {"nonce", "a2V5LW5vbmNl"}, {"encrypted_key", "a2V5LXNlYWw="}}},
                           {"encrypted_blob", "bWVtYmVyLWNvcHk="},
                           {"nonce", "bWVtYmVyLW5vbmNl"},
                           {"encrypted_key", "bWVtYmVyLWtleQ=="},
                           {"provisioning_steps", steps},
                           {"status", "active"}};
    const qint64 grant = runTask(owner.post(memberPath(memberId, "/hosts"), body)).value("id").toInteger();
    // Posting the same member and host again updates the existing grant and returns its id, so
    // repeating a set-up does not leave two grants behind.
    EXPECT_EQ(runTask(owner.post(memberPath(memberId, "/hosts"), body)).value("id").toInteger(), grant)
        << "the same member and host keep one grant";

    const QJsonObject listed = runTask(owner.getList(memberPath(memberId, "/hosts"))).at(0).toObject();
    EXPECT_EQ(listed.value("allow_sftp"), QJsonValue(false));
    EXPECT_EQ(listed.value("allow_terminal"), QJsonValue(true)) << "a right not stated takes its default";
    EXPECT_EQ(listed.value("allow_port_forward_local"), QJsonValue(true));
    EXPECT_EQ(listed.value("provisioning_steps").toArray(), steps);
    EXPECT_EQ(listed.value("host_label").toString(), "web");
    EXPECT_EQ(listed.value("public_key").toString(), "ssh-ed25519 AAAA") << "sharing again installs this key";
    EXPECT_EQ(memberRecord(memberId).value("sharing_status").toString(), "shared");

    // If no entry is marked as a team host, this stays empty and the comparisons below fail on
    // missing values.
    QJsonObject shared;
    for (const QJsonValue &value : runTask(member.getList("/hosts")))
        if (value.toObject().value("is_team_host").toBool())
            shared = value.toObject();
    EXPECT_EQ(shared.value("team_host_access_id").toInteger(), grant);
    EXPECT_EQ(shared.value("project_name").toString(), "Infra");
    EXPECT_EQ(shared.value("username").toString(), "trvx_member");
    EXPECT_EQ(shared.value("encrypted_blob").toString(), "c2VhbGVk") << "the managed key sealed for the member, never the owner's login";
    EXPECT_EQ(shared.value("nonce").toString(), "a2V5LW5vbmNl");
    EXPECT_EQ(shared.value("encrypted_host_key").toString(), "a2V5LXNlYWw=");
    // The member's list uses a different field name from the grant: allow_port_forward_local was
    // set to true above, and it is read here as allow_port_forwarding.
    EXPECT_EQ(shared.value("allow_port_forwarding"), QJsonValue(true));
    EXPECT_TRUE(runTask(admin.getList("/hosts")).isEmpty()) << "nothing was granted to the admin";
    EXPECT_TRUE(memberEvents.next("data-changed"));

    // Messages from the sharing are dropped first; otherwise an old data-changed could answer the
    // wait below and hide a missing event.
    memberEvents.messages.clear();
    runTask(owner.post(QStringLiteral("/projects/host-access/%1/disable").arg(grant), QJsonObject{{"provisioning_steps", steps}}));
    EXPECT_TRUE(runTask(member.getList("/hosts")).isEmpty());
    const auto changed = memberEvents.next("data-changed");
    // Fatal, because the next line reads through the result, which is empty when no event came.
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->value("resource").toString(), "hosts");
    // Enabling needs no new key or blob: the grant kept its content while disabled, and the host
    // returns to the member's list.
    runTask(owner.post(QStringLiteral("/projects/host-access/%1/enable").arg(grant), QJsonObject{}));
    EXPECT_EQ(runTask(member.getList("/hosts")).size(), 1);
    // A failed check moves the grant out of the active state by itself, so the host leaves the
    // member's list without a call to disable.
    runTask(owner.post(QStringLiteral("/projects/host-access/%1/verify").arg(grant),
                       QJsonObject{{"success", false}, {"error", "no route"}}));
    EXPECT_EQ(runTask(owner.getList(memberPath(memberId, "/hosts"))).at(0).toObject().value("status").toString(),
              "verification_failed");
    EXPECT_TRUE(runTask(member.getList("/hosts")).isEmpty()) << "only active grants share";
    // The answer is the updated grant, so the new public key can be read from it directly.
    const QJsonObject rotated = runTask(owner.post(
        QStringLiteral("/projects/host-access/%1/rotate-key").arg(grant),
        QJsonObject{{"managed_key", QJsonObject{{"public_key", "ssh-ed25519 BBBB"}, {"encrypted_private_key", "bmV3"},
                                                {"nonce", "bm9uY2U="}, {"encrypted_key", "a2V5"}}}}));
    EXPECT_EQ(rotated.value("public_key").toString(), "ssh-ed25519 BBBB");
}

TEST_F(CloudProjectsTest, AHostEnteringOrLeavingTheMembersListIsNamedToTheMember)
{
    EventSocket memberEvents;
    ASSERT_TRUE(memberEvents.open(member, cloud.origin(), "device-m"));
    const qint64 host = ownerHost();
    const QString grantPath = QStringLiteral("/projects/host-access/");
    // The first step fills this in and the later ones read it through their reference captures
    // when they run. The steps therefore depend on their order and cannot be run singly.
    qint64 grant = 0;
    struct Step {
        const char *what;
        std::function<void()> act;
        QString event; // empty: the list did not change
    };
    // An event is expected only when the host enters or leaves the list. Editing the role of an
    // active grant or disabling a disabled one changes nothing there, so those steps expect none.
    // "Set up again" posts the same member and host without storing the id; the last step still
    // works because the grant keeps its id.
    const QList<Step> steps{
        {"shared", [&] {
             grant = runTask(owner.post(memberPath(memberId, "/hosts"),
                                        QJsonObject{{"host_id", host}, {"remote_username", "tarvex-owner"}, {"status", "active"}}))
                         .value("id")
                         .toInteger();
         }, "host-access-granted"},
        {"edited", [&] { runTask(owner.put(grantPath + QString::number(grant), QJsonObject{{"role", "operator"}})); }, {}},
        {"unshared", [&] { runTask(owner.post(grantPath + QString::number(grant) + "/disable", QJsonObject{})); },
         "host-access-revoked"},
        {"unshared twice", [&] { runTask(owner.post(grantPath + QString::number(grant) + "/disable", QJsonObject{})); }, {}},
        {"shared again", [&] { runTask(owner.post(grantPath + QString::number(grant) + "/enable", QJsonObject{})); },
         "host-access-granted"},
        {"failed its verification",
         [&] { runTask(owner.post(grantPath + QString::number(grant) + "/verify", QJsonObject{{"success", false}})); },
         "host-access-revoked"},
        {"set up again", [&] {
             runTask(owner.post(memberPath(memberId, "/hosts"), QJsonObject{{"host_id", host}, {"status", "active"}}));
         }, "host-access-granted"},
        {"revoked", [&] { runTask(owner.del(grantPath + QString::number(grant))); }, "host-access-revoked"},
    };
    for (const Step &step : steps) {
        // Clearing before each step ties the messages counted below to that step alone; a leftover
        // event would make the count 2 or appear where none is expected.
        memberEvents.messages.clear();
        step.act();
        // The member hears of its lists after the host event of the same change.
        const auto lists = memberEvents.next("data-changed");
        // The data-changed message works as a fence: a host event of the same change has arrived
        // by then. Without it, finding no host event could just mean that it was still on its way.
        ASSERT_TRUE(lists) << step.what;
        QList<QJsonObject> named;
        // std::as_const keeps the loop from detaching the Qt container, which would copy the
        // messages for a mere read.
        for (const QJsonObject &message : std::as_const(memberEvents.messages))
            if (message.value("type").toString().startsWith("host-access-"))
                named.append(message);
        if (step.event.isEmpty()) {
            EXPECT_TRUE(named.isEmpty()) << step.what;
            continue;
        }
        // Exactly one event per change, and a fatal check because first() needs an element.
        ASSERT_EQ(named.size(), 1) << step.what;
        EXPECT_EQ(named.first().value("type").toString(), step.event) << step.what;
        EXPECT_EQ(named.first().value("hostId").toInteger(), host) << step.what;
        EXPECT_EQ(named.first().value("hostLabel").toString(), "web") << step.what;
    }
}

TEST_F(CloudProjectsTest, RemoteDesktopAndDatabaseGrantsShareTheMembersCopyOnly)
{
    const qint64 desktop = runTask(owner.post("/remote-desktop/hosts", QJsonObject{{"label", "win"},
                                                                                    {"protocol", "rdp"},
                                                                                    {"hostname", "10.0.0.9"},
                                                                                    {"encrypted_blob", "b3duZXI="}}))
                               .value("id")
                               .toInteger();
    const qint64 profile = ownerDatabase();
    // Two copies of the same login travel in one grant, one for the member and one for the owner.
    // Their values differ from each other and from the resources' own blobs, so the checks can
    // tell which copy was returned.
    const QJsonObject sealed{{"encrypted_blob", "bWVtYmVy"}, {"nonce", "bWVtYmVyLW5vbmNl"}, {"encrypted_key", "bWVtYmVyLWtleQ=="},
                             {"owner_encrypted_blob", "b3duZXItY29weQ=="}, {"owner_nonce", "b3du"}, {"owner_encrypted_key", "b3duZXI="}};
    // A copy for each kind, so the keys inserted for the desktop do not end up in the database
    // body.
    QJsonObject desktopBody = sealed;
    desktopBody.insert("remote_desktop_host_id", desktop);
    desktopBody.insert("remote_username", "trvx_member");
    desktopBody.insert("permissions", QJsonObject{{"allow_clipboard", true}});
    QJsonObject databaseBody = sealed;
    databaseBody.insert("database_profile_id", profile);
    databaseBody.insert("role", "viewer");
    databaseBody.insert("permissions", QJsonObject{{"allow_read", true}});
    runTask(owner.post(memberPath(memberId, "/remote-desktop"), desktopBody));
    const qint64 databaseGrant = runTask(owner.post(memberPath(memberId, "/databases"), databaseBody)).value("id").toInteger();

    // The user name comes from the grant's remote_username and the blob from the member's copy;
    // the blob stored with the desktop itself must not appear.
    const QJsonObject rdp = runTask(member.getList("/remote-desktop/hosts")).at(0).toObject();
    EXPECT_EQ(rdp.value("is_shared"), QJsonValue(true));
    EXPECT_EQ(rdp.value("username").toString(), "trvx_member");
    EXPECT_EQ(rdp.value("encrypted_blob").toString(), "bWVtYmVy");
    EXPECT_EQ(rdp.value("permissions").toObject().value("allow_clipboard"), QJsonValue(true));
    const QJsonObject database = runTask(member.getList("/databases")).at(0).toObject();
    // access_id is the id of the grant, not of the database profile, and it is the id the audit
    // route below expects.
    EXPECT_EQ(database.value("access_id").toInteger(), databaseGrant);
    EXPECT_EQ(database.value("encrypted_key").toString(), "bWVtYmVyLWtleQ==");
    EXPECT_EQ(database.value("access_permissions").toObject().value("allow_read"), QJsonValue(true));

    // The member and the owner read the same path for the same grant, and only the owner's answer
    // includes the owner's copy.
    const QJsonObject ownGrant = runTask(member.getList(memberPath(memberId, "/databases"))).at(0).toObject();
    EXPECT_FALSE(ownGrant.contains("owner_encrypted_blob")) << "the owner's copy stays with the owner";
    EXPECT_EQ(runTask(owner.getList(memberPath(memberId, "/databases"))).at(0).toObject().value("owner_encrypted_blob").toString(),
              "b3duZXItY29weQ==");

    // Only the member of the grant may report what was run: the admin's post to the same route
    // gets 404.
    runTask(member.post(QStringLiteral("/projects/database-access/%1/runtime-audit").arg(databaseGrant),
                        QJsonObject{{"operation", "query"}, {"status", "success"}, {"sql_text", "select 1"}}));
    EXPECT_EQ(refusal(admin.post(QStringLiteral("/projects/database-access/%1/runtime-audit").arg(databaseGrant),
                                 QJsonObject{{"operation", "query"}})),
              404);
    const QJsonArray log = runTask(owner.getList(QStringLiteral("/projects/database-access/%1/audit-logs").arg(databaseGrant)));
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.at(0).toObject().value("sql_text").toString(), "select 1");
    EXPECT_EQ(log.at(0).toObject().value("member_email").toString(), "member@example.com");

    // Removing the membership is enough to end its grants; neither of the two is deleted
    // separately.
    runTask(owner.del(memberPath(memberId)));
    EXPECT_TRUE(runTask(member.getList("/databases")).isEmpty()) << "a removed member keeps nothing";
    EXPECT_TRUE(runTask(member.getList("/remote-desktop/hosts")).isEmpty());
}

// A managed account is recorded only after its set-up checked it on the machine, so its grant
// reads as verified from the start; a shared existing account, or a set-up that failed, does
// not, whatever the app sends.
TEST_F(CloudProjectsTest, AManagedAccountRecordedActiveCountsAsVerified)
{
    const qint64 desktop = ownerDesktop("desk", "vnc");
    const qint64 profile = ownerDatabase();
    const qint64 host = ownerHost();
    // The order matters. The second row posts the same desktop as the first, so the verified mark
    // left by the managed account has to be cleared, and the last_verified_at it sends has to be
    // ignored. Likewise the last row repeats the host whose set-up failed, this time as a managed
    // account without a status, and must gain the mark.
    const struct {
        const char *what;
        const char *kind;
        QJsonObject body;
        bool verified;
    } cases[] = {
        {"managed desktop", "/remote-desktop",
         {{"remote_desktop_host_id", desktop}, {"managed_account", true}, {"status", "active"}}, true},
        {"existing desktop account", "/remote-desktop",
         {{"remote_desktop_host_id", desktop}, {"managed_account", false}, {"status", "active"},
          {"last_verified_at", "2020-01-01 00:00"}}, false},
        {"managed database account", "/databases", {{"database_profile_id", profile}, {"status", "active"}}, true},
        {"host set-up that failed", "/hosts", {{"host_id", host}, {"status", "provisioning_failed"}}, false},
        {"host set up again", "/hosts", {{"host_id", host}, {"managed_account", true}}, true},
    };
    for (const auto &c : cases) {
        runTask(owner.post(memberPath(memberId, c.kind), c.body));
        // The first entry is enough because a member holds one grant per resource, and each kind
        // here uses a single resource.
        const QJsonObject listed = runTask(owner.getList(memberPath(memberId, c.kind))).at(0).toObject();
        // An absent or null time reads as an empty string, so "not verified" covers both.
        EXPECT_EQ(!listed.value("last_verified_at").toString().isEmpty(), c.verified) << c.what;
    }
}

// The database grant's log lists what the member ran; the owner unsharing, sharing again and
// editing the grant are the project log's, never rows of statements under the member.
TEST_F(CloudProjectsTest, ADatabaseGrantsLogHoldsTheMembersStatementsOnly)
{
    const qint64 profile = ownerDatabase();
    const QString grantPath = QStringLiteral("/projects/database-access/%1")
                                  .arg(runTask(owner.post(memberPath(memberId, "/databases"),
                                                          QJsonObject{{"database_profile_id", profile}, {"role", "viewer"}}))
                                           .value("id")
                                           .toInteger());
    // The statement is sent as "sql" here and as "sql_text" in the test above; both come back as
    // sql_text.
    runTask(member.post(grantPath + "/runtime-audit", QJsonObject{{"operation", "query"}, {"sql", "select 1"}}));
    runTask(owner.post(grantPath + "/disable", QJsonObject{}));
    runTask(owner.post(grantPath + "/enable", QJsonObject{}));
    runTask(owner.put(grantPath, QJsonObject{{"role", "analyst"}}));

    const QJsonArray log = runTask(owner.getList(grantPath + "/audit-logs?limit=500"));
    // Five things happened to the grant, counting its creation, but only the member's query
    // belongs in this log. A count of 1 shows that the owner's four actions stayed out.
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log.at(0).toObject().value("sql_text").toString(), "select 1");
    EXPECT_EQ(log.at(0).toObject().value("actor_email").toString(), "member@example.com");
    QStringList projectTypes;
    for (const QJsonValue &value : runTask(owner.getList(QStringLiteral("/projects/%1/audit-logs?limit=500").arg(projectId))))
        projectTypes.append(value.toObject().value("event_type").toString());
    // The project log is the wider one: it holds the owner's four actions and also the member's
    // query.
    for (const char *type : {"access_created", "access_disable", "access_enable", "access_updated", "query"})
        EXPECT_TRUE(projectTypes.contains(type)) << type;
}

TEST_F(CloudProjectsTest, AuditLogsFilterBySearchTypeStatusAndLimit)
{
    const qint64 grant = runTask(owner.post(memberPath(memberId, "/hosts"), QJsonObject{{"host_id", ownerHost()}}))
                             .value("id")
                             .toInteger();
    const QString runtime = QStringLiteral("/teams/host-access/%1/runtime-audit").arg(grant);
    // The second command contains % and _, which are wildcards in an SQL LIKE pattern, so the
    // searches below can tell a literal match from a pattern match.
    const struct {
        const char *type;
        const char *status;
        const char *command;
    } events[] = {{"command_entered", "info", "ls -la"}, {"command_entered", "info", "grep 100%_done"},
                  {"policy_blocked", "blocked", "ufw disable"}, {"terminal_opened", "info", ""}};
    for (const auto &event : events)
        runTask(member.post(runtime, QJsonObject{{"event_type", event.type}, {"status", event.status},
                                                 {"metadata", QJsonObject{{"command", event.command}, {"host_label", "web"}}}}));
    // The query must be the last argument filled in. It may contain text such as %25, which a
    // following arg() call would take for a place marker and replace.
    const auto count = [&](const QString &query) {
        return runTask(owner.getList(QStringLiteral("/projects/%1/audit-logs?%2").arg(projectId).arg(query))).size();
    };
    // %25 is an encoded percent sign and + a space. Searching for % alone finds 1 entry, the grep
    // command; taken as a wildcard it would match them all. "LS -LA" finds "ls -la", so case is
    // ignored. A limit of 0 is raised to 1 instead of returning nothing, while a limit that is no
    // number is refused with 400 after the loop.
    const struct {
        QString query;
        qsizetype expected;
    } cases[] = {
        {"limit=500&event_type=command_entered", 2},
        {"limit=500&event_type=policy_blocked&status=blocked", 1},
        {"limit=500&status=error", 0},
        {"limit=500&q=ufw", 1},
        {"limit=500&q=100%25_", 1},
        {"limit=500&q=%25", 1},
        {"limit=500&q=LS+-LA", 1},
        {"limit=500&q=grep+100%25_done", 1},
        {"limit=2", 2},
        {"limit=0", 1},
        {"limit=500&event_type=access_created", 1},
    };
    for (const auto &example : cases)
        EXPECT_EQ(count(example.query), example.expected) << example.query.toStdString();
    EXPECT_EQ(refusal(owner.getList(QStringLiteral("/projects/%1/audit-logs?limit=many").arg(projectId))), 400);
    // The log is newest first, so a limit of 1 gives the event posted last. The host label was
    // sent inside metadata and is read here as a field of the entry itself.
    const QJsonObject newest = runTask(admin.getList(QStringLiteral("/projects/%1/audit-logs?limit=1").arg(projectId))).at(0).toObject();
    EXPECT_EQ(newest.value("event_type").toString(), "terminal_opened");
    EXPECT_EQ(newest.value("actor_email").toString(), "member@example.com");
    EXPECT_EQ(newest.value("host_label").toString(), "web");
}

// A member's app floods the grant's runtime audit with huge events: each is stored cut to
// its cap, the flood is refused once the minute's allowance is spent, and the owner's log
// still reads, with the member's real action in it.
TEST_F(CloudProjectsTest, AMembersAuditFloodIsCappedAndTheOwnersLogStillReads)
{
    const qint64 grant = runTask(owner.post(memberPath(memberId, "/hosts"), QJsonObject{{"host_id", ownerHost()}}))
                             .value("id")
                             .toInteger();
    const QString runtime = QStringLiteral("/teams/host-access/%1/runtime-audit").arg(grant);
    // This ordinary action goes first and uses up one place of the minute's allowance, which the
    // count of refusals below includes.
    runTask(member.post(runtime, QJsonObject{{"event_type", "command_entered"},
                                             {"metadata", QJsonObject{{"command", "systemctl restart nginx"},
                                                                      {"host_label", "web"}}}}));
    // 440 * 1024 is 450,560 characters. The flood carries this twice, in the message and in the
    // metadata, so a single event is close to 880 KiB.
    const QString padding(440 * 1024, QLatin1Char('x'));
    const QJsonObject flood{{"event_type", "terminal_opened"},
                            {"message", padding},
                            {"metadata", QJsonObject{{"padding", padding},
                                                     {"list", QJsonArray::fromStringList(QStringList(200, "y"))},
                                                     {"host_label", "web"}}}};
    int refused = 0;
    // With an allowance of N, the real action takes one place and N - 1 flood events are stored.
    // Of the N + 5 sent, (N + 5) - (N - 1) = 6 are refused, whatever N is, as long as the whole
    // loop falls within the same minute.
    for (int i = 0; i < RateLimits::kAuditEventsPerMinute + 5; ++i) {
        try {
            runTask(member.post(runtime, flood), 60000);
        } catch (const ApiException &error) {
            // Only the rate limit may refuse: an event turned away for its size would show another
            // status here.
            EXPECT_EQ(error.statusCode(), 429);
            ++refused;
        }
    }
    EXPECT_EQ(refused, 6) << "the real action and the allowed share of the flood are stored";
    // The database grant's audit has its own allowance and the same caps.
    const qint64 profile = ownerDatabase();
    // This grant is made after the host allowance is spent, and the member's post below must still
    // be accepted, which shows that the two are counted apart.
    const qint64 databaseGrant = runTask(owner.post(memberPath(memberId, "/databases"),
                                                    QJsonObject{{"database_profile_id", profile},
                                                                {"encrypted_blob", "bWVtYmVy"},
                                                                {"permissions", QJsonObject{{"allow_read", true}}}}))
                                     .value("id")
                                     .toInteger();
    runTask(member.post(QStringLiteral("/projects/database-access/%1/runtime-audit").arg(databaseGrant),
                        QJsonObject{{"operation", "query"}, {"sql", "select '" + padding + "'"}}));

    const QJsonArray log = runTask(owner.getList(QStringLiteral("/projects/%1/audit-logs?limit=500").arg(projectId)), 60000);
    // The allowed N audit events are all stored, and entries such as the creation of the grants
    // come on top. The limit of 500 has to stay above that total, because the real action is among
    // the oldest entries and would be the first to fall off the end.
    ASSERT_GE(log.size(), RateLimits::kAuditEventsPerMinute);
    qint64 largest = 0;
    bool realAction = false;
    for (const QJsonValue &value : log) {
        const QJsonObject entry = value.toObject();
        // Measured as compact JSON in bytes, so it covers the whole entry with its metadata and
        // not just the text fields.
        largest = std::max<qint64>(largest, QJsonDocument(entry).toJson(QJsonDocument::Compact).size());
        // Collected with |= because the match is a single entry somewhere in the log; a plain
        // assignment would keep only the last entry's answer.
        realAction |= entry.value("metadata").toObject().value("command") == QStringLiteral("systemctl restart nginx");
        if (entry.value("event_type") == QStringLiteral("terminal_opened")) {
            // The marker at the end shows that the text was shortened and not dropped or stored
            // whole. The short label in the same metadata as the padding has to survive the cut.
            EXPECT_TRUE(entry.value("message").toString().endsWith(QStringLiteral("… [cut]")));
            EXPECT_EQ(entry.value("host_label").toString(), "web") << "small fields stay";
        }
        if (entry.value("event_type") == QStringLiteral("query")) {
            EXPECT_TRUE(entry.value("sql_text").toString().endsWith(QStringLiteral("… [cut]")));
        }
    }
    EXPECT_TRUE(realAction);
    // Each event sent hundreds of KiB, yet no entry may reach 10,240 bytes.
    EXPECT_LT(largest, 10 * 1024);
}

// A member holds one grant of a resource, of every kind, and a grant is capped as a record.
TEST_F(CloudProjectsTest, ASecondGrantOfTheSameResourceReplacesTheFirstAndGrantsAreCapped)
{
    const qint64 desktop = ownerDesktop("win", "rdp");
    const qint64 profile = ownerDatabase();
    // Each kind names its resource with a different field, so the table pairs the route with its
    // key and a fresh resource, and the loop body stays the same for all three.
    const struct {
        const char *kind;
        const char *resourceKey;
        qint64 resource;
    } kinds[] = {{"/remote-desktop", "remote_desktop_host_id", desktop},
                 {"/databases", "database_profile_id", profile},
                 {"/hosts", "host_id", ownerHost()}};
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.kind);
        const QString path = memberPath(memberId, kind.kind);
        const qint64 first =
            runTask(owner.post(path, QJsonObject{{kind.resourceKey, kind.resource}, {"notes", "first"}})).value("id").toInteger();
        const qint64 second =
            runTask(owner.post(path, QJsonObject{{kind.resourceKey, kind.resource}, {"notes", "second"}})).value("id").toInteger();
        // The second post returns the first id and the list still has one entry, now with the new
        // notes: the grant was overwritten in place.
        EXPECT_EQ(second, first);
        const QJsonArray grants = runTask(owner.getList(path));
        ASSERT_EQ(grants.size(), 1);
        EXPECT_EQ(grants.at(0).toObject().value("notes").toString(), "second");

        QString message;
        // 300 * 1024 is 307,200 characters, above the cap of 256 KiB, which is 262,144 bytes. The
        // notes alone exceed it.
        const QJsonObject big{{kind.resourceKey, kind.resource}, {"notes", QString(300 * 1024, 'n')}};
        EXPECT_EQ(refusal(owner.post(path, big), &message), 413);
        EXPECT_EQ(message, "The record is too large: at most 1000 fields and 256 KiB.");
        // Grants are addressed by their own id under a name that differs from the list route:
        // "/hosts" becomes host-access, "/databases" becomes database-access and the remaining
        // kind remote-desktop-access. For a host grant with id 7 the path is
        // /projects/host-access/7.
        const QString grantPath = QStringLiteral("/projects/%1/%2")
                                      .arg(QString::fromLatin1(kind.kind) == "/hosts"       ? "host-access"
                                           : QString::fromLatin1(kind.kind) == "/databases" ? "database-access"
                                                                                            : "remote-desktop-access")
                                      .arg(first);
        // Editing is held to the same cap as creating; otherwise a small grant could grow past it
        // afterwards. The read that follows also covers the refused post above, since the notes
        // must still be "second".
        EXPECT_EQ(refusal(owner.put(grantPath, QJsonObject{{"notes", QString(300 * 1024, 'n')}})), 413);
        EXPECT_EQ(runTask(owner.getList(path)).at(0).toObject().value("notes").toString(), "second")
            << "a refused edit changed nothing";
    }
}
