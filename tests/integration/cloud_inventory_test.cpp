/*
 * The tests here act as apps and browsers against a running cloud and check how it keeps an
 * account's records: who may see them, which bodies and sizes it refuses, and what it tells other
 * devices. Requests go through ApiService, where runTask yields the result of a call that must
 * succeed, and refusal yields the status of one that may fail, with 0 for success. Changes are
 * also followed on an EventSocket, which has to be open before the write whose event is awaited.
 * The web forms are fetched and posted as plain HTTP, with the form token cut out of the page.
 */
#include "cloud_test.h"

#include <QJsonArray>
#include <QNetworkAccessManager>

namespace {

using CloudInventoryTest = CloudTest;

QJsonArray list(ApiService &api, const QString &path)
{
    return runTask(api.getList(path));
}

} // namespace

TEST_F(CloudInventoryTest, RecordsBelongToTheirAccountAndKeepSealedFieldsAsSent)
{
    ApiService ana(cloud.apiUrl());
    ApiService bob(cloud.apiUrl());
    signUp(ana, "ana@example.com");
    signUp(bob, "bob@example.com");

    // The cloud must hand this text back unchanged; the test searches the stored bytes for it as
    // well, so it has to be distinctive.
    const QString blob = QStringLiteral("c2VhbGVkLWJ5LXRoZS1hcHAtbm90LXJlYWRhYmxl");
    const QJsonObject group = runTask(ana.post("/hosts/groups", QJsonObject{{"name", "prod"}, {"color", "#112233"}}));
    // The last two fields ask for the opposite of what the cloud will report: it ignores both and
    // answers with its own values for a host that belongs to the account.
    const QJsonObject host = runTask(ana.post("/hosts", QJsonObject{{"label", "web"},
                                                                  {"hostname", "10.0.0.1"},
                                                                  {"group_id", group.value("id")},
                                                                  {"encrypted_blob", blob},
                                                                  {"nonce", "bm9uY2U="},
                                                                  {"encrypted_host_key", "a2V5"},
                                                                  {"is_team_host", true},
                                                                  {"allow_sftp", false}}));
    const qint64 hostId = host.value("id").toInteger();
    const QJsonObject read = runTask(ana.get(QStringLiteral("/hosts/%1").arg(hostId)));
    EXPECT_EQ(read.value("encrypted_blob").toString(), blob);
    EXPECT_EQ(read.value("group_name").toString(), "prod");
    EXPECT_EQ(read.value("is_team_host"), QJsonValue(false)) << "team fields are the cloud's own";
    EXPECT_EQ(read.value("allow_sftp"), QJsonValue(true)) << "an own host has every right, stated";
    EXPECT_TRUE(storedBytes().contains(blob.toUtf8())) << "stored as sent, never opened";

    EXPECT_TRUE(list(bob, "/hosts").isEmpty());
    const QString path = QStringLiteral("/hosts/%1").arg(hostId);
    // Bob gets 404 rather than 403, which does not confirm to him that the id exists. These checks
    // must run before Ana deletes the host, or they would pass for the wrong reason.
    EXPECT_EQ(refusal(bob.get(path)), 404);
    EXPECT_EQ(refusal(bob.put(path, QJsonObject{{"label", "mine now"}})), 404);
    EXPECT_EQ(refusal(bob.del(path)), 404);
    // Here the foreign id sits in the body instead of the path, so the request itself counts as
    // wrong and the answer is 400.
    EXPECT_EQ(refusal(bob.post("/hosts", QJsonObject{{"label", "x"}, {"group_id", group.value("id")}})), 400)
        << "another account's group";
    EXPECT_EQ(refusal(bob.post("/port-forwarding", QJsonObject{{"host_id", hostId}})), 400);

    // Only the host's id is sent, so the label in the answer has been looked up from the host
    // record by the cloud.
    const QJsonObject rule = runTask(ana.post("/port-forwarding", QJsonObject{{"host_id", hostId}, {"type", "local"}}));
    EXPECT_EQ(rule.value("host_label").toString(), "web");
    runTask(ana.del(path));
    EXPECT_TRUE(list(ana, "/port-forwarding").isEmpty()) << "a host's rules go with it";
}

TEST_F(CloudInventoryTest, BodiesOfTheWrongShapeAreRefused)
{
    ApiService api(cloud.apiUrl());
    signUp(api, "cy@example.com");
    // Each row has one reason to be refused, and its first text names the row when the check
    // fails.
    const struct {
        const char *what;
        const char *path;
        QJsonObject body;
    } cases[] = {
        {"host port as text", "/hosts", {{"port", "22"}}},
        {"host label as number", "/hosts", {{"label", 5}}},
        {"key name as list", "/keys", {{"name", QJsonArray{}}}},
        {"rule without host", "/port-forwarding", {{"type", "local"}}},
        {"workspace without name", "/workspaces", {{"sort_order", 1}}},
        {"database profile in clear", "/databases", {{"encrypted_blob", "b"}, {"nonce", "n"}, {"encrypted_key", "k"},
                                                     {"password", "hunter2"}}},
        {"database profile missing its key", "/databases", {{"encrypted_blob", "b"}, {"nonce", "n"}}},
        {"session of no host", "/sessions", {{"host_id", 999}}},
    };
    // The check is an EXPECT, so one row that fails does not hide the results of those after it.
    for (const auto &example : cases)
        EXPECT_EQ(refusal(api.post(example.path, example.body)), 400) << example.what;
}

TEST_F(CloudInventoryTest, WritesAreToldToTheAccountsOtherDevices)
{
    ApiService desk(cloud.apiUrl());
    signUp(desk, "dee@example.com", "desk");
    // The second device signs in to the same account under its own device id. That id is what lets
    // the cloud tell the sender of a change from the devices that should hear of it.
    ApiService laptop(cloud.apiUrl());
    laptop.setToken(runTask(laptop.post("/auth/login", QJsonObject{{"email", "dee@example.com"},
                                                                   {"password", kPassword},
                                                                   {"deviceId", "laptop"},
                                                                   {"platform", "linux"}}))
                        .value("token")
                        .toString());
    EventSocket deskEvents;
    EventSocket laptopEvents;
    // Both sockets are open before the first write, so neither device can miss an event through
    // connecting late.
    ASSERT_TRUE(deskEvents.open(desk, cloud.origin(), "desk"));
    ASSERT_TRUE(laptopEvents.open(laptop, cloud.origin(), "laptop"));

    const QJsonObject host = runTask(desk.post("/hosts", QJsonObject{{"label", "db"}}));
    const auto changed = laptopEvents.next("data-changed");
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->value("resource").toString(), "hosts");

    const QJsonObject workspace = runTask(desk.post("/workspaces", QJsonObject{{"name", "Ops"}}));
    const QString sessionId = runTask(desk.post("/sessions", QJsonObject{{"host_id", host.value("id")},
                                                                         {"deviceId", "desk"},
                                                                         {"workspace_id", workspace.value("id")}}))
                                  .value("session_id")
                                  .toString();
    const auto created = laptopEvents.next("session-created");
    ASSERT_TRUE(created);
    EXPECT_EQ(created->value("sessionId").toString(), sessionId);
    EXPECT_EQ(created->value("hostLabel").toString(), "db");
    // The event is only a notice. Reading the list as the laptop shows that the session, with its
    // workspace, is also there to be fetched.
    EXPECT_EQ(list(laptop, "/sessions").first().toObject().value("workspace_id"), workspace.value("id"));
    runTask(desk.del("/sessions/" + sessionId));
    ASSERT_TRUE(laptopEvents.next("session-destroyed"));

    // The laptop has by now received an event that was sent after all the writes being checked, so
    // the desk has had time to collect any wrongly sent ones. Session-destroyed is not part of
    // this check.
    EXPECT_TRUE(std::none_of(deskEvents.messages.cbegin(), deskEvents.messages.cend(), [](const QJsonObject &m) {
        return m.value("type") == QJsonValue("data-changed") || m.value("type") == QJsonValue("session-created");
    })) << "the device that made the change is not told of it";
}

TEST_F(CloudInventoryTest, TheWebSettingsFormSavesOnceAndTellsEveryDevice)
{
    ApiService api(cloud.apiUrl());
    signUp(api, "fay@example.com");
    EventSocket events;
    ASSERT_TRUE(events.open(api, cloud.origin(), "device-1"));
    // The signed-in client asks for a link, which is then opened without the client's token, as a
    // browser would do it.
    const QUrl url(runTask(api.post("/auth/web-settings-token", QJsonObject{{"target", "settings"}})).value("url").toString());
    const QByteArray page = rawGet(url).body;
    const qsizetype at = page.indexOf("name=\"form_token\" value=\"");
    ASSERT_GE(at, 0);
    // The searched text is 25 characters long, so the token starts at at + 25 and runs to the next
    // quote. With at = 100 and that quote at 165, the length is 165 - 125 = 40.
    const QByteArray token = page.mid(at + 25, page.indexOf('"', at + 25) - at - 25);

    // Posts a form as a browser does and waits for the status. The finished signal can only arrive
    // while the loop runs, so connecting after the post misses nothing, and the reply is still
    // valid on the last line because deleteLater waits for an event loop.
    const auto post = [&](const QByteArray &form) {
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(cloud.origin() + "/web/settings"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        QNetworkReply *reply = network.post(request, form);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        reply->deleteLater();
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    };
    // An unknown language is refused without using up the token, since the next post succeeds with
    // the same one.
    EXPECT_EQ(post("form_token=" + token + "&application_language=klingon"), 400);
    EXPECT_EQ(post("form_token=" + token + "&application_language=german&message_sound=bell"), 200);
    // The change comes from the web page and not from an app device, so device-1 is told too,
    // although its own session opened the form.
    const auto changed = events.next("data-changed");
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->value("settings").toObject(),
              (QJsonObject{{"application_language", "german"}, {"message_sound", "bell"}}));
    EXPECT_EQ(runTask(api.get("/settings")).value("application_language").toString(), "german");
    EXPECT_EQ(post("form_token=" + token + "&application_language=french"), 403) << "a form token saves once";
    // The last post has no token at all, which gets the same 403 as a spent one.
    EXPECT_EQ(post("application_language=french"), 403);
}

// Every form of the web portal (settings, assistant providers, invitations) saves only while
// the app session that opened it lives.
TEST_F(CloudInventoryTest, PortalFormsDieWithTheSessionAndPagesCannotBeFramed)
{
    // One portal page and its form: target is the body that asks for the link, action the path the
    // form posts to, and fields the form's content without its token.
    struct Form {
        const char *email;
        QJsonObject target;
        QString action;
        QByteArray fields;
    };
    const QList<Form> forms{
        {"gus@example.com", {{"target", "settings"}}, "/web/settings", "application_language=german"},
        {"ida@example.com", {{"target", "settings"}, {"section", "ai-agent"}, {"page", "providers"}}, "/web/ai-providers",
         "provider=openai&api_key=sk-portal&model=m"},
        {"jon@example.com", {{"target", "activated"}}, "/web/activated", "action=invite&project_id=1&email=x%40example.com"},
    };
    // The manager and the loop are shared by all rounds. That works because each round waits for
    // its own reply to finish before it goes on to the next request.
    QNetworkAccessManager network;
    QEventLoop loop;
    for (const Form &form : forms) {
        SCOPED_TRACE(form.action.toStdString());
        ApiService api(cloud.apiUrl());
        signUp(api, form.email);
        runTask(api.post("/projects", QJsonObject{{"name", "Infra"}})); // the invitations page's form
        const QUrl url(runTask(api.post("/auth/web-settings-token", form.target)).value("url").toString());
        QNetworkReply *page = network.get(QNetworkRequest(url));
        QObject::connect(page, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        // Deletion takes place only once an event loop runs again, so everything read from the
        // page has to be read before the next request below.
        page->deleteLater();
        const QByteArray html = page->readAll();
        EXPECT_EQ(page->rawHeader("X-Frame-Options"), "DENY");
        EXPECT_EQ(page->rawHeader("Cache-Control"), "no-store");
        EXPECT_EQ(page->rawHeader("Referrer-Policy"), "no-referrer");
        const QByteArray policy = page->rawHeader("Content-Security-Policy");
        // The style rule is checked only up to the start of its hash, so a change to the page's
        // style does not break the test.
        for (const char *part : {"default-src 'none'", "frame-ancestors 'none'", "form-action 'self'", "style-src 'sha256-"})
            EXPECT_TRUE(policy.contains(part)) << part << " in " << policy.toStdString();
        // The token is taken while the session still lives. The 403 after signing out therefore
        // comes from the ended session and not from a token that was never valid.
        const qsizetype at = html.indexOf("name=\"form_token\" value=\"");
        ASSERT_GE(at, 0);
        const QByteArray token = html.mid(at + 25, html.indexOf('"', at + 25) - at - 25);

        runTask(api.post("/auth/logout", QJsonObject{{"deviceId", "device-1"}}));
        QNetworkRequest save(QUrl(cloud.origin() + form.action));
        save.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        QNetworkReply *saved = network.post(save, "form_token=" + token + "&" + form.fields);
        QObject::connect(saved, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        saved->deleteLater();
        EXPECT_EQ(saved->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 403) << "signed out: the form is dead";
        // The refusal page must forbid framing just as the form page does.
        EXPECT_EQ(saved->rawHeader("X-Frame-Options"), "DENY");

        // Signing out ended the session, so a new sign-in is needed to read back the account's
        // settings.
        api.setToken(runTask(api.post("/auth/login", QJsonObject{{"email", form.email},
                                                                 {"password", kPassword},
                                                                 {"deviceId", "device-1"}}))
                         .value("token")
                         .toString());
        EXPECT_FALSE(runTask(api.get("/settings")).contains("application_language")) << "nothing was saved";
    }
}

TEST_F(CloudInventoryTest, WhatAnAccountStoresStaysReadableByTheApp)
{
    ApiService api(cloud.apiUrl(), nullptr, kWaitMs);
    signUp(api, "hal@example.com");
    // Keys are named after the round, so a batch of the same round replaces the earlier values,
    // while one of another round adds new keys.
    const auto batch = [](int round, int count, int valueSize) {
        QJsonObject settings;
        for (int i = 0; i < count; ++i)
            settings.insert(QStringLiteral("key-%1-%2").arg(round).arg(i), QString(valueSize, QLatin1Char('v')));
        return settings;
    };
    runTask(api.put("/settings", batch(0, 400, 16)));
    QString message;
    // One key too many: 400 stored and 101 new make 501. The values are short, so only the limit
    // on keys can be the cause.
    EXPECT_EQ(refusal(api.put("/settings", batch(1, 101, 16)), &message), 413) << "more than 500 keys in all";
    EXPECT_EQ(message, "Too many settings: at most 500 keys and 512 KiB in all.");
    // Here the keys would fit, with 400 + 40 = 440, but 40 values of 16 KiB come to 640 KiB.
    EXPECT_EQ(refusal(api.put("/settings", batch(2, 40, 16 * 1024))), 413) << "more than 512 KiB in all";
    // The same 400 keys are written again with shorter values. This passes because replaced keys
    // are not counted twice; counting them again would give 800.
    runTask(api.put("/settings", batch(0, 400, 8)));
    const QJsonObject settings = runTask(api.get("/settings"));
    EXPECT_EQ(settings.size(), 400) << "a refused write changed nothing";

    // This body breaks both limits of a record: it has 60000 fields, and at about ten bytes each
    // they take some 600 KB.
    QJsonObject wide;
    for (int i = 0; i < 60000; ++i)
        wide.insert(QStringLiteral("f%1").arg(i), 1);
    EXPECT_EQ(refusal(api.post("/hosts", wide), &message), 413);
    EXPECT_EQ(message, "The record is too large: at most 1000 fields and 256 KiB.");
    // The record has just two fields at the top and takes only a few KB, so it is refused only if
    // the items of the inner list are counted too.
    QJsonObject deep{{"label", "deep"}};
    QJsonArray items;
    for (int i = 0; i < 1001; ++i)
        items.append(i);
    deep.insert("numbers", items);
    EXPECT_EQ(refusal(api.post("/hosts", deep)), 413) << "nested fields count";

    // Records of a list stop at 2 MiB together, so the list still arrives whole in the app.
    const QJsonObject big{{"label", "big"}, {"notes", QString(200 * 1024, QLatin1Char('n'))}};
    // Ten records of 200 KiB take about 2000 of the 2048 KiB allowed, and an eleventh would need
    // 2200. The loop ends at the first refusal of any kind, so the message is checked afterwards
    // to show that it was the full list.
    int stored = 0;
    while (refusal(api.post("/snippets", big), &message) == 0)
        ++stored;
    EXPECT_EQ(stored, 10);
    EXPECT_EQ(message, "This list is full: its records may take 2 MiB in all.");
    const QJsonArray snippets = list(api, "/snippets");
    ASSERT_EQ(snippets.size(), 10);
    // The list has less than 200 KiB left, so this write passes only if the room of the old
    // version is given back before the new one is counted.
    const qint64 first = snippets.first().toObject().value("id").toInteger();
    EXPECT_EQ(refusal(api.put(QStringLiteral("/snippets/%1").arg(first), big)), 0) << "replacing a record keeps its room";
}

// The assistant's records are capped as the others are: a message as a record, a
// conversation's messages as a list, a title as a label, so the latest conversation always
// arrives whole in the app.
TEST_F(CloudInventoryTest, AssistantConversationsStayReadableByTheApp)
{
    ApiService api(cloud.apiUrl());
    signUp(api, "ada@example.com");
    QString message;
    // The title is one character over the limit; the conversation created further down uses
    // exactly 200 and must be accepted.
    EXPECT_EQ(refusal(api.post("/ai/conversations", QJsonObject{{"tab_id", "t"}, {"title", QString(201, 'x')}}), &message),
              413);
    EXPECT_EQ(message, "\"title\" is longer than 200 characters.");
    // The context is small in bytes but holds 1500 entries, over the 1000 fields of a record,
    // which shows that fields inside host_context count as well.
    QJsonObject wideContext;
    for (int i = 0; i < 1500; ++i)
        wideContext.insert(QStringLiteral("k%1").arg(i), i);
    EXPECT_EQ(refusal(api.post("/ai/conversations", QJsonObject{{"tab_id", "t"}, {"host_context", wideContext}})), 413);

    // The id arrives as a number and is turned into text for the paths below.
    const QString id = QString::number(
        runTask(api.post("/ai/conversations", QJsonObject{{"tab_id", "t"}, {"title", QString(200, 'x')}})).value("id").toInteger());
    const QString messages = "/ai/conversations/" + id + "/messages";
    // Only the size of the content varies, so the size alone decides whether a message is refused.
    const auto sealed = [](qsizetype size) {
        return QJsonObject{{"role", "user"}, {"encrypted_content", QString(size, 'c')}, {"nonce", "bm9uY2U="}, {"encrypted_key", "a2V5"}};
    };
    EXPECT_EQ(refusal(api.post(messages, sealed(900 * 1024)), &message), 413);
    EXPECT_EQ(message, "The record is too large: at most 1000 fields and 256 KiB.");
    // Each message of 250 KiB stays just under the 256 KiB of a single record. Eight take about
    // 2000 of the 2048 KiB of the list, and a ninth would need 2250.
    int stored = 0;
    while (refusal(api.post(messages, sealed(250 * 1024)), &message) == 0)
        ++stored;
    EXPECT_EQ(stored, 8);
    EXPECT_EQ(message, "This list is full: its records may take 2 MiB in all.");
    // The conversation is found by its tab, and its answer must carry all the stored messages at
    // once, even with the list filled to its limit.
    const QJsonObject latest = runTask(api.get("/ai/conversations/latest?tab_id=t"));
    EXPECT_EQ(latest.value("messages").toArray().size(), stored);
}

TEST_F(CloudInventoryTest, AnInjectedFailureAnswersBeforeTheRouteAndOnlyAsOftenAsAsked)
{
    ApiService ana(cloud.apiUrl());
    signUp(ana, "ana@example.com");
    const QJsonObject host = runTask(ana.post("/hosts", QJsonObject{{"label", "web"}, {"hostname", "10.0.0.1"}}));
    // The admin call wants the full path with its /api prefix, while ApiService already has that
    // in its base address. Requests therefore use mid(4), which turns /api/hosts/7 into /hosts/7.
    const QString path = QStringLiteral("/api/hosts/%1").arg(host.value("id").toInteger());
    // The method is given in lower case here and in upper case below, and both must match. No
    // status is given, so the failure answers 500.
    cloud.admin("/fail-route", {{"method", "put"}, {"path", path}, {"times", 2}});

    // Turns the outcome into a number that can be compared: 200 if the call returns, else the
    // status carried by the exception. The cast gives both returns the same type, which the lambda
    // needs to deduce its own.
    const auto putLabel = [&](const QString &label) {
        try {
            runTask(ana.put(path.mid(4), QJsonObject{{"label", label}}));
            return 200;
        } catch (const ApiException &error) {
            return int(error.statusCode());
        }
    };
    EXPECT_EQ(putLabel("first"), 500);
    EXPECT_EQ(runTask(ana.get(path.mid(4))).value("label").toString(), "web") << "the route never ran; a GET passes";
    // The GET in between has not used up one of the two failures, so the second write still gets
    // one and only the third reaches the route.
    EXPECT_EQ(putLabel("second"), 500);
    EXPECT_EQ(putLabel("third"), 200);
    EXPECT_EQ(runTask(ana.get(path.mid(4))).value("label").toString(), "third");

    cloud.admin("/fail-route", {{"method", "PUT"}, {"path", path}, {"status", 503}});
    // This second call replaces the failure just set for the same method and path. Had it stayed,
    // the next write would get 503.
    cloud.admin("/fail-route", {{"method", "PUT"}, {"path", path}, {"times", 0}});
    EXPECT_EQ(putLabel("fourth"), 200) << "zero times clears the failure";
    // Admin routes cannot be made to fail, so the means of clearing a failure stays within reach.
    EXPECT_THROW(cloud.admin("/fail-route", {{"method", "POST"}, {"path", "/api/local-admin/events"}}), std::runtime_error);
}
