/*
 * Pins the exact command lines, environment and search order with which outside RDP and VNC
 * viewers are started. A host and its credentials become argument lists, which are compared whole,
 * so order counts as much as content. FreeRDP has two forms of list: one carries the password as a
 * line, the other leaves it out and announces it on standard input. The search tests first compare
 * candidate paths as text and then use temporary folders, because picking a viewer and building
 * its environment depend on what exists on disk.
 */
#include "core/errors.h"
#include "features/remote_desktop/rdp_authentication.h"
#include "features/remote_desktop/viewer_arguments.h"
#include "features/remote_desktop/viewer_search.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The fields come by value, so setting the id leaves the caller's table entry unchanged; an id
// already in fields would be replaced by 7.
RemoteDesktopHost rdHost(QJsonObject fields)
{
    fields.insert("id", 7);
    return RemoteDesktopHost::fromJson(fields);
}

// The blank in the password shows that it must stay within one argument, as in "/p:pa ss", without
// quoting.
const ViewerCredentials kCredentials{"admin", "pa ss", "CORP"};

TEST(ViewerArgumentsTest, FreeRdpArgumentListsOnBothPaths)
{
    const QJsonObject all{{"allow_clipboard", true},        {"allow_audio", true},
                          {"allow_microphone", true},       {"allow_printer_redirection", true},
                          {"allow_multiple_monitors", true}};
    struct Case {
        const char *name;
        QJsonObject host;
        ViewerCredentials credentials;
        QStringList stdinLines;
        QStringList version2;
    };
    // These are the arguments shared by the cases without a valid grant. "-microphone" is kept out
    // because only the standard input list carries it; the version 2 list says nothing about a
    // denied microphone.
    const QStringList denied{"/gfx", "/network:auto", "/log-level:ERROR", "-clipboard", "/audio-mode:2"};
    // Port 3389 and port 0 leave "/v:win" bare, while 3390 gives "/v:win:3390". The
    // ignore_certificate flag adds "/cert:ignore" to the first list only; the version 2 list ends
    // with whatever certificate argument the caller passed, here "CERT". In the last case the text
    // "true" and the number 1 do not count as grants, so the result is the same as with no
    // permissions.
    const QList<Case> cases{
        {"port 3389, no permissions",
         {{"hostname", "win"}, {"port", 3389}},
         kCredentials,
         QStringList{"/v:win", "/u:admin", "/p:pa ss", "/size:1920x1080", "+dynamic-resolution"} + denied
             + QStringList{"-microphone", "/d:CORP"},
         QStringList{"/v:win", "/u:admin", "/from-stdin:force", "/size:1920x1080", "+dynamic-resolution"} + denied
             + QStringList{"/d:CORP", "CERT"}},
        {"port 0, no domain, certificate ignored",
         {{"hostname", "win"}, {"port", 0}, {"ignore_certificate", true}},
         {"admin", "pw9Z", ""},
         QStringList{"/v:win", "/u:admin", "/p:pw9Z", "/size:1920x1080", "+dynamic-resolution"} + denied
             + QStringList{"-microphone", "/cert:ignore"},
         QStringList{"/v:win", "/u:admin", "/from-stdin:force", "/size:1920x1080", "+dynamic-resolution"} + denied
             + QStringList{"CERT"}},
        {"port 3390, everything granted",
         {{"hostname", "win"}, {"port", 3390}, {"permissions", all}},
         {"admin", "pw9Z", ""},
         {"/v:win:3390", "/u:admin", "/p:pw9Z", "/size:1920x1080", "+dynamic-resolution", "/multimon", "/gfx",
          "/network:auto", "/log-level:ERROR", "+clipboard", "/sound", "/microphone", "/printer"},
         {"/v:win:3390", "/u:admin", "/from-stdin:force", "/size:1920x1080", "+dynamic-resolution", "/multimon", "/gfx",
          "/network:auto", "/log-level:ERROR", "+clipboard", "/sound", "/microphone", "/printer", "CERT"}},
        {"a grant that is not the boolean true",
         {{"hostname", "win"}, {"permissions", QJsonObject{{"allow_clipboard", "true"}, {"allow_audio", 1}}}},
         {"admin", "pw9Z", ""},
         QStringList{"/v:win", "/u:admin", "/p:pw9Z", "/size:1920x1080", "+dynamic-resolution"} + denied
             + QStringList{"-microphone"},
         QStringList{"/v:win", "/u:admin", "/from-stdin:force", "/size:1920x1080", "+dynamic-resolution"} + denied
             + QStringList{"CERT"}},
    };
    for (const Case &c : cases) {
        const RemoteDesktopHost host = rdHost(c.host);
        EXPECT_EQ(viewer_arguments::freeRdpArguments(host, c.credentials), c.stdinLines) << c.name;
        const QStringList version2 = viewer_arguments::freeRdpVersion2Arguments(host, c.credentials, "CERT");
        EXPECT_EQ(version2, c.version2) << c.name;
        // The passwords in the table are chosen so that they occur in no other argument. One such
        // as "p" would be found inside "-clipboard" and fail this check for the wrong reason.
        EXPECT_FALSE(version2.join(' ').contains(c.credentials.password)) << "no password in argv: " << c.name;
    }
}

TEST(ViewerArgumentsTest, VncViewerArgumentsAndSecurity)
{
    // These follow the permission switches and come before the security type and the endpoint,
    // whatever the host allows.
    const QStringList fixed{"-RemoteResize=0", "-AutoSelect=1", "-PointerEventInterval=8", "-FullScreen=0",
                            "-Maximize=0", "-DesktopSize=1280x800", "-geometry=1280x800"};
    struct Case {
        QJsonObject host;
        QStringList expected;
    };
    // The security value is trimmed and compared without regard to case, so " VNC-Auth " gives
    // VncAuth, while "tls" adds no SecurityTypes argument at all. Unlike the RDP list, a default
    // port is still written: 5900 gives "mac::5900", and only an absent port leaves "mac". Granted
    // sharing and clipboard turn "-Shared=0" into "-Shared" and drop both clipboard switches.
    const QList<Case> cases{
        {{{"hostname", "mac"}, {"port", 5901}, {"security", " VNC-Auth "}},
         QStringList{"-Shared=0", "-AcceptClipboard=0", "-SendClipboard=0"} + fixed
             + QStringList{"-SecurityTypes=VncAuth", "mac::5901"}},
        {{{"hostname", "mac"}, {"security", "none"}},
         QStringList{"-Shared=0", "-AcceptClipboard=0", "-SendClipboard=0"} + fixed
             + QStringList{"-SecurityTypes=None", "mac"}},
        {{{"hostname", "mac"},
          {"port", 5900},
          {"security", "tls"},
          {"permissions", QJsonObject{{"shared_session", true}, {"view_only", true}, {"allow_clipboard", true}}}},
         QStringList{"-Shared", "-ViewOnly"} + fixed + QStringList{"mac::5900"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(viewer_arguments::vncViewerArguments(rdHost(c.host)), c.expected);
}

TEST(ViewerArgumentsTest, LineBreaksAndOptionLikeHostsAreRefusedBeforeAnythingStarts)
{
    struct Case {
        const char *name;
        QString hostname;
        ViewerCredentials credentials;
        bool refused;
    };
    // Arguments can be handed over one per line, so a line break inside a value would start a new
    // argument: "p\n/cert:ignore" would become a password line and a certificate option. The first
    // row shows that a blank is fine in a password, though a host name with one is refused. The
    // NUL is joined in as a QChar because a C string literal would end there.
    const QList<Case> cases{
        {"plain", "win.example", kCredentials, false},
        {"password with LF", "win", {"admin", "p\n/cert:ignore", ""}, true},
        {"user with CR", "win", {"ad\rmin", "p", ""}, true},
        {"domain with NUL", "win", {"admin", "p", QString("CO") + QChar(0) + "RP"}, true},
        {"hostname with LF", "win\n/cert:ignore", kCredentials, true},
        {"hostname with a blank", "win 1", kCredentials, true},
        {"hostname like an option", "-Via=evil", kCredentials, true},
    };
    for (const Case &c : cases) {
        const RemoteDesktopHost host = rdHost({{"hostname", c.hostname}});
        bool thrown = false;
        try {
            viewer_arguments::checkSafe(host, c.credentials);
        } catch (const StateError &) {
            thrown = true;
        }
        EXPECT_EQ(thrown, c.refused) << c.name;
    }
}

TEST(ViewerArgumentsTest, AuthenticationRunLinesAndPassRule)
{
    // The default port, the empty domain and " NEGOTIATE " each leave their argument out, so
    // neither "/d:" nor "/sec:" appears.
    RdpAuthenticationRequest request{"win", 3389, "admin", "pw", "", " NEGOTIATE ", false, 8000};
    EXPECT_EQ(rdp_authentication::argumentLines(request),
              (QStringList{"+auth-only", "/v:win", "/u:admin", "/p:pw", "/log-level:ERROR"}));
    request = {"win", 3390, "admin", "pw", "CORP", "NLA", true, 8000};
    EXPECT_EQ(rdp_authentication::argumentLines(request),
              (QStringList{"+auth-only", "/v:win:3390", "/u:admin", "/p:pw", "/d:CORP", "/cert:ignore", "/sec:nla",
                           "/log-level:ERROR"}));
    // The same request in the version 2 form swaps the password for "/from-stdin:force". The
    // certificate argument comes from the caller, so "/cert:ignore" appears once even though the
    // request also asks to ignore the certificate.
    EXPECT_EQ(rdp_authentication::version2Arguments(request, "/cert:ignore"),
              (QStringList{"+auth-only", "/v:win:3390", "/u:admin", "/from-stdin:force", "/d:CORP", "/cert:ignore",
                           "/sec:nla", "/log-level:ERROR"}));
    // Exit code 0 passes without any output. Exit code 1 passes here only when the
    // authentication-only phrase, in any case, is joined by ERRBASE_SUCCESS; the phrase alone is
    // not enough.
    EXPECT_TRUE(rdp_authentication::resultPassed(0, "", ""));
    EXPECT_TRUE(rdp_authentication::resultPassed(1, "Authentication ONLY", "exit ERRBASE_SUCCESS"));
    EXPECT_FALSE(rdp_authentication::resultPassed(1, "authentication only", ""));
    EXPECT_FALSE(rdp_authentication::resultPassed(147, "", "ERRCONNECT_LOGON_FAILURE"));
}

TEST(ViewerSearchTest, CandidatesInOrderAndOnlyTheAppsOwnXfreerdp3)
{
    // The search path holds blank entries on both sides of /usr/bin, and these must be skipped
    // rather than turned into candidates such as "/vncviewer".
    const ViewerSearchPlaces places{"/app", "/home/u/work", " :/usr/bin:   ", "aarch64-little_endian-lp64"};
    EXPECT_EQ(viewer_search::pathCandidates(places.path, "vncviewer"), QStringList{"/usr/bin/vncviewer"});
    EXPECT_TRUE(viewer_search::pathCandidates("", "x").isEmpty());
    EXPECT_EQ(viewer_search::bundleArch("x86_64-little_endian-lp64"), "x64");
    // The order is the app's own bundle, third_party under the working directory, the same under
    // the neighbouring tarvex folder, fixed system places and last the search path. xfreerdp3 is
    // listed only in the first three. /usr/bin/sdl-freerdp comes twice, as a fixed place and from
    // the search path; duplicates may stay because the first existing file is taken.
    EXPECT_EQ(viewer_search::freeRdpCandidates(places),
              (QStringList{"/app/rdp/linux/arm64/bin/sdl-freerdp", "/app/rdp/linux/arm64/bin/xfreerdp3",
                           "/home/u/work/third_party/rdp/linux/arm64/bin/sdl-freerdp",
                           "/home/u/work/third_party/rdp/linux/arm64/bin/xfreerdp3",
                           "/home/u/tarvex/third_party/rdp/linux/arm64/bin/sdl-freerdp",
                           "/home/u/tarvex/third_party/rdp/linux/arm64/bin/xfreerdp3", "/opt/homebrew/bin/sdl-freerdp",
                           "/usr/local/bin/sdl-freerdp", "/usr/bin/sdl-freerdp", "/usr/bin/sdl-freerdp"}));
    EXPECT_EQ(viewer_search::vncViewerCandidates(places),
              (QStringList{"/app/vnc/linux/arm64/bin/vncviewer", "/home/u/work/third_party/vnc/linux/arm64/bin/vncviewer",
                           "/home/u/tarvex/third_party/vnc/linux/arm64/bin/vncviewer", "/usr/bin/vncviewer",
                           "/usr/bin/vncviewer"}));

    QTemporaryDir root;
    const QString app = root.path() + "/app";
    const QString system = root.path() + "/usr/bin";
    QDir().mkpath(app + "/rdp/linux/x64/bin");
    QDir().mkpath(system);
    // Creates an empty file, which is enough because the search asks only whether the path exists.
    // The folder must be there already, as opening a file does not create it.
    const auto touch = [](const QString &path) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
    };
    touch(system + "/sdl-freerdp");
    touch(system + "/xfreerdp3");
    // "x86_64" maps to x64, which has to match the bundle folder created above.
    const ViewerSearchPlaces local{app, root.path() + "/cwd", system, "x86_64"};
    EXPECT_EQ(viewer_search::firstExisting(viewer_search::freeRdpCandidates(local)), system + "/sdl-freerdp")
        << "xfreerdp3 on PATH is never taken";
    // Once the bundle holds an xfreerdp3 it wins over the sdl-freerdp on the search path, because
    // the app's folder comes earlier in the list.
    touch(app + "/rdp/linux/x64/bin/xfreerdp3");
    EXPECT_EQ(viewer_search::firstExisting(viewer_search::freeRdpCandidates(local)),
              app + "/rdp/linux/x64/bin/xfreerdp3");
}

TEST(ViewerSearchTest, ABundledViewerGetsItsOwnLibrariesAndAuthenticationRunsGetDummyDrivers)
{
    QTemporaryDir root;
    const QString base = root.path() + "/rdp";
    QDir().mkpath(base + "/bin");
    QDir().mkpath(base + "/lib");
    QDir().mkpath(base + "/openssl/ossl-modules");
    // The folders are found from the viewer's own path: lib and openssl lie beside its bin folder.
    // A variable is set only for something that exists.
    EXPECT_EQ(viewer_search::viewerEnvironment(base + "/bin/sdl-freerdp"),
              (QMap<QString, QString>{{"LD_LIBRARY_PATH", base + "/lib"}, {"OPENSSL_MODULES", base + "/openssl/ossl-modules"}}))
        << "no openssl.cnf: no OPENSSL_CONF";
    EXPECT_TRUE(viewer_search::viewerEnvironment("/opt/sdl-freerdp").isEmpty());
    const QMap<QString, QString> auth = rdp_authentication::environment(base + "/bin/sdl-freerdp");
    // SDL 2 and SDL 3 spell these variables differently, so both spellings are set. The dummy
    // drivers let a sign-in run go through without opening a window or a sound device.
    for (const char *name : {"SDL_VIDEO_DRIVER", "SDL_AUDIO_DRIVER", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER"})
        EXPECT_EQ(auth.value(name), "dummy") << name;
    EXPECT_TRUE(rdp_authentication::environment("C:\\freerdp\\sdl-freerdp.exe").isEmpty());
}

} // namespace
