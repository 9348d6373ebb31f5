// SPDX-License-Identifier: GPL-3.0-or-later
#include "WebServer.h"
#include "FakeStation.h"
#include "TempDir.h"
#include "WebToken.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

const QByteArray Token = "test-token-0123456789abcdef";

struct Reply {
    int status = 0;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    bool closed = false; // the server hung up
    qint64 ms = 0;
};

// A server on a free loopback port over the double, and a client that speaks raw HTTP to it.
struct Harness {
    Harness() {
        server = std::make_unique<WebServer>(station, WebServerOptions{.port = 0,
                                                                       .token = Token,
                                                                       .hosts = {u"station.example"_s},
                                                                       .maxConnections = 8,
                                                                       .maxRequestBytes = 4096,
                                                                       .requestTimeoutMs = 400,
                                                                       .failureDelayMs = 300});
        QString error;
        if (!server->start(&error))
            ADD_FAILURE() << error.toStdString();
        host = "127.0.0.1:" + QByteArray::number(server->port());
    }

    // Sends `raw` ({T} the token, {H} the listening host and port) on a new connection and
    // reads one answer, or up to the hang-up, for at most timeoutMs.
    Reply exchange(QByteArray raw, int timeoutMs = 3000) {
        raw.replace("{T}", Token).replace("{H}", host);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server->port());
        QElapsedTimer clock;
        clock.start();
        socket.write(raw);
        QByteArray data;
        Reply reply;
        while (clock.elapsed() < timeoutMs && !reply.closed) {
            QTest::qWait(2);
            data += socket.readAll();
            reply.closed = socket.state() == QAbstractSocket::UnconnectedState;
            const qsizetype end = data.indexOf("\r\n\r\n");
            if (end < 0)
                continue;
            const QList<QByteArray> lines = data.left(end).split('\n');
            reply.status = lines[0].split(' ').value(1).toInt();
            for (const QByteArray& line : lines.mid(1))
                reply.headers.insert(line.left(line.indexOf(':')).trimmed().toLower(),
                                     line.mid(line.indexOf(':') + 1).trimmed());
            reply.body = data.mid(end + 4);
            const QByteArray length = reply.headers.value("content-length");
            if (!length.isEmpty() && reply.body.size() >= length.toLongLong())
                break;
        }
        reply.ms = clock.elapsed();
        return reply;
    }

    FakeStation station;
    std::unique_ptr<WebServer> server;
    QByteArray host;
};

const QByteArray Host = "Host: {H}\r\n";
const QByteArray Bearer = "Authorization: Bearer {T}\r\n";
const QByteArray Cookie = "Cookie: theme=dark; tempovox_token={T}\r\n";
const QByteArray Custom = "X-Tempovox-Request: 1\r\n";
const QByteArray SameOrigin = "Origin: http://{H}\r\n";
const QByteArray PageHeaders = Cookie + Custom + SameOrigin;

QByteArray get(const QByteArray& path, const QByteArray& headers = Host) {
    return "GET " + path + " HTTP/1.1\r\n" + headers + "\r\n";
}

QByteArray send(const QByteArray& method, const QByteArray& path, const QByteArray& headers,
                const QByteArray& body = {}) {
    return method + ' ' + path + " HTTP/1.1\r\nHost: {H}\r\n" + headers +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The security rules, one row each: what a request gets, and what reached the station.
TEST(WebServer, SecurityRules) {
    const struct {
        const char* name;
        QByteArray request;
        int status;
        QByteArray header = {}; // "name: part of its value" that the answer must carry
        const char* calls = ""; // what the station was asked to do
    } cases[] = {
        {"the page needs no token", get("/"), 200, "x-frame-options: DENY"},
        {"the page's files carry the policy", get("/app.js"), 200,
         "content-security-policy: script-src 'self'"},
        {"texts need no token", get("/api/texts"), 200, "content-type: application/json"},
        {"status needs a token", get("/api/status"), 401, "www-authenticate: Bearer"},
        {"status with the bearer token", get("/api/status", Host + Bearer), 200, "cache-control: no-store"},
        {"status with the cookie", get("/api/status", Host + Cookie), 200, "cache-control: no-store"},
        {"a wrong bearer token", get("/api/status", Host + "Authorization: Bearer nope-nope-nope-nope\r\n"),
         401, "cache-control: no-store"},
        {"a wrong cookie", get("/api/status", Host + "Cookie: tempovox_token=x{T}\r\n"), 401},
        {"a token of the right length but one character off",
         get("/api/status", Host + "Authorization: Bearer test-token-0123456789abcdeF\r\n"), 401},
        {"metrics need a token", get("/metrics"), 401},
        {"metrics with the token", get("/metrics", Host + Bearer), 200, "content-type: text/plain"},
        {"the printed address sets the cookie", get("/?token={T}"), 303,
         "set-cookie: tempovox_token={T}; HttpOnly; SameSite=Strict; Path=/"},
        {"the printed address with a wrong token", get("/?token=wrong"), 401},
        {"a token in the address of an API route is no token", get("/api/status?token={T}"), 401},
        {"a foreign Host", get("/api/status", "Host: evil.example:8073\r\n" + Bearer), 403},
        {"a foreign Host gets no page either", get("/", "Host: evil.example\r\n"), 403},
        {"no Host", get("/", ""), 403},
        {"two Hosts", get("/", Host + "Host: evil.example\r\n"), 403},
        {"localhost", get("/api/status", "Host: localhost:8073\r\n" + Bearer), 200},
        {"a name of [WEB] HOSTS, any case", get("/api/status", "Host: Station.Example\r\n" + Bearer), 200},
        {"a name that ends like a listed one", get("/", "Host: evilstation.example\r\n"), 403},
        {"announce with the bearer token", send("POST", "/api/announce", Bearer), 202, "", "announce"},
        {"announce from the page", send("POST", "/api/announce", PageHeaders), 202, "", "announce"},
        {"announce with the cookie, no custom header", send("POST", "/api/announce", Cookie + SameOrigin),
         403},
        {"announce with the cookie from a foreign origin",
         send("POST", "/api/announce", Cookie + Custom + "Origin: http://evil.example\r\n"), 403},
        {"announce with the cookie from another port",
         send("POST", "/api/announce", Cookie + Custom + "Origin: http://127.0.0.1:1\r\n"), 403},
        {"announce with the cookie and no Origin", send("POST", "/api/announce", Cookie + Custom), 403},
        {"announce with the cookie from an opaque origin",
         send("POST", "/api/announce", Cookie + Custom + "Origin: null\r\n"), 403},
        {"release from the page", send("POST", "/api/release", PageHeaders), 200, "", "release"},
        {"volume and speed", send("PUT", "/api/playback", PageHeaders, R"({"volume":-1200,"speed":120})"),
         200, "", "volume -1200, speed 120"},
        {"volume out of range", send("PUT", "/api/playback", Bearer, R"({"volume":1})"), 400},
        {"speed not whole", send("PUT", "/api/playback", Bearer, R"({"speed":99.5})"), 400},
        {"nothing to play back", send("PUT", "/api/playback", Bearer, "{}"), 400},
        {"one good value, one unknown, changes nothing",
         send("PUT", "/api/playback", Bearer, R"({"volume":-100,"pitch":3})"), 400},
        {"settings that are no JSON", send("PUT", "/api/settings", Bearer, "DTMFTIME=1"), 400},
        {"settings without values", send("PUT", "/api/settings", Bearer, R"({"DTMFTIME":"1"})"), 400},
        {"an unknown setting", send("PUT", "/api/settings", Bearer, R"({"values":{"LEFT":"0"}})"), 400, "",
         "applySettings"},
        {"a setting changed", send("PUT", "/api/settings", PageHeaders, R"({"values":{"DTMFTIME":"42"}})"),
         200, "", "applySettings"},
        {"an unknown route", get("/api/nothing", Host + Bearer), 404},
        {"a path out of the page's folder", get("/../main.cpp"), 404},
        {"a resource outside the page", get("/:/i18n/tempovox_en.qm"), 404},
        {"the wrong method", get("/api/announce", Host + Bearer), 405, "allow: POST"},
        {"a WebSocket upgrade gets no socket",
         get("/api/events",
             Host + Bearer +
                 "Connection: Upgrade\r\nUpgrade: websocket\r\n"
                 "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"),
         400},
        {"a body over the limit", send("PUT", "/api/settings", Bearer, QByteArray(5000, ' ')), 413},
        {"too many header fields", get("/", Host + QByteArray("X-A: 1\r\n").repeated(70)), 431},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness harness;
        const Reply reply = harness.exchange(c.request);
        EXPECT_EQ(reply.status, c.status) << reply.body.toStdString();
        const QByteArray header = QByteArray(c.header).replace("{T}", Token);
        const QByteArray name = header.left(header.indexOf(':'));
        EXPECT_TRUE(reply.headers.value(name).contains(header.mid(name.size() + 2)))
            << name.toStdString() << ": " << reply.headers.value(name).toStdString();
        EXPECT_EQ(harness.station.calls.join(u", "_s).toStdString(), c.calls);
        // Refusals explain themselves in one line of JSON.
        if (c.status >= 400) {
            EXPECT_TRUE(reply.body.startsWith("{\"error\":\"")) << reply.body.toStdString();
        }
        // Every answer forbids framing, including refusals.
        EXPECT_EQ(reply.headers.value("x-frame-options"), "DENY");
    }
}

// A wrong token waits for its answer without holding up anyone else; a missing one does not wait.
TEST(WebServer, WrongTokensAreSlowedDownAlone) {
    Harness harness;
    const QByteArray guess = get("/api/status", Host + "Authorization: Bearer guess-guess-guess\r\n");
    QTcpSocket guesser;
    guesser.connectToHost(QHostAddress::LocalHost, harness.server->port());
    guesser.write(QByteArray(guess).replace("{H}", harness.host));
    const Reply meanwhile = harness.exchange(get("/api/status", Host + Bearer));
    EXPECT_EQ(meanwhile.status, 200);
    EXPECT_LT(meanwhile.ms, 300);
    EXPECT_GE(harness.exchange(guess).ms, 300);
}

// Clients that send nothing, too slowly, or too many at once are let go.
TEST(WebServer, BoundsConnections) {
    Harness harness;
    // Nothing sent and half a request are dropped after the request time-out; what the server
    // library cannot read, at once.
    const std::pair<QByteArray, int> slow[] = {
        {"", 350}, {"GET / HTTP/1.1\r\nHost: ", 350}, {"NOT HTTP\r\n\r\n", 0}};
    for (const auto& [partial, atLeastMs] : slow) {
        const Reply reply = harness.exchange(partial, 2000);
        EXPECT_TRUE(reply.closed);
        EXPECT_GE(reply.ms, atLeastMs);
        EXPECT_LT(reply.ms, 1500);
    }
    // Eight connections held open; the ninth is closed at once.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < 8; ++i) {
        held.push_back(std::make_unique<QTcpSocket>());
        held.back()->connectToHost(QHostAddress::LocalHost, harness.server->port());
        held.back()->waitForConnected(1000);
    }
    QTest::qWait(50);
    const Reply refused = harness.exchange(get("/"), 300);
    EXPECT_TRUE(refused.closed);
    EXPECT_EQ(refused.status, 0);
    held.clear();
    QTest::qWait(50);
    EXPECT_EQ(harness.exchange(get("/")).status, 200);
}

// The events: the status at once, then each change, the announcements, log lines and settings.
TEST(WebServer, EventsFollowTheStation) {
    Harness harness;
    QTcpSocket page;
    page.connectToHost(QHostAddress::LocalHost, harness.server->port());
    page.write(get("/api/events", Host + Cookie).replace("{H}", harness.host).replace("{T}", Token));
    QByteArray received;
    const auto waitFor = [&](const QByteArray& text) {
        for (int i = 0; i < 200 && !received.contains(text); ++i) {
            QTest::qWait(5);
            received += page.readAll();
        }
        return received.contains(text);
    };
    ASSERT_TRUE(waitFor("event: status\ndata: {"));
    EXPECT_TRUE(received.startsWith("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream"));
    EXPECT_EQ(harness.server->eventStreams(), 1);
    // The stream is not dropped as an idle client.
    QTest::qWait(600);
    EXPECT_EQ(page.state(), QAbstractSocket::ConnectedState);

    received.clear();
    harness.station.current.keyed = true;
    Q_EMIT harness.station.statusChanged();
    Q_EMIT harness.station.statusChanged();
    EXPECT_TRUE(waitFor(R"("transmitter":{"keyed":true)"));
    Q_EMIT harness.station.announcementEnded(
        {QDateTime::currentDateTime(), u"page"_s, {u"TheTimeIs.wav"_s}, u"played"_s, {}, 1.5});
    EXPECT_TRUE(waitFor("event: announcement\ndata: {"));
    Q_EMIT harness.station.logLineAdded(
        {QDateTime::currentDateTime(), u"DTMF heard: 123 (matches DTMFTIME)"_s});
    EXPECT_TRUE(waitFor("event: log\ndata: {\"at\""));
    Q_EMIT harness.station.settingsChanged();
    EXPECT_TRUE(waitFor("event: settings\ndata: {\"disabled\":[],\"values\":{\"DTMFTIME\":\"123\"}}"));
    // Two changes in a row went out as one status event.
    EXPECT_EQ(received.count(R"("keyed":true)"), 1);

    page.abort();
    QTest::qWait(1100);
    EXPECT_EQ(harness.server->eventStreams(), 0);
}

TEST(WebToken, MadeOnceKeptPrivateAndChecked) {
    TempDir dir;
    const QString path = dir.file(u"runtime/tempovox/web-token"_s);
    QByteArray made, again;
    QString error;
    ASSERT_TRUE(WebToken::loadOrCreate(path, &made, &error)) << error.toStdString();
    EXPECT_GE(made.size(), 40);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(WebToken::loadOrCreate(path, &again, &error));
    EXPECT_EQ(again, made);

    const struct {
        const char* name;
        QByteArray content;
        QFileDevice::Permissions mode;
    } refused[] = {
        {"readable by others", "0123456789abcdef0123",
         QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther},
        {"too short", "short", QFile::ReadOwner | QFile::WriteOwner},
        {"two words", "0123456789abcdef 0123", QFile::ReadOwner | QFile::WriteOwner},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        QFile file(dir.file(u"other-token"_s));
        file.remove();
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        file.close();
        file.setPermissions(c.mode);
        error.clear();
        EXPECT_FALSE(WebToken::loadOrCreate(file.fileName(), &again, &error));
        EXPECT_TRUE(error.contains(file.fileName()));
    }
}

} // namespace
