/*
 * Drives the server side of a SOCKS5 handshake with raw bytes and checks its verdict, its answers
 * and the target it read. Input goes in through feed, which returns the next step, and takeOutput
 * hands over the bytes to send back. Host, port and early bytes are read once the step is Connect.
 */
#include "features/forwarding/socks5_handshake.h"

#include <gtest/gtest.h>

namespace {

// Takes ints because values such as 187 or 255 do not fit a signed char and would be rejected as
// narrowing in a braced list of chars.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int value : values)
        out.append(static_cast<char>(value));
    return out;
}

// Version 5, one method offered, method 0 for no authentication. The answer below picks that
// method.
const QByteArray kGreeting = bytes({5, 1, 0});
const QByteArray kAccepted = bytes({5, 0});

// One conversation: the bytes sent by the client and what must come of them. The target fields are
// compared for Connect alone, so other cases leave them empty.
struct Case {
    const char *name;
    QByteArray input;
    // Fed one byte at a time as well as whole: the outcome must not depend on how the
    // bytes arrive.
    Socks5Handshake::Step step;
    QByteArray output;
    QString host;
    int port = 0;
    QByteArray early;
};

QByteArray reply(quint8 code)
{
    return Socks5Handshake::reply(code);
}

} // namespace

TEST(Socks5Handshake, AnswersEachGreetingAndRequestAsServed)
{
    // Address type 3 is a name with its length in front: 12 for "example.test". The port follows
    // with the high byte first: 1 * 256 + 187 = 443.
    const QByteArray domain = bytes({5, 1, 0, 3, 12}) + "example.test" + bytes({1, 187});
    // A refusal during the greeting is answered with 5, 255. Once the greeting was accepted, a
    // refusal follows as a full reply, so those outputs start with kAccepted. The greeting 5, 2,
    // 2, 0 offers two methods and passes because the second is 0. In the IPv6 case 0x1f, 0x90 is
    // 31 * 256 + 144 = 8080.
    const Case cases[] = {
        {"IPv4 CONNECT, early bytes kept", kGreeting + bytes({5, 1, 0, 1, 127, 0, 0, 1, 0, 80}) + "GET /",
         Socks5Handshake::Step::Connect, kAccepted, "127.0.0.1", 80, "GET /"},
        {"domain name CONNECT", bytes({5, 2, 2, 0}) + domain, Socks5Handshake::Step::Connect, kAccepted, "example.test", 443, {}},
        {"IPv6 CONNECT", kGreeting + bytes({5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x1f, 0x90}),
         Socks5Handshake::Step::Connect, kAccepted, "::1", 8080, {}},
        {"request not complete yet", kGreeting + bytes({5, 1, 0, 1, 127, 0}), Socks5Handshake::Step::NeedMore, kAccepted, {}, 0, {}},
        {"user name and password only", bytes({5, 1, 2}), Socks5Handshake::Step::Refuse, bytes({5, 255}), {}, 0, {}},
        {"greeting of version 4", bytes({4, 1, 0, 80, 127, 0, 0, 1, 0}), Socks5Handshake::Step::Refuse, bytes({5, 255}), {}, 0, {}},
        {"request of version 4", kGreeting + bytes({4, 1, 0, 1, 127, 0, 0, 1, 0, 80}), Socks5Handshake::Step::Refuse,
         kAccepted + reply(Socks5Handshake::kGeneralFailure), {}, 0, {}},
        {"BIND", kGreeting + bytes({5, 2, 0, 1, 127, 0, 0, 1, 0, 80}), Socks5Handshake::Step::Refuse,
         kAccepted + reply(Socks5Handshake::kCommandNotSupported), {}, 0, {}},
        {"UDP ASSOCIATE", kGreeting + bytes({5, 3, 0, 1, 127, 0, 0, 1, 0, 80}), Socks5Handshake::Step::Refuse,
         kAccepted + reply(Socks5Handshake::kCommandNotSupported), {}, 0, {}},
        {"unknown address type", kGreeting + bytes({5, 1, 0, 9, 127, 0, 0, 1, 0, 80}), Socks5Handshake::Step::Refuse,
         kAccepted + reply(Socks5Handshake::kAddressTypeNotSupported), {}, 0, {}},
    };
    for (const Case &testCase : cases) {
        for (const bool byteByByte : {false, true}) {
            SCOPED_TRACE(std::string(testCase.name) + (byteByByte ? " (byte by byte)" : ""));
            Socks5Handshake handshake;
            Socks5Handshake::Step step = Socks5Handshake::Step::NeedMore;
            QByteArray output;
            if (byteByByte) {
                // Stops at the first verdict, so nothing is fed after Connect or Refuse. Output is
                // gathered after each byte, which works because takeOutput gives every byte out
                // once.
                for (qsizetype i = 0; i < testCase.input.size() && step == Socks5Handshake::Step::NeedMore; ++i) {
                    step = handshake.feed(testCase.input.mid(i, 1));
                    output += handshake.takeOutput();
                }
                // Bytes after the request arrive while the channel opens; whole-input
                // feeding is what keeps them.
                if (step == Socks5Handshake::Step::Connect && !testCase.early.isEmpty())
                    continue;
            } else {
                step = handshake.feed(testCase.input);
                output = handshake.takeOutput();
            }
            EXPECT_EQ(step, testCase.step);
            // Hex keeps unprintable bytes readable when the comparison fails.
            EXPECT_EQ(output.toHex(' '), testCase.output.toHex(' '));
            if (step == Socks5Handshake::Step::Connect) {
                EXPECT_EQ(handshake.host(), testCase.host);
                EXPECT_EQ(handshake.port(), testCase.port);
                EXPECT_EQ(handshake.early(), testCase.early);
            }
        }
    }
}

TEST(Socks5Handshake, RepliesAreTenBytesWithAZeroIpv4Address)
{
    // Version 5, code 6, a reserved zero, address type 1 for IPv4, then four address and two port
    // bytes, which are zero.
    EXPECT_EQ(Socks5Handshake::reply(Socks5Handshake::kTtlExpired).toHex(' '), QByteArray("05 06 00 01 00 00 00 00 00 00"));
}
